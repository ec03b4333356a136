// Streaming block-cipher contexts (AES, DES, triple DES) with a mode, an IV and
// a padding rule, run through the one-block mode functions.
#pragma once

#include "NDRM_AES.h"
#include "NDRM_DES.h"
#include "NDRM_Types.h"

struct AESContext {
    uint32_t mode;
    uint32_t padding;
    uint8_t chain[NDRM_AES_BLOCK]; // the IV after init
    uint8_t held[NDRM_AES_BLOCK];
    uint32_t heldCount;
    uint32_t schedule[NDRM_AES_MAX_SCHEDULE_WORDS];
    uint32_t counter;
};

struct DESContext {
    uint32_t mode;
    uint32_t padding;
    uint8_t chain[NDRM_DES_BLOCK];
    uint8_t held[NDRM_DES_BLOCK];
    uint32_t heldCount;
    uint32_t schedule[NDRM_DES_SCHEDULE_WORDS];
    uint32_t counter;
};

struct TDESContext {
    uint32_t mode;
    uint32_t padding;
    uint8_t chain[NDRM_DES_BLOCK];
    uint8_t held[NDRM_DES_BLOCK];
    uint32_t heldCount;
    uint32_t schedule[NDRM_TDES_SCHEDULE_WORDS];
    uint32_t counter;
};

// cipher_init: a null IV means an all-zero IV. AES needs the container's key
// size (16, 24 or 32 bytes), DES 8, triple DES 16 or 24.
int32_t NDRM_AES_init(CryptoCoreContainer* c, uint32_t mode, uint32_t padding, const uint8_t* key,
                      uint32_t keyLength, const uint8_t* iv);
int32_t NDRM_DES_init(CryptoCoreContainer* c, uint32_t mode, uint32_t padding, const uint8_t* key,
                      uint32_t keyLength, const uint8_t* iv);
int32_t NDRM_TDES_init(CryptoCoreContainer* c, uint32_t mode, uint32_t padding, const uint8_t* key,
                       uint32_t keyLength, const uint8_t* iv);

// cipher_process: writes every whole block it can form, holds the rest.
int32_t NDRM_AES_process(CryptoCoreContainer* c, const uint8_t* input, uint32_t inputLength,
                         uint8_t* output, uint32_t* outputLength);
int32_t NDRM_DES_process(CryptoCoreContainer* c, const uint8_t* input, uint32_t inputLength,
                         uint8_t* output, uint32_t* outputLength);
int32_t NDRM_TDES_process(CryptoCoreContainer* c, const uint8_t* input, uint32_t inputLength,
                          uint8_t* output, uint32_t* outputLength);

// cipher_final: pads and emits the last block (encryption) or checks and strips
// the padding of the last block (decryption). Writes at most one block beyond
// what its own input completes, and never more than the plaintext it reports.
int32_t NDRM_AES_final(CryptoCoreContainer* c, const uint8_t* input, uint32_t inputLength,
                       uint8_t* output, uint32_t* outputLength);
int32_t NDRM_DES_final(CryptoCoreContainer* c, const uint8_t* input, uint32_t inputLength,
                       uint8_t* output, uint32_t* outputLength);
int32_t NDRM_TDES_final(CryptoCoreContainer* c, const uint8_t* input, uint32_t inputLength,
                        uint8_t* output, uint32_t* outputLength);
