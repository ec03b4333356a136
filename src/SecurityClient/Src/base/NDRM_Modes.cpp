// One-block modes of operation over AES, DES and triple DES.
#include "NDRM_Modes.h"
#include "NDRM_AES.h"
#include "NDRM_DES.h"
#include "NDRM_Internal.h"

using namespace ndrm_internal;

namespace {

// The 0 is no usable round count: the mode functions reject identifiers without a block size
// before the ciphers are reached.
int aesRounds(uint32_t alg)
{
    switch (alg) {
    case ID_AES128: return 10;
    case ID_AES192: return 12;
    case ID_AES256: return 14;
    default: return 0;
    }
}

// The forward cipher; for DES and triple DES the schedule's order decides the
// direction, so the same call serves as the inverse.
void forward(uint32_t alg, const uint32_t* ks, const uint8_t* in, uint8_t* out)
{
    if (alg == ID_DES)
        NDRM_DES_Encryption(ks, in, out);
    else if (alg == ID_TDES)
        NDRM_TDES_Encryption(ks, in, out);
    else
        NDRM_rijndaelEncrypt(ks, aesRounds(alg), in, out);
}

// Only the AES branch differs from forward. DES and triple DES decrypt here only if ks came from
// NDRM_getDecRoundKey.
void inverse(uint32_t alg, const uint32_t* ks, const uint8_t* in, uint8_t* out)
{
    if (alg == ID_DES)
        NDRM_DES_Encryption(ks, in, out);
    else if (alg == ID_TDES)
        NDRM_TDES_Encryption(ks, in, out);
    else
        NDRM_rijndaelDecrypt(ks, aesRounds(alg), in, out);
}

// AES has the largest block here, so stack buffers of this size hold a block of any supported
// cipher.
constexpr uint32_t MaxBlock = 16;

} // namespace

uint32_t NDRM_BlockSize(uint32_t id)
{
    // A size of 0 means unsupported, and each mode function turns it into NDRM_ERR_INVALID before
    // touching its buffers.
    switch (id) {
    case ID_AES128:
    case ID_AES192:
    case ID_AES256: return NDRM_AES_BLOCK;
    case ID_DES:
    case ID_TDES: return NDRM_DES_BLOCK;
    default: return 0;
    }
}

// The key length is implied by the identifier, and schedule must have room for all round keys,
// which for AES-128 is 44 words.
int32_t NDRM_getEncRoundKey(uint32_t id, const uint8_t* key, uint32_t* schedule)
{
    if (key == nullptr || schedule == nullptr)
        return NDRM_ERR_NULL;
    switch (id) {
    case ID_AES128: NDRM_rijndaelKeySetupEnc(schedule, key, 128); return NDRM_SUCCESS;
    case ID_AES192: NDRM_rijndaelKeySetupEnc(schedule, key, 192); return NDRM_SUCCESS;
    case ID_AES256: NDRM_rijndaelKeySetupEnc(schedule, key, 256); return NDRM_SUCCESS;
    case ID_DES: return NDRM_DES_KeySched(schedule, key, 0, 1);
    case ID_TDES: return NDRM_TDES_KeySched(schedule, key, 16, 1);
    case ID_TDES_3KEY: return NDRM_TDES_KeySched(schedule, key, 24, 1);
    default: return NDRM_ERR_INVALID;
    }
}

// Needed for ECB and CBC decryption only. CFB, OFB and CTR run the forward cipher in both
// directions and take the encryption schedule.
int32_t NDRM_getDecRoundKey(uint32_t id, const uint8_t* key, uint32_t* schedule)
{
    if (key == nullptr || schedule == nullptr)
        return NDRM_ERR_NULL;
    switch (id) {
    case ID_AES128: NDRM_rijndaelKeySetupDec(schedule, key, 128); return NDRM_SUCCESS;
    case ID_AES192: NDRM_rijndaelKeySetupDec(schedule, key, 192); return NDRM_SUCCESS;
    case ID_AES256: NDRM_rijndaelKeySetupDec(schedule, key, 256); return NDRM_SUCCESS;
    // The 15 and -1 stand against 0 and 1 for encryption: the subkeys are laid out in reverse,
    // which lets the same DES routine decrypt.
    case ID_DES: return NDRM_DES_KeySched(schedule, key, 15, -1);
    case ID_TDES: return NDRM_TDES_KeySched(schedule, key, 16, 0);
    case ID_TDES_3KEY: return NDRM_TDES_KeySched(schedule, key, 24, 0);
    default: return NDRM_ERR_INVALID;
    }
}

