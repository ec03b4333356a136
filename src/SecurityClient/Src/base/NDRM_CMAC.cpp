// CMAC with AES-128: subkeys from AES(0), every block but the last chained
// through one-block CBC, the last held back for final.
#include "NDRM_AES.h"
#include "NDRM_Internal.h"
#include "NDRM_MAC.h"
#include "NDRM_Modes.h"

using namespace ndrm_internal;

namespace {

// Doubles in GF(2^128): a one-bit left shift, with 0x87 folded into the last byte when the top bit
// falls out. A block of 0x80 followed by zeros becomes fifteen zeros and 0x87.
void doubleBlock(uint8_t* out, const uint8_t* in)
{
    const uint8_t carry = in[0] >> 7;
    for (int i = 0; i < 15; ++i)
        out[i] = uint8_t((in[i] << 1) | (in[i + 1] >> 7));
    out[15] = uint8_t((in[15] << 1) ^ (carry ? 0x87 : 0));
}

// The ciphertext in out is dropped; what matters is ctx->C, the chaining value that final later
// mixes into the last block.
void chainBlock(CMACContext* ctx, const uint8_t* block)
{
    uint8_t out[16];
    NDRM_CBC_Enc(ID_AES128, out, block, ctx->schedule, ctx->C);
}

} // namespace

int32_t NDRM_CMAC_init(CryptoCoreContainer* c, const uint8_t* key, uint32_t keyLength)
{
    CMACContext* ctx = context<CMACContext>(c);
    if (ctx == nullptr || key == nullptr)
        return NDRM_ERR_NULL;
    if (keyLength != 16)
        return NDRM_ERR_INVALID;
    std::memset(ctx->C, 0, sizeof ctx->C);
    ctx->heldCount = 0;
    NDRM_rijndaelKeySetupEnc(ctx->schedule, key, 128);
    uint8_t L[16] = {};
    NDRM_rijndaelEncrypt(ctx->schedule, 10, L, L);
    doubleBlock(ctx->K1, L);
    doubleBlock(ctx->K2, ctx->K1);
    wipe(L, sizeof L);
    return NDRM_SUCCESS;
}

int32_t NDRM_CMAC_update(CryptoCoreContainer* c, const uint8_t* data, uint32_t length)
{
    if (length == 0)
        return NDRM_SUCCESS;
    CMACContext* ctx = context<CMACContext>(c);
    if (ctx == nullptr || data == nullptr)
        return NDRM_ERR_NULL;
    // A full block is held too, not chained, because only final can know whether it is the last
    // one. With 10 bytes held, 6 more just bring heldCount to 16.
    if (uint64_t(ctx->heldCount) + length <= 16) {
        std::memcpy(ctx->held + ctx->heldCount, data, length);
        ctx->heldCount += length;
        return NDRM_SUCCESS;
    }
    const uint32_t fill = 16 - ctx->heldCount;
    std::memcpy(ctx->held + ctx->heldCount, data, fill);
    chainBlock(ctx, ctx->held);
    data += fill;
    length -= fill;
    // Stops with 1 to 16 bytes left, so something is always held back. From an empty context, 40
    // bytes chain two blocks and hold 8.
    while (length > 16) {
        chainBlock(ctx, data);
        data += 16;
        length -= 16;
    }
    std::memcpy(ctx->held, data, length);
    ctx->heldCount = length;
    return NDRM_SUCCESS;
}

int32_t NDRM_CMAC_final(CryptoCoreContainer* c, uint8_t* tag, uint32_t* tagLength)
{
    CMACContext* ctx = context<CMACContext>(c);
    if (ctx == nullptr || tag == nullptr)
        return NDRM_ERR_NULL;
    uint8_t last[16];
    // A complete last block is masked with K1. A shorter one gets 0x80 and zeros and is masked
    // with K2, so the two cases cannot be confused; an empty message takes the second path.
    if (ctx->heldCount == 16) {
        xorBlock(last, ctx->held, ctx->K1, 16);
    } else {
        std::memset(last, 0, sizeof last);
        std::memcpy(last, ctx->held, ctx->heldCount);
        last[ctx->heldCount] = 0x80;
        xorBlock(last, last, ctx->K2, 16);
    }
    xorBlock(last, last, ctx->C, 16);
    NDRM_rijndaelEncrypt(ctx->schedule, 10, last, tag);
    if (tagLength != nullptr)
        *tagLength = 16;
    return NDRM_SUCCESS;
}

int32_t NDRM_CMAC_getMAC(CryptoCoreContainer* c, const uint8_t* key, uint32_t keyLength, const uint8_t* data,
                         uint32_t length, uint8_t* tag, uint32_t* tagLength)
{
    if (tag == nullptr)
        return NDRM_ERR_NULL;
    int32_t rc = NDRM_CMAC_init(c, key, keyLength);
    if (rc == NDRM_SUCCESS)
        rc = NDRM_CMAC_update(c, data, length);
    if (rc == NDRM_SUCCESS)
        rc = NDRM_CMAC_final(c, tag, tagLength);
    return rc;
}
