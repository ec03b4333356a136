// DSA of the ID_DSA container (SHA-1, a 160-bit q): domain generation by the
// seeded search of FIPS 186-2, key pairs, signatures r || s and verification.
#pragma once

#include "NDRM_BN.h"

constexpr uint32_t NDRM_DSA_WORDS = 65;  // capacity of each number
constexpr uint32_t NDRM_DSA_SIG_LEN = 40; // r || s, 20 bytes each

struct NDRM_DSA_CTX {
    NDRM_BN* p; // prime modulus, 512 to 1024 bits
    NDRM_BN* q; // 160-bit prime divisor of p - 1
    NDRM_BN* g; // generator of the order-q subgroup
    NDRM_BN* y; // public key g^x mod p
    NDRM_BN* x; // private key
};

// One block holding the record and its five numbers; null when memory runs out.
NDRM_DSA_CTX* NDRM_DSA_InitCrt();
// Byte size of that block, for wiping it on release.
uint32_t NDRM_DSA_ContextBytes();

// L = 512 + 64 sizeIndex bits (index 0..8, else -3003). p is written in L/8
// bytes, q in 20, g at word granularity; every output may be null.
int32_t NDRM_DSA_GenParam(CryptoCoreContainer* c, uint32_t sizeIndex, uint8_t* p, uint32_t* pLength, uint8_t* q,
                          uint32_t* qLength, uint8_t* g, uint32_t* gLength);
int32_t NDRM_DSA_SetParam(CryptoCoreContainer* c, const uint8_t* p, uint32_t pLength, const uint8_t* q,
                          uint32_t qLength, const uint8_t* g, uint32_t gLength);
// A fresh key pair kept in the context; y and x written at word granularity.
int32_t NDRM_DSA_GenKeypair(CryptoCoreContainer* c, uint8_t* y, uint32_t* yLength, uint8_t* x, uint32_t* xLength);
// Loads y and/or x; a null pointer leaves that value as it is.
int32_t NDRM_DSA_SetKeyPair(CryptoCoreContainer* c, const uint8_t* y, uint32_t yLength, const uint8_t* x,
                            uint32_t xLength);
// r || s over the digest read as one number; 40 bytes.
int32_t NDRM_DSA_sign(CryptoCoreContainer* c, const uint8_t* digest, uint32_t digestLength, uint8_t* signature,
                      uint32_t* signatureLength);
// result 0 (valid) or -3011. A signature length other than 40: -3003; r or s
// outside 0 < v < q: -3000. H is the first 20 bytes of the digest.
int32_t NDRM_DSA_verify(CryptoCoreContainer* c, const uint8_t* digest, uint32_t digestLength,
                        const uint8_t* signature, uint32_t signatureLength, int32_t* result);
