// SHA-224 and SHA-256: whole blocks are compressed straight from the caller's
// data; only a tail under one block is buffered.
#include "NDRM_Hash.h"
#include "NDRM_Internal.h"

using namespace ndrm_internal;

namespace {

// Computes SHA-224 and SHA-256 with one shared core; the two differ in their starting state and in
// how many state words they output. Input passes through update, which tops up a partly filled
// buffer, compresses it, then compresses further whole blocks in place and keeps the tail. The
// context holds the chaining state, the bytes already compressed and the bytes still buffered, and
// finish derives the message length from the last two. Init must come before the first update, and
// Final closes the message.
constexpr uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// Separate starting values keep a SHA-224 digest from being a mere prefix of the SHA-256 digest of
// the same message.
constexpr uint32_t H256[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
constexpr uint32_t H224[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                              0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};

constexpr uint32_t Block = 64;

inline uint32_t bigSigma0(uint32_t x) { return rotr32(x, 2) ^ rotr32(x, 13) ^ rotr32(x, 22); }
inline uint32_t bigSigma1(uint32_t x) { return rotr32(x, 6) ^ rotr32(x, 11) ^ rotr32(x, 25); }
inline uint32_t smallSigma0(uint32_t x) { return rotr32(x, 7) ^ rotr32(x, 18) ^ (x >> 3); }
inline uint32_t smallSigma1(uint32_t x) { return rotr32(x, 17) ^ rotr32(x, 19) ^ (x >> 10); }

void compress(uint32_t* state, const uint8_t* block)
{
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = load32be(block + 4 * i);
    // Each new word depends on those 2, 7, 15 and 16 places back, so the schedule has to be filled
    // in ascending order.
    for (int i = 16; i < 64; ++i)
        w[i] = smallSigma1(w[i - 2]) + w[i - 7] + smallSigma0(w[i - 15]) + w[i - 16];
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    // Eight rounds per pass with the variables renamed instead of shifted.
#define VQ_SHA256_ROUND(a, b, c, d, e, f, g, h, i)                                          \
    do {                                                                                 \
        const uint32_t t1 = h + bigSigma1(e) + (g ^ (e & (f ^ g))) + K[i] + w[i];        \
        const uint32_t t2 = bigSigma0(a) + ((a & b) | (c & (a | b)));                   \
        d += t1;                                                                         \
        h = t1 + t2;                                                                     \
    } while (0)
    // A round writes just two variables: d becomes the new e and h the new a. The next call
    // therefore passes h first, and after eight calls the names are back in their original places,
    // which is why i advances by 8.
    for (int i = 0; i < 64; i += 8) {
        VQ_SHA256_ROUND(a, b, c, d, e, f, g, h, i);
        VQ_SHA256_ROUND(h, a, b, c, d, e, f, g, i + 1);
        VQ_SHA256_ROUND(g, h, a, b, c, d, e, f, i + 2);
        VQ_SHA256_ROUND(f, g, h, a, b, c, d, e, i + 3);
        VQ_SHA256_ROUND(e, f, g, h, a, b, c, d, i + 4);
        VQ_SHA256_ROUND(d, e, f, g, h, a, b, c, i + 5);
        VQ_SHA256_ROUND(c, d, e, f, g, h, a, b, i + 6);
        VQ_SHA256_ROUND(b, c, d, e, f, g, h, a, i + 7);
    }
#undef VQ_SHA256_ROUND
    // Adding the working variables to the old state, rather than replacing it, chains this block
    // to the ones before and makes the step hard to invert.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

void start(SHA256Context* ctx, const uint32_t* iv)
{
    ctx->totalLength = 0;
    ctx->bufferedLength = 0;
    std::memcpy(ctx->state, iv, sizeof ctx->state);
}

// Keeps bufferedLength below 64 between calls, so there is room for at least one byte on entry.
// Example: with 10 bytes buffered and 200 arriving, 54 fill the buffer, 146 remain, two blocks are
// compressed from data and 18 bytes are buffered; totalLength grows by 192.
void update(SHA256Context* ctx, const uint8_t* data, uint32_t length)
{
    const uint32_t room = Block - ctx->bufferedLength;
    const uint32_t take = length < room ? length : room;
    // A zero length may come with null data, which must not reach memcpy.
    if (take != 0)
        std::memcpy(ctx->buffer + ctx->bufferedLength, data, take);
    if (ctx->bufferedLength + length < Block) {
        ctx->bufferedLength += length;
        return;
    }
    const uint32_t rest = length - take;
    const uint32_t blocks = rest / Block;
    // The buffer is full here and precedes the rest of data in the message, so it has to be
    // compressed first. The second call does nothing when blocks is 0.
    NDRM_SHA256_Transf(ctx, ctx->buffer, 1);
    NDRM_SHA256_Transf(ctx, data + take, blocks);
    const uint32_t tail = rest % Block;
    if (tail != 0)
        std::memcpy(ctx->buffer, data + take + blocks * Block, tail);
    ctx->bufferedLength = tail;
    // Counts compressed bytes only, the extra block being the buffer; the tail is counted through
    // bufferedLength.
    ctx->totalLength += uint64_t(blocks + 1) * Block;
}

void finish(SHA256Context* ctx, uint8_t* digest, uint32_t digestWords)
{
    // The 0x80 marker and the 8-byte length need 9 free bytes. With 55 bytes buffered they just
    // fit into one block; with 56 a second is needed, so the context's buffer must hold 128 bytes.
    const uint32_t blocks = ctx->bufferedLength > Block - 9 ? 2 : 1;
    const uint64_t bits = (ctx->totalLength + ctx->bufferedLength) * 8;
    // Clears leftovers of earlier data behind the tail. The marker and the length are written
    // afterwards because this range covers both.
    std::memset(ctx->buffer + ctx->bufferedLength, 0, blocks * Block - ctx->bufferedLength);
    ctx->buffer[ctx->bufferedLength] = 0x80;
    store64be(ctx->buffer + blocks * Block - 8, bits);
    NDRM_SHA256_Transf(ctx, ctx->buffer, blocks);
    // Seven words give the 28 bytes of SHA-224, eight the 32 of SHA-256; the state is computed in
    // full either way.
    for (uint32_t i = 0; i < digestWords; ++i)
        store32be(digest + 4 * i, ctx->state[i]);
}

// Container entry points for both hashes. Init and Final are template parameters because they
// carry the differences, while feed calls the common update directly. Streaming callers go through
// init, feed and final in that order; hash does all three and discards whatever message was in
// progress in the container.
template <void (*Init)(SHA256Context*), void (*Final)(SHA256Context*, uint8_t*)> struct Slots {
    static int32_t init(CryptoCoreContainer* c)
    {
        SHA256Context* ctx = context<SHA256Context>(c);
        if (ctx == nullptr)
            return NDRM_ERR_NULL;
        Init(ctx);
        return NDRM_SUCCESS;
    }
    static int32_t feed(CryptoCoreContainer* c, const uint8_t* data, uint32_t length)
    {
        SHA256Context* ctx = context<SHA256Context>(c);
        // Null data is accepted with length 0, as an empty piece that leaves the hash unchanged.
        if (ctx == nullptr || (data == nullptr && length != 0))
            return NDRM_ERR_NULL;
        update(ctx, data, length);
        return NDRM_SUCCESS;
    }
    static int32_t final(CryptoCoreContainer* c, uint8_t* digest)
    {
        SHA256Context* ctx = context<SHA256Context>(c);
        if (ctx == nullptr || digest == nullptr)
            return NDRM_ERR_NULL;
        Final(ctx, digest);
        return NDRM_SUCCESS;
    }
    static int32_t hash(CryptoCoreContainer* c, const uint8_t* data, uint32_t length, uint8_t* digest)
    {
        SHA256Context* ctx = context<SHA256Context>(c);
        if (ctx == nullptr || digest == nullptr || (data == nullptr && length != 0))
            return NDRM_ERR_NULL;
        Init(ctx);
        update(ctx, data, length);
        Final(ctx, digest);
        return NDRM_SUCCESS;
    }
};

} // namespace

// Changes the chaining state alone; the byte counters are left to the caller, as update does.
void NDRM_SHA256_Transf(SHA256Context* ctx, const uint8_t* blocks, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        compress(ctx->state, blocks + i * Block);
}

void NDRM_SHA224_Init(SHA256Context* ctx) { start(ctx, H224); }
void NDRM_SHA256_Init(SHA256Context* ctx) { start(ctx, H256); }
void NDRM_SHA224_Update(SHA256Context* ctx, const uint8_t* data, uint32_t length) { update(ctx, data, length); }
void NDRM_SHA256_Update(SHA256Context* ctx, const uint8_t* data, uint32_t length) { update(ctx, data, length); }
void NDRM_SHA224_Final(SHA256Context* ctx, uint8_t* digest) { finish(ctx, digest, 7); }
void NDRM_SHA256_Final(SHA256Context* ctx, uint8_t* digest) { finish(ctx, digest, 8); }

using S224 = Slots<NDRM_SHA224_Init, NDRM_SHA224_Final>;
using S256 = Slots<NDRM_SHA256_Init, NDRM_SHA256_Final>;

int32_t NDRM_SHA224_init(CryptoCoreContainer* c) { return S224::init(c); }
int32_t NDRM_SHA224_update(CryptoCoreContainer* c, const uint8_t* d, uint32_t n) { return S224::feed(c, d, n); }
int32_t NDRM_SHA224_final(CryptoCoreContainer* c, uint8_t* out) { return S224::final(c, out); }
int32_t NDRM_SHA224_hash(CryptoCoreContainer* c, const uint8_t* d, uint32_t n, uint8_t* out) { return S224::hash(c, d, n, out); }
int32_t NDRM_SHA256_init(CryptoCoreContainer* c) { return S256::init(c); }
int32_t NDRM_SHA256_update(CryptoCoreContainer* c, const uint8_t* d, uint32_t n) { return S256::feed(c, d, n); }
int32_t NDRM_SHA256_final(CryptoCoreContainer* c, uint8_t* out) { return S256::final(c, out); }
int32_t NDRM_SHA256_hash(CryptoCoreContainer* c, const uint8_t* d, uint32_t n, uint8_t* out) { return S256::hash(c, d, n, out); }
