// The windowed modular exponentiation engine: a table of odd powers in
// Montgomery form, a dedicated squaring, one Montgomery reduction per product.
// It runs on 64-bit limbs (the Montgomery radix is a multiple of 64 bits),
// which halves the limb count of the 32-bit word arrays it is given. On
// x86-64 the products and reductions run on a product-scanning kernel; the
// portable operand-scanning kernel serves everywhere else.
#include "NDRM_BN.h"
#include "NDRM_BN_ExpKernel.h"
#include "NDRM_BN_Kernel.h"
#include "NDRM_Internal.h"

#include <bit>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define NDRM_EXP_X86_64 1
#endif

using namespace ndrm_internal;
namespace k = ndrm_kernel;

namespace {

uint32_t significant(const uint32_t* a, uint32_t len)
{
    while (len > 0 && a[len - 1] == 0)
        --len;
    return len;
}

void toLimbs(uint64_t* out, uint32_t limbs, const uint32_t* words, uint32_t count)
{
    for (uint32_t i = 0; i < limbs; ++i) {
        const uint64_t lo = 2 * i < count ? words[2 * i] : 0;
        const uint64_t hi = 2 * i + 1 < count ? words[2 * i + 1] : 0;
        out[i] = lo | (hi << 32);
    }
}

void toWords(uint32_t* out, uint32_t count, const uint64_t* limbs, uint32_t limbCount)
{
    for (uint32_t i = 0; i < count; ++i)
        out[i] = i / 2 < limbCount ? uint32_t(limbs[i / 2] >> (32 * (i % 2))) : 0;
}

// Operand scanning: the full product or square, then a separate reduction.
struct PortableOps {
    // work: 2n + 1 limbs.
    static void mul(uint64_t* r, const uint64_t* a, const uint64_t* b, const uint64_t* m, uint32_t n, uint64_t n0,
                    uint64_t* work)
    {
        k::mul(a, n, b, n, work);
        k::montRem(work, m, n, n0);
        std::memcpy(r, work + n, size_t(n) * 8);
    }

