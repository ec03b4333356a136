// Word-array kernels shared by the 32-bit word routines and the exponentiation
// engine, which runs the same algorithms on 64-bit limbs.
#pragma once

#include <cstdint>

namespace ndrm_kernel {

template <typename Limb> struct Wide;
template <> struct Wide<uint32_t> {
    using type = uint64_t;
};
template <> struct Wide<uint64_t> {
    using type = unsigned __int128;
};

template <typename Limb> constexpr unsigned Bits = sizeof(Limb) * 8;

template <typename Limb> inline int cmp(const Limb* a, const Limb* b, uint32_t len)
{
    for (uint32_t i = len; i-- > 0;) {
        if (a[i] != b[i])
            return a[i] > b[i] ? 1 : -1;
    }
    return 0;
}

// r = a - b over len limbs; returns the borrow.
template <typename Limb> inline Limb sub(Limb* r, const Limb* a, const Limb* b, uint32_t len)
{
    Limb borrow = 0;
    for (uint32_t i = 0; i < len; ++i) {
        const Limb ai = a[i];
        const Limb d = ai - b[i];
        const Limb b1 = d > ai;
        r[i] = d - borrow;
        borrow = b1 | (r[i] > d);
    }
    return borrow;
}

// r = a + b over len limbs; returns the carry.
template <typename Limb> inline Limb add(Limb* r, const Limb* a, const Limb* b, uint32_t len)
{
    Limb carry = 0;
    for (uint32_t i = 0; i < len; ++i) {
        const Limb s = a[i] + b[i];
        const Limb c1 = s < a[i];
        r[i] = s + carry;
        carry = c1 | (r[i] < s);
    }
    return carry;
}

// r[0..len) += w * a[0..len); returns the carry limb.
template <typename Limb> inline Limb mulAdd1(Limb w, const Limb* a, uint32_t len, Limb* r)
{
    using W = typename Wide<Limb>::type;
    Limb carry = 0;
    for (uint32_t i = 0; i < len; ++i) {
        const W t = W(w) * a[i] + r[i] + carry;
        r[i] = Limb(t);
        carry = Limb(t >> Bits<Limb>);
    }
    return carry;
}

// r = w * a over len limbs; returns the high limb.
template <typename Limb> inline Limb mul1(Limb w, const Limb* a, uint32_t len, Limb* r)
{
    using W = typename Wide<Limb>::type;
    Limb carry = 0;
    for (uint32_t i = 0; i < len; ++i) {
        const W t = W(w) * a[i] + carry;
        r[i] = Limb(t);
        carry = Limb(t >> Bits<Limb>);
    }
    return carry;
}

// r (alen + blen limbs) = a * b; r must not overlap the operands.
template <typename Limb> inline void mul(const Limb* a, uint32_t alen, const Limb* b, uint32_t blen, Limb* r)
{
    for (uint32_t i = 0; i < alen + blen; ++i)
        r[i] = 0;
    for (uint32_t i = 0; i < alen; ++i)
        r[i + blen] = mulAdd1(a[i], b, blen, r + i);
}

// r (2 len limbs) = a^2: each cross product once, doubled, plus the squares.
template <typename Limb> inline void square(const Limb* a, uint32_t len, Limb* r)
{
    using W = typename Wide<Limb>::type;
    for (uint32_t i = 0; i < 2 * len; ++i)
        r[i] = 0;
    for (uint32_t i = 0; i + 1 < len; ++i)
        r[i + len] = mulAdd1(a[i], a + i + 1, len - i - 1, r + 2 * i + 1);
    Limb top = 0;
    for (uint32_t i = 0; i < 2 * len; ++i) {
        const Limb v = r[i];
        r[i] = (v << 1) | top;
        top = v >> (Bits<Limb> - 1);
    }
    Limb carry = 0;
    for (uint32_t i = 0; i < len; ++i) {
        const W sq = W(a[i]) * a[i];
        W t = W(r[2 * i]) + Limb(sq) + carry;
        r[2 * i] = Limb(t);
        t = W(r[2 * i + 1]) + Limb(sq >> Bits<Limb>) + Limb(t >> Bits<Limb>);
        r[2 * i + 1] = Limb(t);
        carry = Limb(t >> Bits<Limb>);
    }
}

// Montgomery reduction of the 2 len-limb t with radix 2^(bits * len): the
// result, t / radix mod m fully reduced below m, lands in t[len .. 2 len).
template <typename Limb> inline void montRem(Limb* t, const Limb* m, uint32_t len, Limb n0)
{
    using W = typename Wide<Limb>::type;
    Limb hi = 0;
    for (uint32_t i = 0; i < len; ++i) {
        const Limb u = t[i] * n0;
        const Limb c = mulAdd1(u, m, len, t + i);
        const W s = W(t[i + len]) + c + hi;
        t[i + len] = Limb(s);
        hi = Limb(s >> Bits<Limb>);
    }
    Limb* upper = t + len;
    // A carry out of the area stands for one more multiple of the radix.
    if (hi != 0)
        sub(upper, upper, m, len);
    while (cmp(upper, m, len) >= 0)
        sub(upper, upper, m, len);
}

// -x^-1 mod 2^bits for an odd x, by Newton iteration.
template <typename Limb> inline Limb negInverse(Limb x)
{
    Limb y = x; // correct to 3 bits for any odd x
    for (int i = 0; i < 6; ++i)
        y *= Limb(2) - x * y;
    return Limb(0) - y;
}

} // namespace ndrm_kernel
