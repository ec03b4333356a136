// AMR payload building. The frame tables are the de-payloaders', so both
// directions agree on every frame type's size.
#include "voice_engine/session/AmrPayloader.h"

#include "voice_engine/proto/AMRPayloadTables.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kBandwidthEfficientClear = 183; // three 23.85 kbit/s WB frames with CMR and ToC

int frameSamples(const AmrPayloadFormat& f) { return f.wide ? 320 : 160; }
int framesPerPacket(const AmrPayloadFormat& f) { return std::clamp(f.packetTimeMs / 20, 1, 3); }
int packetSamples(const AmrPayloadFormat& f) { return f.packetTimeMs * (f.wide ? 16000 : 8000) / 1000; }

// Speech octets of the frame that its type allows, bounded by what was given.
int speechOctets(const AmrPayloadFormat& f, const uint8_t* frame, int len)
{
    const int16_t* sizes = f.wide ? tab_size_wide : tab_size;
    return std::clamp(len - 1, 0, sizes[(frame[0] >> 3) & 15] - 2);
}

void putBits(uint8_t* buffer, int bitPosition, unsigned value, int bits)
{
    for (int i = bits - 1; i >= 0; --i, ++bitPosition) {
        const uint8_t mask = uint8_t(0x80 >> (bitPosition & 7));
        if ((value >> i) & 1)
            buffer[bitPosition >> 3] |= mask;
        else
            buffer[bitPosition >> 3] &= uint8_t(~mask);
    }
}

} // namespace

int AMR_OtectAlignedPayloader(AmrTxPacket& p, const AmrPayloadFormat& f, const uint8_t* frame, int len)
{
    const int frames = framesPerPacket(f);
    if (p.length == 0) {
        p.buffer[0] = uint8_t(f.txCmr << 4);
        p.length = 1 + frames;
        p.frameIndex = 0;
    }
    const int octets = speechOctets(f, frame, len);
    if (p.frameIndex >= frames || p.length + octets > AmrTxPacket::kBufferBytes)
        return 0;
    std::memcpy(p.buffer + p.length, frame + 1, size_t(octets));
    p.length += octets;
    p.sampleCount += frameSamples(f);
    uint8_t& toc = p.buffer[1 + p.frameIndex++];
    toc = uint8_t(frame[0] | 0x80);
    if (p.sampleCount < packetSamples(f))
        return 0;

    toc &= 0x7F;
    int payload = p.length;
    if (p.length == 1 + frames) {
        payload = 0;
        p.sampleCount = 0;
    }
    p.length = 0;
    return payload;
}

int AMR_BandwidthEffienctPayloader(AmrTxPacket& p, const AmrPayloadFormat& f, const uint8_t* frame, int len)
{
    const int frames = framesPerPacket(f);
    if (!p.open) {
        std::memset(p.buffer, 0, kBandwidthEfficientClear);
        putBits(p.buffer, 0, f.txCmr, 4);
        p.tocBit = 4;
        p.speechBit = 4 + 6 * frames;
        p.bitCount = 0;
        p.open = true;
    }
    p.sampleCount += frameSamples(f);
    const bool last = p.sampleCount >= packetSamples(f);

    const int type = (frame[0] >> 3) & 15;
    const int quality = (frame[0] >> 2) & 1;
    putBits(p.buffer, p.tocBit, unsigned((last ? 0 : 1) << 5 | type << 1 | quality), 6);
    p.tocBit += 6;

    const int bits = (f.wide ? tab_bit_size_wide : tab_bit_size)[type];
    p.bitCount += bits + 6;
    const int octets = speechOctets(f, frame, len);
    // Whole octets go in; the next frame starts right after this one's last
    // valid bit and overwrites the padding.
    if (p.speechBit + 8 * octets <= 8 * AmrTxPacket::kBufferBytes)
        for (int i = 0; i < octets; ++i)
            putBits(p.buffer, p.speechBit + 8 * i, frame[1 + i], 8);
    p.speechBit += bits;
    if (!last)
        return 0;

    p.bitCount += 4;
    int payload = (p.bitCount + 7) / 8;
    if (p.bitCount % 8)
        p.buffer[payload - 1] &= uint8_t(0xFF << (8 - p.bitCount % 8));
    if (p.bitCount == 4 + 6 * frames) {
        payload = 0;
        p.sampleCount = 0;
    }
    p.open = false;
    return payload;
}
