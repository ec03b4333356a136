// The volume boost: where the smoothed gain goes for silent and full-scale
// blocks, the gain-set limits, saturation, and a rising output peak per set.
#include "SignalMeasure.h"
#include "voice_engine/prepost/VolumeBoost.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

int16_t gainOf(const VolBoostState& s)
{
    return int16_t(s.lgupdate >> 16);
}

// Steady output peak of a sine of the given peak after the gain settled.
int32_t steadyPeak(int gainSet, int16_t inputPeak)
{
    VolBoostState state;
    std::vector<int16_t> block;
    for (int round = 0; round < 200; ++round) {
        block = voice_signal::tone(400, 8000, inputPeak, 160);
        block[40] = inputPeak; // the block peak exactly
        exeVolBoosting(state, block.data(), 160, gainSet, 0.5f, 0.5f);
    }
    return detectPeakValue(block.data(), 160);
}

TEST(VolumeBoost, SilenceMovesTheGainUpFullScaleDown)
{
    VolBoostState state;
    std::vector<int16_t> silent(160, 0);
    exeVolBoosting(state, silent.data(), 160, 0, 1.0f, 0.0f);
    EXPECT_NEAR(gainOf(state), 2893, 2); // +3 dB at once with attack 1.0
    EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](int16_t s) { return s == 0; }));

    // Full scale: towards about 1933 at the decay rate, one step per sample
    // (the first sample alone takes a quarter of the way).
    std::vector<int16_t> loud(1, 32767);
    exeVolBoosting(state, loud.data(), 1, 0, 1.0f, 0.25f);
    EXPECT_NEAR(gainOf(state), 2893 - (2893 - 1933) / 4, 3);
    for (int i = 0; i < 20; ++i) {
        loud.assign(160, 32767);
        exeVolBoosting(state, loud.data(), 160, 0, 1.0f, 0.25f);
    }
    EXPECT_NEAR(gainOf(state), 1933, 4);
}

TEST(VolumeBoost, GainSetsOutsideTheTableClamp)
{
    for (auto [given, as] : {std::pair{12, 9}, std::pair{-1, 0}}) {
        VolBoostState a, b;
        std::vector<int16_t> x = voice_signal::tone(300, 8000, 3000, 160), y = x;
        exeVolBoosting(a, x.data(), 160, given, 0.3f, 0.1f);
        exeVolBoosting(b, y.data(), 160, as, 0.3f, 0.1f);
        EXPECT_EQ(x, y);
        EXPECT_EQ(a.lgupdate, b.lgupdate);
    }
}

TEST(VolumeBoost, SilenceToFullScaleStepsSaturate)
{
    for (int set = 0; set < kVolBoostGainSets; ++set) {
        VolBoostState state;
        std::vector<int16_t> block(160, 0);
        exeVolBoosting(state, block.data(), 160, set, 1.0f, 0.001f); // gain up for silence
        for (int16_t level : {int16_t(32767), int16_t(-32768)}) {
            block.assign(160, level);
            exeVolBoosting(state, block.data(), 160, set, 1.0f, 0.001f);
            for (int16_t s : block)
                ASSERT_EQ(s, level > 0 ? 32767 : -32768) << "set " << set;
        }
    }
}

TEST(VolumeBoost, SteadyOutputPeakRisesWithTheInputPeak)
{
    for (int set = 0; set < kVolBoostGainSets; ++set) {
        int32_t previous = 0;
        for (int db = -40; db <= 0; ++db) {
            const int16_t in = int16_t(std::lround(32767 * std::pow(10.0, db / 20.0)));
            const int32_t out = steadyPeak(set, in);
            EXPECT_GT(out, previous) << "set " << set << " at " << db << " dBFS";
            previous = out;
        }
    }
}

TEST(VolumeBoost, PeakAndQ15Helpers)
{
    const int16_t block[4] = {3, -32768, 12, 0};
    EXPECT_EQ(detectPeakValue(block, 4), 32768);
    EXPECT_EQ(FixedPointQ15(0.5), 16384);
    EXPECT_EQ(FixedPointQ15(0.00192266609699), 63);
}

} // namespace
