// AES with 128-, 192- and 256-bit keys: key schedules, the forward and inverse
// cipher on one 16-byte block, and one-block functions that take a raw key.
#pragma once

#include "NDRM_Types.h"

constexpr int NDRM_AES_BLOCK = 16;
constexpr int NDRM_AES_MAX_SCHEDULE_WORDS = 60;

// Returns the round count (10, 12 or 14), or 0 for another key size.
int NDRM_rijndaelKeySetupEnc(uint32_t* schedule, const uint8_t* key, int keyBits);
// The equivalent inverse cipher's schedule; same return value.
int NDRM_rijndaelKeySetupDec(uint32_t* schedule, const uint8_t* key, int keyBits);
// One block; input and output may be the same buffer.
void NDRM_rijndaelEncrypt(const uint32_t* schedule, int rounds, const uint8_t* input, uint8_t* output);
void NDRM_rijndaelDecrypt(const uint32_t* schedule, int rounds, const uint8_t* input, uint8_t* output);

// One block with a raw key; the schedule is built on every call.
int32_t NDRM_AES128_Encryption(uint8_t* output, const uint8_t* input, const uint8_t* key);
int32_t NDRM_AES192_Encryption(uint8_t* output, const uint8_t* input, const uint8_t* key);
int32_t NDRM_AES256_Encryption(uint8_t* output, const uint8_t* input, const uint8_t* key);
int32_t NDRM_AES128_Decryption(uint8_t* output, const uint8_t* input, const uint8_t* key);
int32_t NDRM_AES192_Decryption(uint8_t* output, const uint8_t* input, const uint8_t* key);
int32_t NDRM_AES256_Decryption(uint8_t* output, const uint8_t* input, const uint8_t* key);
