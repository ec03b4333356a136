// RSA of the RSA containers: key generation in three forms, key loading with
// or without the CRT values, and the encrypt, decrypt, sign and verify slots
// over the PKCS#1 encodings the scheme word selects.
#pragma once

#include "NDRM_BN.h"

struct NDRM_RSA_CTX {
    NDRM_BN* n;
    NDRM_BN* e;
    NDRM_BN* d;
    NDRM_BN* p;
    NDRM_BN* q;
    NDRM_BN* dP;   // d mod (p - 1)
    NDRM_BN* dQ;   // d mod (q - 1)
    NDRM_BN* qInv; // q^-1 mod p
    int32_t crt;      // -1 fresh, 0 without CRT values, 1 with p, q, dP, dQ and qInv
    uint32_t mod_len; // k, the modulus length in bytes
    uint32_t scheme;  // encoding (low 16 bits) and hash (high 16 bits); 0 until a key is loaded
};

// One block holding the record and eight numbers of (k / 2) + 1 words; null
// when memory runs out.
NDRM_RSA_CTX* NDRM_RSA_InitCrt(uint32_t k);
// Byte size of that block, for wiping it on release.
uint32_t NDRM_RSA_ContextBytes(uint32_t k);

int32_t NDRM_RSA_GenerateKey(CryptoCoreContainer* c, uint32_t scheme, uint8_t* n, uint32_t* nLength, uint8_t* e,
                             uint32_t* eLength, uint8_t* d, uint32_t* dLength);
// New primes for the caller's e (odd, above 1, at most 8k - 2 bits; else -3003).
int32_t NDRM_RSA_GenerateND(CryptoCoreContainer* c, uint32_t scheme, const uint8_t* e, uint32_t eLength, uint8_t* n,
                            uint32_t* nLength, uint8_t* d, uint32_t* dLength);
int32_t NDRM_RSA_GenerateDwithPQE(CryptoCoreContainer* c, uint32_t scheme, const uint8_t* e, uint32_t eLength,
                                  const uint8_t* p, uint32_t pLength, const uint8_t* q, uint32_t qLength, uint8_t* n,
                                  uint32_t* nLength, uint8_t* d, uint32_t* dLength);
// n must take exactly k bytes (-3003 otherwise); e and d may be null.
int32_t NDRM_RSA_setNED(CryptoCoreContainer* c, uint32_t scheme, const uint8_t* n, uint32_t nLength, const uint8_t* e,
                        uint32_t eLength, const uint8_t* d, uint32_t dLength);
int32_t NDRM_RSA_setNEDPQ(CryptoCoreContainer* c, uint32_t scheme, const uint8_t* n, uint32_t nLength,
                          const uint8_t* e, uint32_t eLength, const uint8_t* d, uint32_t dLength, const uint8_t* p,
                          uint32_t pLength, const uint8_t* q, uint32_t qLength, const uint8_t* dP, uint32_t dPLength,
                          const uint8_t* dQ, uint32_t dQLength, const uint8_t* qInv, uint32_t qInvLength);

// Outputs are the shortest big-endian form; the output buffer takes k bytes.
int32_t NDRM_RSA_encrypt(CryptoCoreContainer* c, const uint8_t* message, uint32_t length, uint8_t* output,
                         uint32_t* outputLength);
int32_t NDRM_RSA_decrypt(CryptoCoreContainer* c, const uint8_t* cipher, uint32_t length, uint8_t* output,
                         uint32_t* outputLength);
int32_t NDRM_RSA_decryptByCRT(CryptoCoreContainer* c, const uint8_t* cipher, uint32_t length, uint8_t* output,
                              uint32_t* outputLength);
int32_t NDRM_RSA_sign(CryptoCoreContainer* c, const uint8_t* digest, uint32_t digestLength, uint8_t* signature,
                      uint32_t* signatureLength);
// Returns 0 once the check has run, the verdict (0, -3011 or -3003) in result.
int32_t NDRM_RSA_verify(CryptoCoreContainer* c, const uint8_t* digest, uint32_t digestLength,
                        const uint8_t* signature, uint32_t signatureLength, int32_t* result);
