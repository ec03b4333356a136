// AMR payload building: whole byte images of both forms, the all-empty
// packet, and multi-frame packets read back by the receive side's
// de-payloaders.
#include "voice_engine/proto/AMRDePayloader.h"
#include "voice_engine/proto/AMRPayloadTables.h"
#include "voice_engine/session/AmrPayloader.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A storage frame of the type: header byte, then speech octets counting up
// from first, the padding bits of the last octet zero.
Bytes storageFrame(int type, uint8_t first, bool wide = false)
{
    const int bits = (wide ? tab_bit_size_wide : tab_bit_size)[type];
    const int octets = (wide ? tab_size_wide : tab_size)[type] - 2;
    Bytes f{uint8_t(type << 3 | 0x04)};
    for (int i = 0; i < octets; ++i)
        f.push_back(uint8_t(first + i));
    if (bits % 8)
        f.back() &= uint8_t(0xFF << (8 - bits % 8));
    return f;
}

TEST(AmrPayloader, OctetAlignedTwo12k2FramesIn40Ms)
{
    AmrTxPacket p;
    const AmrPayloadFormat format{false, 40, 5};
    const Bytes a = storageFrame(7, 0x10), b = storageFrame(7, 0x80);
    EXPECT_EQ(AMR_OtectAlignedPayloader(p, format, a.data(), int(a.size())), 0);
    ASSERT_EQ(AMR_OtectAlignedPayloader(p, format, b.data(), int(b.size())), 65);

    Bytes expected{
        0x50, // CMR 5, 4 reserved bits
        0xBC, // F 1, FT 7, Q 1: another frame follows
        0x3C, // F 0, FT 7, Q 1: the last frame
    };
    expected.insert(expected.end(), a.begin() + 1, a.end()); // 31 speech octets of the first frame
    expected.insert(expected.end(), b.begin() + 1, b.end()); // 31 of the second
    EXPECT_EQ(Bytes(p.buffer, p.buffer + 65), expected);
    EXPECT_EQ(p.length, 0); // the next frame opens a new packet
}

TEST(AmrPayloader, BandwidthEfficientOne12k2Frame)
{
    AmrTxPacket p;
    // All speech bits set shows where each field ends.
    Bytes frame(32, 0xFF);
    frame[0] = 0x3C;   // FT 7, Q 1
    frame[31] = 0xF0;  // 244 bits: the last octet's low 4 bits are padding
    ASSERT_EQ(AMR_BandwidthEffienctPayloader(p, AmrPayloadFormat{false, 20, 5}, frame.data(), 32), 32);
    Bytes expected{
        0x53, // CMR 0101, ToC: F 0, FT 7's first 3 bits 011
        0xFF, // FT's last bit 1, Q 1, speech bits 1..6
    };
    expected.insert(expected.end(), 29, 0xFF); // speech bits 7..238
    expected.push_back(0xFC);                  // speech bits 239..244, then 2 zero padding bits
    EXPECT_EQ(Bytes(p.buffer, p.buffer + 32), expected);
}

TEST(AmrPayloader, AllEmptyFramesSendNothingAndClearTheSampleCount)
{
    const Bytes noData{0x7C}; // FT 15, Q 1
    for (bool octetAligned : {true, false}) {
        SCOPED_TRACE(octetAligned ? "octet-aligned" : "bandwidth-efficient");
        AmrTxPacket p;
        const AmrPayloadFormat format{false, 60, 15};
        auto add = octetAligned ? AMR_OtectAlignedPayloader : AMR_BandwidthEffienctPayloader;
        EXPECT_EQ(add(p, format, noData.data(), 1), 0);
        EXPECT_EQ(add(p, format, noData.data(), 1), 0);
        EXPECT_EQ(p.sampleCount, 320);
        EXPECT_EQ(add(p, format, noData.data(), 1), 0);
        EXPECT_EQ(p.sampleCount, 0);
        // A packet with one frame of speech among empty ones is sent.
        const Bytes speech = storageFrame(0, 0x21);
        add(p, format, noData.data(), 1);
        add(p, format, speech.data(), int(speech.size()));
        EXPECT_GT(add(p, format, noData.data(), 1), 0);
    }
}

// Three frames of mixed types (comfort noise included) per packet, NB and
// WB, both forms: the de-payloaders give back each frame's type and bits.
TEST(AmrPayloader, MultiFramePacketsReadBackThroughTheDePayloaders)
{
    struct Case {
        bool wide, octetAligned;
        int types[3];
    };
    for (const Case& c : {Case{false, false, {7, 8, 0}}, Case{false, true, {2, 15, 5}}, Case{true, false, {8, 9, 1}},
                          Case{true, true, {0, 8, 15}}}) {
        SCOPED_TRACE(testing::Message() << (c.wide ? "WB" : "NB") << (c.octetAligned ? " octet" : " bandwidth"));
        AmrTxPacket p;
        const AmrPayloadFormat format{c.wide, 60, 3};
        std::vector<Bytes> frames;
        int payload = 0;
        for (int i = 0; i < 3; ++i) {
            frames.push_back(storageFrame(c.types[i], uint8_t(0x31 * (i + 1)), c.wide));
            auto add = c.octetAligned ? AMR_OtectAlignedPayloader : AMR_BandwidthEffienctPayloader;
            payload = add(p, format, frames[i].data(), int(frames[i].size()));
        }
        ASSERT_GT(payload, 0);
        RTP_Packet packet;
        packet.payload = p.buffer;
        packet.payloadLength = uint32_t(payload);
        mult_pkt_t out{};
        uint8_t cmr = 0;
        const char* codec = c.wide ? "AMR-WB" : "AMR-NB";
        const int n = c.octetAligned ? AMR_OtectAlignedDePayloader(packet, out, codec, &cmr)
                                     : AMR_BandwidthEffienctDePayloader(packet, out, codec, &cmr);
        ASSERT_EQ(n, 3);
        EXPECT_EQ(cmr, 3);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(out.frame[i][1], frames[i][0]); // ToC: F cleared, FT, Q
            const int bits = (c.wide ? tab_bit_size_wide : tab_bit_size)[c.types[i]];
            for (int bit = 0; bit < bits; ++bit) {
                const int got = out.frame[i][2 + bit / 8] >> (7 - bit % 8) & 1;
                const int want = frames[i][1 + bit / 8] >> (7 - bit % 8) & 1;
                ASSERT_EQ(got, want) << "speech bit " << bit;
            }
        }
    }
}

} // namespace
