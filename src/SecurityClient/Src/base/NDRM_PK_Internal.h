// Helpers the public-key files share: owned big numbers, draws from the X9.31
// generator into numbers, byte output at the lengths the interfaces promise,
// and constant-time byte comparison.
#pragma once

#include "NDRM_BN.h"
#include "NDRM_Internal.h"

#include <cstdlib>

namespace ndrm_pk {

// A big number released (wiped) when it leaves scope.
class OwnedBN {
public:
    explicit OwnedBN(uint32_t words) : m_bn(NDRM_BN_Init(words)) {}
    ~OwnedBN()
    {
        if (m_bn != nullptr) {
            ndrm_internal::wipe(m_bn->digits, size_t(m_bn->size) * 4);
            std::free(m_bn);
        }
    }
    OwnedBN(const OwnedBN&) = delete;
    OwnedBN& operator=(const OwnedBN&) = delete;
    NDRM_BN* get() const { return m_bn; }
    NDRM_BN* operator->() const { return m_bn; }
    explicit operator bool() const { return m_bn != nullptr; }

private:
    NDRM_BN* m_bn;
};

// A borrowed number (from a scratch block) with the same access as OwnedBN.
class NumberRef {
public:
    explicit NumberRef(NDRM_BN* bn) : m_bn(bn) {}
    NDRM_BN* get() const { return m_bn; }
    NDRM_BN* operator->() const { return m_bn; }

private:
    NDRM_BN* m_bn;
};

// A fresh 16-byte generator state from the library's random source.
int32_t freshState(uint8_t* V);

// r = bits random bits from the X9.31 generator under V, read big-endian.
int32_t drawBits(NDRM_BN* r, uint8_t* V, uint32_t bits);

// Writes a through the optional output: exactly count bytes, big-endian.
void writeFixed(NDRM_BN* a, uint32_t count, uint8_t* out, uint32_t* outLength);
// Writes a in its shortest big-endian form (no leading zero bytes).
void writeShortest(NDRM_BN* a, uint8_t* out, uint32_t* outLength);
// Writes a as 4 x (used words) bytes, big-endian.
void writeWords(NDRM_BN* a, uint8_t* out, uint32_t* outLength);

// 1 when the n bytes are equal; the time depends on n only.
bool equalCT(const uint8_t* a, const uint8_t* b, size_t n);

// Bytes needed for the magnitude of a.
inline uint32_t byteLength(const NDRM_BN* a) { return (uint32_t(NDRM_BN_num_bits(a)) + 7) / 8; }

inline bool isZero(const NDRM_BN* a) { return NDRM_BN_num_bits(a) == 0; }

inline void setWord(NDRM_BN* a, uint32_t v)
{
    NDRM_BN_Clr(a);
    a->digits[0] = v;
    a->length = v != 0 ? 1 : 0;
}

} // namespace ndrm_pk
