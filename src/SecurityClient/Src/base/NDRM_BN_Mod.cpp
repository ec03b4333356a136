// Modular arithmetic of the record layer: reduction, modular add, subtract,
// multiply and inverse, the Montgomery context, both exponentiations, the
// Miller-Rabin test and random numbers.
#include "NDRM_BN.h"
#include "NDRM_BN_Internal.h"
#include "NDRM_BN_Kernel.h"
#include "NDRM_Internal.h"
#include "NDRM_Random.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

using namespace ndrm_internal;
using namespace ndrm_bn;

namespace {

// Judged by significant words, so leading zero words and the sign do not matter.
bool isZero(const NDRM_BN* a) { return len(a) == 0; }

// Tests the magnitude alone, so -1 also counts as one.
bool isOne(const NDRM_BN* a) { return len(a) == 1 && a->digits[0] == 1; }

// r = |a| mod |m| (m non-zero), sign 0.
int32_t reduce(NDRM_BN* r, const NDRM_BN* a, const NDRM_BN* m)
{
    // Both operands are taken as magnitudes, so callers that care about a sign must put it back
    // themselves. The early copy skips the division when |a| is already below |m|.
    const NDRM_BN ma = magnitude(a);
    const NDRM_BN mm = magnitude(m);
    if (NDRM_BN_Cmp(&ma, &mm) < 0)
        return NDRM_BN_Copy(r, &ma);
    return NDRM_BN_Div(nullptr, r, &ma, &mm);
}

} // namespace

// An a that compares below m is copied through with its own sign. Otherwise the remainder of the
// magnitudes takes the sign of m, or 0 when the remainder is zero.
int32_t NDRM_BN_ModRed(NDRM_BN* r, const NDRM_BN* a, const NDRM_BN* m)
{
    if (isZero(m))
        return NDRM_ERR_INVALID;
    if (NDRM_BN_Cmp(a, m) < 0)
        return NDRM_BN_Copy(r, a);
    const int32_t rc = reduce(r, a, m);
    if (rc == NDRM_SUCCESS)
        r->sign = r->length != 0 ? m->sign : 0;
    return rc;
}

// Works on |a| and |b|, since reduce drops the signs. All intermediate values live in scratch, so
// r may be the same record as an operand.
int32_t NDRM_BN_ModAdd(NDRM_BN* r, const NDRM_BN* a, const NDRM_BN* b, const NDRM_BN* m)
{
    const uint32_t lm = len(m);
    if (lm == 0)
        return NDRM_ERR_INVALID;
    Scratch t({lm + 1, lm + 1, lm + 2});
    if (!t.ok())
        return NDRM_ERR_MEMORY;
    int32_t rc = reduce(t[0], a, m);
    if (rc == NDRM_SUCCESS)
        rc = reduce(t[1], b, m);
    if (rc == NDRM_SUCCESS)
        rc = NDRM_BN_Add(t[2], t[0], t[1]);
    if (rc != NDRM_SUCCESS)
        return rc;
    // Both terms are below |m|, so their sum is below 2|m| and one subtraction is enough: 5 + 6
    // mod 7 gives 11, then 4.
    const NDRM_BN mm = magnitude(m);
    if (NDRM_BN_Cmp(t[2], &mm) >= 0)
        NDRM_BN_Sub(t[2], t[2], &mm);
    return NDRM_BN_Copy(r, t[2]);
}

int32_t NDRM_BN_ModSub(NDRM_BN* r, const NDRM_BN* a, const NDRM_BN* b, const NDRM_BN* m)
{
    const uint32_t lm = len(m);
    if (lm == 0)
        return NDRM_ERR_INVALID;
    Scratch t({lm + 1, lm + 1, lm + 2});
    if (!t.ok())
        return NDRM_ERR_MEMORY;
    int32_t rc = reduce(t[0], a, m);
    if (rc == NDRM_SUCCESS)
        rc = reduce(t[1], b, m);
    if (rc != NDRM_SUCCESS)
        return rc;
    // Comparing first keeps every step non-negative. When the first residue is smaller, the
    // modulus is brought in before adding: 3 - 5 mod 7 becomes 7 - 5 = 2, then 2 + 3 = 5.
    if (NDRM_BN_Cmp(t[0], t[1]) >= 0) {
        NDRM_BN_Sub(t[2], t[0], t[1]);
    } else {
        const NDRM_BN mm = magnitude(m);
        NDRM_BN_Sub(t[2], &mm, t[1]);
        NDRM_BN_Add(t[2], t[2], t[0]);
    }
    return NDRM_BN_Copy(r, t[2]);
}

