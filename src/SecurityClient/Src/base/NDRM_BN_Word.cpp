// Word-array routines: comparison, addition, shifts, schoolbook product and
// Knuth's long division for the record layer, and the exponentiation engine's
// helpers.
#include "NDRM_BN.h"
#include "NDRM_BN_Kernel.h"
#include "NDRM_Internal.h"

#include <bit>
#include <memory>

using namespace ndrm_internal;
namespace k = ndrm_kernel;

namespace {

// Counts the words left once leading zeros are dropped, the top word being the one at the highest
// index: {5, 0, 0} gives 1 and an all-zero array gives 0.
uint32_t significant(const uint32_t* a, uint32_t len)
{
    while (len > 0 && a[len - 1] == 0)
        --len;
    return len;
}

// Scratch words on the stack for common sizes, on the heap beyond.
class Words {
public:
    // A failed allocation shows only as a null get(), so callers test that before the first write.
    explicit Words(uint32_t n)
    {
        if (n <= Inline) {
            m_data = m_inline;
        } else {
            m_heap.reset(static_cast<uint32_t*>(CCMalloc(int32_t(n < 0x1fffffff ? n * 4 : -1))));
            m_data = m_heap.get();
        }
        m_size = n;
    }
    // The body runs before m_heap is destroyed, so the words are cleared while the memory is still
    // owned.
    ~Words()
    {
        if (m_data != nullptr)
            wipe(m_data, size_t(m_size) * 4);
    }
    Words(const Words&) = delete;
    Words& operator=(const Words&) = delete;
    uint32_t* get() const { return m_data; }

private:
    static constexpr uint32_t Inline = 160;
    struct Free {
        void operator()(uint32_t* p) const { CCFree(p); }
    };
    uint32_t m_inline[Inline];
    std::unique_ptr<uint32_t, Free> m_heap;
    uint32_t* m_data = nullptr;
    uint32_t m_size = 0;
};

// Knuth's Algorithm D on significant operands (b[n-1] != 0, m >= n >= 1).
// q (may be null) gets m - n + 1 words, rem (may be null) n words.
int32_t divide(uint32_t* q, uint32_t* rem, const uint32_t* a, uint32_t m, const uint32_t* b, uint32_t n)
{
    // A one-word divisor has no b[n - 2] for the estimate below, so it gets plain word-by-word
    // division from the top. r stays below b[0], which keeps each quotient word within 32 bits.
    if (n == 1) {
        uint64_t r = 0;
        for (uint32_t i = m; i-- > 0;) {
            const uint64_t cur = (r << 32) | a[i];
            if (q != nullptr)
                q[i] = uint32_t(cur / b[0]);
            r = cur % b[0];
        }
        if (rem != nullptr)
            rem[0] = uint32_t(r);
        return r != 0 ? 1 : 0;
    }
    Words scratch(m + 1 + n);
    if (scratch.get() == nullptr)
        return NDRM_ERR_MEMORY;
    uint32_t* un = scratch.get();
    uint32_t* vn = un + m + 1;
    // s brings the divisor's top bit to bit 31, which the estimate's error bound needs; a top word
    // of 0x00000001 gives s = 31. The dividend is shifted alike, so the quotient is unchanged and
    // only the remainder has to be shifted back.
    const unsigned s = unsigned(std::countl_zero(b[n - 1]));
    if (s != 0) {
        for (uint32_t i = n - 1; i > 0; --i)
            vn[i] = (b[i] << s) | (b[i - 1] >> (32 - s));
        vn[0] = b[0] << s;
        un[m] = a[m - 1] >> (32 - s);
        for (uint32_t i = m - 1; i > 0; --i)
            un[i] = (a[i] << s) | (a[i - 1] >> (32 - s));
        un[0] = a[0] << s;
    } else {
        std::memcpy(vn, b, size_t(n) * 4);
        std::memcpy(un, a, size_t(m) * 4);
        un[m] = 0;
    }
    for (uint32_t j = m - n + 1; j-- > 0;) {
        // Estimate from the top two words; the test against the divisor's
        // second word leaves the estimate at most one too large.
        const uint64_t num = (uint64_t(un[j + n]) << 32) | un[j + n - 1];
        // A quotient digit has to fit one word. When the top words are equal the division would
        // give 2^32 or more, so the estimate is capped.
        uint64_t qhat = un[j + n] >= vn[n - 1] ? 0xffffffffull : num / vn[n - 1];
        uint64_t rhat = num - qhat * vn[n - 1];
        // Once rhat reaches 2^32 the correction is finished: the product is below 2^64 and can no
        // longer exceed the right side, whose shift would lose bits.
        while (rhat < (1ull << 32) && qhat * vn[n - 2] > ((rhat << 32) | un[j + n - 2])) {
            --qhat;
            rhat += vn[n - 1];
        }
        const uint32_t negative = NDRM_DWD_MulSub(un + j, n + 1, vn, n, uint32_t(qhat));
        // The estimate was one too large, so the divisor is added back once. The carry out of that
        // addition cancels the borrow left in un[j + n].
        if (negative) {
            --qhat;
            uint32_t carry = k::add(un + j, un + j, vn, n);
            un[j + n] += carry;
        }
        if (q != nullptr)
            q[j] = uint32_t(qhat);
    }
    uint32_t nonZero = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // Undoes the normalising shift. For i = n - 1 this reads un[n], which the last round has
        // left at zero.
        const uint32_t v = s != 0 ? (un[i] >> s) | (un[i + 1] << (32 - s)) : un[i];
        if (rem != nullptr)
            rem[i] = v;
        nonZero |= v;
    }
    return nonZero != 0 ? 1 : 0;
}

} // namespace

