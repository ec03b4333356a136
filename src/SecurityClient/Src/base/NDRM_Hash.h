// Message digests MD5, SHA-1, SHA-224/256/384/512: the core functions on plain
// context records, and the container functions that fill the hash slots.
#pragma once

#include "NDRM_Types.h"

constexpr uint32_t NDRM_MD5_DIGEST = 16;
constexpr uint32_t NDRM_SHA1_DIGEST = 20;
constexpr uint32_t NDRM_SHA224_DIGEST = 28;
constexpr uint32_t NDRM_SHA256_DIGEST = 32;
constexpr uint32_t NDRM_SHA384_DIGEST = 48;
constexpr uint32_t NDRM_SHA512_DIGEST = 64;
constexpr uint32_t NDRM_MAX_DIGEST = 64;

struct MD5Context {
    uint32_t state[4];
    uint32_t count[2]; // message bits, low word first
    uint8_t buffer[64];
};

struct SHA1Context {
    uint32_t state[5];
    uint32_t countLow; // message bits
    uint32_t countHigh;
    uint8_t buffer[64];
    uint32_t hostOrder;
};

struct SHA256Context {
    uint64_t totalLength;     // bytes compressed in whole blocks
    uint32_t bufferedLength;  // 0..63
    uint8_t buffer[2 * 64];   // padding may take two blocks
    uint32_t state[8];
};

struct SHA512Context {
    uint64_t totalLength;
    uint32_t bufferedLength;  // 0..127
    uint8_t buffer[2 * 128];
    uint64_t state[8];
};

// Core functions: any split of the message, zero-length calls included. MD5
// and SHA-1 finals wipe the context; every final needs a new Init after it.
void NDRM_MD5_Init(MD5Context* ctx);
void NDRM_MD5_Update(MD5Context* ctx, const uint8_t* data, uint32_t length);
void NDRM_MD5_Final(MD5Context* ctx, uint8_t* digest);
void NDRM_MD5Transform(uint32_t* state, const uint8_t* block);
// Writes length bytes of 32-bit words little-endian.
void NDRM_Encode(uint8_t* out, const uint32_t* words, uint32_t length);

void NDRM_SHA1_Init(SHA1Context* ctx);
void NDRM_SHA1_Update(SHA1Context* ctx, const uint8_t* data, int32_t length);
void NDRM_SHA1_Final(SHA1Context* ctx, uint8_t* digest);
void NDRM_SHSTransform(uint32_t* state, const uint8_t* block);

void NDRM_SHA224_Init(SHA256Context* ctx);
void NDRM_SHA224_Update(SHA256Context* ctx, const uint8_t* data, uint32_t length);
void NDRM_SHA224_Final(SHA256Context* ctx, uint8_t* digest);
void NDRM_SHA256_Init(SHA256Context* ctx);
void NDRM_SHA256_Update(SHA256Context* ctx, const uint8_t* data, uint32_t length);
void NDRM_SHA256_Final(SHA256Context* ctx, uint8_t* digest);
void NDRM_SHA256_Transf(SHA256Context* ctx, const uint8_t* blocks, uint32_t count);

void NDRM_SHA384_Init(SHA512Context* ctx);
void NDRM_SHA384_Update(SHA512Context* ctx, const uint8_t* data, uint32_t length);
void NDRM_SHA384_Final(SHA512Context* ctx, uint8_t* digest);
void NDRM_SHA512_Init(SHA512Context* ctx);
void NDRM_SHA512_Update(SHA512Context* ctx, const uint8_t* data, uint32_t length);
void NDRM_SHA512_Final(SHA512Context* ctx, uint8_t* digest);
void NDRM_SHA512_Transf(SHA512Context* ctx, const uint8_t* blocks, uint32_t count);

// Container functions: 0, or -3002 for a missing container, cell, context,
// data (with a non-zero length) or digest.
int32_t NDRM_MD5_init(CryptoCoreContainer* c);
int32_t NDRM_MD5_update(CryptoCoreContainer* c, const uint8_t* data, uint32_t length);
int32_t NDRM_MD5_final(CryptoCoreContainer* c, uint8_t* digest);
int32_t NDRM_MD5_hash(CryptoCoreContainer* c, const uint8_t* data, uint32_t length, uint8_t* digest);
int32_t NDRM_SHA1_init(CryptoCoreContainer* c);
int32_t NDRM_SHA1_update(CryptoCoreContainer* c, const uint8_t* data, uint32_t length);
int32_t NDRM_SHA1_final(CryptoCoreContainer* c, uint8_t* digest);
int32_t NDRM_SHA1_hash(CryptoCoreContainer* c, const uint8_t* data, uint32_t length, uint8_t* digest);
int32_t NDRM_SHA224_init(CryptoCoreContainer* c);
int32_t NDRM_SHA224_update(CryptoCoreContainer* c, const uint8_t* data, uint32_t length);
int32_t NDRM_SHA224_final(CryptoCoreContainer* c, uint8_t* digest);
int32_t NDRM_SHA224_hash(CryptoCoreContainer* c, const uint8_t* data, uint32_t length, uint8_t* digest);
int32_t NDRM_SHA256_init(CryptoCoreContainer* c);
int32_t NDRM_SHA256_update(CryptoCoreContainer* c, const uint8_t* data, uint32_t length);
int32_t NDRM_SHA256_final(CryptoCoreContainer* c, uint8_t* digest);
int32_t NDRM_SHA256_hash(CryptoCoreContainer* c, const uint8_t* data, uint32_t length, uint8_t* digest);
int32_t NDRM_SHA384_init(CryptoCoreContainer* c);
int32_t NDRM_SHA384_update(CryptoCoreContainer* c, const uint8_t* data, uint32_t length);
int32_t NDRM_SHA384_final(CryptoCoreContainer* c, uint8_t* digest);
int32_t NDRM_SHA384_hash(CryptoCoreContainer* c, const uint8_t* data, uint32_t length, uint8_t* digest);
int32_t NDRM_SHA512_init(CryptoCoreContainer* c);
int32_t NDRM_SHA512_update(CryptoCoreContainer* c, const uint8_t* data, uint32_t length);
int32_t NDRM_SHA512_final(CryptoCoreContainer* c, uint8_t* digest);
int32_t NDRM_SHA512_hash(CryptoCoreContainer* c, const uint8_t* data, uint32_t length, uint8_t* digest);

// Digest size of a hash identifier (1021-1026), 0 for any other value.
uint32_t NDRM_DigestSize(uint32_t id);
