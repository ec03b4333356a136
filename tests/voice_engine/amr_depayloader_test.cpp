// AMR de-payloading: the payload cases of both layouts, and bandwidth-efficient
// payloads made by a bit packer written here after RFC 4867, section 4.3.
#include "voice_engine/proto/AMRDePayloader.h"
#include "voice_engine/proto/AMRPayloadTables.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Result {
    int frames;
    uint8_t cmr;
};

Result depayload(bool octetAligned, const Bytes& payload, mult_pkt_t& out, const char* codec = "AMR-NB")
{
    RTP_Packet packet;
    packet.payload = payload.data();
    packet.payloadLength = uint32_t(payload.size());
    uint8_t cmr = 0xEE;
    int n = octetAligned ? AMR_OtectAlignedDePayloader(packet, out, codec, &cmr)
                         : AMR_BandwidthEffienctDePayloader(packet, out, codec, &cmr);
    return {n, cmr};
}

int framesOf(bool octetAligned, const Bytes& payload, const char* codec = "AMR-NB")
{
    static mult_pkt_t out;
    return depayload(octetAligned, payload, out, codec).frames;
}

Bytes octetAligned(uint8_t cmrOctet, const Bytes& tocs, int speechOctets)
{
    Bytes p = tocs;
    p.insert(p.begin(), cmrOctet);
    for (int i = 0; i < speechOctets; ++i)
        p.push_back(uint8_t(i * 7 + 1));
    return p;
}

TEST(AmrOctetAligned, OneFrameOf12k2)
{
    Bytes payload = octetAligned(0x70, {0x3C}, 31); // CMR 7, ToC FT 7 Q 1
    mult_pkt_t out;
    Result r = depayload(true, payload, out);
    ASSERT_EQ(r.frames, 1);
    EXPECT_EQ(r.cmr, 7);
    EXPECT_EQ(out.frameLength[0], 33);
    EXPECT_EQ(out.frame[0][0], 0x70); // CMR octet
    EXPECT_EQ(out.frame[0][1], 0x3C); // ToC with F clear
    EXPECT_EQ(Bytes(out.frame[0] + 2, out.frame[0] + 33), Bytes(payload.begin() + 2, payload.end()));
}

TEST(AmrOctetAligned, ThreeFramesAndNoMore)
{
    Bytes three = octetAligned(0xF0, {0xBC, 0xBC, 0x3C}, 93);
    mult_pkt_t out;
    ASSERT_EQ(depayload(true, three, out).frames, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(out.frame[i][1], 0x3C) << i; // F cleared
        EXPECT_EQ(Bytes(out.frame[i] + 2, out.frame[i] + 33), Bytes(three.begin() + 4 + 31 * i, three.begin() + 4 + 31 * (i + 1)));
    }
    EXPECT_EQ(framesOf(true, octetAligned(0xF0, {0xBC, 0xBC, 0xBC, 0x3C}, 124)), 0);
}

TEST(AmrOctetAligned, LengthMustMatchTheTableOfContents)
{
    EXPECT_EQ(framesOf(true, octetAligned(0xF0, {0x3C}, 30)), 0);  // truncated
    EXPECT_EQ(framesOf(true, octetAligned(0xF0, {0x3C}, 32)), 0);  // overlong
    EXPECT_EQ(framesOf(true, {0xF0}), 0);                           // no ToC
    EXPECT_EQ(framesOf(true, {0xF0, 0xBC}), 0);                     // F set, the payload ends
    EXPECT_EQ(framesOf(true, {}), 0);

    mult_pkt_t out;
    Result noData = depayload(true, {0xF0, 0x7C}, out);
    ASSERT_EQ(noData.frames, 1);
    EXPECT_EQ(out.frameLength[0], 2);
    for (uint8_t ft = 9; ft <= 15; ++ft) // no speech octets for these types
        EXPECT_EQ(framesOf(true, octetAligned(0xF0, {uint8_t(ft << 3 | 4)}, 1)), 0) << int(ft);
}

// RFC 4867, section 4.3: CMR (4 bits), the ToC entries (F, FT, Q; 6 bits
// each), then each frame's speech bits, zero padding to the octet.
struct Frame {
    uint8_t ft;
    bool q;
    Bytes speech; // left-aligned
    int bits;
};

class BitWriter {
public:
    void put(uint32_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            if (pos_ % 8 == 0)
                out_.push_back(0);
            out_.back() |= uint8_t(((value >> i) & 1) << (7 - pos_ % 8));
            ++pos_;
        }
    }
    Bytes take() { return out_; }

