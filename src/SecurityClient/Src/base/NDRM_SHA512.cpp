// SHA-384 and SHA-512: the same buffering as SHA-256 over 128-byte blocks and
// 64-bit words, with a 128-bit length field.
#include "NDRM_Hash.h"
#include "NDRM_Internal.h"

using namespace ndrm_internal;

namespace {

constexpr uint64_t K[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc,
    0x3956c25bf348b538, 0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118,
    0xd807aa98a3030242, 0x12835b0145706fbe, 0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2,
    0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235, 0xc19bf174cf692694,
    0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5,
    0x983e5152ee66dfab, 0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4,
    0xc6e00bf33da88fc2, 0xd5a79147930aa725, 0x06ca6351e003826f, 0x142929670a0e6e70,
    0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed, 0x53380d139d95b3df,
    0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30,
    0xd192e819d6ef5218, 0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8,
    0x19a4c116b8d2d0c8, 0x1e376c085141ab53, 0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8,
    0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373, 0x682e6ff3d6b2b8a3,
    0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b,
    0xca273eceea26619c, 0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178,
    0x06f067aa72176fba, 0x0a637dc5a2c898a6, 0x113f9804bef90dae, 0x1b710b35131c471b,
    0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc, 0x431d67c49c100d4c,
    0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817,
};

constexpr uint64_t H512[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
                              0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
constexpr uint64_t H384[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17, 0x152fecd8f70e5939,
                              0x67332667ffc00b31, 0x8eb44a8768581511, 0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};

constexpr uint32_t Block = 128;

inline uint64_t bigSigma0(uint64_t x) { return rotr64(x, 28) ^ rotr64(x, 34) ^ rotr64(x, 39); }
inline uint64_t bigSigma1(uint64_t x) { return rotr64(x, 14) ^ rotr64(x, 18) ^ rotr64(x, 41); }
inline uint64_t smallSigma0(uint64_t x) { return rotr64(x, 1) ^ rotr64(x, 8) ^ (x >> 7); }
inline uint64_t smallSigma1(uint64_t x) { return rotr64(x, 19) ^ rotr64(x, 61) ^ (x >> 6); }

void compress(uint64_t* state, const uint8_t* block)
{
    uint64_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = load64be(block + 8 * i);
    for (int i = 16; i < 80; ++i)
        w[i] = smallSigma1(w[i - 2]) + w[i - 7] + smallSigma0(w[i - 15]) + w[i - 16];
    uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
#define VQ_SHA512_ROUND(a, b, c, d, e, f, g, h, i)                                          \
    do {                                                                                 \
        const uint64_t t1 = h + bigSigma1(e) + (g ^ (e & (f ^ g))) + K[i] + w[i];        \
        const uint64_t t2 = bigSigma0(a) + ((a & b) | (c & (a | b)));                   \
        d += t1;                                                                         \
        h = t1 + t2;                                                                     \
    } while (0)
    for (int i = 0; i < 80; i += 8) {
        VQ_SHA512_ROUND(a, b, c, d, e, f, g, h, i);
        VQ_SHA512_ROUND(h, a, b, c, d, e, f, g, i + 1);
        VQ_SHA512_ROUND(g, h, a, b, c, d, e, f, i + 2);
        VQ_SHA512_ROUND(f, g, h, a, b, c, d, e, i + 3);
        VQ_SHA512_ROUND(e, f, g, h, a, b, c, d, i + 4);
        VQ_SHA512_ROUND(d, e, f, g, h, a, b, c, i + 5);
        VQ_SHA512_ROUND(c, d, e, f, g, h, a, b, i + 6);
        VQ_SHA512_ROUND(b, c, d, e, f, g, h, a, i + 7);
    }
#undef VQ_SHA512_ROUND
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

void start(SHA512Context* ctx, const uint64_t* iv)
{
    ctx->totalLength = 0;
    ctx->bufferedLength = 0;
    std::memcpy(ctx->state, iv, sizeof ctx->state);
}

void update(SHA512Context* ctx, const uint8_t* data, uint32_t length)
{
    const uint32_t room = Block - ctx->bufferedLength;
    const uint32_t take = length < room ? length : room;
    if (take != 0)
        std::memcpy(ctx->buffer + ctx->bufferedLength, data, take);
    if (ctx->bufferedLength + length < Block) {
        ctx->bufferedLength += length;
        return;
    }
    const uint32_t rest = length - take;
    const uint32_t blocks = rest / Block;
    NDRM_SHA512_Transf(ctx, ctx->buffer, 1);
    NDRM_SHA512_Transf(ctx, data + take, blocks);
    const uint32_t tail = rest % Block;
    if (tail != 0)
        std::memcpy(ctx->buffer, data + take + blocks * Block, tail);
    ctx->bufferedLength = tail;
    ctx->totalLength += uint64_t(blocks + 1) * Block;
}

void finish(SHA512Context* ctx, uint8_t* digest, uint32_t digestWords)
{
    const uint32_t blocks = ctx->bufferedLength > Block - 17 ? 2 : 1;
    const uint64_t bytes = ctx->totalLength + ctx->bufferedLength;
    std::memset(ctx->buffer + ctx->bufferedLength, 0, blocks * Block - ctx->bufferedLength);
    ctx->buffer[ctx->bufferedLength] = 0x80;
    store64be(ctx->buffer + blocks * Block - 16, bytes >> 61);
    store64be(ctx->buffer + blocks * Block - 8, bytes << 3);
    NDRM_SHA512_Transf(ctx, ctx->buffer, blocks);
    for (uint32_t i = 0; i < digestWords; ++i)
        store64be(digest + 8 * i, ctx->state[i]);
}

template <void (*Init)(SHA512Context*), void (*Final)(SHA512Context*, uint8_t*)> struct Slots {
    static int32_t init(CryptoCoreContainer* c)
    {
        SHA512Context* ctx = context<SHA512Context>(c);
        if (ctx == nullptr)
            return NDRM_ERR_NULL;
        Init(ctx);
        return NDRM_SUCCESS;
    }
    static int32_t feed(CryptoCoreContainer* c, const uint8_t* data, uint32_t length)
    {
        SHA512Context* ctx = context<SHA512Context>(c);
        if (ctx == nullptr || (data == nullptr && length != 0))
            return NDRM_ERR_NULL;
        update(ctx, data, length);
        return NDRM_SUCCESS;
    }
    static int32_t final(CryptoCoreContainer* c, uint8_t* digest)
    {
        SHA512Context* ctx = context<SHA512Context>(c);
        if (ctx == nullptr || digest == nullptr)
            return NDRM_ERR_NULL;
        Final(ctx, digest);
        return NDRM_SUCCESS;
    }
    static int32_t hash(CryptoCoreContainer* c, const uint8_t* data, uint32_t length, uint8_t* digest)
    {
        SHA512Context* ctx = context<SHA512Context>(c);
        if (ctx == nullptr || digest == nullptr || (data == nullptr && length != 0))
            return NDRM_ERR_NULL;
        Init(ctx);
        update(ctx, data, length);
        Final(ctx, digest);
        return NDRM_SUCCESS;
    }
};

} // namespace

void NDRM_SHA512_Transf(SHA512Context* ctx, const uint8_t* blocks, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        compress(ctx->state, blocks + i * Block);
}

void NDRM_SHA384_Init(SHA512Context* ctx) { start(ctx, H384); }
void NDRM_SHA512_Init(SHA512Context* ctx) { start(ctx, H512); }
void NDRM_SHA384_Update(SHA512Context* ctx, const uint8_t* data, uint32_t length) { update(ctx, data, length); }
void NDRM_SHA512_Update(SHA512Context* ctx, const uint8_t* data, uint32_t length) { update(ctx, data, length); }
void NDRM_SHA384_Final(SHA512Context* ctx, uint8_t* digest) { finish(ctx, digest, 6); }
void NDRM_SHA512_Final(SHA512Context* ctx, uint8_t* digest) { finish(ctx, digest, 8); }

using S384 = Slots<NDRM_SHA384_Init, NDRM_SHA384_Final>;
using S512 = Slots<NDRM_SHA512_Init, NDRM_SHA512_Final>;

int32_t NDRM_SHA384_init(CryptoCoreContainer* c) { return S384::init(c); }
int32_t NDRM_SHA384_update(CryptoCoreContainer* c, const uint8_t* d, uint32_t n) { return S384::feed(c, d, n); }
int32_t NDRM_SHA384_final(CryptoCoreContainer* c, uint8_t* out) { return S384::final(c, out); }
int32_t NDRM_SHA384_hash(CryptoCoreContainer* c, const uint8_t* d, uint32_t n, uint8_t* out) { return S384::hash(c, d, n, out); }
int32_t NDRM_SHA512_init(CryptoCoreContainer* c) { return S512::init(c); }
int32_t NDRM_SHA512_update(CryptoCoreContainer* c, const uint8_t* d, uint32_t n) { return S512::feed(c, d, n); }
int32_t NDRM_SHA512_final(CryptoCoreContainer* c, uint8_t* out) { return S512::final(c, out); }
int32_t NDRM_SHA512_hash(CryptoCoreContainer* c, const uint8_t* d, uint32_t n, uint8_t* out) { return S512::hash(c, d, n, out); }