int32_t NDRM_BN_ModMul(NDRM_BN* r, const NDRM_BN* a, const NDRM_BN* b, const NDRM_BN* m)
{
    const uint32_t lm = len(m);
    if (lm == 0)
        return NDRM_ERR_INVALID;
    const uint32_t la = len(a);
    const uint32_t lb = len(b);
    Scratch t({la + lb + 1, lm});
    if (!t.ok())
        return NDRM_ERR_MEMORY;
    // Read before anything is written to r, which may be a or b. The product is reduced as a
    // magnitude and the sign is put back afterwards: -3 * 5 mod 7 reduces 15 to 1 and returns -1.
    const uint32_t sign = a->sign ^ b->sign;
    int32_t rc = NDRM_BN_Mul(t[0], a, b);
    if (rc == NDRM_SUCCESS)
        rc = reduce(t[1], t[0], m);
    if (rc != NDRM_SUCCESS)
        return rc;
    rc = NDRM_BN_Copy(r, t[1]);
    if (rc == NDRM_SUCCESS)
        r->sign = r->length != 0 ? sign : 0;
    return rc;
}

int32_t NDRM_BN_ModInv(NDRM_BN* r, const NDRM_BN* x, const NDRM_BN* m)
{
    if (x->sign != 0 && !isZero(x))
        return NDRM_ERR_NEGATIVE;
    const uint32_t lm = len(m);
    if (lm == 0)
        return NDRM_ERR_INVALID;
    // Extended Euclid with non-negative cofactors: a = -u x and b = v x (mod m).
    Scratch s({lm + 1, lm + 1, lm + 2, lm + 2, 2 * lm + 3, lm + 2});
    if (!s.ok())
        return NDRM_ERR_MEMORY;
    // a and b hold the Euclidean remainders, u and v their cofactors, t the product q * cofactor
    // and q the quotient. The invariant needs u = 0 and v = 1 at the start, and u relies on a
    // fresh scratch number being zero.
    NDRM_BN *a = s[0], *b = s[1], *u = s[2], *v = s[3], *t = s[4], *q = s[5];
    const NDRM_BN mm = magnitude(m);
    int32_t rc = NDRM_BN_Copy(a, &mm);
    if (rc == NDRM_SUCCESS)
        rc = reduce(b, x, m);
    if (rc != NDRM_SUCCESS)
        return rc;
    v->digits[0] = 1;
    v->length = 1;
    // Each pass does two Euclid steps, a mod b and then b mod a, so the roles swap without moving
    // data. For x = 3, m = 7: 7 = 2 * 3 + 1 makes a = 1 and u = 2, and the result is 7 - 2 = 5, as
    // 3 * 5 = 15 = 1 mod 7.
    while (!isZero(b)) {
        if (isOne(b))
            return NDRM_BN_Copy(r, v);
        if ((rc = NDRM_BN_Div(q, a, a, b)) != NDRM_SUCCESS || (rc = NDRM_BN_Mul(t, q, v)) != NDRM_SUCCESS
            || (rc = NDRM_BN_Add(u, u, t)) != NDRM_SUCCESS)
            return rc;
        // Must come before the second division, which divides by a. A zero here means b is the
        // common divisor and, having failed the isOne test above, is greater than 1.
        if (isZero(a))
            break;
        // Here 1 = -u x (mod m), so the inverse is m - u, whereas the b branch can return v
        // directly.
        if (isOne(a))
            return NDRM_BN_Sub(r, &mm, u);
        if ((rc = NDRM_BN_Div(q, b, b, a)) != NDRM_SUCCESS || (rc = NDRM_BN_Mul(t, q, u)) != NDRM_SUCCESS
            || (rc = NDRM_BN_Add(v, v, t)) != NDRM_SUCCESS)
            return rc;
    }
    // Reached when the remainders hit zero without passing through 1, as with x = 4, m = 6. A
    // modulus of 1 also ends here, because x reduces to 0.
    NDRM_BN_Clr(r);
    return NDRM_ERR_NO_INVERSE;
}

