// Shared vocabulary of the crypto base library: return codes, algorithm, mode
// and padding identifiers, and the container record whose slots callers use.
#pragma once

#include <cstdint>

// Return codes (0 is success).
enum : int32_t {
    // Zero is the one success value and all the errors are negative, so a caller can test either
    // for zero or for a negative result.
    NDRM_SUCCESS = 0,
    // Not limited to number arithmetic: NDRM_RNG_X931 also returns it when its random source
    // fails.
    NDRM_ERR_ARITHMETIC = -3000,
    NDRM_ERR_MEMORY = -3001,
    // The stream cipher and X9.31 functions return this for a missing context, key, IV, seed or
    // buffer, before they change any cipher or generator state.
    NDRM_ERR_NULL = -3002,
    // Covers values that are present but unusable, such as a 15-byte SNOW 2.0 key, a data length
    // that is not a multiple of 4, or RC4 data sent to a context without a key.
    NDRM_ERR_INVALID = -3003,
    NDRM_ERR_INPUT_TOO_LONG = -3004,
    NDRM_ERR_VERIFY = -3011,
    NDRM_ERR_NO_INVERSE = -3012,
    NDRM_ERR_NEGATIVE = -3013,
    NDRM_ERR_INFINITY = -3014,
    NDRM_ERR_BUFFER_TOO_SMALL = -3015,
};

// Algorithm identifiers.
enum : uint32_t {
    // The identifiers run in families of ten: digests from 1021, MACs from 1031, ciphers from
    // 1041, RSA from 1051, signatures from 1061 and key agreement from 1071. They share no value
    // with the modes or paddings below.
    ID_X931 = 1011,
    ID_MD5 = 1021,
    ID_SHA1 = 1022,
    ID_SHA256 = 1023,
    ID_SHA384 = 1024,
    ID_SHA512 = 1025,
    // Within a family the numbers do not follow size: SHA-224 comes after SHA-512, so comparing
    // identifiers says nothing about digest length.
    ID_SHA224 = 1026,
    ID_CMAC = 1031,
    ID_HMD5 = 1032,
    ID_HSHA1 = 1033,
    ID_HSHA256 = 1034,
    ID_HSHA384 = 1035,
    ID_HSHA512 = 1036,
    ID_HSHA224 = 1037,
    ID_AES128 = 1041,
    ID_DES = 1042,
    ID_TDES = 1043,
    ID_TDES_3KEY = 1044, // key schedules only: triple DES with a 24-byte key
    ID_RC4 = 1045,
    // One identifier serves both 16- and 32-byte keys, so the key length passed to cipher_init
    // decides, unlike the AES identifiers, which name their key size.
    ID_SNOW2 = 1046,
    // The AES identifiers are not adjacent: 1041, 1047 and 1048. A range test from ID_AES128 to
    // ID_AES256 would also take in DES, RC4 and SNOW 2.0.
    ID_AES192 = 1047,
    ID_AES256 = 1048,
    ID_RSA = 1051,
    ID_RSA1024 = 1054,
    ID_RSA2048 = 1055,
    ID_RSA3072 = 1056,
    // The 512-bit entry is numbered after the 3072-bit one, so this family is not ordered by
    // modulus size either.
    ID_RSA512 = 1057,
    ID_DSA = 1061,
    ID_ECDSA = 1062,
    ID_DH = 1071,
    ID_ECDH = 1072,
};

// Cipher modes (`CipherMode`).
enum CipherMode : uint32_t {
    // Each decrypting mode is its encrypting partner plus 10, for example CBC 1112 and 1122; a new
    // mode should keep both lists in step.
    NDRM_ECB_ENCRYPT = 1111,
    NDRM_CBC_ENCRYPT = 1112,
    NDRM_CFB_ENCRYPT = 1113,
    // OFB and CTR only XOR a keystream, so encrypting and decrypting are the same operation in
    // them; ECB and CBC need the inverse block cipher to decrypt.
    NDRM_OFB_ENCRYPT = 1114,
    NDRM_CTR_ENCRYPT = 1115,
    NDRM_ECB_DECRYPT = 1121,
    NDRM_CBC_DECRYPT = 1122,
    NDRM_CFB_DECRYPT = 1123,
    NDRM_OFB_DECRYPT = 1124,
    NDRM_CTR_DECRYPT = 1125,
};