    static void sqr(uint64_t* a, const uint64_t* m, uint32_t n, uint64_t n0, uint64_t* work)
    {
        k::square(a, n, work);
        k::montRem(work, m, n, n0);
        std::memcpy(a, work + n, size_t(n) * 8);
    }
};

#if NDRM_EXP_X86_64

// Clang reports an unroll request it cannot meet, as in the looped kernel
// (N == 0), as a warning; it is left to its own heuristics there.
#if defined(__clang__)
#define NDRM_UNROLL
#else
#define NDRM_UNROLL _Pragma("GCC unroll 64")
#endif

// Product scanning with the reduction finely integrated: column i of the result
// gathers every a[j] b[i-j] and u[j] m[i-j] in a three-limb accumulator
// (c2:c1:c0) that stays in registers, so no partial row goes through memory.
// The low n columns each fix one reduction digit u[i], which clears c0; the
// high n columns are the result. With a, b < m the result is below 2m, so one
// conditional subtraction finishes it. N > 0 fixes the limb count at compile
// time so the loops unroll completely; N == 0 takes it from n.
namespace x86 {

// (c2:c1:c0) += a b
inline void mac(uint64_t& c0, uint64_t& c1, uint64_t& c2, uint64_t a, uint64_t b)
{
    uint64_t lo = a, hi;
    asm("mulq %2" : "+a"(lo), "=d"(hi) : "rm"(b) : "cc");
    asm("addq %3, %0\n\tadcq %4, %1\n\tadcq $0, %2" : "+r"(c0), "+r"(c1), "+r"(c2) : "r"(lo), "r"(hi) : "cc");
}

// (c2:c1:c0) += 2 (d2:d1:d0): a squaring column's cross products, doubled
// once per column instead of once per product.
inline void addDoubled(uint64_t& c0, uint64_t& c1, uint64_t& c2, uint64_t d0, uint64_t d1, uint64_t d2)
{
    d2 = (d2 << 1) | (d1 >> 63);
    d1 = (d1 << 1) | (d0 >> 63);
    d0 <<= 1;
    asm("addq %3, %0\n\tadcq %4, %1\n\tadcq %5, %2" : "+r"(c0), "+r"(c1), "+r"(c2) : "r"(d0), "r"(d1), "r"(d2) : "cc");
}

// Column i: fixes digit u[i] below n, emits r[i - n] from n on, then shifts
// the accumulator down one limb.
inline void finishColumn(uint64_t& c0, uint64_t& c1, uint64_t& c2, uint32_t i, uint32_t len, uint64_t* r,
                         const uint64_t* m, uint64_t n0, uint64_t* u)
{
    if (i < len) {
        const uint64_t ui = c0 * n0;
        u[i] = ui;
        mac(c0, c1, c2, ui, m[0]);
    } else {
        r[i - len] = c0;
    }
    c0 = c1;
    c1 = c2;
    c2 = 0;
}

// The sum is below 2m and c0 is its limb above r.
inline void finish(uint64_t* r, const uint64_t* m, uint32_t len, uint64_t c0)
{
    if (c0 != 0 || k::cmp(r, m, len) >= 0)
        k::sub(r, r, m, len);
}

// r = a b / 2^(64 n) mod m for a, b < m; r may be a or b (column i writes
// r[i - n], which no later column reads). u: n limbs of scratch.
template <uint32_t N>
void montMul(uint64_t* r, const uint64_t* a, const uint64_t* b, const uint64_t* m, uint32_t n, uint64_t n0,
             uint64_t* u)
{
    const uint32_t len = N != 0 ? N : n;
    uint64_t c0 = 0, c1 = 0, c2 = 0;
    NDRM_UNROLL
    for (uint32_t i = 0; i < 2 * len; ++i) {
        const uint32_t lo = i < len ? 0 : i - len + 1;
        const uint32_t hi = i < len ? i : len;
        NDRM_UNROLL
        for (uint32_t j = lo; j < hi; ++j) {
            mac(c0, c1, c2, a[j], b[i - j]);
            mac(c0, c1, c2, u[j], m[i - j]);
        }
        if (i < len)
            mac(c0, c1, c2, a[i], b[0]);
        finishColumn(c0, c1, c2, i, len, r, m, n0, u);
    }
    finish(r, m, len, c0);
}

// a = a^2 / 2^(64 n) mod m for a < m: each cross product once, doubled per
// column.
template <uint32_t N> void montSqr(uint64_t* a, const uint64_t* m, uint32_t n, uint64_t n0, uint64_t* u)
{
    const uint32_t len = N != 0 ? N : n;
    uint64_t c0 = 0, c1 = 0, c2 = 0;
    NDRM_UNROLL
    for (uint32_t i = 0; i < 2 * len; ++i) {
        const uint32_t lo = i < len ? 0 : i - len + 1;
        const uint32_t hi = i < len ? i : len;
        uint64_t d0 = 0, d1 = 0, d2 = 0;
        NDRM_UNROLL
        for (uint32_t j = lo; j < i - j; ++j)
            mac(d0, d1, d2, a[j], a[i - j]);
        addDoubled(c0, c1, c2, d0, d1, d2);
        if (i % 2 == 0)
            mac(c0, c1, c2, a[i / 2], a[i / 2]);
        NDRM_UNROLL
        for (uint32_t j = lo; j < hi; ++j)
            mac(c0, c1, c2, u[j], m[i - j]);
        finishColumn(c0, c1, c2, i, len, a, m, n0, u);
    }
    finish(a, m, len, c0);
}

} // namespace x86

#undef NDRM_UNROLL

// The unrolled kernels for the common modulus sizes, the looped one for the
// rest. work: at least n limbs.
struct X86Ops {
    static void mul(uint64_t* r, const uint64_t* a, const uint64_t* b, const uint64_t* m, uint32_t n, uint64_t n0,
                    uint64_t* work)
    {
        switch (n) {
        case 8: return x86::montMul<8>(r, a, b, m, n, n0, work);
        case 16: return x86::montMul<16>(r, a, b, m, n, n0, work);
        case 24: return x86::montMul<24>(r, a, b, m, n, n0, work);
        case 32: return x86::montMul<32>(r, a, b, m, n, n0, work);
        default: return x86::montMul<0>(r, a, b, m, n, n0, work);
        }
    }