// Euclid's algorithm on the magnitudes. Success means the greatest common divisor is 1; a pair of
// zeros, or zero with anything but 1, gives NDRM_ERR_ARITHMETIC.
int32_t NDRM_BN_CheckRelativelyPrime(const NDRM_BN* a, const NDRM_BN* b)
{
    const uint32_t n = std::max(len(a), len(b)) + 1;
    Scratch s({n, n, n});
    if (!s.ok())
        return NDRM_ERR_MEMORY;
    NDRM_BN *x = s[0], *y = s[1], *t = s[2];
    const NDRM_BN ma = magnitude(a);
    const NDRM_BN mb = magnitude(b);
    const bool aLarger = NDRM_BN_Cmp(&ma, &mb) >= 0;
    NDRM_BN_Copy(x, aLarger ? &ma : &mb);
    NDRM_BN_Copy(y, aLarger ? &mb : &ma);
    while (!isZero(y)) {
        const int32_t rc = NDRM_BN_ModRed(t, x, y);
        if (rc != NDRM_SUCCESS)
            return rc;
        // The two swaps turn (x, y, t) into (y, t, x), exchanging records instead of copying
        // digits. For 12 and 8 the pairs run (12, 8), (8, 4), (4, 0), so the divisor is 4.
        std::swap(*x, *t);
        std::swap(*x, *y);
    }
    return isOne(x) ? NDRM_SUCCESS : NDRM_ERR_ARITHMETIC;
}

// ---- Montgomery context of the record layer ----

NDRM_MONT* NDRM_MONT_Init(uint32_t n)
{
    // The modulus copy keeps a zero word above its top, so it takes one more.
    const size_t bytes = sizeof(NDRM_MONT) + alignedBytes(n) + alignedBytes(n + 1);
    // CCMalloc is given a 32-bit signed size, so the total has to fit before the cast below.
    if (n > 0x0fffffff || bytes > size_t(INT32_MAX))
        return nullptr;
    auto* block = static_cast<uint8_t*>(CCMalloc(int32_t(bytes)));
    if (block == nullptr)
        return nullptr;
    auto* ctx = reinterpret_cast<NDRM_MONT*>(block);
    ctx->RR = NDRM_BN_Alloc(block + sizeof(NDRM_MONT), n);
    ctx->N = NDRM_BN_Alloc(block + sizeof(NDRM_MONT) + alignedBytes(n), n + 1);
    return ctx;
}

// RR and N are carved from the same block as the context, so one free releases all three and
// neither may be freed separately.
void NDRM_MONT_Free(NDRM_MONT* ctx)
{
    CCFree(ctx);
}

int32_t NDRM_MONT_Set(NDRM_MONT* ctx, const NDRM_BN* N)
{
    if (ctx == nullptr || N == nullptr || ctx->N == nullptr || ctx->RR == nullptr)
        return NDRM_ERR_INVALID;
    const uint32_t n = len(N);
    // Montgomery reduction needs an inverse of the lowest word modulo 2^32, which exists only for
    // an odd modulus.
    if (n == 0 || (N->digits[0] & 1) == 0)
        return NDRM_ERR_INVALID;
    if (ctx->ri != 0 && NDRM_BN_Cmp(ctx->N, N) == 0)
        return NDRM_SUCCESS;
    if (n + 1 > ctx->N->size || n > ctx->RR->size)
        return NDRM_ERR_BUFFER_TOO_SMALL;
    NDRM_BN_Clr(ctx->N);
    const NDRM_BN mN = magnitude(N);
    NDRM_BN_Copy(ctx->N, &mN);
    // NDRM_MONT_Rzn2zn reads n + 1 words of N, so the word above the top has to be a real zero and
    // not a leftover.
    ctx->N->digits[n] = 0;
    ctx->ri = 32 * n;
    ctx->n0 = ndrm_kernel::negInverse(N->digits[0]);
    // RR = 2^(2 ri + 64) mod N: R is one word more than the modulus.
    const uint32_t bit = 2 * ctx->ri + 64;
    Scratch s({bit / 32 + 1});
    if (!s.ok())
        return NDRM_ERR_MEMORY;
    // ri is a multiple of 32, so the power of two is a single 1 in an otherwise zero number. With
    // n = 2, ri is 64, bit is 192 and the 1 goes into word 6 of 7.
    s[0]->digits[bit / 32] = 1u << (bit % 32);
    s[0]->length = bit / 32 + 1;
    return NDRM_BN_ModRed(ctx->RR, s[0], ctx->N);
}

