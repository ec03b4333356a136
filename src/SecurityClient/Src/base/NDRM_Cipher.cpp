// Block-cipher contexts: one engine serves AES, DES and triple DES, which differ
// only in block size, key lengths, schedule and how CTR treats the last block.
#include "NDRM_Cipher.h"
#include "NDRM_Internal.h"
#include "NDRM_Modes.h"

using namespace ndrm_internal;

namespace {

// Accepts two separate runs of identifiers, one for encryption and one for decryption. process and
// finish repeat this test on the stored mode.
bool validMode(uint32_t mode)
{
    return (mode >= NDRM_ECB_ENCRYPT && mode <= NDRM_CTR_ENCRYPT)
        || (mode >= NDRM_ECB_DECRYPT && mode <= NDRM_CTR_DECRYPT);
}

bool validPadding(uint32_t padding)
{
    return padding == NDRM_PADDING_DEFAULT || (padding >= NDRM_PADDING_PKCS7 && padding <= NDRM_PADDING_NONE);
}

// Relies on every decrypt identifier lying above the encrypt ones, and on validMode having run
// first.
bool isDecrypt(uint32_t mode) { return mode >= NDRM_ECB_DECRYPT; }
bool isCtr(uint32_t mode) { return mode == NDRM_CTR_ENCRYPT || mode == NDRM_CTR_DECRYPT; }

// Holds no message state itself: chain value, held bytes and counter live in Ctx, so one constant
// engine can serve many contexts. The calls run init, then any number of process calls, then
// finish. Between calls fewer than B bytes are held.
template <typename Ctx> struct Engine {
    static constexpr uint32_t B = sizeof(Ctx::chain);
    uint32_t alg;       // identifier passed to the mode functions
    bool shortCtrFinal; // CTR's last block is as long as the data (AES only)

    // Runs exactly one block through the stored mode. OFB uses the same function in both
    // directions, and CTR falls to the default case, using up one counter value for each block, so
    // blocks must pass through here in stream order.
    void transform(Ctx* ctx, uint8_t* out, const uint8_t* in) const
    {
        const uint32_t* ks = ctx->schedule;
        switch (ctx->mode) {
        case NDRM_ECB_ENCRYPT: NDRM_ECB_Enc(alg, out, in, ks); break;
        case NDRM_ECB_DECRYPT: NDRM_ECB_Dec(alg, out, in, ks); break;
        case NDRM_CBC_ENCRYPT: NDRM_CBC_Enc(alg, out, in, ks, ctx->chain); break;
        case NDRM_CBC_DECRYPT: NDRM_CBC_Dec(alg, out, in, ks, ctx->chain); break;
        case NDRM_CFB_ENCRYPT: NDRM_CFB_Enc(alg, out, in, ks, ctx->chain); break;
        case NDRM_CFB_DECRYPT: NDRM_CFB_Dec(alg, out, in, ks, ctx->chain); break;
        case NDRM_OFB_ENCRYPT:
        case NDRM_OFB_DECRYPT: NDRM_OFB_Enc(alg, out, in, ks, ctx->chain); break;
        default: NDRM_CTR_Enc(alg, out, in, ks, ctx->chain, ctx->counter++); break;
        }
    }

    // keyLength is not examined here; the public init functions have already matched it to the
    // algorithm. scheduleId can differ from alg, as it does for triple DES with a 24-byte key.
    int32_t init(CryptoCoreContainer* c, uint32_t mode, uint32_t padding, const uint8_t* key,
                 uint32_t keyLength, const uint8_t* iv, uint32_t scheduleId) const
    {
        Ctx* ctx = context<Ctx>(c);
        if (ctx == nullptr || key == nullptr)
            return NDRM_ERR_NULL;
        if (!validMode(mode) || !validPadding(padding))
            return NDRM_ERR_INVALID;
        // CFB, OFB and CTR run the forward cipher in both directions.
        const bool inverseSchedule = mode == NDRM_ECB_DECRYPT || mode == NDRM_CBC_DECRYPT;
        const int32_t rc = inverseSchedule ? NDRM_getDecRoundKey(scheduleId, key, ctx->schedule)
                                           : NDRM_getEncRoundKey(scheduleId, key, ctx->schedule);
        if (rc != NDRM_SUCCESS)
            return rc;
        ctx->mode = mode;
        ctx->padding = padding;
        if (iv != nullptr)
            std::memcpy(ctx->chain, iv, B);
        else
            std::memset(ctx->chain, 0, B);
        std::memset(ctx->held, 0, B);
        ctx->heldCount = 0;
        // For AES the counter starts from the last four IV bytes, read big-endian: an IV ending in
        // 00 00 00 05 starts at 5. DES and triple DES start at 0 whatever the IV.
        ctx->counter = (shortCtrFinal && iv != nullptr) ? load32be(iv + B - 4) : 0;
        return NDRM_SUCCESS;
    }

    int32_t process(CryptoCoreContainer* c, const uint8_t* in, uint32_t inLen, uint8_t* out,
                    uint32_t* outLen) const
    {
        // Cleared first so that the early returns below report no output.
        if (outLen != nullptr)
            *outLen = 0;
        Ctx* ctx = context<Ctx>(c);
        if (ctx == nullptr || (in == nullptr && inLen != 0))
            return NDRM_ERR_NULL;
        if (!validMode(ctx->mode))
            return NDRM_ERR_INVALID; // never initialised: there is no key to use
        // Too little for a block: the bytes are only stored, and out may be null since nothing is
        // written. The sum is 64-bit so that a large inLen cannot wrap.
        if (uint64_t(ctx->heldCount) + inLen < B) {
            if (inLen != 0)
                std::memcpy(ctx->held + ctx->heldCount, in, inLen);
            ctx->heldCount += inLen;
            return NDRM_SUCCESS;
        }
        if (out == nullptr)
            return NDRM_ERR_NULL;
        uint32_t written = 0;
        if (ctx->heldCount != 0) {
            // The check above guarantees that inLen covers take. For AES with 5 bytes held and 30
            // new ones, 11 complete the first block, 16 form a second, 3 stay held, and 32 are
            // reported as written.
            const uint32_t take = B - ctx->heldCount;
            std::memcpy(ctx->held + ctx->heldCount, in, take);
            in += take;
            inLen -= take;
            transform(ctx, out, ctx->held);
            written = B;
            ctx->heldCount = 0;
        }
        while (inLen >= B) {
            transform(ctx, out + written, in);
            in += B;
            inLen -= B;
            written += B;
        }
        if (inLen != 0)
            std::memcpy(ctx->held, in, inLen);
        ctx->heldCount = inLen;
        if (outLen != nullptr)
            *outLen = written;
        return NDRM_SUCCESS;
    }

    int32_t finish(CryptoCoreContainer* c, const uint8_t* in, uint32_t inLen, uint8_t* out,
                  uint32_t* outLen) const
    {
        if (outLen != nullptr)
            *outLen = 0;
        Ctx* ctx = context<Ctx>(c);
        if (ctx == nullptr || (in == nullptr && inLen != 0))
            return NDRM_ERR_NULL;
        if (!validMode(ctx->mode))
            return NDRM_ERR_INVALID;
        return isDecrypt(ctx->mode) ? finalDecrypt(ctx, c, in, inLen, out, outLen)
                                    : finalEncrypt(ctx, c, in, inLen, out, outLen);
    }

    int32_t finalEncrypt(Ctx* ctx, CryptoCoreContainer* c, const uint8_t* in, uint32_t inLen,
                         uint8_t* out, uint32_t* outLen) const
    {
        const bool shortLast = shortCtrFinal && isCtr(ctx->mode);
        // Works out how many bytes will remain after process has run, without running it. With B =
        // 16, 5 held and 27 new bytes give 32, so none remain.
        const uint32_t lastHeld = uint32_t((uint64_t(ctx->heldCount) + inLen) % B);
        // Without padding only CTR can finish a partial block; refuse before
        // any state moves.
        if (ctx->padding == NDRM_PADDING_NONE && lastHeld != 0 && !shortLast)
            return NDRM_ERR_INVALID;
        if (out == nullptr)
            return NDRM_ERR_NULL;
        uint32_t written = 0;
        if (inLen != 0) {
            const int32_t rc = process(c, in, inLen, out, &written);
            if (rc != NDRM_SUCCESS)
                return rc;
        }
        const uint32_t held = ctx->heldCount;
        if (shortLast) {
            if (held != 0) {
                uint8_t block[B];
                // Encrypts a whole held block but copies only the held bytes of the result, so the
                // output is as long as the input. Bytes beyond them in the block are never used.
                transform(ctx, block, ctx->held);
                std::memcpy(out + written, block, held);
                written += held;
            }
        } else if (!(ctx->padding == NDRM_PADDING_NONE && held == 0)) {
            // n runs from 1 to B: with nothing held, a whole block of padding is added, so that
            // decryption finds padding to remove. With 13 of 16 bytes held, PKCS7 writes 3, 3, 3
            // and MINUS1 writes 2, 2, 2; other rules leave the fill at 0.
            const uint32_t n = B - held;
            uint8_t fill = 0;
            if (ctx->padding == NDRM_PADDING_PKCS7 || ctx->padding == NDRM_PADDING_DEFAULT)
                fill = uint8_t(n);
            else if (ctx->padding == NDRM_PADDING_MINUS1)
                fill = uint8_t(n - 1);
            std::memset(ctx->held + held, fill, n);
            transform(ctx, out + written, ctx->held);
            written += B;
        }
        // Only the held count is reset. The chain value and counter stay where this message left
        // them, so a new message needs init.
        ctx->heldCount = 0;
        if (outLen != nullptr)
            *outLen = written;
        return NDRM_SUCCESS;
    }

    int32_t finalDecrypt(Ctx* ctx, CryptoCoreContainer*, const uint8_t* in, uint32_t inLen,
                         uint8_t* out, uint32_t* outLen) const
    {
        const bool shortLast = shortCtrFinal && isCtr(ctx->mode);
        const uint64_t total = uint64_t(ctx->heldCount) + inLen;
        // process has already written every whole block, so an unpadded message may end here with
        // nothing more to do.
        if (ctx->padding == NDRM_PADDING_NONE && inLen == 0 && !shortLast) {
            // Held bytes that never make a block are not silently dropped.
            return ctx->heldCount == 0 ? NDRM_SUCCESS : NDRM_ERR_INVALID;
        }
        // Outside AES CTR, exactly one block must be left. process does not keep a complete block
        // back, so the caller has to pass the end of the ciphertext to this call instead of
        // process. AES CTR accepts anything from 0 to B bytes.
        if (shortLast ? total > B : total != B)
            return NDRM_ERR_INVALID;
        if (total == 0)
            return NDRM_SUCCESS;
        if (out == nullptr)
            return NDRM_ERR_NULL;
        if (inLen != 0)
            std::memcpy(ctx->held + ctx->heldCount, in, inLen);
        ctx->heldCount = 0;
        // The block is decrypted away from the caller's buffer so that only the
        // plaintext reaches it.
        uint8_t block[B];
        if (shortLast) {
            // Clears what is left in held from earlier blocks, so the cipher runs on defined
            // bytes; only the first total bytes of the result are copied out.
            std::memset(ctx->held + total, 0, B - total);
            transform(ctx, block, ctx->held);
            std::memcpy(out, block, total);
            wipe(block, B);
            if (outLen != nullptr)
                *outLen = uint32_t(total);
            return NDRM_SUCCESS;
        }
        transform(ctx, block, ctx->held);
        // keep is the plaintext length within the block; B + 1 cannot be a real length and marks
        // bad padding.
        uint32_t keep = B;
        const uint8_t v = block[B - 1];
        switch (ctx->padding) {
        case NDRM_PADDING_DEFAULT:
        case NDRM_PADDING_PKCS7:
            // The last byte v gives the padding length, and all v closing bytes must repeat it.
            // With B = 16, v = 3 keeps 13 bytes and v = 16 keeps none; v = 0 is refused.
            keep = (v >= 1 && v <= B && allEqual(block + B - v, v, v)) ? B - v : B + 1;
            break;
        case NDRM_PADDING_MINUS1:
            // Here v is one less than the padding length, so v + 1 bytes are compared: v = 2 also
            // keeps 13 of 16, and v = 0 means a single padding byte.
            keep = (v <= B - 1 && allEqual(block + B - v - 1, v + 1, v)) ? B - v - 1 : B + 1;
            break;
        case NDRM_PADDING_ZERO:
            // Zero padding carries no length, so every trailing zero is removed, including any
            // that belonged to the plaintext. A block of zeros yields keep = 0.
            keep = B;
            while (keep > 0 && block[keep - 1] == 0)
                --keep;
            break;
        default: break;
        }
        if (keep > B) {
            wipe(block, B);
            return NDRM_ERR_INVALID;
        }
        std::memcpy(out, block, keep);
        wipe(block, B);
        if (outLen != nullptr)
            *outLen = keep;
        return NDRM_SUCCESS;
    }

    // Gathers all differences before deciding, so the loop length depends on n and not on where a
    // mismatch lies.
    static bool allEqual(const uint8_t* p, uint32_t n, uint8_t v)
    {
        uint8_t diff = 0;
        for (uint32_t i = 0; i < n; ++i)
            diff |= uint8_t(p[i] ^ v);
        return diff == 0;
    }
};

// Also serves as the test for an AES identifier: 0 makes the AES entry points refuse the
// container.
uint32_t aesKeyLength(uint32_t id)
{
    switch (id) {
    case ID_AES128: return 16;
    case ID_AES192: return 24;
    case ID_AES256: return 32;
    default: return 0;
    }
}

// The identifier is read from the container on each call. The fallback for a null container only
// lets an engine be built, so that its own context check can return the error.
Engine<AESContext> aesEngine(const CryptoCoreContainer* c)
{
    return {c != nullptr ? c->alg_id : ID_AES128, true};
}

constexpr Engine<DESContext> DesEngine{ID_DES, false};
// Both triple DES key lengths run under ID_TDES; the choice between them is made once, in the
// schedule that init builds.
constexpr Engine<TDESContext> TdesEngine{ID_TDES, false};

} // namespace

