// Frame sizes of AMR-NB and AMR-WB by frame type (FT 0..15), shared by the
// de-payloaders and the send-side payloaders. The size tables give the speech
// octets plus 2 (CMR and ToC octets of the stored frame); the bit tables give
// the speech bits. Comfort noise counts 36 bits for AMR-NB; every type
// without speech counts 0.
#pragma once

#include <cstdint>

inline constexpr int16_t tab_size[16] = {14, 15, 17, 19, 21, 22, 28, 33, 7, 2, 2, 2, 2, 2, 2, 2};
inline constexpr int16_t tab_bit_size[16] = {95, 103, 118, 134, 148, 159, 204, 244, 36, 0, 0, 0, 0, 0, 0, 0};
inline constexpr int16_t tab_size_wide[16] = {19, 25, 34, 38, 42, 48, 52, 60, 62, 7, 2, 2, 2, 2, 2, 2};
inline constexpr int16_t tab_bit_size_wide[16] = {132, 177, 253, 285, 317, 365, 397, 461, 477, 40, 0, 0, 0, 0, 0, 0};