// Returns |a| / R mod N with R = 2^(ri + 32). It works in scratch, so r may be a itself, as
// NDRM_MONT_Mul uses it.
int32_t NDRM_MONT_Rzn2zn(NDRM_BN* r, const NDRM_BN* a, const NDRM_MONT* ctx)
{
    const uint32_t n = ctx->ri / 32;
    const uint32_t la = len(a);
    if (la == 0)
        return NDRM_BN_Clr(r);
    const uint32_t tlen = std::max(la, 2 * n + 2) + n + 3;
    Scratch s({tlen});
    if (!s.ok())
        return NDRM_ERR_MEMORY;
    uint32_t* T = s[0]->digits;
    std::memcpy(T, a->digits, size_t(la) * 4);
    const uint32_t* N = ctx->N->digits; // n + 1 words, the top one zero
    for (uint32_t i = 0; i <= n; ++i) {
        // u is picked so that adding u * N makes word i zero. With N[0] = 3, n0 is 0x55555555; for
        // T[i] = 1, u * 3 is 0xffffffff and adding 1 leaves a zero word and a carry.
        const uint32_t u = ctx->n0 * T[i];
        const uint32_t carry = NDRM_ll_MulAdd1(u, N, n + 1, T + i);
        NDRM_ll_AddCarry(carry, T + i + n + 1, tlen - (i + n + 1));
    }
    NDRM_BN* t = s[0];
    const uint32_t rest = tlen - (n + 1);
    // The low n + 1 words are now zero, so moving the rest down by that many words divides by R
    // exactly.
    std::memmove(T, T + n + 1, size_t(rest) * 4);
    std::memset(T + rest, 0, size_t(n + 1) * 4);
    setLength(t, rest, 0);
    // For an input below N * R the quotient is below 2N and one subtraction does; larger inputs
    // can take more passes.
    while (NDRM_DWD_Cmp(t->digits, t->length, N, n) >= 0) {
        NDRM_DWD_Sub(t->digits, t->digits, t->length, N, n);
        setLength(t, t->length, 0);
    }
    return NDRM_BN_Copy(r, t);
}

// The unreduced product is first written to r, so r needs room for the full double length, not
// only for a residue. With a = xR and b = yR the result is xyR mod N, which keeps chains of
// products in Montgomery form.
int32_t NDRM_MONT_Mul(NDRM_BN* r, const NDRM_BN* a, const NDRM_BN* b, const NDRM_MONT* ctx)
{
    const int32_t rc = NDRM_BN_Mul(r, a, b);
    if (rc != NDRM_SUCCESS)
        return rc;
    return NDRM_MONT_Rzn2zn(r, r, ctx);
}

int32_t NDRM_BN_ModExp(NDRM_BN* r, const NDRM_BN* g, const NDRM_BN* e, const NDRM_BN* m)
{
    const uint32_t lm = len(m);
    if (lm == 0)
        return NDRM_ERR_INVALID;
    if ((m->digits[0] & 1) == 0)
        return NDRM_ERR_NO_INVERSE;
    // G and A get double length because NDRM_MONT_Mul builds its whole product in them.
    Scratch s({lm + 1, 2 * lm + 2, 2 * lm + 2});
    if (!s.ok())
        return NDRM_ERR_MEMORY;
    NDRM_BN *base = s[0], *G = s[1], *A = s[2];
    int32_t rc = reduce(base, g, m);
    if (rc != NDRM_SUCCESS)
        return rc;
    // Also covers a modulus of 1, where every base reduces to 0.
    if (isZero(base))
        return NDRM_BN_Clr(r);
    const uint32_t capacity = std::max({g->size, e->size, m->size, lm + 1});
    NDRM_MONT* ctx = NDRM_MONT_Init(capacity);
    if (ctx == nullptr)
        return NDRM_ERR_MEMORY;
    rc = NDRM_MONT_Set(ctx, m);
    // Multiplying by RR = R^2 and dividing by R puts a value into Montgomery form. G becomes g *
    // R, and A becomes R mod m, the form of 1, which is the right result for a zero exponent.
    if (rc == NDRM_SUCCESS)
        rc = NDRM_MONT_Mul(G, base, ctx->RR, ctx);
    if (rc == NDRM_SUCCESS)
        rc = NDRM_MONT_Mul(A, &BN_One, ctx->RR, ctx);
    // Left-to-right square and multiply from the top bit of e. For e = 5, binary 101, A runs
    // through g, g^2 and g^4 * g = g^5.
    for (int32_t bit = NDRM_BN_num_bits(e) - 1; rc == NDRM_SUCCESS && bit >= 0; --bit) {
        rc = NDRM_MONT_Mul(A, A, A, ctx);
        if (rc == NDRM_SUCCESS && ((e->digits[bit / 32] >> (bit % 32)) & 1))
            rc = NDRM_MONT_Mul(A, A, G, ctx);
    }
    // One bare reduction divides out the remaining R and leaves the ordinary residue.
    if (rc == NDRM_SUCCESS)
        rc = NDRM_MONT_Rzn2zn(r, A, ctx);
    wipe(ctx, sizeof(NDRM_MONT));
    NDRM_MONT_Free(ctx);
    if (rc == NDRM_SUCCESS)
        r->sign = 0;
    return rc;
}

