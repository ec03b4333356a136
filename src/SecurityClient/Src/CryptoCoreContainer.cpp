// Container creation and release: the context each identifier gets and the
// slots it fills. Nothing here touches the C library's random generator.
#include "CryptoCoreContainer.h"

#include "base/NDRM_Cipher.h"
#include "base/NDRM_DH.h"
#include "base/NDRM_DSA.h"
#include "base/NDRM_ECC.h"
#include "base/NDRM_Hash.h"
#include "base/NDRM_Internal.h"
#include "base/NDRM_MAC.h"
#include "base/NDRM_RSA.h"
#include "base/NDRM_Random.h"
#include "base/NDRM_StreamCipher.h"
#include "base/NDRM_X931.h"

namespace {

// Both contextSize and makeContext take the modulus length from here, so the size used for wiping
// follows the size used for building. The values are bits divided by eight: 2048 / 8 = 256. An
// identifier without a case of its own counts as 1024 bits, 128 bytes.
uint32_t rsaModulusBytes(uint32_t id)
{
    switch (id) {
    case ID_RSA512: return 64;
    case ID_RSA2048: return 256;
    case ID_RSA3072: return 384;
    default: return 128; // ID_RSA, ID_RSA1024
    }
}

// Context size of each identifier this library builds; 0 for the others.
int32_t contextSize(uint32_t id)
{
    // The result serves twice: create refuses an identifier whose size is 0, and destroy wipes
    // this many bytes. Each entry must therefore match the block makeContext allocates; a larger
    // figure would make the wipe run past its end.
    switch (id) {
    case ID_X931: return sizeof(X931Context);
    case ID_MD5: return sizeof(MD5Context);
    case ID_SHA1: return sizeof(SHA1Context);
    // SHA-224 works on the SHA-256 context, as SHA-384 does on that of SHA-512, so each pair
    // shares one size and differs in its functions.
    case ID_SHA224:
    case ID_SHA256: return sizeof(SHA256Context);
    case ID_SHA384:
    case ID_SHA512: return sizeof(SHA512Context);
    case ID_CMAC: return sizeof(CMACContext);
    case ID_HMD5:
    case ID_HSHA1:
    case ID_HSHA224:
    case ID_HSHA256:
    case ID_HSHA384:
    case ID_HSHA512: return sizeof(HMACContext);
    case ID_AES128:
    case ID_AES192:
    case ID_AES256: return sizeof(AESContext);
    case ID_DES: return sizeof(DESContext);
    case ID_TDES: return sizeof(TDESContext);
    case ID_RC4: return sizeof(RC4Context);
    case ID_SNOW2: return sizeof(SNOW2Context);
    case ID_RSA:
    case ID_RSA512:
    case ID_RSA1024:
    case ID_RSA2048:
    case ID_RSA3072: return int32_t(NDRM_RSA_ContextBytes(rsaModulusBytes(id)));
    case ID_DSA: return int32_t(NDRM_DSA_ContextBytes());
    case ID_ECDSA:
    case ID_ECDH: return int32_t(NDRM_CURVE_ContextBytes());
    case ID_DH: return sizeof(NDRM_DH_CTX);
    default: return 0;
    }
}

// The context of an identifier; the public-key records lay out their numbers
// inside their own block.
void* makeContext(uint32_t id, int32_t size)
{
    // The size argument counts only in the default branch; the RSA, DSA and curve families
    // allocate through their own initialisers. A family added here needs the same size in
    // contextSize.
    switch (id) {
    case ID_RSA:
    case ID_RSA512:
    case ID_RSA1024:
    case ID_RSA2048:
    case ID_RSA3072: return NDRM_RSA_InitCrt(rsaModulusBytes(id));
    case ID_DSA: return NDRM_DSA_InitCrt();
    case ID_ECDSA:
    case ID_ECDH: return NDRM_CURVE_Init();
    // ID_DH also ends up here, as a plain block of sizeof(NDRM_DH_CTX), beside the hashes, MACs,
    // ciphers and the X9.31 generator.
    default: return CCMalloc(size);
    }
}

void setHash(CryptoCoreContainer* c, NDRM_HashInitFn init, NDRM_HashUpdateFn update, NDRM_HashFinalFn final,
             NDRM_HashDigestFn digest)
{
    c->hash_init = init;
    c->hash_update = update;
    c->hash_final = final;
    c->hash_digest = digest;
}

// One flag switches all four slots, so CMAC and HMAC functions are not mixed in one container. The
// six HMAC identifiers get identical slots; only alg_id still tells them apart.
void setMac(CryptoCoreContainer* c, bool cmac)
{
    c->mac_init = cmac ? NDRM_CMAC_init : NDRM_HMAC_init;
    c->mac_update = cmac ? NDRM_CMAC_update : NDRM_HMAC_update;
    c->mac_final = cmac ? NDRM_CMAC_final : NDRM_HMAC_final;
    c->mac_compute = cmac ? NDRM_CMAC_getMAC : NDRM_HMAC_getMAC;
}

// The final and block arguments may be null, as they are for the stream ciphers.
void setCipher(CryptoCoreContainer* c, NDRM_CipherInitFn init, NDRM_CipherProcessFn process,
               NDRM_CipherProcessFn final, NDRM_BlockFn encrypt, NDRM_BlockFn decrypt)
{
    c->cipher_init = init;
    c->cipher_process = process;
    c->cipher_final = final;
    c->block_encrypt = encrypt;
    c->block_decrypt = decrypt;
}

// Shared by all five RSA identifiers: the modulus length lies in the context, not in the choice of
// functions.
void setRsa(CryptoCoreContainer* c)
{
    c->pk_encrypt = NDRM_RSA_encrypt;
    c->pk_decrypt = NDRM_RSA_decrypt;
    c->pk_decrypt_crt = NDRM_RSA_decryptByCRT;
    c->ds_sign = NDRM_RSA_sign;
    c->ds_verify = NDRM_RSA_verify;
    c->rsa_generate_key = NDRM_RSA_GenerateKey;
    c->rsa_generate_nd = NDRM_RSA_GenerateND;
    c->rsa_generate_d_with_pqe = NDRM_RSA_GenerateDwithPQE;
    c->rsa_set_ned = NDRM_RSA_setNED;
    c->rsa_set_nedpq = NDRM_RSA_setNEDPQ;
}

// The part common to ECDSA and ECDH; the caller's case then adds either signing or key agreement.
void setCurve(CryptoCoreContainer* c)
{
    c->ec_set_ctx = NDRM_ECC_Set_CTX;
    c->ec_generate_keypair = NDRM_ECC_genKeypair;
    c->ec_set_keypair = NDRM_ECC_setKeypair;
}

void fillSlots(CryptoCoreContainer* c)
{
    // The choice rests on alg_id, so create stores it before calling this. A case writes only its
    // own slots: ID_ECDSA gets the curve slots plus ds_sign and ds_verify, while ecdh_key is not
    // touched.
    switch (c->alg_id) {
    case ID_X931:
        c->rng_seed = NDRM_X931_seed;
        c->rng_get = NDRM_X931_get;
        break;
    case ID_MD5: setHash(c, NDRM_MD5_init, NDRM_MD5_update, NDRM_MD5_final, NDRM_MD5_hash); break;
    case ID_SHA1: setHash(c, NDRM_SHA1_init, NDRM_SHA1_update, NDRM_SHA1_final, NDRM_SHA1_hash); break;
    case ID_SHA224: setHash(c, NDRM_SHA224_init, NDRM_SHA224_update, NDRM_SHA224_final, NDRM_SHA224_hash); break;
    case ID_SHA256: setHash(c, NDRM_SHA256_init, NDRM_SHA256_update, NDRM_SHA256_final, NDRM_SHA256_hash); break;
    case ID_SHA384: setHash(c, NDRM_SHA384_init, NDRM_SHA384_update, NDRM_SHA384_final, NDRM_SHA384_hash); break;
    case ID_SHA512: setHash(c, NDRM_SHA512_init, NDRM_SHA512_update, NDRM_SHA512_final, NDRM_SHA512_hash); break;
    case ID_CMAC: setMac(c, true); break;
    case ID_HMD5:
    case ID_HSHA1:
    case ID_HSHA224:
    case ID_HSHA256:
    case ID_HSHA384:
    case ID_HSHA512: setMac(c, false); break;
    // The three AES key lengths share init, process and final; only the single-block functions
    // differ.
    case ID_AES128:
        setCipher(c, NDRM_AES_init, NDRM_AES_process, NDRM_AES_final, NDRM_AES128_Encryption, NDRM_AES128_Decryption);
        break;
    case ID_AES192:
        setCipher(c, NDRM_AES_init, NDRM_AES_process, NDRM_AES_final, NDRM_AES192_Encryption, NDRM_AES192_Decryption);
        break;
    case ID_AES256:
        setCipher(c, NDRM_AES_init, NDRM_AES_process, NDRM_AES_final, NDRM_AES256_Encryption, NDRM_AES256_Decryption);
        break;
    case ID_DES:
        setCipher(c, NDRM_DES_init, NDRM_DES_process, NDRM_DES_final, NDRM_DES64_Encryption, NDRM_DES64_Decryption);
        break;
    case ID_TDES:
        setCipher(c, NDRM_TDES_init, NDRM_TDES_process, NDRM_TDES_final, NDRM_TDES64_Encryption,
                  NDRM_TDES64_Decryption);
        break;
    // RC4 and SNOW2 produce a key stream and have no block to pad or transform, so final and both
    // block slots are null and must not be called.
    case ID_RC4: setCipher(c, NDRM_RC4_init, NDRM_RC4_process, nullptr, nullptr, nullptr); break;
    case ID_SNOW2: setCipher(c, NDRM_SNOW2_init, NDRM_SNOW2_process, nullptr, nullptr, nullptr); break;
    case ID_RSA:
    case ID_RSA512:
    case ID_RSA1024:
    case ID_RSA2048:
    case ID_RSA3072: setRsa(c); break;
    case ID_DSA:
        c->ds_sign = NDRM_DSA_sign;
        c->ds_verify = NDRM_DSA_verify;
        c->dsa_generate_param = NDRM_DSA_GenParam;
        c->dsa_set_param = NDRM_DSA_SetParam;
        c->dsa_generate_keypair = NDRM_DSA_GenKeypair;
        c->dsa_set_keypair = NDRM_DSA_SetKeyPair;
        break;
    case ID_ECDSA:
        setCurve(c);
        c->ds_sign = NDRM_ECDSA_sign;
        c->ds_verify = NDRM_ECDSA_verify;
        break;
    case ID_ECDH:
        setCurve(c);
        c->ecdh_first_phase_key = NDRM_generateDH1stPhaseKey;
        c->ecdh_key = NDRM_generateDHKey;
        break;
    case ID_DH:
        c->dh_generate_param = NDRM_GenerateDHParam;
        c->dh_set_param = NDRM_SetDHParam;
        c->dh_generate_private = NDRM_GenerateDHPrivate;
        c->dh_shared_secret = NDRM_GetDHSharedSecret;
        break;
    // Not reached through create: each identifier that contextSize accepts has a case above. Keep
    // the two switches in step, or a new algorithm gets a context without functions.
    default: break;
    }
}

} // namespace

