// Owning NDRM_BN handles for tests, built from hex text or small signed values.
#pragma once

#include "NdrmTestUtil.h"
#include "base/NDRM_BN.h"

#include <cstdlib>

namespace ndrmtest {

struct BnFree {
    // A single free releases the handle, which suits a number whose digits share one malloc block
    // with its header.
    void operator()(NDRM_BN* a) const { std::free(a); }
};
using Bn = std::unique_ptr<NDRM_BN, BnFree>;

inline Bn bn(uint32_t capacity) { return Bn(NDRM_BN_Init(capacity)); }

inline Bn bnHex(std::string_view text, uint32_t capacity = 80)
{
    const bool negative = !text.empty() && text[0] == '-';
    const Bytes bytes = hex(negative ? text.substr(1) : text);
    Bn a = bn(capacity);
    NDRM_OS2BN(bytes.data(), uint32_t(bytes.size()), a.get());
    // The sign is set after the digits are loaded, and only for a nonzero value, so "-0" gives
    // plain zero.
    a->sign = negative && NDRM_BN_num_bits(a.get()) != 0 ? 1 : 0;
    return a;
}

inline Bn bnInt(int64_t v, uint32_t capacity = 8)
{
    Bn a = bn(capacity);
    const uint64_t m = v < 0 ? uint64_t(-v) : uint64_t(v);
    a->digits[0] = uint32_t(m);
    a->digits[1] = uint32_t(m >> 32);
    // length counts the digits in use: 0 has none, and 0x100000000 has two although its low digit
    // is zero. Both digits are written above, so the capacity must be at least 2.
    a->length = a->digits[1] != 0 ? 2 : a->digits[0] != 0 ? 1 : 0;
    a->sign = v < 0 ? 1 : 0;
    return a;
}

// Signed hex of the value, without leading zeros ("0" for zero).
inline std::string bnToHex(const NDRM_BN* a)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    // Counts down from the top digit; a zero length skips the loop and leaves the string empty,
    // which then reads as "0".
    for (uint32_t i = a->length; i-- > 0;) {
        for (int shift = 28; shift >= 0; shift -= 4)
            s += digits[(a->digits[i] >> shift) & 15];
    }
    const size_t first = s.find_first_not_of('0');
    s = first == std::string::npos ? "0" : s.substr(first);
    return (a->sign != 0 && s != "0" ? "-" : "") + s;
}

} // namespace ndrmtest
