// The NDRM_BN record layer: allocation, conversions, comparison, shifts and
// signed arithmetic over the word-array routines.
#include "NDRM_BN.h"
#include "NDRM_BN_Internal.h"
#include "NDRM_Internal.h"

#include <bit>
#include <climits>
#include <iterator>
#include <cstdio>
#include <cstdlib>

using namespace ndrm_internal;

namespace {
// Keeps big integers as a sign and a magnitude of 32-bit words, and implements conversion,
// comparison, shifting and signed arithmetic on them. Operations work on lengths with the zero
// words at the top dropped, choose the result's sign themselves and leave the word loops of
// addition, subtraction, multiplication and division to the NDRM_DWD routines. Records do not
// grow, so a result is checked against the capacity of its record. Temporaries that held number
// words are wiped before they are freed.
uint32_t oneWord = 1;
}

const NDRM_BN BN_Zero = {0, 0, 0, nullptr};
const NDRM_BN BN_One = {0, 1, 1, &oneWord};

namespace ndrm_bn {

// Ignores zero words at the top, so a length that is too large does no harm: digits {5, 0} with
// length 2 count as 1 word.
uint32_t len(const NDRM_BN* a)
{
    uint32_t n = a->length;
    while (n > 0 && a->digits[n - 1] == 0)
        --n;
    return n;
}

// Trims the length and forces sign 0 for zero, so no negative zero is stored.
void setLength(NDRM_BN* r, uint32_t length, uint32_t sign)
{
    while (length > 0 && r->digits[length - 1] == 0)
        --length;
    r->length = length;
    r->sign = length == 0 ? 0 : sign;
}

// Carves all the records out of one block. With too many sizes, too many bytes or no memory it
// returns before making any record, which NDRM_BN_Div notices by testing an entry for null.
Scratch::Scratch(std::initializer_list<uint32_t> sizes)
{
    if (sizes.size() > std::size(m_numbers))
        return;
    size_t bytes = 0;
    for (uint32_t n : sizes)
        bytes += alignedBytes(n);
    if (bytes > size_t(INT32_MAX))
        return;
    m_block = CCMalloc(int32_t(bytes));
    m_bytes = bytes;
    if (m_block == nullptr)
        return;
    auto* p = static_cast<uint8_t*>(m_block);
    size_t i = 0;
    for (uint32_t n : sizes) {
        m_numbers[i++] = NDRM_BN_Alloc(p, n);
        p += alignedBytes(n);
    }
}

Scratch::~Scratch()
{
    if (m_block != nullptr) {
        wipe(m_block, m_bytes);
        CCFree(m_block);
    }
}

// A read-only view of |a| with a's words.
NDRM_BN magnitude(const NDRM_BN* a)
{
    return NDRM_BN{0, len(a), a->size, a->digits};
}

} // namespace ndrm_bn

using namespace ndrm_bn;

NDRM_BN* NDRM_BN_Init(uint32_t n)
{
    if (n > (uint32_t(INT32_MAX) - sizeof(NDRM_BN)) / 4)
        return nullptr;
    void* block = CCMalloc(int32_t(NDRM_BN_Bytes(n)));
    return block != nullptr ? NDRM_BN_Alloc(block, n) : nullptr;
}

NDRM_BN* NDRM_BN_Alloc(void* memory, uint32_t n)
{
    if (memory == nullptr)
        return nullptr;
    std::memset(memory, 0, NDRM_BN_Bytes(n));
    auto* a = static_cast<NDRM_BN*>(memory);
    a->size = n;
    // The words start right after the record, so freeing the block releases both.
    a->digits = reinterpret_cast<uint32_t*>(a + 1);
    return a;
}

int32_t NDRM_BN_Clr(NDRM_BN* a)
{
    if (a == nullptr)
        return NDRM_ERR_NULL;
    a->sign = 0;
    a->length = 0;
    // Erases the full capacity, not just the words in use.
    if (a->size != 0)
        std::memset(a->digits, 0, size_t(a->size) * 4);
    return NDRM_SUCCESS;
}

int32_t NDRM_BN_Copy(NDRM_BN* dst, const NDRM_BN* src)
{
    if (dst == nullptr || src == nullptr)
        return NDRM_ERR_NULL;
    if (dst == src)
        return NDRM_SUCCESS;
    const uint32_t n = len(src);
    if (n > dst->size)
        return NDRM_ERR_BUFFER_TOO_SMALL;
    // Words of dst above n keep their old contents; the length hides them.
    if (n != 0)
        std::memmove(dst->digits, src->digits, size_t(n) * 4);
    dst->length = n;
    dst->sign = n == 0 ? 0 : src->sign;
    return NDRM_SUCCESS;
}

