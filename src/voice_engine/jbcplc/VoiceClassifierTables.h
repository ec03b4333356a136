// Tables of the voice classifier: the process-wide ones Init_VC_table fills,
// the constant filters and scales, and the trained models.
#pragma once

#include <cstdint>

namespace vc_tables {

extern float win[160];
extern float win_tilt[40];
extern float LPF[17];
extern float ln_exp[2048];

extern const float Down_Sampling_Filter[32];
extern const float f_norm[16];
extern const float VAD_corr[3];
extern const float VUV_corr[3];

inline constexpr int kMix1 = 64;
inline constexpr int kMix2 = 96;

// Class 0 background / unvoiced, class 1 speech / voiced.
extern const float mu1[2][kMix1][5];
extern const float sig_inv1[2][kMix1][5];
extern const float sig_det1[2][kMix1];
extern const float mu2[2][kMix2][11];
extern const float sig_inv2[2][kMix2][11];
extern const float sig_det2[2][kMix2];
extern const float move_vector1[5][6];
extern const float move_vector2[11][6];

void fill();

} // namespace vc_tables
