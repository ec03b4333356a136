// Elliptic curves y^2 = x^3 + ax + b over a prime field of up to 288 bits:
// point and curve records, the signed window recoding, k P and k1 P1 + k2 P2,
// ECDSA and ECDH, and the slots of the ID_ECDSA and ID_ECDH containers.
#pragma once

#include "NDRM_BN.h"

constexpr uint32_t NDRM_ECC_WORDS = 19;     // capacity of every number of the curve code
constexpr uint32_t NDRM_ECC_MAX_BITS = 288;
// Entries a recoding of a scalar of up to NDRM_ECC_WORDS words may take.
constexpr uint32_t NDRM_ECC_CHAIN_MAX = 2 * 32 * NDRM_ECC_WORDS + 8;

struct NDRM_EC_POINT {
    uint32_t inf; // 1 at infinity
    NDRM_BN* x;
    NDRM_BN* y;
    NDRM_BN* z;
    NDRM_BN* z2;
    NDRM_BN* z3;
};

struct NDRM_ECC_CTX {
    uint32_t bits; // curve size, a multiple of 32
    NDRM_BN* p;
    NDRM_BN* a;
    NDRM_BN* b;
    NDRM_BN* n; // order of G
    NDRM_EC_POINT* G;
    NDRM_BN* d; // private key
    NDRM_EC_POINT* Q; // public key d G
};

// A zero curve and key context in one block; null when memory runs out.
NDRM_ECC_CTX* NDRM_CURVE_Init();
uint32_t NDRM_CURVE_ContextBytes();
// A zero affine point in one block (release with free()); null on exhaustion.
NDRM_EC_POINT* NDRM_ECC_Init();
// 1 when x or y is zero.
int32_t NDRM_CHECK_EC_POINT_ZERO(const NDRM_EC_POINT* P);

// Affine R = P + Q with one inversion. A point with a zero coordinate is the
// neutral element; P = -Q gives (0, 0).
int32_t NDRM_CTX_EC_Add(NDRM_ECC_CTX* curve, NDRM_EC_POINT* R, const NDRM_EC_POINT* P, const NDRM_EC_POINT* Q);
// Signed window recoding of k (chain takes NDRM_ECC_CHAIN_MAX entries): 0
// doubles, an odd d adds d P. A negative k: -3003.
int32_t NDRM_CTX_EC_Chain(int8_t* chain, uint32_t* count, uint32_t* doublings, const NDRM_BN* k, uint32_t width);
// R = k P, affine; -3014 with R's inf set when the result is at infinity.
int32_t NDRM_CTX_EC_kP(NDRM_ECC_CTX* curve, NDRM_EC_POINT* R, const NDRM_EC_POINT* P, const NDRM_BN* k);
// R = k1 P1 + k2 P2 with shared doublings; negative inputs: -3000.
int32_t NDRM_CTX_EC_2kP(NDRM_ECC_CTX* curve, NDRM_EC_POINT* R, const NDRM_BN* k1, const NDRM_EC_POINT* P1,
                        const NDRM_BN* k2, const NDRM_EC_POINT* P2);
// 0 when P has coordinates below p, lies on the curve and n P is at infinity;
// -3003 otherwise.
int32_t NDRM_CTX_EC_CheckPoint(NDRM_ECC_CTX* curve, const NDRM_EC_POINT* P);

int32_t NDRM_CTX_ECDSA_KEY_GEN(NDRM_ECC_CTX* curve);
// r || s, bits/8 bytes each, over the whole digest read as one number.
int32_t NDRM_CTX_ECDSA_SIG_GEN(NDRM_ECC_CTX* curve, uint8_t* signature, const uint8_t* digest, uint32_t digestLength);
// 0 valid, -3011 invalid, -3003 bad length or range, -3014 at infinity.
int32_t NDRM_CTX_ECDSA_SIG_VERIFY(NDRM_ECC_CTX* curve, const uint8_t* signature, uint32_t signatureLength,
                                  const uint8_t* digest, uint32_t digestLength);

// Container slots.
int32_t NDRM_ECC_Set_CTX(CryptoCoreContainer* c, uint32_t bits, const uint8_t* p, uint32_t pLength, const uint8_t* a,
                         uint32_t aLength, const uint8_t* b, uint32_t bLength, const uint8_t* gx, uint32_t gxLength,
                         const uint8_t* gy, uint32_t gyLength, const uint8_t* n, uint32_t nLength);
int32_t NDRM_ECC_genKeypair(CryptoCoreContainer* c, uint8_t* d, uint32_t* dLength, uint8_t* qx, uint32_t* qxLength,
                            uint8_t* qy, uint32_t* qyLength);
int32_t NDRM_ECC_setKeypair(CryptoCoreContainer* c, const uint8_t* d, uint32_t dLength, const uint8_t* qx,
                            uint32_t qxLength, const uint8_t* qy, uint32_t qyLength);
int32_t NDRM_ECDSA_sign(CryptoCoreContainer* c, const uint8_t* digest, uint32_t digestLength, uint8_t* signature,
                        uint32_t* signatureLength);
int32_t NDRM_ECDSA_verify(CryptoCoreContainer* c, const uint8_t* digest, uint32_t digestLength,
                          const uint8_t* signature, uint32_t signatureLength, int32_t* result);
// A fresh key pair: private bits/8 bytes, public x || y (2 bits/8 bytes).
int32_t NDRM_generateDH1stPhaseKey(CryptoCoreContainer* c, uint8_t* privateKey, uint8_t* publicKey);
// x of d P as bits/8 bytes; a peer point that fails NDRM_CTX_EC_CheckPoint: -3003.
int32_t NDRM_generateDHKey(CryptoCoreContainer* c, const uint8_t* ownPrivate, const uint8_t* peerPublic,
                           uint8_t* secret);