int32_t NDRM_AES_init(CryptoCoreContainer* c, uint32_t mode, uint32_t padding, const uint8_t* key,
                      uint32_t keyLength, const uint8_t* iv)
{
    // Has to come before c->alg_id is read below.
    if (context<AESContext>(c) == nullptr || key == nullptr)
        return NDRM_ERR_NULL;
    const uint32_t expected = aesKeyLength(c->alg_id);
    if (expected == 0 || keyLength != expected)
        return NDRM_ERR_INVALID;
    return aesEngine(c).init(c, mode, padding, key, keyLength, iv, c->alg_id);
}

int32_t NDRM_DES_init(CryptoCoreContainer* c, uint32_t mode, uint32_t padding, const uint8_t* key,
                      uint32_t keyLength, const uint8_t* iv)
{
    if (context<DESContext>(c) == nullptr || key == nullptr)
        return NDRM_ERR_NULL;
    if (keyLength != 8)
        return NDRM_ERR_INVALID;
    return DesEngine.init(c, mode, padding, key, keyLength, iv, ID_DES);
}

int32_t NDRM_TDES_init(CryptoCoreContainer* c, uint32_t mode, uint32_t padding, const uint8_t* key,
                       uint32_t keyLength, const uint8_t* iv)
{
    if (context<TDESContext>(c) == nullptr || key == nullptr)
        return NDRM_ERR_NULL;
    if (keyLength != 16 && keyLength != 24)
        return NDRM_ERR_INVALID;
    // A 16-byte key selects the two-key schedule and a 24-byte key the three-key one.
    return TdesEngine.init(c, mode, padding, key, keyLength, iv, keyLength == 16 ? ID_TDES : ID_TDES_3KEY);
}