// Handles exactly one block and does not check its pointers; splitting and padding a message is up
// to the caller.
int32_t NDRM_ECB_Enc(uint32_t alg, uint8_t* out, const uint8_t* in, const uint32_t* ks)
{
    if (NDRM_BlockSize(alg) == 0)
        return NDRM_ERR_INVALID;
    forward(alg, ks, in, out);
    return NDRM_SUCCESS;
}

int32_t NDRM_ECB_Dec(uint32_t alg, uint8_t* out, const uint8_t* in, const uint32_t* ks)
{
    if (NDRM_BlockSize(alg) == 0)
        return NDRM_ERR_INVALID;
    inverse(alg, ks, in, out);
    return NDRM_SUCCESS;
}

int32_t NDRM_CBC_Enc(uint32_t alg, uint8_t* out, const uint8_t* in, const uint32_t* ks, uint8_t* chain)
{
    const uint32_t b = NDRM_BlockSize(alg);
    if (b == 0)
        return NDRM_ERR_INVALID;
    // chain enters as the IV or the previous ciphertext block and leaves as the new ciphertext.
    // The input is consumed before out is written, so both may be the same buffer.
    xorBlock(chain, chain, in, b);
    forward(alg, ks, chain, out);
    std::memcpy(chain, out, b);
    return NDRM_SUCCESS;
}

int32_t NDRM_CBC_Dec(uint32_t alg, uint8_t* out, const uint8_t* in, const uint32_t* ks, uint8_t* chain)
{
    const uint32_t b = NDRM_BlockSize(alg);
    if (b == 0)
        return NDRM_ERR_INVALID;
    // The ciphertext is kept because decrypting in place overwrites it, and it must become the
    // next chain value. The old chain is mixed into out before being replaced.
    uint8_t saved[MaxBlock];
    std::memcpy(saved, in, b);
    inverse(alg, ks, saved, out);
    xorBlock(out, out, chain, b);
    std::memcpy(chain, saved, b);
    return NDRM_SUCCESS;
}

int32_t NDRM_CFB_Enc(uint32_t alg, uint8_t* out, const uint8_t* in, const uint32_t* ks, uint8_t* chain)
{
    const uint32_t b = NDRM_BlockSize(alg);
    if (b == 0)
        return NDRM_ERR_INVALID;
    uint8_t pad[MaxBlock];
    // The chain is encrypted, not the data; the resulting ciphertext then becomes the next chain
    // value.
    forward(alg, ks, chain, pad);
    xorBlock(out, pad, in, b);
    std::memcpy(chain, out, b);
    return NDRM_SUCCESS;
}

int32_t NDRM_CFB_Dec(uint32_t alg, uint8_t* out, const uint8_t* in, const uint32_t* ks, uint8_t* chain)
{
    const uint32_t b = NDRM_BlockSize(alg);
    if (b == 0)
        return NDRM_ERR_INVALID;
    // As in CBC decryption, the incoming ciphertext is saved so that out may be the same buffer as
    // in.
    uint8_t saved[MaxBlock];
    uint8_t pad[MaxBlock];
    std::memcpy(saved, in, b);
    forward(alg, ks, chain, pad);
    xorBlock(out, pad, saved, b);
    std::memcpy(chain, saved, b);
    return NDRM_SUCCESS;
}

int32_t NDRM_OFB_Enc(uint32_t alg, uint8_t* out, const uint8_t* in, const uint32_t* ks, uint8_t* chain)
{
    const uint32_t b = NDRM_BlockSize(alg);
    if (b == 0)
        return NDRM_ERR_INVALID;
    // The chain is encrypted onto itself and never depends on the data, so the same call also
    // decrypts when started from the same IV.
    forward(alg, ks, chain, chain);
    xorBlock(out, chain, in, b);
    return NDRM_SUCCESS;
}

int32_t NDRM_CTR_Enc(uint32_t alg, uint8_t* out, const uint8_t* in, const uint32_t* ks,
                     uint8_t* counterBlock, uint32_t counter)
{
    const uint32_t b = NDRM_BlockSize(alg);
    if (b == 0)
        return NDRM_ERR_INVALID;
    // Only the last four bytes are replaced, big-endian: with AES and counter 1, bytes 12 to 15
    // become 00 00 00 01 and the first 12 stay. The caller must advance counter for each block,
    // since a repeated value under the same key and leading bytes repeats the keystream.
    store32be(counterBlock + b - 4, counter);
    uint8_t pad[MaxBlock];
    // The keystream goes to a separate buffer so that the leading bytes of counterBlock survive
    // for the next call. Applying the same call to ciphertext decrypts it.
    forward(alg, ks, counterBlock, pad);
    xorBlock(out, pad, in, b);
    return NDRM_SUCCESS;
}
