// The gain indices of AMR-WB storage frames, checked against the decoder:
// an index written into one subframe changes that subframe's level the way
// its gains say and leaves the samples before it alone, in every mode with
// 7-bit gains; frames of other types are left alone.
#include "JbcTestSupport.h"

#include "voice_engine/jbcplc/AmrWbGains.h"

#include <opencore-amrwb/dec_if.h>
#include <vo-amrwbenc/enc_if.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace jbc_test;

namespace {

constexpr int kFrame = 320;
constexpr int kSubframe = kFrame / kAmrWbSubframes;

// A voiced tone over noise, encoded at one mode.
std::vector<std::vector<uint8_t>> encodedTone(int mode, int frames)
{
    void* encoder = E_IF_init();
    std::vector<std::vector<uint8_t>> out;
    uint32_t noise = 11;
    int16_t pcm[kFrame];
    for (int f = 0; f < frames; ++f) {
        for (int i = 0; i < kFrame; ++i) {
            noise = noise * 1103515245u + 12345u;
            const double t = double(f * kFrame + i) / 16000;
            pcm[i] = int16_t(5000 * std::sin(2 * M_PI * 190 * t) + 2000 * std::sin(2 * M_PI * 570 * t + 1) +
                             int(noise >> 21) - 1024);
        }
        uint8_t bits[64];
        const int n = E_IF_encode(encoder, mode, pcm, bits, 0);
        out.emplace_back(bits, bits + std::max(n, 0));
    }
    E_IF_exit(encoder);
    return out;
}

// The decode of the frames, frame `changed` replaced.
Pcm decodeAll(const std::vector<std::vector<uint8_t>>& frames, int changed, const std::vector<uint8_t>& replacement)
{
    void* decoder = D_IF_init();
    Pcm out;
    for (int f = 0; f < int(frames.size()); ++f) {
        int16_t pcm[kFrame];
        D_IF_decode(decoder, (f == changed ? replacement : frames[size_t(f)]).data(), pcm, 0);
        out.insert(out.end(), pcm, pcm + kFrame);
    }
    D_IF_exit(decoder);
    return out;
}

double rms(const Pcm& x, size_t from, size_t n)
{
    double e = 0;
    for (size_t i = from; i < from + n; ++i)
        e += double(x[i]) * x[i];
    return std::sqrt(e / double(n));
}

} // namespace

TEST(AmrWbGains, AnIndexWrittenIntoASubframeActsOnThatSubframe)
{
    const int at = 20; // a frame in steady sound
    for (int mode = 2; mode <= 8; ++mode) {
        const auto frames = encodedTone(mode, 30);
        const std::vector<uint8_t>& frame = frames[at];
        uint8_t read[kAmrWbSubframes];
        ASSERT_TRUE(AmrWb_ReadGains(frame.data(), int(frame.size()), read)) << "mode " << mode;
        std::vector<uint8_t> copy = frame;
        AmrWb_WriteGains(copy.data(), int(copy.size()), read);
        EXPECT_EQ(copy, frame) << "mode " << mode;

        const Pcm clean = decodeAll(frames, -1, {});
        for (int s = 0; s < kAmrWbSubframes; ++s) {
            // Index 7: pitch gain 0.11, fixed gain 16 dB below its
            // prediction; index 112: pitch gain 1.07, 22 dB above. Read
            // backwards, either would be the other.
            double db[2] = {};
            for (const int k : {0, 1}) {
                const uint8_t index = k == 0 ? 7 : 112;
                SCOPED_TRACE("mode " + std::to_string(mode) + ", subframe " + std::to_string(s) + ", index " +
                             std::to_string(index));
                uint8_t written[kAmrWbSubframes];
                std::copy(read, read + kAmrWbSubframes, written);
                written[s] = index;
                std::vector<uint8_t> changed = frame;
                AmrWb_WriteGains(changed.data(), int(changed.size()), written);
                uint8_t back[kAmrWbSubframes];
                ASSERT_TRUE(AmrWb_ReadGains(changed.data(), int(changed.size()), back));
                EXPECT_TRUE(std::equal(back, back + kAmrWbSubframes, written));

                const Pcm played = decodeAll(frames, at, changed);
                // The resampling filters reach a few samples back.
                const size_t start = size_t(at * kFrame + s * kSubframe);
                EXPECT_TRUE(std::equal(clean.begin(), clean.begin() + long(start) - 16, played.begin()));
                const size_t from = start + 16, n = kSubframe - 16;
                db[k] = 20 * std::log10(rms(played, from, n) / rms(clean, from, n));
            }
            // Measured: index 7 5.6 to 10.6 dB low, 112 1.4 to 6.3 dB high.
            EXPECT_LT(db[0], -4.0) << "mode " << mode << ", subframe " << s;
            EXPECT_GT(db[1], 1.0) << "mode " << mode << ", subframe " << s;
        }
    }
}

TEST(AmrWbGains, FramesWithoutSevenBitGainsAreLeftAlone)
{
    const auto low = encodedTone(1, 3); // 8.85 kbit/s: 6-bit gains
    const std::vector<uint8_t> sid = {(9 << 3) | 0x04, 1, 2, 3, 4, 5};
    const std::vector<uint8_t> noData = {(15 << 3) | 0x04};
    std::vector<uint8_t> shortened = encodedTone(8, 3)[2];
    shortened.resize(20);
    for (const std::vector<uint8_t>& frame : {low[2], sid, noData, shortened}) {
        uint8_t read[kAmrWbSubframes];
        EXPECT_FALSE(AmrWb_ReadGains(frame.data(), int(frame.size()), read));
        std::vector<uint8_t> copy = frame;
        const uint8_t written[kAmrWbSubframes] = {1, 2, 3, 4};
        AmrWb_WriteGains(copy.data(), int(copy.size()), written);
        EXPECT_EQ(copy, frame);
    }
}
