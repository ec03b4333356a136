// SILK both ways against silk-wasm under Node: our packets, wrapped in the
// "#!SILK_V3" file framing, decode there; its packets, unwrapped, decode
// here; a sweep and speech correlate with their source either way.
#include "voice_engine/codec/SilkCodec.h"

#include "CodecTestSupport.h"
#include "InteropPrograms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

using codec_test::Pcm;
using voice_interop::Bytes;

constexpr int kRate = 16000;
// 20 ms of audio: 16000 / 50 = 320 samples, the frame handed to the encoder on each call.
constexpr int kFrame = kRate / 50;
const char kMagic[] = "#!SILK_V3";

// The file form: a 0x02 byte, the magic, then each packet behind its 16-bit
// little-endian length.
Bytes wrap(const std::vector<Bytes>& packets)
{
    Bytes file{0x02};
    file.insert(file.end(), kMagic, kMagic + std::strlen(kMagic));
    for (const Bytes& p : packets) {
        // The length goes low byte first, so a packet of 300 bytes (0x012C) is preceded by 0x2C,
        // 0x01. unwrap() puts the two bytes together in the same order.
        file.push_back(uint8_t(p.size()));
        file.push_back(uint8_t(p.size() >> 8));
        file.insert(file.end(), p.begin(), p.end());
    }
    return file;
}

// Walks the file by its length fields. A file without the magic gives an empty list, and a bad
// length ends the walk with the packets found so far, so the callers check the packet count before
// they decode. The leading 0x02 is optional here, though wrap() writes it.
std::vector<Bytes> unwrap(const Bytes& file)
{
    std::vector<Bytes> packets;
    size_t at = !file.empty() && file[0] == 0x02 ? 1 : 0;
    const size_t magic = std::strlen(kMagic);
    if (file.size() < at + magic || std::memcmp(file.data() + at, kMagic, magic) != 0)
        return packets;
    at += magic;
    while (at + 2 <= file.size()) {
        // The length is read as signed: 0xFFFF becomes -1 and ends the loop like a zero length
        // does. Without the test below, a negative value turned into size_t would send the
        // position far past the file.
        const int16_t n = int16_t(file[at] | file[at + 1] << 8);
        at += 2;
        if (n <= 0 || at + size_t(n) > file.size())
            break;
        packets.emplace_back(file.begin() + long(at), file.begin() + long(at + size_t(n)));
        at += size_t(n);
    }
    return packets;
}

// Encodes whole 20 ms frames only; a shorter tail is dropped, so 16000 samples make 50 calls and
// 16100 samples make 50 as well. A call that yields no bytes adds no packet.
std::vector<Bytes> encodeOurs(const Pcm& pcm)
{
    void* enc = silkCreateEncoder();
    EXPECT_NE(enc, nullptr);
    SilkEncoderConfig config;
    std::vector<Bytes> packets;
    for (size_t at = 0; at + kFrame <= pcm.size(); at += kFrame) {
        uint8_t out[kSilkMaxPayload];
        int n = 0;
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and this
        // function has a result to return; the encoder is also still deleted after a failure.
        EXPECT_EQ(silkEncode(enc, config, pcm.data() + at, kFrame, out, sizeof out, &n), 0);
        if (n > 0)
            packets.emplace_back(out, out + n);
    }
    silkDeleteEncoder(enc);
    return packets;
}

Pcm decodeOurs(const std::vector<Bytes>& packets)
{
    void* dec = silkCreateDecoder(kRate);
    EXPECT_NE(dec, nullptr);
    Pcm out;
    for (const Bytes& p : packets) {
        // 1440 samples are 90 ms at 16 kHz, room for a packet that holds more than one 20 ms
        // frame, since the peer chooses how it packs its audio.
        int16_t pcm[1440];
        const int n = silkDecodePacket(dec, p.data(), int(p.size()), pcm, 1440, 0);
        EXPECT_GT(n, 0);
        // A negative result fails the expectation above and then counts as zero samples; used as
        // it is, it would put the end of the range before its start.
        out.insert(out.end(), pcm, pcm + std::max(n, 0));
    }
    silkDeleteDecoder(dec);
    return out;
}

class SilkPeer : public testing::Test {
protected:
    // A skip raised here keeps the test body from running, so the bodies may rely on node_ and the
    // silk-wasm folder being present.
    void SetUp() override
    {
        if (!silkAvailable())
            GTEST_SKIP() << "built without the SILK SDK (scripts/install-deps.sh fetches it)";
        node_ = voice_interop::findProgram("node");
        struct stat st;
        if (node_.empty() || ::stat(VQ_SILK_WASM_DIR "/lib/index.cjs", &st) != 0)
            GTEST_SKIP() << "node or silk-wasm is missing; scripts/install-deps.sh brings both";
    }

