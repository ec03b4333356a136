// MD5 with the buffering of its reference description: a bit count with carry,
// a 64-byte buffer, whole blocks compressed straight from the input.
#include "NDRM_Hash.h"
#include "NDRM_Internal.h"

using namespace ndrm_internal;

namespace {

// One additive constant for each of the 64 steps, indexed by the step number.
constexpr uint32_t K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Left-rotation counts by step: each row is one round of 16 steps, cycling through four counts.
constexpr unsigned R[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

} // namespace

void NDRM_MD5Transform(uint32_t* state, const uint8_t* block)
{
    uint32_t x[16];
    // Assembling words from bytes fixes the little-endian order on any host and lets block point
    // at unaligned caller data.
    for (int i = 0; i < 16; ++i)
        x[i] = load32le(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            // A bitwise choice: where b has a 1 the bit comes from c, elsewhere from d. The second
            // round uses the same form with d choosing between b and c.
            f = d ^ (b & (c ^ d));
            g = i;
        } else if (i < 32) {
            f = c ^ (d & (b ^ c));
            // The message word order changes by round: i = 16, 17 picks words 1, 6 here; i = 32
            // picks word 5 in the third round, and i = 48, 49 picks words 0, 7 in the last.
            g = (5 * i + 1) & 15;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) & 15;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) & 15;
        }
        // The order matters: d is saved before it is overwritten, c takes b before b changes, and
        // a is replaced last because the sum still needs it.
        const uint32_t t = d;
        d = c;
        c = b;
        b = b + rotl32(a + f + K[i] + x[g], R[i]);
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    // The words are a copy of the message, which under HMAC includes the masked key.
    wipe(x, sizeof x);
}

void NDRM_Encode(uint8_t* out, const uint32_t* words, uint32_t length)
{
    // The lowest byte of each word goes first, so 0x67452301 comes out as 01 23 45 67.
    for (uint32_t i = 0; i < length; ++i)
        out[i] = uint8_t(words[i / 4] >> (8 * (i % 4)));
}

void NDRM_MD5_Init(MD5Context* ctx)
{
    ctx->count[0] = ctx->count[1] = 0;
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
}

void NDRM_MD5_Update(MD5Context* ctx, const uint8_t* data, uint32_t length)
{
    // Bits to bytes, modulo 64: the fill level of the buffer before this call.
    uint32_t index = (ctx->count[0] >> 3) & 0x3f;
    const uint32_t oldLow = ctx->count[0];
    ctx->count[0] += length << 3;
    // A sum smaller than the old value means the low word wrapped. The three bits lost by length
    // << 3 are added separately: 0x20000000 bytes add 0 to the low word and 1 to the high word.
    if (ctx->count[0] < oldLow)
        ctx->count[1]++;
    ctx->count[1] += length >> 29;
    const uint32_t partLen = 64 - index;
    uint32_t i = 0;
    // With 60 bytes buffered and 10 arriving, 4 complete the block, the loop finds no whole block,
    // and the last 6 start the buffer again at 0.
    if (length >= partLen) {
        std::memcpy(ctx->buffer + index, data, partLen);
        NDRM_MD5Transform(ctx->state, ctx->buffer);
        for (i = partLen; i + 63 < length; i += 64)
            NDRM_MD5Transform(ctx->state, data + i);
        index = 0;
    }
    if (length > i)
        std::memcpy(ctx->buffer + index, data + i, length - i);
}

void NDRM_MD5_Final(MD5Context* ctx, uint8_t* digest)
{
    uint8_t bits[8];
    // The count must be captured before padding, because the padding updates advance it too.
    NDRM_Encode(bits, ctx->count, 8);
    static const uint8_t padding[64] = {0x80};
    const uint32_t index = (ctx->count[0] >> 3) & 0x3f;
    // Padding stops 8 bytes short of a block end and is at least one byte, for the 0x80. Index 3
    // gets 53 bytes; index 60 gets 60 and runs into a second block; index 56 gets the maximum of
    // 64.
    const uint32_t padLen = index < 56 ? 56 - index : 120 - index;
    NDRM_MD5_Update(ctx, padding, padLen);
    // These 8 bytes complete the block, so this call runs the last transform and the state is
    // ready to encode.
    NDRM_MD5_Update(ctx, bits, 8);
    NDRM_Encode(digest, ctx->state, 16);
    wipe(ctx, sizeof *ctx);
}

int32_t NDRM_MD5_init(CryptoCoreContainer* c)
{
    MD5Context* ctx = context<MD5Context>(c);
    if (ctx == nullptr)
        return NDRM_ERR_NULL;
    NDRM_MD5_Init(ctx);
    return NDRM_SUCCESS;
}

int32_t NDRM_MD5_update(CryptoCoreContainer* c, const uint8_t* data, uint32_t length)
{
    MD5Context* ctx = context<MD5Context>(c);
    if (ctx == nullptr || (data == nullptr && length != 0))
        return NDRM_ERR_NULL;
    // Skipping an empty piece keeps a null data pointer away from memcpy.
    if (length != 0)
        NDRM_MD5_Update(ctx, data, length);
    return NDRM_SUCCESS;
}

int32_t NDRM_MD5_final(CryptoCoreContainer* c, uint8_t* digest)
{
    MD5Context* ctx = context<MD5Context>(c);
    if (ctx == nullptr || digest == nullptr)
        return NDRM_ERR_NULL;
    NDRM_MD5_Final(ctx, digest);
    return NDRM_SUCCESS;
}

int32_t NDRM_MD5_hash(CryptoCoreContainer* c, const uint8_t* data, uint32_t length, uint8_t* digest)
{
    MD5Context* ctx = context<MD5Context>(c);
    // Everything is checked before Init, so a refused call leaves a running message intact; an
    // accepted one restarts the shared context and discards that message.
    if (ctx == nullptr || digest == nullptr || (data == nullptr && length != 0))
        return NDRM_ERR_NULL;
    NDRM_MD5_Init(ctx);
    if (length != 0)
        NDRM_MD5_Update(ctx, data, length);
    NDRM_MD5_Final(ctx, digest);
    return NDRM_SUCCESS;
}
