// The PKCS#1 v2.1 encodings of RSA: RSAES-PKCS1-v1_5, RSAES-OAEP (empty
// label), RSASSA-PKCS1-v1_5, RSASSA-PSS and the mask generation function MGF1.
// Numbers go in and out as NDRM_BN records (message and encoded block).
#pragma once

#include "NDRM_BN.h"

// Low 16 bits of the RSA scheme word.
enum : uint32_t {
    ID_RSAES_PKCS15 = 1131,
    ID_RSAES_OAEP = 1132,
    ID_RSASSA_PKCS15 = 1133,
    ID_RSASSA_PSS = 1134,
};

// Direction of an encoding call.
enum : uint32_t {
    NDRM_ENCODE = 11111, // encryption, signature
    NDRM_DECODE = 11112, // decryption, verification
};

constexpr uint32_t NDRM_RSA_MAX_BYTES = 512; // longest modulus the encodings take
constexpr uint32_t NDRM_PSS_SALT_LEN = 20;

// DER prefixes of the DigestInfo of RSASSA-PKCS1-v1_5.
extern const uint8_t NDRM_DER_MD5[18];
extern const uint8_t NDRM_DER_SHA1[15];
extern const uint8_t NDRM_DER_SHA256[19];
extern const uint8_t NDRM_DER_SHA384[19];
extern const uint8_t NDRM_DER_SHA512[19];

// hLen of an encoding hash (0 and ID_SHA1: SHA-1; ID_MD5, ID_SHA256,
// ID_SHA384, ID_SHA512); 0 for any other value.
uint32_t NDRM_EncodingHashLength(uint32_t hash);

// A mask of maskLength bytes drawn from the input bytes; -3003 for a hash
// outside the table.
int32_t NDRM_MGF1(uint32_t hash, uint8_t* mask, const uint8_t* seed, uint32_t seedLength, uint32_t maskLength);

// Encode: out = the k-byte block for the message number in (at most k - 12
// bytes, else -3004). Decode: out = the message; -3003 for a malformed block.
int32_t NDRM_Padding_Rsaes_pkcs15(NDRM_BN* out, const NDRM_BN* in, uint32_t direction, uint32_t k);
// The same for OAEP (at most k - 2 hLen - 3 bytes). Every malformed block
// answers -3003 after the same work.
int32_t NDRM_Padding_Rsaes_oaep(NDRM_BN* out, const NDRM_BN* in, uint32_t direction, uint32_t hash, uint32_t k);
// Encode the hLen-byte digest into out; decode checks the block in against
// it: 0 on a match, -3003 for a broken padding frame, -3011 otherwise. A k
// too short for the encoding: -3004.
int32_t NDRM_Padding_Rsassa_pkcs15(NDRM_BN* out, const NDRM_BN* in, const uint8_t* digest, uint32_t direction,
                                   uint32_t hash, uint32_t k);
// EMSA-PSS with emBits = modulusBits - 1 and a 20-byte salt; verification
// takes any salt length: 0 or -3011.
int32_t NDRM_Padding_Rsassa_pss(NDRM_BN* out, const NDRM_BN* in, const uint8_t* digest, uint32_t modulusBits,
                                uint32_t direction, uint32_t hash);