int32_t NDRM_BN_ModExp2(NDRM_BN* r, const NDRM_BN* g, const NDRM_BN* e, const NDRM_BN* m)
{
    if (r != g && r != e && r != m)
        NDRM_BN_Clr(r);
    const uint32_t lm = len(m);
    if (lm == 0)
        return NDRM_ERR_INVALID;
    if (r->size < lm)
        return NDRM_ERR_BUFFER_TOO_SMALL;
    const NDRM_BN* base = g;
    // Declared outside the branch because base may point into it until the exponentiation is done.
    // It has capacity 0 when g needs no reduction, and ok() is then not consulted.
    Scratch s({NDRM_BN_Cmp(g, m) >= 0 ? lm : 0u});
    if (NDRM_BN_Cmp(g, m) >= 0) {
        if (!s.ok())
            return NDRM_ERR_MEMORY;
        const int32_t rc = reduce(s[0], g, m);
        if (rc != NDRM_SUCCESS)
            return rc;
        base = s[0];
    }
    const uint32_t lg = len(base);
    if (lg == 0)
        return NDRM_BN_Clr(r);
    const int32_t rc = NDRM_ll_ExpMod(base->digits, lg * 4, e->digits, len(e) * 4, m->digits, lm * 4, r->digits);
    if (rc != NDRM_SUCCESS)
        return rc;
    // The kernel works on raw digits for the modulus length, so higher words could still hold old
    // data when r is also an input. setLength then trims leading zeros.
    std::memset(r->digits + lm, 0, size_t(r->size - lm) * 4);
    setLength(r, lm, 0);
    return NDRM_SUCCESS;
}

// ---- primality and random numbers ----

namespace {

// The prime 2 is left out because callers of this table reject even numbers first.
constexpr uint16_t SmallPrimes[] = {
    3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61, 67, 71, 73, 79, 83, 89, 97,
    101, 103, 107, 109, 113, 127, 131, 137, 139, 149, 151, 157, 163, 167, 173, 179, 181, 191, 193, 197,
    199, 211, 223, 227, 229, 233, 239, 241, 251, 257, 263, 269, 271, 277, 281, 283, 293, 307, 311, 313,
    317, 331, 337, 347, 349, 353, 359, 367, 373, 379, 383, 389, 397, 401, 409, 419, 421, 431, 433, 439,
    443, 449, 457, 461, 463, 467, 479, 487, 491, 499, 503, 509, 521, 523, 541};

constexpr bool allPrime()
{
    for (uint16_t p : SmallPrimes) {
        // Divisors up to the square root suffice: for 541 the loop stops after 23, as 24 * 24 =
        // 576. The check runs at compile time, so a mistyped composite breaks the build.
        for (uint16_t d = 2; d * d <= p; ++d) {
            if (p % d == 0)
                return false;
        }
    }
    return true;
}
static_assert(allPrime() && std::size(SmallPrimes) == 99);

uint32_t remainder(const NDRM_BN* a, uint32_t d)
{
    uint64_t r = 0;
    // Long division from the top word; r stays below d, so the shifted value fits 64 bits. For
    // 2^32 + 1 and d = 3 the remainder goes 1, then 2.
    for (uint32_t i = len(a); i-- > 0;)
        r = ((r << 32) | a->digits[i]) % d;
    return uint32_t(r);
}

} // namespace

