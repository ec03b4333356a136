// Sample operations shared by concealment and time scaling: conversions,
// the raised-cosine cross-fades and the 30 ms history.
#pragma once

#include "voice_engine/jbcplc/JitterBufferTypes.h"

void memsetf(float* x, float v, int n);
void copyf(const float* from, float* to, int n);
void copysf(const int16_t* from, float* to, int n);
// Saturating, truncating toward zero.
void convertfs(const float* from, int16_t* to, int n);
void ctrl_level(float* x, float gain, int n);
// out[i] = fade-out window x fadeOut[i] + fade-in window x fadeIn[i]; out may alias either.
void overlapadd_f(const float* fadeOut, const float* fadeIn, float* out, int n);
// Starts the cross-fade window that overlapadd_stretch spreads over several calls.
void JBC_StartStretch(JBC_GlobVars_t& jbc, int length);
// The next n samples of that cross-fade, from the carry into fadeIn.
void overlapadd_stretch(const float* fadeOut, const float* fadeIn, float* out, int n, int start, JBC_GlobVars_t& jbc);
// Appends the n samples before end to the history, dropping as many of the oldest.
void UpdateCodebook(const int16_t* end, int n, JBC_GlobVars_t& jbc);
void UpdateCodebookF(const float* end, int n, JBC_GlobVars_t& jbc);