int32_t NDRM_PrintBN(const char* label, const NDRM_BN* a)
{
    std::printf("%15s %d :\n", label != nullptr ? label : "", a != nullptr ? int(a->length) : 0);
    return NDRM_SUCCESS;
}

// Leading zero bytes do not count towards capacity, and a record that is too small is refused
// before it is changed. Bytes 01 02 03 04 05 give digits[0] = 0x02030405 and digits[1] = 0x01.
int32_t NDRM_OS2BN(const uint8_t* bytes, uint32_t count, NDRM_BN* a)
{
    if (bytes == nullptr || a == nullptr)
        return NDRM_ERR_INVALID;
    uint32_t skip = 0;
    while (skip < count && bytes[skip] == 0)
        ++skip;
    const uint32_t sig = count - skip;
    const uint32_t words = (sig + 3) / 4;
    if (words > a->size)
        return NDRM_ERR_BUFFER_TOO_SMALL;
    NDRM_BN_Clr(a);
    for (uint32_t i = 0; i < sig; ++i) {
        const uint32_t k = sig - 1 - i; // byte index from the least significant
        a->digits[k / 4] |= uint32_t(bytes[skip + i]) << (8 * (k % 4));
    }
    // A string of zero bytes reads as one zero word.
    a->length = words != 0 ? words : (count != 0 && a->size != 0 ? 1 : 0);
    return NDRM_SUCCESS;
}

// Writes exactly count bytes, zero-padded on the left; higher bytes are dropped without an error,
// so 0x010203 with count 2 gives 02 03. It also trims a's length, so a cannot be const.
int32_t NDRM_I2OSP(NDRM_BN* a, uint32_t count, uint8_t* out)
{
    if (a == nullptr || (out == nullptr && count != 0))
        return NDRM_ERR_NULL;
    a->length = len(a);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t k = count - 1 - i;
        out[i] = k / 4 < a->length ? uint8_t(a->digits[k / 4] >> (8 * (k % 4))) : 0;
    }
    return NDRM_SUCCESS;
}

// Same output, but checks first that the number fits: 17 bits need (17 + 7) / 8 = 3 bytes.
int32_t NDRM_BN2OS(NDRM_BN* a, uint32_t count, uint8_t* out)
{
    if (a == nullptr || out == nullptr)
        return NDRM_ERR_NULL;
    a->length = len(a);
    const uint32_t needed = (uint32_t(NDRM_BN_num_bits(a)) + 7) / 8;
    if (needed > count)
        return NDRM_ERR_BUFFER_TOO_SMALL;
    return NDRM_I2OSP(a, count, out);
}

int32_t NDRM_BN_Cmp(const NDRM_BN* a, const NDRM_BN* b)
{
    return NDRM_DWD_Cmp(a->digits, len(a), b->digits, len(b));
}

// Zero counts as non-negative whatever its sign field says. Between two negatives the larger
// magnitude is the smaller value, so the result is negated: -5 is below -3.
int32_t NDRM_BN_Cmp_sign(const NDRM_BN* a, const NDRM_BN* b)
{
    const bool aNeg = a->sign != 0 && len(a) != 0;
    const bool bNeg = b->sign != 0 && len(b) != 0;
    if (aNeg != bNeg)
        return aNeg ? -1 : 1;
    const int32_t c = NDRM_BN_Cmp(a, b);
    return aNeg ? -c : c;
}

int32_t NDRM_BN_num_bits(const NDRM_BN* a)
{
    const uint32_t n = len(a);
    return n == 0 ? 0 : int32_t(32 * (n - 1) + uint32_t(std::bit_width(a->digits[n - 1])));
}

int32_t NDRM_UINT32_num_bits(const uint32_t* w) { return int32_t(std::bit_width(*w)); }

int32_t NDRM_INT_num_bits(int32_t v) { return v <= 0 ? 0 : int32_t(std::bit_width(uint32_t(v))); }

