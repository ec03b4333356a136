// Shared vocabulary of the crypto base library: return codes, algorithm, mode
// and padding identifiers, and the container record whose slots callers use.
#pragma once

#include <cstdint>

// Return codes (0 is success).
enum : int32_t {
    NDRM_SUCCESS = 0,
    NDRM_ERR_ARITHMETIC = -3000,
    NDRM_ERR_MEMORY = -3001,
    NDRM_ERR_NULL = -3002,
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
    ID_X931 = 1011,
    ID_MD5 = 1021,
    ID_SHA1 = 1022,
    ID_SHA256 = 1023,
    ID_SHA384 = 1024,
    ID_SHA512 = 1025,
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
    ID_SNOW2 = 1046,
    ID_AES192 = 1047,
    ID_AES256 = 1048,
    ID_RSA = 1051,
    ID_RSA1024 = 1054,
    ID_RSA2048 = 1055,
    ID_RSA3072 = 1056,
    ID_RSA512 = 1057,
    ID_DSA = 1061,
    ID_ECDSA = 1062,
    ID_DH = 1071,
    ID_ECDH = 1072,
};

// Cipher modes (`CipherMode`).
enum CipherMode : uint32_t {
    NDRM_ECB_ENCRYPT = 1111,
    NDRM_CBC_ENCRYPT = 1112,
    NDRM_CFB_ENCRYPT = 1113,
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
    NDRM_PADDING_DEFAULT = 0,  // the PKCS#7 rule
    NDRM_PADDING_PKCS7 = 1201, // n bytes of value n
    NDRM_PADDING_MINUS1 = 1202, // n bytes of value n - 1
    NDRM_PADDING_ZERO = 1203,  // n zero bytes
    NDRM_PADDING_NONE = 1204,
};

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
// The public-key slots take their signatures with their algorithms; until then
// they stay null.
using NDRM_PublicKeyFn = void (*)();

// One algorithm instance: its context (reached through the cell) and the
// table of functions that work on it. Unused slots are null.
struct CryptoCoreContainer {
    uint32_t alg_id;
    void** ctx_cell;
    NDRM_RngSeedFn rng_seed;
    NDRM_RngGetFn rng_get;
    NDRM_HashInitFn hash_init;
    NDRM_HashUpdateFn hash_update;
    NDRM_HashFinalFn hash_final;
    NDRM_HashDigestFn hash_digest;
    NDRM_MacInitFn mac_init;
    NDRM_MacUpdateFn mac_update;
    NDRM_MacFinalFn mac_final;
    NDRM_MacComputeFn mac_compute;
    NDRM_PublicKeyFn dh_generate_param;
    NDRM_PublicKeyFn dh_set_param;
    NDRM_PublicKeyFn dh_generate_private;
    NDRM_PublicKeyFn dh_shared_secret;
    NDRM_PublicKeyFn ecdh_first_phase_key;
    NDRM_PublicKeyFn ecdh_key;
    NDRM_CipherInitFn cipher_init;
    NDRM_CipherProcessFn cipher_process;
    NDRM_CipherProcessFn cipher_final;
    NDRM_BlockFn block_encrypt;
    NDRM_BlockFn block_decrypt;
    NDRM_PublicKeyFn pk_encrypt;
    NDRM_PublicKeyFn pk_decrypt;
    NDRM_PublicKeyFn pk_decrypt_crt;
    NDRM_PublicKeyFn ds_sign;
    NDRM_PublicKeyFn ds_verify;
    NDRM_PublicKeyFn dsa_generate_param;
    NDRM_PublicKeyFn dsa_set_param;
    NDRM_PublicKeyFn dsa_generate_keypair;
    NDRM_PublicKeyFn dsa_set_keypair;
    NDRM_PublicKeyFn rsa_generate_key;
    NDRM_PublicKeyFn rsa_generate_nd;
    NDRM_PublicKeyFn rsa_generate_d_with_pqe;
    NDRM_PublicKeyFn rsa_set_ned;
    NDRM_PublicKeyFn rsa_set_nedpq;
    NDRM_PublicKeyFn ec_set_ctx;
    NDRM_PublicKeyFn ec_generate_keypair;
    NDRM_PublicKeyFn ec_set_keypair;
};

// Zero-filled allocation of size bytes; null when size is negative or memory
// runs out. Blocks are released with CCFree (or free).
void* CCMalloc(int32_t size);
void CCFree(void* block);
