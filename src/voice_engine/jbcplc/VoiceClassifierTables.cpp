// The window, band-pass and log-add tables, built once per process.
#include "voice_engine/jbcplc/VoiceClassifierTables.h"

#include <cmath>

namespace vc_tables {

float win[160];
float win_tilt[40];
float LPF[17];
float ln_exp[2048];

const float Down_Sampling_Filter[32] = {
    0.460098f,  0.138236f,  -0.097791f, -0.050955f, 0.055432f,  0.026447f,  -0.03765f,  -0.014854f,
    0.027161f,  0.008288f,  -0.019944f, -0.004314f, 0.014594f,  0.001895f,  -0.010507f, -0.000486f,
    0.007367f,  -0.000258f, -0.004989f, 0.000574f,  0.003236f,  -0.000624f, -0.001986f, 0.000531f,
    0.001138f,  -0.000382f, -0.000595f, 0.00023f,   0.000279f,  -0.00011f,  -0.000112f, 0.000036f};

const float f_norm[16] = {64, 32, 64, 64, 1, 1, 32, 0.0625f, 1024, 4, 2, 4, 64, 2, 1, 64};
const float VAD_corr[3] = {-3.76f, 10.23f, -4.39f};
const float VUV_corr[3] = {-5.78f, 22.4f, -21.25f};

void fill()
{
    const double pi = 3.141592654;
    for (int i = 0; i < 160; ++i)
        win[i] = float(0.54 - 0.46 * std::cos(2 * pi * i / 159));
    for (int i = 0; i < 40; ++i)
        win_tilt[i] = float(0.54 - 0.46 * std::cos(2 * pi * i / 39));
    for (int j = 0; j < 17; ++j) {
        const double m = j - 8;
        LPF[j] = j == 8 ? 0.3f
                        : float(std::sin(2 * pi * 0.175 * m) / (pi * m) - std::sin(2 * pi * 0.025 * m) / (pi * m));
    }
    for (int i = 0; i < 2048; ++i)
        ln_exp[i] = float(std::floor(std::log(1 + std::exp(-i / 256.0)) * 65536) / 65536);
}

} // namespace vc_tables