// Euclid's algorithm; a zero b returns a. For 12 and 18 the pairs run (18, 12), (12, 6), (6, 0),
// giving 6.
uint32_t NDRM_DIGIT_Gcd(uint32_t a, uint32_t b)
{
    while (b != 0) {
        const uint32_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

int32_t NDRM_BN_SHL(NDRM_BN* r, const NDRM_BN* a, uint32_t bits)
{
    const uint32_t la = len(a);
    if (la == 0)
        return NDRM_BN_Clr(r);
    const uint32_t ws = bits / 32;
    const uint32_t bs = bits % 32;
    // Bits pushed out of the top word. A shift by 32 is undefined, hence the test for bs = 0.
    // Shifting 0x80000001 by 33 gives ws = 1, bs = 1, carry = 1 and the words 0, 2, 1.
    const uint32_t carry = bs != 0 ? a->digits[la - 1] >> (32 - bs) : 0;
    const uint64_t need = uint64_t(la) + ws + (carry != 0 ? 1 : 0);
    if (need > r->size)
        return NDRM_ERR_BUFFER_TOO_SMALL;
    const uint32_t sign = a->sign;
    // Top down, so r may be a.
    if (carry != 0)
        r->digits[la + ws] = carry;
    for (uint32_t i = la; i-- > 0;) {
        const uint32_t lower = (bs != 0 && i > 0) ? a->digits[i - 1] >> (32 - bs) : 0;
        r->digits[i + ws] = (a->digits[i] << bs) | lower;
    }
    if (ws != 0)
        std::memset(r->digits, 0, size_t(ws) * 4);
    setLength(r, uint32_t(need), sign);
    return NDRM_SUCCESS;
}

// Shifts the magnitude and keeps the sign, so it rounds towards zero: -3 shifted by 1 is -1.
int32_t NDRM_BN_SHR(NDRM_BN* r, const NDRM_BN* a, uint32_t bits)
{
    const uint32_t la = len(a);
    const uint32_t ws = bits / 32;
    const uint32_t bs = bits % 32;
    if (ws >= la)
        return NDRM_BN_Clr(r);
    const uint32_t n = la - ws;
    const uint32_t top = a->digits[la - 1] >> bs;
    const uint32_t need = top != 0 ? n : n - 1;
    if (need > r->size)
        return NDRM_ERR_BUFFER_TOO_SMALL;
    const uint32_t sign = a->sign;
    // Bottom up, so r may be a.
    for (uint32_t i = 0; i < need; ++i) {
        const uint32_t upper = (bs != 0 && i + ws + 1 < la) ? a->digits[i + ws + 1] << (32 - bs) : 0;
        r->digits[i] = (a->digits[i + ws] >> bs) | upper;
    }
    setLength(r, need, sign);
    return NDRM_SUCCESS;
}

namespace {

// r = a + (negate ? -b : b) by the sign rules of the record layer.
int32_t addSigned(NDRM_BN* r, const NDRM_BN* a, const NDRM_BN* b, bool negate)
{
    const uint32_t la = len(a);
    const uint32_t lb = len(b);
    const uint32_t aSign = la != 0 ? a->sign : 0;
    // Subtraction is addition with b's sign flipped, but a zero b keeps sign 0.
    const uint32_t bSign = (lb != 0 ? b->sign : 0) ^ (negate && lb != 0 ? 1 : 0);
    const NDRM_BN* big = a;
    const NDRM_BN* small = b;
    uint32_t lbig = la, lsmall = lb, sign = aSign;
    const bool sameSign = aSign == bSign;
    // Equal signs add magnitudes, and only the longer operand must come first; opposite signs
    // subtract, which needs the larger magnitude first or it would borrow past the top. For 5 +
    // (-7), big is b and the result is 2 with sign 1.
    if (sameSign ? la < lb : NDRM_DWD_Cmp(a->digits, la, b->digits, lb) < 0) {
        big = b;
        small = a;
        lbig = lb;
        lsmall = la;
        sign = bSign;
    }
    // Worked out in scratch when r is tight, so a refused result leaves r as it was.
    const uint32_t room = lbig + (sameSign ? 1 : 0);
    uint32_t* out = r->digits;
    uint32_t* spare = nullptr;
    if (r->size < room) {
        spare = static_cast<uint32_t*>(CCMalloc(int32_t(4 * size_t(room))));
        if (spare == nullptr)
            return NDRM_ERR_MEMORY;
        out = spare;
    }
    uint32_t n = lbig;
    if (sameSign) {
        const uint32_t carry = NDRM_DWD_Add(out, big->digits, lbig, small->digits, lsmall);
        if (carry != 0)
            out[n++] = carry;
    } else {
        NDRM_DWD_Sub(out, big->digits, lbig, small->digits, lsmall);
    }
    while (n > 0 && out[n - 1] == 0)
        --n;
    if (spare != nullptr) {
        // room allows for a carry that may not occur: 1 + 2 into a one-word r asks for 2 words,
        // uses 1 and fits.
        const bool fits = n <= r->size;
        if (fits)
            std::memcpy(r->digits, out, size_t(n) * 4);
        wipe(spare, size_t(room) * 4);
        CCFree(spare);
        if (!fits)
            return NDRM_ERR_BUFFER_TOO_SMALL;
    }
    r->length = n;
    r->sign = n == 0 ? 0 : sign;
    return NDRM_SUCCESS;
}

} // namespace

int32_t NDRM_BN_Add(NDRM_BN* r, const NDRM_BN* a, const NDRM_BN* b) { return addSigned(r, a, b, false); }

int32_t NDRM_BN_Sub(NDRM_BN* r, const NDRM_BN* a, const NDRM_BN* b)
{
    if (a == b)
        return NDRM_BN_Clr(r);
    return addSigned(r, a, b, true);
}

int32_t NDRM_BN_Mul(NDRM_BN* r, const NDRM_BN* a, const NDRM_BN* b)
{
    const uint32_t la = len(a);
    const uint32_t lb = len(b);
    if (la == 0 || lb == 0)
        return NDRM_BN_Clr(r);
    // Asks for the full la + lb words even if the product is shorter, so 3 * 5 needs a two-word r.
    if (la + lb > r->size)
        return NDRM_ERR_BUFFER_TOO_SMALL;
    // The product is built apart from r, so r may be a or b.
    NDRM_BN* t = NDRM_BN_Init(la + lb);
    if (t == nullptr)
        return NDRM_ERR_MEMORY;
    NDRM_DWD_Mul(t->digits, a->digits, la, b->digits, lb);
    const uint32_t sign = a->sign ^ b->sign;
    std::memcpy(r->digits, t->digits, size_t(la + lb) * 4);
    setLength(r, la + lb, sign);
    wipe(t->digits, size_t(la + lb) * 4);
    std::free(t);
    return NDRM_SUCCESS;
}

// Truncating division: -7 by 2 gives -3 and remainder -1.
int32_t NDRM_BN_Div(NDRM_BN* q, NDRM_BN* rem, const NDRM_BN* a, const NDRM_BN* b)
{
    const uint32_t la = len(a);
    const uint32_t lb = len(b);
    if (lb == 0)
        return NDRM_ERR_INVALID;
    const uint32_t qSign = a->sign ^ b->sign;
    const uint32_t rSign = a->sign;
    if (NDRM_DWD_Cmp(a->digits, la, b->digits, lb) < 0) {
        if (rem != nullptr && la > rem->size)
            return NDRM_ERR_BUFFER_TOO_SMALL;
        // The remainder is written before q is cleared, since q may be a.
        if (rem != nullptr && rem != a) {
            std::memmove(rem->digits, a->digits, size_t(la) * 4);
            setLength(rem, la, rSign);
        }
        if (q != nullptr)
            NDRM_BN_Clr(q);
        return NDRM_SUCCESS;
    }
    const uint32_t lq = la - lb + 1;
    Scratch tmp({lq, lb});
    if (tmp[1] == nullptr)
        return NDRM_ERR_MEMORY;
    const int32_t rc = NDRM_DWD_Div(tmp[0]->digits, tmp[1]->digits, a->digits, la, b->digits, lb);
    if (rc < 0)
        return rc;
    setLength(tmp[0], lq, qSign);
    setLength(tmp[1], lb, rSign);
    // Both sizes are tested before either output is written, so a refusal changes neither. By now
    // a and b are no longer read, so an output may be one of them.
    if ((q != nullptr && tmp[0]->length > q->size) || (rem != nullptr && tmp[1]->length > rem->size))
        return NDRM_ERR_BUFFER_TOO_SMALL;
    if (q != nullptr)
        NDRM_BN_Copy(q, tmp[0]);
    if (rem != nullptr)
        NDRM_BN_Copy(rem, tmp[1]);
    return NDRM_SUCCESS;
}
