// Concealment of missing signal: a fourth-order linear predictor driven by
// its residual repeated pitch period by period, attenuated toward silence,
// and the repetition of recent signal for background.
#pragma once

#include "voice_engine/jbcplc/JitterBufferTypes.h"

inline constexpr int16_t kScaleConceal = 0;
inline constexpr int16_t kScaleExtrapolate = -1;
inline constexpr int16_t kScalePlay = 1;

// Mode 0 conceals, -1 extrapolates for a merge (no attenuation), 1 plays a
// real block (time scaling). Returns the samples written to out.
int scalePacket(PcmInfo_t& current, PcmInfo_t& next, int16_t* block, float* out, JBC_GlobVars_t& jbc,
                int16_t wanted, int16_t mode);

void scalespeech(float* samples, int n, JBC_GlobVars_t& jbc);
void FadeInSpeech(float* samples, int n, JBC_GlobVars_t& jbc);

// Linear prediction over an analysis buffer of n samples.
void autocorrelation2(const float* x, float* windowed, int n, float* r);
// Order 4; a[k-1] is the coefficient of x[n-k]. Zeros for a silent input.
void durbin2(const float* r, float* a);
// e[i] = x[i+4] - prediction, for i < n - 4.
void Predict_F(const float* x, int n, const float* a, float* e);
// The lag in [minLag, maxLag) with the largest normalised correlation over
// the last t residual samples.
int Pitch_Detect(const float* e, int n, int t, int minLag, int maxLag);
// Excitation sample at position p of a signal of length len continued with period P.
float e_Generator(const float* e, int len, int period, int p);
// y[i] = exc[i] + sum a[k] y[i-k-1], memory the 4 samples before y (oldest first).
void synthesis_F(const float* exc, int n, const float* a, const float* memory, float* y);

// Concealed samples handed out of the running synthesis, extending it as
// needed (used by play mode when real speech returns).
void JBC_TakeSynthesis(float* out, int n, JBC_GlobVars_t& jbc);