CryptoCoreContainer* create_CryptoCoreContainer(uint32_t id)
{
    // Settled before the first allocation, so an unknown identifier returns with nothing to undo.
    const int32_t size = contextSize(id);
    if (size == 0)
        return nullptr;
    auto* c = static_cast<CryptoCoreContainer*>(CCMalloc(sizeof(CryptoCoreContainer)));
    if (c == nullptr)
        return nullptr;
    // The container reaches its context through this separately allocated cell, which makes three
    // blocks to release in the end. At this point only the container exists, so a failure frees
    // just that.
    c->ctx_cell = static_cast<void**>(CCMalloc(sizeof(void*)));
    if (c->ctx_cell == nullptr) {
        CCFree(c);
        return nullptr;
    }
    // Must be set before fillSlots, which selects by it, and it has to stay unchanged afterwards
    // because destroy derives the wipe length from it.
    c->alg_id = id;
    *c->ctx_cell = makeContext(id, size);
    // The context may be null here, since a failed allocation does not stop the container from
    // being returned.
    if (id == ID_X931 && *c->ctx_cell != nullptr) {
        // The generator's state starts from the kernel's randomness; a seed
        // given through rng_seed replaces it.
        auto* x931 = static_cast<X931Context*>(*c->ctx_cell);
        NDRM_RandomBytes(x931->V, sizeof x931->V);
    }
    // Runs even when the context is null, so the slots of such a container can still be called and
    // report the error.
    fillSlots(c);
    return c;
}

void destroy_CryptoCoreContainer(CryptoCoreContainer* c)
{
    if (c == nullptr)
        return;
    // Release goes from the inside out, context, then cell, then container, because each block is
    // found only through the next one. The contents are wiped before the context's memory is given
    // back.
    if (c->ctx_cell != nullptr) {
        void* ctx = *c->ctx_cell;
        // Null when creation could not allocate the context; the cell and the container still have
        // to be freed.
        if (ctx != nullptr) {
            if (c->alg_id >= ID_HMD5 && c->alg_id <= ID_HSHA224)
                NDRM_HMAC_release(static_cast<HMACContext*>(ctx));
            if (c->alg_id == ID_DH)
                NDRM_FreeDHContext(static_cast<NDRM_DH_CTX*>(ctx));
            // Contexts hold keys, schedules and message state.
            ndrm_internal::wipe(ctx, size_t(contextSize(c->alg_id)));
            CCFree(ctx);
        }
        CCFree(c->ctx_cell);
    }
    CCFree(c);
}