// Padding rules (`PaddingType`).
enum PaddingType : uint32_t {
    // Being zero, this is also what a zero-initialised padding argument selects.
    NDRM_PADDING_DEFAULT = 0,  // the PKCS#7 rule
    // With 16-byte blocks, 13 bytes of data gain three bytes of value 3; data that already fills
    // its blocks gains a whole block of value 16, so the padding can always be removed.
    NDRM_PADDING_PKCS7 = 1201, // n bytes of value n
    // The same 13 bytes would gain three bytes of value 2.
    NDRM_PADDING_MINUS1 = 1202, // n bytes of value n - 1
    // Zero padding cannot be told apart from data that itself ends in zero bytes, so the true
    // length has to be known by other means.
    NDRM_PADDING_ZERO = 1203,  // n zero bytes
    // In ECB and CBC the data must then already be a multiple of the block size.
    NDRM_PADDING_NONE = 1204,
};

// Declared ahead because the function types below take a pointer to the container, while the
// container itself is built from those types.
struct CryptoCoreContainer;

using NDRM_RngSeedFn = int32_t (*)(CryptoCoreContainer*, const uint8_t* seed, uint32_t unused);
using NDRM_RngGetFn = int32_t (*)(CryptoCoreContainer*, uint32_t bits, uint8_t* out);
using NDRM_HashInitFn = int32_t (*)(CryptoCoreContainer*);
using NDRM_HashUpdateFn = int32_t (*)(CryptoCoreContainer*, const uint8_t* data, uint32_t length);
using NDRM_HashFinalFn = int32_t (*)(CryptoCoreContainer*, uint8_t* digest);
using NDRM_HashDigestFn = int32_t (*)(CryptoCoreContainer*, const uint8_t* data, uint32_t length,
                                      uint8_t* digest);
using NDRM_MacInitFn = int32_t (*)(CryptoCoreContainer*, const uint8_t* key, uint32_t keyLength);
using NDRM_MacUpdateFn = int32_t (*)(CryptoCoreContainer*, const uint8_t* data, uint32_t length);
using NDRM_MacFinalFn = int32_t (*)(CryptoCoreContainer*, uint8_t* tag, uint32_t* tagLength);
using NDRM_MacComputeFn = int32_t (*)(CryptoCoreContainer*, const uint8_t* key, uint32_t keyLength,
                                      const uint8_t* data, uint32_t length, uint8_t* tag,
                                      uint32_t* tagLength);
using NDRM_CipherInitFn = int32_t (*)(CryptoCoreContainer*, uint32_t mode, uint32_t padding,
                                      const uint8_t* key, uint32_t keyLength, const uint8_t* iv);
using NDRM_CipherProcessFn = int32_t (*)(CryptoCoreContainer*, const uint8_t* input,
                                         uint32_t inputLength, uint8_t* output,
                                         uint32_t* outputLength);
using NDRM_BlockFn = int32_t (*)(uint8_t* output, const uint8_t* input, const uint8_t* key);
// Diffie-Hellman (finite field and elliptic curve). Values are exchanged as
// strings of the context's modulus or coordinate length.
using NDRM_DhGenerateParamFn = int32_t (*)(CryptoCoreContainer*, uint8_t* p, uint32_t length, uint8_t* g);
using NDRM_DhSetParamFn = int32_t (*)(CryptoCoreContainer*, const uint8_t* p, uint32_t pLength, const uint8_t* g,
                                      uint32_t gLength);
using NDRM_KeyPairFn = int32_t (*)(CryptoCoreContainer*, uint8_t* privateKey, uint8_t* publicKey);
using NDRM_AgreeFn = int32_t (*)(CryptoCoreContainer*, const uint8_t* ownPrivate, const uint8_t* peerPublic,
                                 uint8_t* secret);
