// 8 kHz <-> 16 kHz conversion of 20 ms frames with a 128-tap Q15 low-pass
// filter in saturating fixed point; the call recorder's wideband path.
#pragma once

#include <cstdint>

inline constexpr int kNarFrameMax = 320;
inline constexpr int kNarFirTaps = 128;

struct NAR_ConvertBlock {
    int16_t input[kNarFrameMax];
    int16_t output[kNarFrameMax];
    int16_t mode;        // 0 up-sampling 8 -> 16 kHz, 1 down-sampling 16 -> 8 kHz
    int16_t inputRate;   // 8000 or 16000
    int16_t outputRate;  // 8000 or 16000
    int16_t frameLength; // 16 kHz samples per frame (320 for 20 ms)
};

struct NAR_ConvertState {
    int16_t mode;
    int16_t frameLength;
    int16_t delayLine[kNarFirTaps];
    int16_t position; // the oldest delay-line sample
};

// Taps 0..63 of the symmetric filter; tap 127 - i equals tap i.
extern const int16_t NAR_firCoeff1[kNarFirTaps];

// A state for the block's mode and frame length, or null (said on stderr);
// an odd frame length or one outside 2..320 is refused.
NAR_ConvertState* NAR_ConvertSamplingRateInit(const NAR_ConvertBlock* block);
// 0; 2 bad input rate, 3 bad output rate, 1 bad mode, output untouched.
int NAR_ConvertSamplingRate(NAR_ConvertState* state, NAR_ConvertBlock* block);
int NAR_ConvertSamplingRateExit(NAR_ConvertState* state);
