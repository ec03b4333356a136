// Saturating 16- and 32-bit fixed-point operators in the manner of the ITU-T
// basic operators; the engine's rate converter, noise generator and volume
// boost are defined in terms of them.
#pragma once

#include <cstdint>

namespace basic_op {

inline constexpr int32_t kMax32 = 0x7FFFFFFF;
inline constexpr int32_t kMin32 = int32_t(0x80000000);

inline int16_t saturate(int32_t v)
{
    return v > 32767 ? int16_t(32767) : v < -32768 ? int16_t(-32768) : int16_t(v);
}

// 2 * a * b; the one overflowing case (-32768 * -32768) saturates.
inline int32_t L_mult(int16_t a, int16_t b)
{
    int32_t p = int32_t(a) * int32_t(b);
    return p != 0x40000000 ? p * 2 : kMax32;
}

inline int32_t L_add(int32_t a, int32_t b)
{
    int64_t s = int64_t(a) + b;
    return s > kMax32 ? kMax32 : s < kMin32 ? kMin32 : int32_t(s);
}

inline int32_t L_sub(int32_t a, int32_t b)
{
    int64_t s = int64_t(a) - b;
    return s > kMax32 ? kMax32 : s < kMin32 ? kMin32 : int32_t(s);
}

int32_t L_shl(int32_t a, int16_t n);

// Arithmetic shift right; a negative count shifts left with saturation.
inline int32_t L_shr(int32_t a, int16_t n)
{
    if (n < 0)
        return L_shl(a, int16_t(-n));
    if (n >= 31)
        return a < 0 ? -1 : 0;
    return a >> n;
}

// Shift left with saturation; a negative count shifts right.
inline int32_t L_shl(int32_t a, int16_t n)
{
    if (n <= 0)
        return L_shr(a, int16_t(-n));
    for (; n > 0; --n) {
        if (a > 0x3FFFFFFF)
            return kMax32;
        if (a < int32_t(0xC0000000))
            return kMin32;
        a *= 2;
    }
    return a;
}

inline int16_t extract_l(int32_t a)
{
    return int16_t(uint16_t(uint32_t(a) & 0xFFFF));
}

inline int16_t extract_h(int32_t a)
{
    return int16_t(a >> 16);
}

// The upper half rounded: extract_h(L_add(a, 0x8000)).
inline int16_t round_fx(int32_t a)
{
    return extract_h(L_add(a, 0x8000));
}

} // namespace basic_op
