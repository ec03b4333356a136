// The boost in saturating fixed point; the gain smoothing keeps the exact
// split of the 32-bit difference into a high and a low product.
#include "voice_engine/prepost/VolumeBoost.h"

#include "voice_engine/nar/BasicOps.h"

#include <algorithm>

using namespace basic_op;

int32_t detectPeakValue(const int16_t* samples, int16_t count)
{
    int32_t peak = 0;
    for (int i = 0; i < count; ++i)
        peak = std::max(peak, std::abs(int32_t(samples[i])));
    return peak;
}

int16_t FixedPointQ15(double value)
{
    return int16_t(int32_t(value * 32768.0));
}

void exeVolBoosting(VolBoostState& state, int16_t* samples, int32_t count, int32_t gainSet, float attack,
                    float decay)
{
    if (!samples || count <= 0)
        return;
    const int16_t* gains = gSimplifiedPeakValDRCGainSet[std::clamp(gainSet, 0, kVolBoostGainSets - 1)];

    int32_t peak = 0;
    for (int32_t i = 0; i < count; ++i)
        peak = std::max(peak, std::abs(int32_t(samples[i])));
    // 63 is 0.00192266609699 in Q15: 64 table steps over full scale. A block
    // holding -32768 maps like 32767 so that the index stays within 0..62.
    const int32_t p = L_mult(int16_t(std::min(peak, 32767)), 63);
    const int32_t index = p >> 16;
    const int32_t fraction = (p >> 1) - 32768 * index;
    const int32_t target =
        L_mult(int16_t(fraction), gains[index + 1]) + L_mult(int16_t(32767 - fraction), gains[index]);

    const int16_t attackQ15 = int16_t(attack * 32767.0f);
    const int16_t decayQ15 = int16_t(decay * 32767.0f);
    int32_t g = int32_t(state.lgupdate);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t d = L_sub(target, g);
        const int16_t c = d > 0 ? attackQ15 : decayQ15;
        const int32_t low = int32_t(int16_t(d & 0xFFFF)) * c;
        const int32_t step = L_mult(int16_t(d >> 16), c) + int32_t(uint32_t(low & ~0x7FFF) >> 15);
        g += step;
        const int16_t gain = int16_t(g >> 16);
        samples[i] = saturate(L_mult(samples[i], gain) >> 12);
    }
    state.lgupdate = g;
}
