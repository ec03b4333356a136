// SHA-1 with the same buffering as MD5; the block function reads the message
// words big-endian, which is the byte swap a little-endian host needs.
#include "NDRM_Hash.h"
#include "NDRM_Internal.h"

#include <climits>

using namespace ndrm_internal;

// Computes SHA-1 over a stream by collecting bytes into 64-byte blocks and mixing each full block
// into five state words. The bit count in the context does double duty: it gives the length for
// the padding, and its low bits give the fill level of the buffer. A digest needs Init, then
// updates, then Final, which pads through Update itself and wipes the context, so another message
// needs Init again. The container functions add null checks and split long input.
void NDRM_SHSTransform(uint32_t* state, const uint8_t* block)
{
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = load32be(block + 4 * i);
    for (int i = 16; i < 80; ++i)
        w[i] = rotl32(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    auto step = [&](uint32_t f, uint32_t k, uint32_t wi) {
        const uint32_t t = rotl32(a, 5) + f + e + k + wi;
        e = d;
        d = c;
        c = rotl32(b, 30);
        b = a;
        a = t;
    };
    // Bitwise choice without a NOT: where b has a 1 the result takes c, elsewhere d.
    for (int i = 0; i < 20; ++i)
        step(d ^ (b & (c ^ d)), 0x5a827999, w[i]);
    for (int i = 20; i < 40; ++i)
        step(b ^ c ^ d, 0x6ed9eba1, w[i]);
    // Bitwise majority of b, c and d.
    for (int i = 40; i < 60; ++i)
        step((b & c) | (d & (b | c)), 0x8f1bbcdc, w[i]);
    for (int i = 60; i < 80; ++i)
        step(b ^ c ^ d, 0xca62c1d6, w[i]);
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    // The schedule starts with the message block itself, so it must not stay on the stack.
    wipe(w, sizeof w);
}

void NDRM_SHA1_Init(SHA1Context* ctx)
{
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
    ctx->state[4] = 0xc3d2e1f0;
    ctx->countLow = ctx->countHigh = 0;
    ctx->hostOrder = 0;
}

void NDRM_SHA1_Update(SHA1Context* ctx, const uint8_t* data, int32_t signedLength)
{
    if (signedLength <= 0)
        return;
    const uint32_t length = uint32_t(signedLength);
    uint32_t index = (ctx->countLow >> 3) & 0x3f;
    const uint32_t oldLow = ctx->countLow;
    ctx->countLow += length << 3;
    // The low word can wrap at most once per call, and a sum below the old value shows it. The
    // bits that length << 3 drops are added to the high word through length >> 29.
    if (ctx->countLow < oldLow)
        ctx->countHigh++;
    ctx->countHigh += length >> 29;
    const uint32_t partLen = 64 - index;
    uint32_t i = 0;
    if (length >= partLen) {
        std::memcpy(ctx->buffer + index, data, partLen);
        NDRM_SHSTransform(ctx->state, ctx->buffer);
        // With 60 bytes buffered and 100 arriving, 4 complete the buffer, one block is hashed in
        // place from offset 4, and the last 32 are buffered.
        for (i = partLen; i + 63 < length; i += 64)
            NDRM_SHSTransform(ctx->state, data + i);
        index = 0;
    }
    if (length > i)
        std::memcpy(ctx->buffer + index, data + i, length - i);
}

void NDRM_SHA1_Final(SHA1Context* ctx, uint8_t* digest)
{
    uint8_t bits[8];
    // The count is saved before padding, because the padding updates advance it.
    store32be(bits, ctx->countHigh);
    store32be(bits + 4, ctx->countLow);
    static const uint8_t padding[64] = {0x80};
    const uint32_t index = (ctx->countLow >> 3) & 0x3f;
    // Padding stops at 56 mod 64, leaving 8 bytes for the count. Index 55 gives 1 byte; index 56
    // gives 64, which spills into a further block.
    const uint32_t padLen = index < 56 ? 56 - index : 120 - index;
    NDRM_SHA1_Update(ctx, padding, int32_t(padLen));
    NDRM_SHA1_Update(ctx, bits, 8);
    for (int i = 0; i < 5; ++i)
        store32be(digest + 4 * i, ctx->state[i]);
    wipe(ctx, sizeof *ctx);
}

namespace {

// The core takes a signed length; longer feeds go in pieces.
void feed(SHA1Context* ctx, const uint8_t* data, uint32_t length)
{
    while (length != 0) {
        // 0x40000000 is a multiple of 64, so a split leaves the buffer position unchanged.
        const uint32_t piece = length > uint32_t(INT32_MAX) ? 0x40000000u : length;
        NDRM_SHA1_Update(ctx, data, int32_t(piece));
        data += piece;
        length -= piece;
    }
}

} // namespace

int32_t NDRM_SHA1_init(CryptoCoreContainer* c)
{
    SHA1Context* ctx = context<SHA1Context>(c);
    if (ctx == nullptr)
        return NDRM_ERR_NULL;
    NDRM_SHA1_Init(ctx);
    return NDRM_SUCCESS;
}

int32_t NDRM_SHA1_update(CryptoCoreContainer* c, const uint8_t* data, uint32_t length)
{
    SHA1Context* ctx = context<SHA1Context>(c);
    if (ctx == nullptr || (data == nullptr && length != 0))
        return NDRM_ERR_NULL;
    feed(ctx, data, length);
    return NDRM_SUCCESS;
}

int32_t NDRM_SHA1_final(CryptoCoreContainer* c, uint8_t* digest)
{
    SHA1Context* ctx = context<SHA1Context>(c);
    if (ctx == nullptr || digest == nullptr)
        return NDRM_ERR_NULL;
    NDRM_SHA1_Final(ctx, digest);
    return NDRM_SUCCESS;
}

int32_t NDRM_SHA1_hash(CryptoCoreContainer* c, const uint8_t* data, uint32_t length, uint8_t* digest)
{
    SHA1Context* ctx = context<SHA1Context>(c);
    if (ctx == nullptr || digest == nullptr || (data == nullptr && length != 0))
        return NDRM_ERR_NULL;
    NDRM_SHA1_Init(ctx);
    feed(ctx, data, length);
    NDRM_SHA1_Final(ctx, digest);
    return NDRM_SUCCESS;
}
