// The converter's filter runs over the delay line followed by the frame, so
// the inner loop is a plain dot product; the saturating sum is taken in full
// only when the samples are large enough for a partial sum to overflow.
#include "voice_engine/nar/SamplingRateConverter.h"

#include "voice_engine/nar/BasicOps.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

using namespace basic_op;

const int16_t NAR_firCoeff1[kNarFirTaps] = {
    2,     13,    -1,    -15,   0,     17,    2,     -20,   -4,    23,    7,     -28,   -11,   33,   16,
    -39,   -22,   45,    31,    -52,   -42,   58,    55,    -64,   -70,   70,    88,    -75,   -110, 78,
    134,   -79,   -163,  78,    195,   -74,   -231,  65,    272,   -52,   -318,  34,    370,   -8,   -429,
    -27,   497,   74,    -577,  -137,  673,   221,   -794,  -340,  955,   514,   -1188, -792,  1569, 1310,
    -2359, -2636, 5189,  14450, 14450, 5189,  -2636, -2359, 1310,  1569,  -792,  -1188, 514,   955,  -340,
    -794,  221,   673,   -137,  -577,  74,    497,   -27,   -429,  -8,    370,   34,    -318,  -52,  272,
    65,    -231,  -74,   195,   78,    -163,  -79,   134,   78,    -110,  -75,   88,    70,    -70,  -64,
    55,    58,    -42,   -52,   31,    45,    -22,   -39,   16,    33,    -11,   -28,   7,     23,    -4,
    -20,   2,     17,    0,     -15,   -1,    13,    2};

namespace {

// Below this magnitude no partial sum of 128 doubled products can leave the
// 32-bit range (2 x 14167 x the sum of |taps| < 2^31), so plain integer
// arithmetic gives the saturating result exactly.
constexpr int kFastPathLimit = 14167;

int16_t filteredSample(const int16_t* line, bool exact)
{
    if (!exact) {
        int32_t acc = 0;
        for (int m = 0; m < kNarFirTaps; ++m)
            acc += int32_t(line[m]) * NAR_firCoeff1[m];
        return round_fx(acc * 2);
    }
    // Oldest sample first with tap 127, newest with tap 0.
    int32_t acc = 0;
    for (int m = 0; m < kNarFirTaps; ++m)
        acc = L_add(acc, L_mult(line[m], NAR_firCoeff1[kNarFirTaps - 1 - m]));
    return round_fx(acc);
}

// Filters work[0..length) in place; each output depends on the 128 samples
// before the current one, carried over from frame to frame.
void filter(NAR_ConvertState& state, int16_t* work, int length)
{
    int16_t line[kNarFirTaps + kNarFrameMax];
    int peak = 0;
    for (int m = 0; m < kNarFirTaps; ++m) {
        line[m] = state.delayLine[(state.position + m) % kNarFirTaps];
        peak = std::max(peak, std::abs(int(line[m])));
    }
    for (int j = 0; j < length; ++j) {
        line[kNarFirTaps + j] = work[j];
        peak = std::max(peak, std::abs(int(work[j])));
    }
    const bool exact = peak > kFastPathLimit;
    for (int j = 0; j < length; ++j)
        work[j] = filteredSample(line + j, exact);
    std::memcpy(state.delayLine, line + length, sizeof state.delayLine);
    state.position = 0;
}

int16_t doubled(int16_t w)
{
    if (w >= 16383)
        return 32767;
    if (w <= -16384)
        return -32768;
    return int16_t(w * 2);
}

bool validRate(int16_t rate)
{
    return rate == 8000 || rate == 16000;
}

} // namespace

NAR_ConvertState* NAR_ConvertSamplingRateInit(const NAR_ConvertBlock* block)
{
    // The frame length sizes every working buffer: one outside the block's
    // arrays would run past them.
    if (!block || block->frameLength < 2 || block->frameLength > kNarFrameMax || block->frameLength % 2) {
        std::fprintf(stderr, "NAEConvertSamplingRateInit: invalid frame length\n");
        return nullptr;
    }
    auto* state = new (std::nothrow) NAR_ConvertState{};
    if (!state) {
        std::fprintf(stderr, "NAEConvertSamplingRateInit: can not malloc state structure\n");
        return nullptr;
    }
    state->mode = block->mode;
    state->frameLength = block->frameLength;
    return state;
}

int NAR_ConvertSamplingRate(NAR_ConvertState* state, NAR_ConvertBlock* block)
{
    if (!validRate(block->inputRate))
        return 2;
    if (!validRate(block->outputRate))
        return 3;
    const int length = state->frameLength;
    int16_t work[kNarFrameMax];
    if (state->mode == 0) {
        std::memset(work, 0, sizeof work);
        for (int i = 0; i < length / 2; ++i)
            work[2 * i] = block->input[i];
        filter(*state, work, length);
        for (int i = 0; i < length; ++i)
            block->output[i] = doubled(work[i]);
        return 0;
    }
    if (state->mode == 1) {
        for (int i = 0; i < length; ++i)
            work[i] = int16_t(block->input[i] >> 1);
        filter(*state, work, length);
        for (int i = 0; i < length / 2; ++i)
            block->output[i] = doubled(work[2 * i]);
        return 0;
    }
    return 1;
}

int NAR_ConvertSamplingRateExit(NAR_ConvertState* state)
{
    delete state;
    return 0;
}