// RSA encryption and decryption; signatures (RSA, DSA, ECDSA).
using NDRM_PkCryptFn = int32_t (*)(CryptoCoreContainer*, const uint8_t* input, uint32_t inputLength, uint8_t* output,
                                   uint32_t* outputLength);
using NDRM_SignFn = int32_t (*)(CryptoCoreContainer*, const uint8_t* digest, uint32_t digestLength,
                                uint8_t* signature, uint32_t* signatureLength);
using NDRM_VerifyFn = int32_t (*)(CryptoCoreContainer*, const uint8_t* digest, uint32_t digestLength,
                                  const uint8_t* signature, uint32_t signatureLength, int32_t* result);
// DSA domain and keys.
using NDRM_DsaGenParamFn = int32_t (*)(CryptoCoreContainer*, uint32_t sizeIndex, uint8_t* p, uint32_t* pLength,
                                       uint8_t* q, uint32_t* qLength, uint8_t* g, uint32_t* gLength);
using NDRM_DsaSetParamFn = int32_t (*)(CryptoCoreContainer*, const uint8_t* p, uint32_t pLength, const uint8_t* q,
                                       uint32_t qLength, const uint8_t* g, uint32_t gLength);
using NDRM_DsaGenKeypairFn = int32_t (*)(CryptoCoreContainer*, uint8_t* y, uint32_t* yLength, uint8_t* x,
                                         uint32_t* xLength);
using NDRM_DsaSetKeypairFn = int32_t (*)(CryptoCoreContainer*, const uint8_t* y, uint32_t yLength, const uint8_t* x,
                                         uint32_t xLength);
// RSA keys; the scheme word selects encoding (low 16 bits) and hash (high).
using NDRM_RsaGenerateKeyFn = int32_t (*)(CryptoCoreContainer*, uint32_t scheme, uint8_t* n, uint32_t* nLength,
                                          uint8_t* e, uint32_t* eLength, uint8_t* d, uint32_t* dLength);
using NDRM_RsaGenerateNdFn = int32_t (*)(CryptoCoreContainer*, uint32_t scheme, const uint8_t* e, uint32_t eLength,
                                         uint8_t* n, uint32_t* nLength, uint8_t* d, uint32_t* dLength);
using NDRM_RsaGenerateDFn = int32_t (*)(CryptoCoreContainer*, uint32_t scheme, const uint8_t* e, uint32_t eLength,
                                        const uint8_t* p, uint32_t pLength, const uint8_t* q, uint32_t qLength,
                                        uint8_t* n, uint32_t* nLength, uint8_t* d, uint32_t* dLength);
using NDRM_RsaSetNedFn = int32_t (*)(CryptoCoreContainer*, uint32_t scheme, const uint8_t* n, uint32_t nLength,
                                     const uint8_t* e, uint32_t eLength, const uint8_t* d, uint32_t dLength);
using NDRM_RsaSetNedpqFn = int32_t (*)(CryptoCoreContainer*, uint32_t scheme, const uint8_t* n, uint32_t nLength,
                                       const uint8_t* e, uint32_t eLength, const uint8_t* d, uint32_t dLength,
                                       const uint8_t* p, uint32_t pLength, const uint8_t* q, uint32_t qLength,
                                       const uint8_t* dP, uint32_t dPLength, const uint8_t* dQ, uint32_t dQLength,
                                       const uint8_t* qInv, uint32_t qInvLength);
// Elliptic-curve domain and keys.
using NDRM_EcSetCtxFn = int32_t (*)(CryptoCoreContainer*, uint32_t bits, const uint8_t* p, uint32_t pLength,
                                    const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength,
                                    const uint8_t* gx, uint32_t gxLength, const uint8_t* gy, uint32_t gyLength,
                                    const uint8_t* n, uint32_t nLength);
using NDRM_EcGenKeypairFn = int32_t (*)(CryptoCoreContainer*, uint8_t* d, uint32_t* dLength, uint8_t* qx,
                                        uint32_t* qxLength, uint8_t* qy, uint32_t* qyLength);