    static void sqr(uint64_t* a, const uint64_t* m, uint32_t n, uint64_t n0, uint64_t* work)
    {
        switch (n) {
        case 8: return x86::montSqr<8>(a, m, n, n0, work);
        case 16: return x86::montSqr<16>(a, m, n, n0, work);
        case 24: return x86::montSqr<24>(a, m, n, n0, work);
        case 32: return x86::montSqr<32>(a, m, n, n0, work);
        default: return x86::montSqr<0>(a, m, n, n0, work);
        }
    }
};

#endif // NDRM_EXP_X86_64

template <typename Ops> struct Engine {
    const uint64_t* m;
    uint32_t n; // limbs
    uint64_t n0;
    uint64_t* work; // 2n + 1 limbs

    void mul(uint64_t* r, const uint64_t* a, const uint64_t* b) const { Ops::mul(r, a, b, m, n, n0, work); }

    void sqr(uint64_t* a) const { Ops::sqr(a, m, n, n0, work); }

    void sqrTimes(uint64_t* a, uint32_t times) const
    {
        for (uint32_t i = 0; i < times; ++i)
            sqr(a);
    }
};

// x * 2^(64 n) mod m as n limbs, from 32-bit words: x placed 2n words up and
// reduced by long division.
int32_t toMontgomery(uint64_t* out, uint32_t n, const uint32_t* x, uint32_t xlen, const uint32_t* m, uint32_t mlen)
{
    const uint32_t len = 2 * n + xlen;
    uint32_t* t = static_cast<uint32_t*>(CCMalloc(int32_t(4 * (len + 1))));
    if (t == nullptr)
        return NDRM_ERR_MEMORY;
    std::memcpy(t + 2 * n, x, size_t(xlen) * 4);
    const int32_t rc = NDRM_DWD_Classical_REDC(t, len, m, mlen);
    if (rc == NDRM_SUCCESS)
        toLimbs(out, n, t, mlen);
    wipe(t, size_t(len + 1) * 4);
    CCFree(t);
    return rc;
}

template <typename Ops>
int32_t expModOn(const uint32_t* g, uint32_t gbytes, const uint32_t* e, uint32_t ebytes, const uint32_t* m,
                 uint32_t mbytes, uint32_t* r)
{
    const uint32_t rWords = mbytes / 4;
    const uint32_t mlen = significant(m, rWords);
    if (mlen == 0)
        return NDRM_ERR_INVALID;
    const uint32_t elen = significant(e, ebytes / 4);
    const uint32_t L = elen == 0 ? 0 : 32 * (elen - 1) + uint32_t(std::bit_width(e[elen - 1]));
    if (L == 0) {
        const uint32_t one = (mlen == 1 && m[0] == 1) ? 0 : 1; // 1 mod m
        std::memset(r, 0, size_t(rWords) * 4);
        r[0] = one;
        return NDRM_SUCCESS;
    }
    if ((m[0] & 1) == 0)
        return NDRM_ERR_NO_INVERSE;
    const uint32_t w = L <= 512 ? 4 : L <= 1024 ? 5 : 6;
    const uint32_t entries = 1u << (w - 1);
    const uint32_t n = (mlen + 1) / 2;
    const size_t limbs = size_t(entries) * n + 2 * (2 * size_t(n) + 1) + 2 * size_t(n);
    uint64_t* block = static_cast<uint64_t*>(CCMalloc(int32_t(limbs * 8)));
    if (block == nullptr)
        return NDRM_ERR_MEMORY;
    uint64_t* table = block;
    uint64_t* work = table + size_t(entries) * n;
    uint64_t* A = work + 2 * n + 1;
    uint64_t* mm = A + 2 * n + 1;
    uint64_t* square = mm + n;
    toLimbs(mm, n, m, mlen);
    const Engine<Ops> eng{mm, n, k::negInverse(mm[0]), work};

    const uint32_t glen = significant(g, gbytes / 4);
    const uint32_t one = 1;
    int32_t rc = toMontgomery(table, n, g, glen, m, mlen);
    if (rc == NDRM_SUCCESS)
        rc = toMontgomery(A, n, &one, 1, m, mlen);
    if (rc == NDRM_SUCCESS) {
        // Entry i holds g^(2i+1); each is the previous one times g^2.
        std::memcpy(square, table, size_t(n) * 8);
        eng.sqr(square);
        for (uint32_t i = 1; i < entries; ++i)
            eng.mul(table + size_t(i) * n, table + size_t(i - 1) * n, square);

        auto bit = [&](uint32_t i) { return (e[i / 32] >> (i % 32)) & 1; };
        auto window = [&](uint32_t top, uint32_t width) {
            uint32_t x = 0;
            for (uint32_t i = 0; i < width; ++i)
                x = (x << 1) | bit(top - i);
            return x;
        };
        // One odd window value v = x / 2^t: square for its bits, multiply,
        // then square for the t zero bits below it.
        auto apply = [&](uint32_t x) {
            const uint32_t t = uint32_t(std::countr_zero(x));
            const uint32_t v = x >> t;
            eng.sqrTimes(A, uint32_t(std::bit_width(v)));
            eng.mul(A, A, table + size_t((v - 1) / 2) * n);
            eng.sqrTimes(A, t);
        };
        int64_t p = int64_t(L) - 1;
        while (p >= int64_t(w) - 1) {
            apply(window(uint32_t(p), w));
            p -= w;
            while (p >= int64_t(w) - 1 && bit(uint32_t(p)) == 0) {
                eng.sqr(A);
                --p;
            }
        }
        while (p >= 0) {
            if (bit(uint32_t(p)) == 0) {
                eng.sqr(A);
                --p;
                continue;
            }
            apply(window(uint32_t(p), uint32_t(p) + 1));
            break;
        }
        // Out of Montgomery form: one reduction over a zero upper half.
        std::memset(work, 0, (2 * size_t(n) + 1) * 8);
        std::memcpy(work, A, size_t(n) * 8);
        k::montRem(work, mm, n, eng.n0);
        toWords(r, rWords, work + n, n);
    }
    wipe(block, limbs * 8);
    CCFree(block);
    return rc;
}

} // namespace

