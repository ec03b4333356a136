// DES and triple DES (EDE): key schedules, the block transformation and
// one-block functions that take a raw key.
#pragma once

#include "NDRM_Types.h"

constexpr int NDRM_DES_BLOCK = 8;
constexpr int NDRM_DES_SCHEDULE_WORDS = 32;  // 16 subkeys of two words
constexpr int NDRM_TDES_SCHEDULE_WORDS = 96; // three DES schedules

// Writes subkey k (1..16) at subkey position first + (k - 1) * step:
// (0, +1) gives an encryption schedule, (15, -1) a decryption schedule.
int32_t NDRM_DES_KeySched(uint32_t* schedule, const uint8_t* key, int first, int step);
// One block through the 16 subkeys in stored order.
int32_t NDRM_DES_Encryption(const uint32_t* schedule, const uint8_t* input, uint8_t* output);
int32_t NDRM_DES64_Encryption(uint8_t* output, const uint8_t* input, const uint8_t* key);
int32_t NDRM_DES64_Decryption(uint8_t* output, const uint8_t* input, const uint8_t* key);

// keyLength 16 (K1, K2, K1) or 24 (K1, K2, K3); direction 1 builds the
// encryption schedules, any other value the decryption schedules.
int32_t NDRM_TDES_KeySched(uint32_t* schedules, const uint8_t* key, uint32_t keyLength, int direction);
// The block through the first, second and third schedule in turn.
int32_t NDRM_TDES_Encryption(const uint32_t* schedules, const uint8_t* input, uint8_t* output);
// One block with a raw 16-byte (two-key) triple-DES key.
int32_t NDRM_TDES64_Encryption(uint8_t* output, const uint8_t* input, const uint8_t* key);
int32_t NDRM_TDES64_Decryption(uint8_t* output, const uint8_t* input, const uint8_t* key);
