// In-band DTMF: two integer oscillators per digit (row and column tone) whose
// state lasts between calls, so that a digit continues without a phase jump.
#pragma once

#include <cstdint>

// cos(2 pi f / fs) in Q15 for the row (low) and column (high) tone of each
// digit, indexed by its RFC 4733 event code (0-9, *, #, A-D).
extern const int16_t dtmf_low_freq_8k[16];
extern const int16_t dtmf_high_freq_8k[16];
extern const int16_t dtmf_low_freq_16k[16];
extern const int16_t dtmf_high_freq_16k[16];

struct ToneGenState {
    int16_t coefficient = 0;
    int32_t previous = 0;    // y[n-1]
    int32_t beforePrevious = 0; // y[n-2]
};

// Writes count samples of the digit's tone pair at 8000 or 16000 Hz; any
// other rate, or a digit outside 0-15, leaves count zero samples. A digit
// other than prevDigit restarts the oscillators.
void dtmf_tone_gen(int digit, int prevDigit, int count, int rate, int16_t* out);
void dtmf_tone_gen_8k(int digit, int prevDigit, int count, int16_t* out);
void dtmf_tone_gen_16k(int digit, int prevDigit, int count, int16_t* out);

void init_tone_gen(ToneGenState& state, int16_t coefficient);
// Adds count samples of one oscillator at gain (Q14) to out.
void tone_gen(int16_t* out, int16_t coefficient, int gain, int count, ToneGenState& state);
