// The ANSI X9.31 generator on AES-128 (its inverse cipher as the block
// function) and the container functions of ID_X931.
#pragma once

#include "NDRM_Types.h"

struct X931Context {
    uint8_t V[16]; // generator state
};

// Fills ceil(bits / 8) bytes of out and updates V. DT comes from the library's
// random source; -3000 (output cleared, V unchanged) if that source fails.
int32_t NDRM_RNG_X931(uint8_t* V, uint32_t bits, uint8_t* out);

// rng_seed: the 16 seed bytes become the container's V; the third argument is
// ignored.
int32_t NDRM_X931_seed(CryptoCoreContainer* c, const uint8_t* seed, uint32_t unused);
// rng_get: NDRM_RNG_X931 on the container's V.
int32_t NDRM_X931_get(CryptoCoreContainer* c, uint32_t bits, uint8_t* out);

// The generator key is a library setting: the build supplies a default, the
// configuration may replace it (16 bytes; -3003 for another length). It is
// never written to any output.
int32_t NDRM_X931_SetKey(const uint8_t* key, uint32_t keyLength);
