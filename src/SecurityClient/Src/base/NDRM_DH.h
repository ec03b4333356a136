// Finite-field Diffie-Hellman of the ID_DH container: parameter generation or
// loading, key pairs and the shared secret, all as strings of mod_len bytes.
#pragma once

#include "NDRM_BN.h"

struct NDRM_DH_CTX {
    uint32_t mod_len;    // bytes of p; every value is exchanged at this length
    NDRM_BN* prime;      // (mod_len / 2) + 1 words, owned
    NDRM_BN* generator;  // same capacity, owned
};

// A probable prime p of 8 length bits (top and bottom bits set) and g = 5,
// written as length-byte strings and kept in the context.
int32_t NDRM_GenerateDHParam(CryptoCoreContainer* c, uint8_t* p, uint32_t length, uint8_t* g);
// Loads p and g (g no longer than p); mod_len becomes the length of p.
int32_t NDRM_SetDHParam(CryptoCoreContainer* c, const uint8_t* p, uint32_t pLength, const uint8_t* g,
                        uint32_t gLength);
// A fresh private x and public g^x mod p, both mod_len bytes.
int32_t NDRM_GenerateDHPrivate(CryptoCoreContainer* c, uint8_t* privateKey, uint8_t* publicKey);
// peer^x mod p as mod_len bytes. A peer value outside 1 < y < p - 1 is
// refused with -3003 and no secret is written.
int32_t NDRM_GetDHSharedSecret(CryptoCoreContainer* c, const uint8_t* ownPrivate, const uint8_t* peerPublic,
                               uint8_t* secret);
// Releases p and g and empties the context; null is ignored.
void NDRM_FreeDHContext(NDRM_DH_CTX* ctx);