// ---- record-layer helpers ----

int32_t NDRM_DWD_Cmp(const uint32_t* a, uint32_t alen, const uint32_t* b, uint32_t blen)
{
    // With leading zeros gone the longer number is the larger: {5, 0, 0} against {7, 1} compares
    // length 1 with 2 and yields -1.
    alen = significant(a, alen);
    blen = significant(b, blen);
    if (alen != blen)
        return alen > blen ? 1 : -1;
    return k::cmp(a, b, alen);
}

// Adds the blen common words, then ripples the carry through the rest of a. Needs alen >= blen;
// the final carry is returned and not stored in r.
uint32_t NDRM_DWD_Add(uint32_t* r, const uint32_t* a, uint32_t alen, const uint32_t* b, uint32_t blen)
{
    uint32_t carry = k::add(r, a, b, blen);
    for (uint32_t i = blen; i < alen; ++i) {
        const uint32_t v = a[i] + carry;
        carry = v < carry;
        r[i] = v;
    }
    return carry;
}

int32_t NDRM_DWD_Sub(uint32_t* r, const uint32_t* a, uint32_t alen, const uint32_t* b, uint32_t blen)
{
    uint32_t borrow = k::sub(r, a, b, blen);
    for (uint32_t i = blen; i < alen; ++i) {
        const uint32_t v = a[i] - borrow;
        borrow = v > a[i];
        r[i] = v;
    }
    return borrow ? -1 : 0;
}

// s must lie in 1..31, because 32 - s is a shift count as well. Words are handled from the top
// down so that r may be a itself: each step still finds a[i - 1] unshifted. Returns the bits
// pushed out of the top word.
uint32_t NDRM_DWD_SHL(uint32_t* r, const uint32_t* a, uint32_t len, uint32_t s)
{
    if (len == 0) {
        r[0] = 0;
        return 0;
    }
    const uint32_t out = a[len - 1] >> (32 - s);
    for (uint32_t i = len - 1; i > 0; --i)
        r[i] = (a[i] << s) | (a[i - 1] >> (32 - s));
    r[0] = a[0] << s;
    return out;
}

// Runs upwards, the opposite of NDRM_DWD_SHL, so that in-place use reads a[i + 1] before it is
// overwritten. s has the same range.
void NDRM_DWD_SHR(uint32_t* r, const uint32_t* a, uint32_t len, uint32_t s)
{
    if (len == 0)
        return;
    for (uint32_t i = 0; i + 1 < len; ++i)
        r[i] = (a[i] >> s) | (a[i + 1] << (32 - s));
    r[len - 1] = a[len - 1] >> s;
}