private:
    Bytes out_;
    int pos_ = 0;
};

Bytes packBandwidthEfficient(uint8_t cmr, const std::vector<Frame>& frames)
{
    BitWriter w;
    w.put(cmr, 4);
    for (size_t i = 0; i < frames.size(); ++i) {
        w.put(i + 1 < frames.size() ? 1 : 0, 1);
        w.put(frames[i].ft, 4);
        w.put(frames[i].q ? 1 : 0, 1);
    }
    for (const Frame& f : frames)
        for (int b = 0; b < f.bits; ++b)
            w.put((f.speech[size_t(b / 8)] >> (7 - b % 8)) & 1, 1);
    return w.take();
}

Frame speechFrame(uint8_t ft, int bits, uint8_t seed, bool q = true)
{
    Frame f{ft, q, Bytes(size_t((bits + 7) / 8)), bits};
    for (size_t i = 0; i < f.speech.size(); ++i)
        f.speech[i] = uint8_t(seed + 37 * i);
    if (bits % 8)
        f.speech.back() &= uint8_t(0xFF << (8 - bits % 8));
    return f;
}

TEST(AmrBandwidthEfficient, FramesFromTheReferencePacker)
{
    struct Case {
        const char* codec;
        std::vector<Frame> frames;
    };
    const Case cases[] = {
        {"AMR-NB", {speechFrame(7, 244, 0x11)}},
        {"AMR-NB", {speechFrame(0, 95, 0x21), speechFrame(5, 159, 0x42, false), speechFrame(2, 118, 0x63)}},
        {"AMR-NB", {speechFrame(8, 36, 0x99), speechFrame(15, 0, 0)}},
        {"AMR-WB", {speechFrame(8, 477, 0x35)}},
        {"AMR-WB", {speechFrame(2, 253, 0x07), speechFrame(9, 40, 0xA0)}},
    };
    for (const Case& c : cases) {
        Bytes payload = packBandwidthEfficient(3, c.frames);
        mult_pkt_t out;
        Result r = depayload(false, payload, out, c.codec);
        ASSERT_EQ(r.frames, int(c.frames.size())) << c.codec << " " << payload.size();
        EXPECT_EQ(r.cmr, 3);
        for (size_t i = 0; i < c.frames.size(); ++i) {
            const Frame& f = c.frames[i];
            const bool wide = std::string(c.codec) == "AMR-WB";
            ASSERT_EQ(out.frameLength[i], (wide ? tab_size_wide : tab_size)[f.ft]);
            EXPECT_EQ(out.frame[i][1], uint8_t(f.ft << 3 | (f.q ? 4 : 0)));
            EXPECT_EQ(Bytes(out.frame[i] + 2, out.frame[i] + out.frameLength[i]), f.speech) << c.codec << " frame " << i;
        }
    }
}

TEST(AmrBandwidthEfficient, PayloadSizes)
{
    Bytes one122 = packBandwidthEfficient(15, {speechFrame(7, 244, 1)});
    ASSERT_EQ(one122.size(), 32u); // 4 + 6 + 244 = 254 bits
    EXPECT_EQ(framesOf(false, one122), 1);
    Bytes longer = one122;
    longer.push_back(0);
    EXPECT_EQ(framesOf(false, longer), 0);
    EXPECT_EQ(framesOf(false, Bytes(one122.begin(), one122.end() - 1)), 0);

    Bytes sid = packBandwidthEfficient(15, {speechFrame(8, 36, 1)});
    ASSERT_EQ(sid.size(), 6u); // 4 + 6 + 36 = 46 bits
    EXPECT_EQ(framesOf(false, sid), 1);
    sid.push_back(0);
    EXPECT_EQ(framesOf(false, sid), 0);

    Bytes wide = packBandwidthEfficient(15, {speechFrame(8, 477, 1)});
    ASSERT_EQ(wide.size(), 61u); // 4 + 6 + 477 = 487 bits
    EXPECT_EQ(framesOf(false, wide, "AMR-WB"), 1);

    Bytes four = packBandwidthEfficient(15, {speechFrame(15, 0, 0), speechFrame(15, 0, 0), speechFrame(15, 0, 0),
                                              speechFrame(15, 0, 0)});
    EXPECT_EQ(framesOf(false, four), 0);
    EXPECT_EQ(framesOf(false, {0xF8}), 0); // F set, the next entry is cut off
    EXPECT_EQ(framesOf(false, {}), 0);
}

} // namespace
