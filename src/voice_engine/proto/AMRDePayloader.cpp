// AMR payload de-packetisation for octet-aligned and bandwidth-efficient
// payloads; frames go straight into the caller's record, nothing allocated.
#include "voice_engine/proto/AMRDePayloader.h"

#include "voice_engine/dal/ZTrace.h"
#include "voice_engine/proto/AMRPayloadTables.h"

#include <cstring>

namespace {

constexpr uint8_t kNoModeRequest = 15;

struct Tables {
    const int16_t* size;
    const int16_t* bits;
};

Tables tablesFor(const char* codecName)
{
    if (codecName && std::strcmp(codecName, "AMR-WB") == 0)
        return {tab_size_wide, tab_bit_size_wide};
    return {tab_size, tab_bit_size};
}

int worthless()
{
    _ZTrace("[NAE][AMR-NB/WB] INFO:: worthless payload\n");
    return 0;
}

// Reads bits most significant first; bits past the payload read as 0.
class BitReader {
public:
    BitReader(const uint8_t* data, uint32_t length, uint32_t position) : data_(data), bits_(length * 8u), pos_(position)
    {
    }

    uint32_t read(int count)
    {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i, ++pos_) {
            uint32_t bit = pos_ < bits_ ? (data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1u : 0u;
            value = value << 1 | bit;
        }
        return value;
    }

    void rewind(uint32_t count) { pos_ -= count; }
    uint32_t position() const { return pos_; }
    uint32_t size() const { return bits_; }

private:
    const uint8_t* data_;
    uint32_t bits_;
    uint32_t pos_;
};

} // namespace

int AMR_OtectAlignedDePayloader(const RTP_Packet& packet, mult_pkt_t& frames, const char* codecName, uint8_t* cmr)
{
    const uint8_t* p = packet.payload;
    const uint32_t length = p ? packet.payloadLength : 0;
    if (cmr)
        *cmr = length ? uint8_t(p[0] >> 4) : kNoModeRequest;
    const Tables t = tablesFor(codecName);

    int count = 0;
    uint32_t sum = 0;
    for (bool more = true; more; ++count) {
        if (count == MULT_PKT_FRAMES || 1u + uint32_t(count) >= length)
            return worthless();
        const uint8_t toc = p[1 + count];
        const int16_t size = t.size[(toc >> 3) & 15];
        frames.frame[count][0] = p[0];
        frames.frame[count][1] = uint8_t(toc & 0x7F);
        frames.frameLength[count] = size;
        sum += uint32_t(size - 1);
        more = (toc & 0x80) != 0;
    }
    if (length != sum + 1)
        return worthless();

    const uint8_t* speech = p + 1 + count;
    for (int i = 0; i < count; ++i) {
        const size_t octets = size_t(frames.frameLength[i] - 2);
        std::memcpy(&frames.frame[i][2], speech, octets);
        speech += octets;
    }
    return count;
}

int AMR_BandwidthEffienctDePayloader(const RTP_Packet& packet, mult_pkt_t& frames, const char* codecName,
                                     uint8_t* cmr)
{
    const uint8_t* p = packet.payload;
    const uint32_t length = p ? packet.payloadLength : 0;
    const uint8_t request = length ? uint8_t(p[0] >> 4) : kNoModeRequest;
    if (cmr)
        *cmr = request;
    const Tables t = tablesFor(codecName);

    BitReader bits(p, length, 4);
    int count = 0;
    uint32_t total = 0;
    uint8_t frameType[MULT_PKT_FRAMES] = {};
    for (bool more = true; more; ++count) {
        if (count == MULT_PKT_FRAMES) {
            _ZTrace("[ERR][NAE][AMR-NB/WB] INFO:: over 3 frame in one packet\n");
            return 0;
        }
        if (bits.position() + 6 > bits.size())
            return worthless();
        more = bits.read(1) != 0;
        const uint8_t ft = uint8_t(bits.read(4));
        const uint8_t q = uint8_t(bits.read(1));
        frameType[count] = ft;
        frames.frame[count][0] = uint8_t(request << 4);
        frames.frame[count][1] = uint8_t(ft << 3 | q << 2);
        frames.frameLength[count] = t.size[ft];
        total += uint32_t(t.bits[ft]) + 6u;
    }
    total += 4;
    if (length != (total + 7) / 8)
        return worthless();

    for (int i = 0; i < count; ++i) {
        const int octets = frames.frameLength[i] - 2;
        uint8_t* out = &frames.frame[i][2];
        for (int k = 0; k < octets; ++k)
            out[k] = uint8_t(bits.read(8));
        const int tail = t.bits[frameType[i]] % 8;
        if (octets > 0 && tail) {
            out[octets - 1] &= uint8_t(0xFF << (8 - tail));
            bits.rewind(uint32_t(8 - tail));
        }
    }
    return count;
}
