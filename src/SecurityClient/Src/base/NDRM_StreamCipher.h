// The stream ciphers RC4 and SNOW 2.0 behind the cipher_init and
// cipher_process slots.
#pragma once

#include "NDRM_Types.h"

struct RC4Context {
    uint32_t keyLength;
    uint32_t i;
    uint32_t j;
    uint8_t S[256];
    uint8_t key[32];
};

struct SNOW2Context {
    uint32_t s[16]; // LFSR words; s[(head + k) % 16] is s_k
    uint32_t R1;
    uint32_t R2;
    uint32_t head;
    uint32_t hostOrder; // 0: keystream words apply most significant byte first
};

// RC4 ignores mode, padding and IV; the key is 1 to 32 bytes.
int32_t NDRM_RC4_init(CryptoCoreContainer* c, uint32_t mode, uint32_t padding, const uint8_t* key,
                      uint32_t keyLength, const uint8_t* iv);
int32_t NDRM_RC4_process(CryptoCoreContainer* c, const uint8_t* input, uint32_t inputLength,
                         uint8_t* output, uint32_t* outputLength);
void NDRM_RC4_Setup(RC4Context* ctx);
uint8_t NDRM_RC4_PRNG(RC4Context* ctx);

// SNOW 2.0 ignores mode and padding; 16- or 32-byte key, 16-byte IV; the data
// length is a multiple of 4.
int32_t NDRM_SNOW2_init(CryptoCoreContainer* c, uint32_t mode, uint32_t padding, const uint8_t* key,
                        uint32_t keyLength, const uint8_t* iv);
int32_t NDRM_SNOW2_process(CryptoCoreContainer* c, const uint8_t* input, uint32_t inputLength,
                           uint8_t* output, uint32_t* outputLength);
// Loads key and IV (both big-endian numbers) and runs the 32 initial clockings.
void NDRM_SNOW2_Setup(SNOW2Context* ctx, const uint8_t* key, uint32_t keyLength, const uint8_t* iv);
uint32_t NDRM_SNOW2_getKeyStream(SNOW2Context* ctx);
void NDRM_SNOW2_getKeyStream64(SNOW2Context* ctx, uint32_t* words);
