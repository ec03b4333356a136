// Peak-driven dynamic range control on the played-out voice: quiet speech is
// lifted by 3 to 12 dB by gain set, loud speech stays near unity, and the gain
// follows its target with separate attack and decay rates.
#pragma once

#include <cstdint>

inline constexpr int kVolBoostGainSets = 10;
inline constexpr int kVolBoostGains = 64;

extern const int16_t gSimplifiedPeakValDRCGainSet[kVolBoostGainSets][kVolBoostGains];

// The smoothed gain (its upper 16 bits are the Q11 gain); it lives as long
// as the engine run that owns it and carries over from block to block.
struct VolBoostState {
    int64_t lgupdate = 0;
};

// Boosts count samples in place; gainSet is clamped to 0..9.
void exeVolBoosting(VolBoostState& state, int16_t* samples, int32_t count, int32_t gainSet, float attack,
                    float decay);

// The largest absolute sample value of the block (32768 for -32768).
int32_t detectPeakValue(const int16_t* samples, int16_t count);

// value x 32768 truncated to 16 bits.
int16_t FixedPointQ15(double value);