int32_t NDRM_BN_MILLER_RABIN(const NDRM_BN* n, uint32_t rounds)
{
    const uint32_t ln = len(n);
    if (ln == 0 || (n->digits[0] & 1) == 0 || (ln == 1 && n->digits[0] == 1))
        return NDRM_ERR_INVALID;
    for (uint16_t p : SmallPrimes) {
        // Cheap filter before any exponentiation. It also refuses a number that is itself in the
        // table, so only values above 541 go on.
        if (remainder(n, p) == 0)
            return NDRM_ERR_INVALID;
    }
    Scratch s({ln + 1, ln + 1, ln + 1, 2 * ln + 2});
    if (!s.ok())
        return NDRM_ERR_MEMORY;
    NDRM_BN *nMinus1 = s[0], *d = s[1], *a = s[2], *x = s[3];
    const NDRM_BN mn = magnitude(n);
    NDRM_BN_Sub(nMinus1, &mn, &BN_One);
    uint32_t sCount = 0;
    // Writes n - 1 as 2^sCount * d with d odd; for n = 577 that is 2^6 * 9. The loop ends because
    // n - 1 is not zero.
    while (((nMinus1->digits[sCount / 32] >> (sCount % 32)) & 1) == 0)
        ++sCount;
    NDRM_BN_SHR(d, nMinus1, sCount);
    const uint32_t bits = uint32_t(NDRM_BN_num_bits(n));
    // With rounds equal to 0, success means only that no table prime divides n.
    for (uint32_t round = 0; round < rounds; ++round) {
        // A base of 0, 1 or n - 1 proves nothing and would fail a prime:
        // draw again (a bounded number of times, then fall back to 2).
        bool usable = false;
        for (int attempt = 0; attempt < 64 && !usable; ++attempt) {
            int32_t rc = NDRM_BN_Rand(a, bits);
            if (rc != NDRM_SUCCESS)
                return rc;
            // Forces the top word below that of n, so a is below n without a full division. The
            // divisor is non-zero because ln counts no leading zero words.
            a->digits[ln - 1] %= n->digits[ln - 1];
            setLength(a, ln, 0);
            usable = len(a) > 1 || (len(a) == 1 && a->digits[0] > 1);
            usable = usable && NDRM_BN_Cmp(a, nMinus1) < 0;
        }
        if (!usable) {
            NDRM_BN_Clr(a);
            a->digits[0] = 2;
            a->length = 1;
        }
        int32_t rc = NDRM_BN_ModExp(x, a, d, &mn);
        if (rc != NDRM_SUCCESS)
            return rc;
        // Either value is what a prime n can give for a^d, so this base has nothing against n.
        if (isOne(x) || NDRM_BN_Cmp(x, nMinus1) == 0)
            continue;
        bool passed = false;
        for (uint32_t i = 1; i < sCount; ++i) {
            if ((rc = NDRM_BN_ModMul(x, x, x, &mn)) != NDRM_SUCCESS)
                return rc;
            // The previous x was neither 1 nor n - 1 yet squares to 1, which cannot happen modulo
            // a prime.
            if (isOne(x))
                return NDRM_ERR_INVALID;
            if (NDRM_BN_Cmp(x, nMinus1) == 0) {
                passed = true;
                break;
            }
        }
        if (!passed)
            return NDRM_ERR_INVALID;
    }
    return NDRM_SUCCESS;
}

// Yields a value below 2^bits; the top bit is not forced, so the number can be shorter than asked.
int32_t NDRM_BN_Rand(NDRM_BN* r, uint32_t bits)
{
    if (r == nullptr)
        return NDRM_ERR_NULL;
    const uint32_t words = (bits + 31) / 32;
    if (words > r->size)
        return NDRM_ERR_BUFFER_TOO_SMALL;
    NDRM_BN_Clr(r);
    if (words == 0)
        return NDRM_SUCCESS;
    uint8_t chunk[64];
    for (uint32_t done = 0; done < words;) {
        const uint32_t take = std::min<uint32_t>(words - done, sizeof chunk / 4);
        const int32_t rc = NDRM_RandomBytes(chunk, take * 4);
        if (rc != NDRM_SUCCESS) {
            // Drops the words already drawn, so a failure does not leave a partly random number in
            // r.
            NDRM_BN_Clr(r);
            return rc;
        }
        for (uint32_t i = 0; i < take; ++i)
            r->digits[done + i] = load32le(chunk + 4 * i);
        done += take;
    }
    wipe(chunk, sizeof chunk);
    // Trims the surplus high bits: 70 bits take 3 words and the top one is masked with 0x3f. A
    // multiple of 32 has to skip this, since the mask would be 0 and erase a whole word.
    if (bits % 32 != 0)
        r->digits[words - 1] &= (1u << (bits % 32)) - 1;
    // Not normalised: the top words may be zero, so readers should count words with len().
    r->length = words;
    r->sign = 0;
    return NDRM_SUCCESS;
}
