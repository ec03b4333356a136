// Helpers the big-number files share: significant lengths, normalisation and
// one-block scratch numbers that are wiped and freed on every path.
#pragma once

#include "NDRM_BN.h"

#include <cstddef>
#include <initializer_list>

namespace ndrm_bn {

// Bytes of a record with n words, rounded up so the next record carved from
// the same block stays aligned.
constexpr size_t alignedBytes(uint32_t n) { return (size_t(NDRM_BN_Bytes(n)) + 7) & ~size_t(7); }

// Words in use without leading zero words.
uint32_t len(const NDRM_BN* a);
// Sets r's length (normalised) and sign (0 for zero).
void setLength(NDRM_BN* r, uint32_t length, uint32_t sign);
NDRM_BN magnitude(const NDRM_BN* a);

// Up to eight numbers of the given capacities carved from one block; an
// entry is null when the block could not be allocated.
class Scratch {
public:
    Scratch(std::initializer_list<uint32_t> sizes);
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    NDRM_BN* operator[](size_t i) const { return m_numbers[i]; }
    bool ok() const { return m_block != nullptr; }

private:
    void* m_block = nullptr;
    size_t m_bytes = 0;
    NDRM_BN* m_numbers[8] = {};
};

} // namespace ndrm_bn