int32_t NDRM_AES_process(CryptoCoreContainer* c, const uint8_t* in, uint32_t inLen, uint8_t* out, uint32_t* outLen)
{
    if (c != nullptr && aesKeyLength(c->alg_id) == 0)
        return NDRM_ERR_INVALID;
    return aesEngine(c).process(c, in, inLen, out, outLen);
}

int32_t NDRM_DES_process(CryptoCoreContainer* c, const uint8_t* in, uint32_t inLen, uint8_t* out, uint32_t* outLen)
{
    return DesEngine.process(c, in, inLen, out, outLen);
}

int32_t NDRM_TDES_process(CryptoCoreContainer* c, const uint8_t* in, uint32_t inLen, uint8_t* out, uint32_t* outLen)
{
    return TdesEngine.process(c, in, inLen, out, outLen);
}

int32_t NDRM_AES_final(CryptoCoreContainer* c, const uint8_t* in, uint32_t inLen, uint8_t* out, uint32_t* outLen)
{
    if (c != nullptr && aesKeyLength(c->alg_id) == 0)
        return NDRM_ERR_INVALID;
    return aesEngine(c).finish(c, in, inLen, out, outLen);
}

int32_t NDRM_DES_final(CryptoCoreContainer* c, const uint8_t* in, uint32_t inLen, uint8_t* out, uint32_t* outLen)
{
    return DesEngine.finish(c, in, inLen, out, outLen);
}

int32_t NDRM_TDES_final(CryptoCoreContainer* c, const uint8_t* in, uint32_t inLen, uint8_t* out, uint32_t* outLen)
{
    return TdesEngine.finish(c, in, inLen, out, outLen);
}
