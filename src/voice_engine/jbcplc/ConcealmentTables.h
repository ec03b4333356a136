// The attenuation curves of concealed signal and the autocorrelation lag
// window, per sample-rate row (8, 16 and 24 kHz).
#pragma once

extern const float atten0[3][24];
extern const float atten1[3][24];
extern const float windowPostProcessAutoCorrelation[5];

// The row of the tables for an instance's sample rate.
inline int jbcRateRow(int rate) { return rate == 16000 ? 1 : rate == 24000 ? 2 : 0; }