// Subtracts w * b from a in place and returns 1 if the result fell below zero. divide passes alen
// = blen + 1, so the extra top word takes the last borrow and decides the sign.
uint32_t NDRM_DWD_MulSub(uint32_t* a, uint32_t alen, const uint32_t* b, uint32_t blen, uint32_t w)
{
    int64_t borrow = 0;
    for (uint32_t i = 0; i < blen; ++i) {
        const uint64_t p = uint64_t(w) * b[i];
        const int64_t t = int64_t(a[i]) - borrow - int64_t(p & 0xffffffff);
        a[i] = uint32_t(t);
        // t >> 32 is zero or negative, so subtracting it adds the low half's borrow to the
        // product's high half. With a[i] = 0 and p = 1, t is -1, a[i] becomes 0xffffffff and
        // borrow 1.
        borrow = int64_t(p >> 32) - (t >> 32);
    }
    int64_t t = 0;
    for (uint32_t i = blen; i < alen; ++i) {
        t = int64_t(a[i]) - borrow;
        a[i] = uint32_t(t);
        borrow = -(t >> 32);
    }
    return t < 0 ? 1 : 0;
}

void NDRM_DWD_Mul(uint32_t* r, const uint32_t* a, uint32_t alen, const uint32_t* b, uint32_t blen)
{
    k::mul(a, alen, b, blen, r);
}

int32_t NDRM_DWD_Div(uint32_t* q, uint32_t* rem, const uint32_t* a, uint32_t alen, const uint32_t* b, uint32_t blen)
{
    if (blen == 0 || b[blen - 1] == 0)
        return NDRM_ERR_INVALID;
    // b's top word is non-zero here, so a shorter a is smaller and is its own remainder, padded to
    // blen words. q is not written on this path.
    if (alen < blen) {
        if (rem != nullptr) {
            std::memcpy(rem, a, size_t(alen) * 4);
            std::memset(rem + alen, 0, size_t(blen - alen) * 4);
        }
        return significant(a, alen) != 0 ? 1 : 0;
    }
    return divide(q, rem, a, alen, b, blen);
}

int32_t NDRM_DWD_Classical_REDC(uint32_t* t, uint32_t tlen, const uint32_t* b, uint32_t blen)
{
    blen = significant(b, blen);
    if (blen == 0)
        return NDRM_ERR_INVALID;
    if (tlen < blen)
        return NDRM_SUCCESS;
    Words rem(blen);
    if (rem.get() == nullptr)
        return NDRM_ERR_MEMORY;
    // divide reports a non-zero remainder as 1, which is no failure here; only negative codes are
    // passed on.
    const int32_t rc = divide(nullptr, rem.get(), t, tlen, b, blen);
    if (rc < 0)
        return rc;
    std::memcpy(t, rem.get(), size_t(blen) * 4);
    std::memset(t + blen, 0, size_t(tlen - blen) * 4);
    return NDRM_SUCCESS;
}

// ---- the engine's helpers ----

int32_t NDRM_ll_Cmp(const uint32_t* a, const uint32_t* b, uint32_t len) { return k::cmp(a, b, len); }

void NDRM_ll_Copy(uint32_t* dst, const uint32_t* src, uint32_t len)
{
    if (len != 0)
        std::memmove(dst, src, size_t(len) * 4);
}

void NDRM_ll_bit_RShift(uint32_t* a, uint32_t len, uint32_t s) { NDRM_DWD_SHR(a, a, len, s); }

void NDRM_ll_bit_LShift(uint32_t* a, uint32_t len, uint32_t s)
{
    if (len != 0)
        NDRM_DWD_SHL(a, a, len, s);
}

int32_t NDRM_ll_getMSW(const uint32_t* a, uint32_t len) { return int32_t(significant(a, len)) - 1; }

// Gives the number of zero bits above the highest set bit, not that bit's index: 1 yields 31 and 0
// yields 32.
int32_t NDRM_ll_getMSB(uint32_t w) { return std::countl_zero(w); }

uint32_t NDRM_ll_bit_getBitValue(const uint32_t* a, uint32_t i) { return (a[i / 32] >> (i % 32)) & 1; }

// Reads w bits from bit i downwards, taking positions below bit 0 as zero, then strips trailing
// zeros and the final 1. Bits 1100 become 11 and give 1, so an odd value 2n + 1 maps to n. Both an
// all-zero window and a lone set bit give 0.
uint32_t NDRM_ll_bit_getBitsValue(const uint32_t* a, uint32_t i, uint32_t w)
{
    uint32_t v = 0;
    for (uint32_t k = 0; k < w; ++k) {
        const uint32_t bit = i >= k ? NDRM_ll_bit_getBitValue(a, i - k) : 0;
        v = (v << 1) | bit;
    }
    if (v == 0)
        return 0;
    v >>= std::countr_zero(v);
    return v >> 1;
}

