// The modes of operation as one-block functions over a prepared key schedule,
// for AES (16-byte blocks), DES and triple DES (8-byte blocks).
#pragma once

#include "NDRM_Types.h"

// Builds the encryption or decryption schedule for an identifier: AES ids with
// a 16-, 24- or 32-byte key, DES, triple DES with a 16-byte key (ID_TDES) or a
// 24-byte key (ID_TDES_3KEY). -3002 for a null key or schedule, -3003 otherwise.
int32_t NDRM_getEncRoundKey(uint32_t id, const uint8_t* key, uint32_t* schedule);
int32_t NDRM_getDecRoundKey(uint32_t id, const uint8_t* key, uint32_t* schedule);

// Block size of a block-cipher identifier, 0 for any other value.
uint32_t NDRM_BlockSize(uint32_t id);

// Each processes exactly one block and returns 0, or -3003 for an identifier
// that is not a block cipher. The chaining block is updated in place; the input
// may be the output block.
int32_t NDRM_ECB_Enc(uint32_t alg, uint8_t* out, const uint8_t* in, const uint32_t* schedule);
int32_t NDRM_ECB_Dec(uint32_t alg, uint8_t* out, const uint8_t* in, const uint32_t* schedule);
int32_t NDRM_CBC_Enc(uint32_t alg, uint8_t* out, const uint8_t* in, const uint32_t* schedule, uint8_t* chain);
int32_t NDRM_CBC_Dec(uint32_t alg, uint8_t* out, const uint8_t* in, const uint32_t* schedule, uint8_t* chain);
int32_t NDRM_CFB_Enc(uint32_t alg, uint8_t* out, const uint8_t* in, const uint32_t* schedule, uint8_t* chain);
int32_t NDRM_CFB_Dec(uint32_t alg, uint8_t* out, const uint8_t* in, const uint32_t* schedule, uint8_t* chain);
int32_t NDRM_OFB_Enc(uint32_t alg, uint8_t* out, const uint8_t* in, const uint32_t* schedule, uint8_t* chain);
// Writes counter big-endian into the last four bytes of counterBlock, then
// out = E(counterBlock) XOR in.
int32_t NDRM_CTR_Enc(uint32_t alg, uint8_t* out, const uint8_t* in, const uint32_t* schedule,
                     uint8_t* counterBlock, uint32_t counter);