using NDRM_EcSetKeypairFn = int32_t (*)(CryptoCoreContainer*, const uint8_t* d, uint32_t dLength, const uint8_t* qx,
                                        uint32_t qxLength, const uint8_t* qy, uint32_t qyLength);

// One algorithm instance: its context (reached through the cell) and the
// table of functions that work on it. Unused slots are null.
struct CryptoCoreContainer {
    uint32_t alg_id;
    // The stored pointer is untyped: each function asks for its own type, as with
    // context<RC4Context>(c), so the context must be of the kind that the filled slots expect.
    void** ctx_cell;
    // No usable length is passed: NDRM_X931_seed ignores the third argument and reads 16 bytes, so
    // the seed must be at least that long.
    NDRM_RngSeedFn rng_seed;
    // The amount is in bits, not bytes: NDRM_X931_get writes 3 bytes for a request of 20.
    NDRM_RngGetFn rng_get;
    NDRM_HashInitFn hash_init;
    NDRM_HashUpdateFn hash_update;
    // No buffer size is passed, so the caller must provide room for the algorithm's full digest,
    // for example 32 bytes for SHA-256.
    NDRM_HashFinalFn hash_final;
    NDRM_HashDigestFn hash_digest;
    NDRM_MacInitFn mac_init;
    NDRM_MacUpdateFn mac_update;
    // Unlike hash_final, this slot also has an output for the tag length.
    NDRM_MacFinalFn mac_final;
    NDRM_MacComputeFn mac_compute;
    NDRM_DhGenerateParamFn dh_generate_param;
    NDRM_DhSetParamFn dh_set_param;
    // Shares its type with ecdh_first_phase_key: the private value comes first and the public one
    // second.
    NDRM_KeyPairFn dh_generate_private;
    NDRM_AgreeFn dh_shared_secret;
    NDRM_KeyPairFn ecdh_first_phase_key;
    NDRM_AgreeFn ecdh_key;
    NDRM_CipherInitFn cipher_init;
    // The stream ciphers accept a null length pointer; otherwise they set the length to 0 first
    // and to the input length only on success.
    NDRM_CipherProcessFn cipher_process;
    NDRM_CipherProcessFn cipher_final;
    // The block functions take no container, so everything they need comes in as arguments, and
    // the output comes first, the reverse of cipher_process.
    NDRM_BlockFn block_encrypt;
    NDRM_BlockFn block_decrypt;
    NDRM_PkCryptFn pk_encrypt;
    NDRM_PkCryptFn pk_decrypt;
    // Has the same signature as pk_decrypt, so the CRT values cannot come in with the call;
    // rsa_set_nedpq is the slot that accepts them.
    NDRM_PkCryptFn pk_decrypt_crt;
    NDRM_SignFn ds_sign;
    NDRM_VerifyFn ds_verify;
    NDRM_DsaGenParamFn dsa_generate_param;
    NDRM_DsaSetParamFn dsa_set_param;
    // The public y comes before the private x here, whereas dh_generate_private and
    // ec_generate_keypair put the private value first; swapped arguments would still compile.
    NDRM_DsaGenKeypairFn dsa_generate_keypair;
    NDRM_DsaSetKeypairFn dsa_set_keypair;
    NDRM_RsaGenerateKeyFn rsa_generate_key;
    // Here e is an input and only n and d are produced, while rsa_generate_key outputs all three.
    NDRM_RsaGenerateNdFn rsa_generate_nd;
    NDRM_RsaGenerateDFn rsa_generate_d_with_pqe;
    NDRM_RsaSetNedFn rsa_set_ned;
    NDRM_RsaSetNedpqFn rsa_set_nedpq;
    NDRM_EcSetCtxFn ec_set_ctx;
    NDRM_EcGenKeypairFn ec_generate_keypair;
    NDRM_EcSetKeypairFn ec_set_keypair;
};

// Zero-filled allocation of size bytes; null when size is negative or memory
// runs out. Blocks are released with CCFree (or free).
void* CCMalloc(int32_t size);
void CCFree(void* block);
