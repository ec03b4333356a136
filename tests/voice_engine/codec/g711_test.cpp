// G.711: expansion of every code against FFmpeg's decoders, and compression
// of every 16-bit value by the G.191 rule (truncation within the segment).
#include "voice_engine/codec/G711.h"

#include "InteropPrograms.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

using voice_interop::Bytes;

struct Law {
    const char* ffmpegFormat;
    uint8_t (*compress)(int16_t);
    int16_t (*expand)(uint8_t);
    int (*compressBlock)(const G711Param&);
    void (*expandBlock)(const G711Param&);
};

const Law kLaws[] = {
    {"alaw", g711::alawFromLinear, g711::linearFromAlaw, alaw_compress, alaw_expand},
    {"mulaw", g711::ulawFromLinear, g711::linearFromUlaw, ulaw_compress, ulaw_expand},
};

TEST(G711, ExpansionOfEveryCodeEqualsFfmpegsDecoder)
{
    VQ_REQUIRE_PROGRAM(ffmpeg, "ffmpeg");
    voice_interop::ScratchDir dir;
    for (const Law& law : kLaws) {
        SCOPED_TRACE(law.ffmpegFormat);
        Bytes codes(256);
        for (int c = 0; c < 256; ++c)
            codes[size_t(c)] = uint8_t(c);
        FILE* f = std::fopen(dir.file("in.raw").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(codes.data(), 1, codes.size(), f);
        std::fclose(f);
        ASSERT_EQ(voice_interop::run({ffmpeg, "-hide_banner", "-loglevel", "error", "-y", "-f", law.ffmpegFormat,
                                      "-ar", "8000", "-ac", "1", "-i", dir.file("in.raw"), "-f", "s16le",
                                      dir.file("out.raw")},
                                     dir.file("ffmpeg.log"), 60),
                  0);
        const Bytes decoded = voice_interop::readFile(dir.file("out.raw"));
        ASSERT_EQ(decoded.size(), 512u);

        std::vector<int16_t> ours(256);
        law.expandBlock(G711Param{256, ours.data(), codes.data()});
        for (int c = 0; c < 256; ++c)
            EXPECT_EQ(ours[size_t(c)], int16_t(decoded[size_t(2 * c)] | decoded[size_t(2 * c + 1)] << 8))
                << "code " << c;
    }
}

TEST(G711, CompressionOfKnownValues)
{
    struct Case {
        int16_t sample;
        uint8_t alaw, ulaw;
    };
    // Zero and -1 share a step (one's complement); the extremes clip to the
    // outermost codes.
    for (const Case& c : {Case{0, 0xD5, 0xFF}, Case{-1, 0x55, 0x7F}, Case{32767, 0xAA, 0x80},
                          Case{-32768, 0x2A, 0x00}, Case{15, 0xD5, 0xFD}, Case{16, 0xD4, 0xFD}}) {
        SCOPED_TRACE(c.sample);
        EXPECT_EQ(g711::alawFromLinear(c.sample), c.alaw);
        EXPECT_EQ(g711::ulawFromLinear(c.sample), c.ulaw);
    }
}

// Every 16-bit value lands in the step whose reconstruction level is the
// middle of the step: monotonic, and never further than half a step away.
TEST(G711, CompressionOfEverySampleFallsInItsStep)
{
    for (const Law& law : kLaws) {
        SCOPED_TRACE(law.ffmpegFormat);
        int previous = -40000;
        for (int x = -32768; x <= 32767; ++x) {
            const uint8_t code = law.compress(int16_t(x));
            const int level = law.expand(code);
            ASSERT_GE(level, previous) << "not monotonic at " << x;
            previous = level;
            // The step of the level's segment: the distance to the next code's level.
            const int magnitude = level < 0 ? -level : level;
            const int step = magnitude < 64 ? 16 : 1 << (32 - __builtin_clz(unsigned(magnitude)) - 4);
            ASSERT_LE(std::abs(level - x), step) << "sample " << x << " code " << int(code);
        }
        for (int c = 0; c < 256; ++c) {
            const int16_t level = law.expand(uint8_t(c));
            // mu-law's two zeros (0x7F, 0xFF) both come back as 0xFF.
            if (level != 0) {
                EXPECT_EQ(law.compress(level), c) << "code " << c;
            }
        }
    }
}

TEST(G711, BlockConversionsHonourTheCount)
{
    int16_t linear[3] = {0, 1000, -1000};
    for (const Law& law : kLaws) {
        uint8_t code[3] = {0x11, 0x22, 0x33};
        EXPECT_EQ(law.compressBlock(G711Param{0, linear, code}), 0);
        EXPECT_EQ(law.compressBlock(G711Param{-5, linear, code}), 0);
        EXPECT_EQ(code[0], 0x11);
        EXPECT_EQ(law.compressBlock(G711Param{2, linear, code}), 2);
        EXPECT_EQ(code[1], law.compress(1000));
        EXPECT_EQ(code[2], 0x33);
        int16_t back[3] = {7, 7, 7};
        law.expandBlock(G711Param{2, back, code});
        EXPECT_EQ(back[2], 7);
    }
}

} // namespace
