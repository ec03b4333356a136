// The windowed modular exponentiation engine: a table of odd powers in
// Montgomery form, a dedicated squaring, one Montgomery reduction per product.
// It runs on 64-bit limbs (the Montgomery radix is a multiple of 64 bits),
// which halves the limb count of the 32-bit word arrays it is given.
#include "NDRM_BN.h"
#include "NDRM_BN_Kernel.h"
#include "NDRM_Internal.h"

#include <bit>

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

struct Engine {
    const uint64_t* m;
    uint32_t n; // limbs
    uint64_t n0;
    uint64_t* work; // 2n + 1 limbs

    void mul(uint64_t* r, const uint64_t* a, const uint64_t* b) const
    {
        k::mul(a, n, b, n, work);
        k::montRem(work, m, n, n0);
        std::memcpy(r, work + n, size_t(n) * 8);
    }

    void sqr(uint64_t* a) const
    {
        k::square(a, n, work);
        k::montRem(work, m, n, n0);
        std::memcpy(a, work + n, size_t(n) * 8);
    }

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

} // namespace

int32_t NDRM_ll_ExpMod(const uint32_t* g, uint32_t gbytes, const uint32_t* e, uint32_t ebytes, const uint32_t* m,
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
    const Engine eng{mm, n, k::negInverse(mm[0]), work};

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
