// The attenuation curves of concealed signal and the autocorrelation lag
// window. One value per 10 ms block since the attenuation began: the amount
// taken off the gain per sample in that block.
#include "voice_engine/jbcplc/ConcealmentTables.h"

#define R2(v) v, v
#define R10(v) v, v, v, v, v, v, v, v, v, v

// Over 24 blocks atten0 takes the gain from 1.0 to 0, losing only 1 % in
// the first 100 ms (background and voiced signal).
const float atten0[3][24] = {
    {R10(1.25e-5f), R2(1.25e-4f), R2(1.875e-4f), R2(1.25e-4f), R2(7.5e-4f), R2(8.125e-4f), R2(1.4375e-3f),
     R2(2.75e-3f)},
    {R10(6.25e-6f), R2(6.25e-5f), R2(9.375e-5f), R2(6.25e-5f), R2(3.75e-4f), R2(4.0625e-4f), R2(7.1875e-4f),
     R2(1.375e-3f)},
    {R10(4.16e-6f), R2(4.16e-5f), R2(6.25e-5f), R2(4.16e-5f), R2(2.5e-4f), R2(2.7083e-4f), R2(4.7916e-4f),
     R2(9.16e-4f)},
};

// atten1 takes the gain from 1.0 to 0.01 (unvoiced signal); it is also the
// fade-in curve.
const float atten1[3][24] = {
    {R2(6.25e-5f), R2(1.25e-4f), R2(3.75e-4f), R2(6.25e-4f), R10(7.75e-4f), 4.6875e-4f, 4.6875e-4f, 4.6875e-4f,
     4.6875e-4f, R2(1.875e-4f)},
    {R2(3.125e-5f), R2(6.25e-5f), R2(1.875e-4f), R2(3.125e-4f), R10(3.875e-4f), 2.34375e-4f, 2.34375e-4f,
     2.34375e-4f, 2.34375e-4f, R2(9.375e-5f)},
    {R2(2.083e-5f), R2(4.16e-5f), R2(1.25e-4f), R2(2.083e-4f), R10(2.583e-4f), 1.5625e-4f, 1.5625e-4f, 1.5625e-4f,
     1.5625e-4f, R2(6.25e-5f)},
};

const float windowPostProcessAutoCorrelation[5] = {1.00003004f, 0.999876618f, 0.999506652f, 0.998890281f,
                                                   0.99802804f};
