// Two-frame mixer and 16-bit noise generator of the engine's signal helpers.
#pragma once

#include <cstdint>

// out = a + b over 160 (mode 0) or 320 (mode 1) samples, no samples for other
// modes; sums beyond 16 bits become 24000 / -24001. Returns 0.
int NAR_AudioMixer(const int16_t* a, const int16_t* b, int16_t* out, int mode);

// Advances the caller's seed and returns it.
int16_t NAE_Random(int16_t* seed);