namespace ndrm_exp {

bool available(Kernel kernel)
{
#if NDRM_EXP_X86_64
    return kernel == Kernel::Portable || kernel == Kernel::X86_64;
#else
    return kernel == Kernel::Portable;
#endif
}

Kernel preferred()
{
#if NDRM_EXP_X86_64
    return Kernel::X86_64;
#else
    return Kernel::Portable;
#endif
}

int32_t expMod(Kernel kernel, const uint32_t* g, uint32_t gbytes, const uint32_t* e, uint32_t ebytes,
               const uint32_t* m, uint32_t mbytes, uint32_t* r)
{
    switch (kernel) {
    case Kernel::Portable:
        return expModOn<PortableOps>(g, gbytes, e, ebytes, m, mbytes, r);
    case Kernel::X86_64:
#if NDRM_EXP_X86_64
        return expModOn<X86Ops>(g, gbytes, e, ebytes, m, mbytes, r);
#else
        break;
#endif
    }
    return NDRM_ERR_INVALID;
}

} // namespace ndrm_exp

int32_t NDRM_ll_ExpMod(const uint32_t* g, uint32_t gbytes, const uint32_t* e, uint32_t ebytes, const uint32_t* m,
                       uint32_t mbytes, uint32_t* r)
{
    return ndrm_exp::expMod(ndrm_exp::preferred(), g, gbytes, e, ebytes, m, mbytes, r);
}
