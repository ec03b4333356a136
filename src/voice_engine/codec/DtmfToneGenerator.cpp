// The DTMF oscillators: y[n] = 2 cos(w) y[n-1] - y[n-2] in 32-bit integers.
#include "voice_engine/codec/DtmfToneGenerator.h"

#include <cstring>

// Rows 697, 770, 852, 941 Hz; columns 1209, 1336, 1477, 1633 Hz (ITU-T Q.23).
const int16_t dtmf_low_freq_8k[16] = {24219, 27980, 27980, 27980, 26956, 26956, 26956, 25701,
                                      25701, 25701, 24219, 24219, 27980, 26956, 25701, 24219};
const int16_t dtmf_high_freq_8k[16] = {16325, 19073, 16325, 13085, 19073, 16325, 13085, 19073,
                                       16325, 13085, 19073, 13085, 9315,  9315,  9315,  9315};
const int16_t dtmf_low_freq_16k[16] = {30556, 31548, 31548, 31548, 31281, 31281, 31281, 30951,
                                       30951, 30951, 30556, 30556, 31548, 31281, 30951, 30556};
const int16_t dtmf_high_freq_16k[16] = {28361, 29144, 28361, 27409, 29144, 28361, 27409, 29144,
                                        28361, 27409, 29144, 27409, 26258, 26258, 26258, 26258};

namespace {

constexpr int kToneGain = 4096;

struct TonePair {
    ToneGenState low, high;
};

// One pair per caller: the digit sender's and the jitter-buffer task's.
TonePair g_sender8k, g_sender16k, g_receive8k, g_receive16k;

void generate(TonePair& pair, const int16_t* lowTable, const int16_t* highTable, int digit, int prevDigit,
              int count, int16_t* out)
{
    if (digit < 0 || digit > 15)
        return;
    if (digit != prevDigit) {
        init_tone_gen(pair.low, lowTable[digit]);
        init_tone_gen(pair.high, highTable[digit]);
    }
    tone_gen(out, lowTable[digit], kToneGain, count, pair.low);
    tone_gen(out, highTable[digit], kToneGain, count, pair.high);
}

void clear(int16_t* out, int count)
{
    if (count > 0)
        std::memset(out, 0, size_t(count) * sizeof(int16_t));
}

} // namespace

void init_tone_gen(ToneGenState& state, int16_t coefficient)
{
    // Starts at 16384 cos(0) and 16384 cos(w).
    state.coefficient = coefficient;
    state.beforePrevious = 16384;
    state.previous = coefficient >> 1;
}

void tone_gen(int16_t* out, int16_t coefficient, int gain, int count, ToneGenState& state)
{
    for (int i = 0; i < count; ++i) {
        const int32_t y = ((coefficient * state.previous) >> 14) - state.beforePrevious;
        out[i] = int16_t(out[i] + ((y * gain) >> 14));
        state.beforePrevious = state.previous;
        state.previous = y;
    }
}

void dtmf_tone_gen(int digit, int prevDigit, int count, int rate, int16_t* out)
{
    clear(out, count);
    if (rate == 8000)
        generate(g_sender8k, dtmf_low_freq_8k, dtmf_high_freq_8k, digit, prevDigit, count, out);
    else if (rate == 16000)
        generate(g_sender16k, dtmf_low_freq_16k, dtmf_high_freq_16k, digit, prevDigit, count, out);
}

void dtmf_tone_gen_8k(int digit, int prevDigit, int count, int16_t* out)
{
    clear(out, count);
    generate(g_receive8k, dtmf_low_freq_8k, dtmf_high_freq_8k, digit, prevDigit, count, out);
}

void dtmf_tone_gen_16k(int digit, int prevDigit, int count, int16_t* out)
{
    clear(out, count);
    generate(g_receive16k, dtmf_low_freq_16k, dtmf_high_freq_16k, digit, prevDigit, count, out);
}