uint32_t NDRM_ll_Add(const uint32_t* a, const uint32_t* b, uint32_t len, uint32_t* r) { return k::add(r, a, b, len); }
uint32_t NDRM_ll_Sub(const uint32_t* a, const uint32_t* b, uint32_t len, uint32_t* r) { return k::sub(r, a, b, len); }

uint32_t NDRM_ll_AddCarry(uint32_t w, uint32_t* a, uint32_t len)
{
    for (uint32_t i = 0; i < len && w != 0; ++i) {
        a[i] += w;
        w = a[i] < w ? 1 : 0;
    }
    return w;
}

uint32_t NDRM_ll_Mul1(uint32_t w, const uint32_t* a, uint32_t len, uint32_t* r) { return k::mul1(w, a, len, r); }
uint32_t NDRM_ll_MulAdd1(uint32_t w, const uint32_t* a, uint32_t len, uint32_t* r) { return k::mulAdd1(w, a, len, r); }

// Each row's carry overwrites r[i + blen], so only the low blen words of r enter the sum; the alen
// words above them are filled in here.
void NDRM_ll_MulAdd(const uint32_t* a, uint32_t alen, const uint32_t* b, uint32_t blen, uint32_t* r)
{
    for (uint32_t i = 0; i < alen; ++i)
        r[i + blen] = k::mulAdd1(a[i], b, blen, r + i);
}

void NDRM_ll_Mul(const uint32_t* a, uint32_t alen, const uint32_t* b, uint32_t blen, uint32_t* r)
{
    k::mul(a, alen, b, blen, r);
}

void NDRM_ll_Square(const uint32_t* a, uint32_t len, uint32_t* r) { k::square(a, len, r); }

// Sizes are in bytes, but r receives as many words as m has after its leading zeros are dropped,
// padded with zeros when a is shorter.
int32_t NDRM_ll_Rem(const uint32_t* a, uint32_t abytes, const uint32_t* m, uint32_t mbytes, uint32_t* r)
{
    const uint32_t alen = significant(a, abytes / 4);
    const uint32_t mlen = significant(m, mbytes / 4);
    if (mlen == 0)
        return NDRM_ERR_INVALID;
    Words t(alen + 1);
    if (t.get() == nullptr)
        return NDRM_ERR_MEMORY;
    std::memcpy(t.get(), a, size_t(alen) * 4);
    t.get()[alen] = 0;
    if (alen >= mlen) {
        const int32_t rc = NDRM_DWD_Classical_REDC(t.get(), alen, m, mlen);
        if (rc != NDRM_SUCCESS)
            return rc;
    }
    std::memcpy(r, t.get(), size_t(alen < mlen ? alen : mlen) * 4);
    if (alen < mlen)
        std::memset(r + alen, 0, size_t(mlen - alen) * 4);
    return NDRM_SUCCESS;
}

int32_t NDRM_ll_mont_Inverse(uint32_t* r, uint32_t w)
{
    if ((w & 1) == 0)
        return -1;
    *r = k::negInverse(w);
    return 0;
}

void NDRM_ll_mont_Rem(uint32_t* t, const uint32_t* m, uint32_t len, uint32_t n0) { k::montRem(t, m, len, n0); }

// scratch needs 2 * len + 1 words: the square, plus a top word cleared before the reduction. The
// reduced value is read from the upper half.
void NDRM_ll_mont_Square(uint32_t* a, const uint32_t* m, uint32_t len, uint32_t n0, uint32_t* scratch)
{
    k::square(a, len, scratch);
    scratch[2 * len] = 0;
    k::montRem(scratch, m, len, n0);
    std::memcpy(a, scratch + len, size_t(len) * 4);
}

int32_t NDRM_ll_mont_Mul(const uint32_t* a, const uint32_t* b, const uint32_t* m, uint32_t bytes, uint32_t n0,
                         uint32_t* r)
{
    const uint32_t len = bytes / 4;
    Words t(2 * len + 1);
    if (t.get() == nullptr)
        return NDRM_ERR_MEMORY;
    const uint32_t alen = significant(a, len);
    const uint32_t blen = significant(b, len);
    // The factors are trimmed before multiplying, so their product may not reach all 2 * len
    // words; clearing first supplies the zeros that montRem then reads.
    std::memset(t.get(), 0, (2 * size_t(len) + 1) * 4);
    if (alen != 0 && blen != 0)
        k::mul(a, alen, b, blen, t.get());
    k::montRem(t.get(), m, len, n0);
    std::memcpy(r, t.get() + len, size_t(len) * 4);
    return NDRM_SUCCESS;
}
