// Helpers private to the crypto base library: context access through a
// container's cell, byte-order loads and stores, and wiping of secrets.
#pragma once

#include "NDRM_Types.h"

#include <cstddef>
#include <cstring>

namespace ndrm_internal {

template <typename Context> inline Context* context(CryptoCoreContainer* container)
{
    if (container == nullptr || container->ctx_cell == nullptr)
        return nullptr;
    return static_cast<Context*>(*container->ctx_cell);
}

inline uint32_t load32be(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void store32be(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

inline uint32_t load32le(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void store32le(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

inline uint64_t load64be(const uint8_t* p)
{
    return (uint64_t(load32be(p)) << 32) | load32be(p + 4);
}

inline void store64be(uint8_t* p, uint64_t v)
{
    store32be(p, uint32_t(v >> 32));
    store32be(p + 4, uint32_t(v));
}

inline uint32_t rotl32(uint32_t v, unsigned n) { return (v << (n & 31)) | (v >> ((32 - n) & 31)); }
inline uint32_t rotr32(uint32_t v, unsigned n) { return (v >> (n & 31)) | (v << ((32 - n) & 31)); }
inline uint64_t rotr64(uint64_t v, unsigned n) { return (v >> (n & 63)) | (v << ((64 - n) & 63)); }

inline void xorBlock(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        out[i] = uint8_t(a[i] ^ b[i]);
}

// Clears memory that held keys or plaintext; the compiler may not drop it.
void wipe(void* p, size_t n);

} // namespace ndrm_internal

// The AES S-box, shared with SNOW 2.0's FSM.
extern const uint8_t NDRM_AesSbox[256];
