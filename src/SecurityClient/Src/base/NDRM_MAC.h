// Message authentication: HMAC over the six hashes and CMAC with AES-128,
// behind the mac_init, mac_update, mac_final and mac_compute slots.
#pragma once

#include "NDRM_Hash.h"
#include "NDRM_Types.h"

struct HMACContext {
    uint32_t algId;
    SHA1Context* sha1;
    SHA256Context* sha224;
    SHA256Context* sha256;
    SHA512Context* sha384;
    SHA512Context* sha512;
    MD5Context* md5;
    uint32_t blockSize;
    uint8_t* K0;
};

struct CMACContext {
    uint8_t C[16];
    uint8_t held[16];
    uint32_t heldCount; // 0..16: the last block is always held for final
    uint8_t K1[16];
    uint8_t K2[16];
    uint32_t schedule[44];
};

// FIPS 198-1's K0: the key padded with zeros, or its digest padded with zeros
// when it is longer than the block.
int32_t NDRM_getK0(uint8_t* K0, const uint8_t* key, uint32_t keyLength, uint32_t id, uint32_t blockSize);

int32_t NDRM_HMAC_init(CryptoCoreContainer* c, const uint8_t* key, uint32_t keyLength);
int32_t NDRM_HMAC_update(CryptoCoreContainer* c, const uint8_t* data, uint32_t length);
int32_t NDRM_HMAC_final(CryptoCoreContainer* c, uint8_t* tag, uint32_t* tagLength);
int32_t NDRM_HMAC_getMAC(CryptoCoreContainer* c, const uint8_t* key, uint32_t keyLength, const uint8_t* data,
                         uint32_t length, uint8_t* tag, uint32_t* tagLength);

int32_t NDRM_CMAC_init(CryptoCoreContainer* c, const uint8_t* key, uint32_t keyLength);
int32_t NDRM_CMAC_update(CryptoCoreContainer* c, const uint8_t* data, uint32_t length);
int32_t NDRM_CMAC_final(CryptoCoreContainer* c, uint8_t* tag, uint32_t* tagLength);
int32_t NDRM_CMAC_getMAC(CryptoCoreContainer* c, const uint8_t* key, uint32_t keyLength, const uint8_t* data,
                         uint32_t length, uint8_t* tag, uint32_t* tagLength);

// Releases what an open HMAC message holds (inner hash context, K0); the
// container's destroy calls it so an unfinished message leaks nothing.
void NDRM_HMAC_release(HMACContext* ctx);