    // Hands the input over in one scratch file and reads the result from another. Each call uses
    // the same two names, so calls must follow one another and never overlap.
    Bytes peer(const char* action, const Bytes& input)
    {
        codec_test::writeBytes(dir_.file("in"), input);
        const int rc = voice_interop::run({node_, VQ_SILK_PEER_SCRIPT, action, dir_.file("in"), dir_.file("out"),
                                           std::to_string(kRate), VQ_SILK_WASM_DIR},
                                          dir_.file("node.log"), 60);
        EXPECT_EQ(rc, 0) << "silk-wasm failed to " << action;
        return voice_interop::readFile(dir_.file("out"));
    }

    struct Source {
        const char* name;
        Pcm pcm;
        double threshold; // a sawtooth's harsh edges fare worse than speech
    };

    // The peer's decoder (another build of the SDK) clips on our packets of a
    // pure sweep, which our own decoder takes cleanly; it gets voiced signals.
    std::vector<Source> sources(bool withSweep)
    {
        std::vector<Source> s{{"sawtooth", voice_corpus::sawtooth(150, kRate, kRate, 8000), 0.6}};
        if (withSweep)
            s.push_back({"sweep", codec_test::sweep(kRate, 1.0), 0.75});
        if (!codec_test::speech(kRate).empty())
            s.push_back({"speech", codec_test::speech(kRate), 0.75});
        else
            std::printf("espeak-ng or sox is missing: SILK speech left out\n");
        return s;
    }

    std::string node_;
    voice_interop::ScratchDir dir_;
};

TEST_F(SilkPeer, OurPacketsDecodeInThePeer)
{
    for (const Source& s : sources(false)) {
        SCOPED_TRACE(s.name);
        const std::vector<Bytes> packets = encodeOurs(s.pcm);
        ASSERT_GT(packets.size(), 10u);
        Bytes raw = peer("decode", wrap(packets));
        // The peer's output is bytes of 16-bit samples, taken in the machine's own byte order;
        // halving the size drops an odd last byte, so the copy stays inside both buffers.
        Pcm decoded(raw.size() / 2);
        std::memcpy(decoded.data(), raw.data(), decoded.size() * 2);
        EXPECT_GT(codec_test::bestCorrelation(s.pcm, decoded, 3 * kFrame), s.threshold);
    }
}

TEST_F(SilkPeer, ThePeersPacketsDecodeHere)
{
    for (const Source& s : sources(true)) {
        SCOPED_TRACE(s.name);
        Bytes raw(s.pcm.size() * 2);
        std::memcpy(raw.data(), s.pcm.data(), raw.size());
        const std::vector<Bytes> packets = unwrap(peer("encode", raw));
        ASSERT_GT(packets.size(), 10u);
        EXPECT_GT(codec_test::bestCorrelation(s.pcm, decodeOurs(packets), 3 * kFrame), s.threshold);
    }
}

TEST(SilkCodec, DecoderRefusesWhatItCannotTake)
{
    if (!silkAvailable())
        GTEST_SKIP() << "built without the SILK SDK";
    void* dec = silkCreateDecoder(kRate);
    int16_t out[1440];
    const uint8_t junk[4] = {1, 2, 3, 4};
    // The last argument tells a lost frame from a received one: with 0 a null payload is an error
    // and gives -1, while the same null payload with 1 asks for concealment further down.
    EXPECT_EQ(silkDecodePacket(dec, nullptr, 10, out, 1440, 0), -1);
    EXPECT_EQ(silkDecodePacket(dec, junk, 0, out, 1440, 0), -1);
    Bytes huge(2000, 0x55);
    EXPECT_EQ(silkDecodePacket(dec, huge.data(), int(huge.size()), out, 1440, 0), -1);
    // Too little room for one frame gives nothing rather than an overrun.
    EXPECT_EQ(silkDecodePacket(dec, nullptr, 0, out, kFrame - 1, 1), 0);
    // A lost frame is concealed as one frame.
    EXPECT_EQ(silkDecodePacket(dec, nullptr, 0, out, 1440, 1), kFrame);
    uint8_t lbrr[8];
    EXPECT_EQ(silkFindRedundancy(huge.data(), int(huge.size()), 1, lbrr, sizeof lbrr), 0);
    silkDeleteDecoder(dec);
}

} // namespace
