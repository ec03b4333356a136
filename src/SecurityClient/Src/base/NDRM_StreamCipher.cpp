// RC4 and SNOW 2.0. SNOW's GF(2^32) multiplication tables and its FSM's
// S-box tables are derived at compile time from the field definitions.
#include "NDRM_StreamCipher.h"
#include "NDRM_Internal.h"

#include <array>

using namespace ndrm_internal;

// ---- RC4 ----

void NDRM_RC4_Setup(RC4Context* ctx)
{
    for (int i = 0; i < 256; ++i)
        ctx->S[i] = uint8_t(i);
    // An 8-bit index makes every addition below wrap modulo 256, so S[j] stays inside the table.
    uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
        // The key repeats across the 256 steps: with a 5-byte key, step 7 uses key[2]. keyLength
        // must not be zero here, which NDRM_RC4_init checks before calling.
        j = uint8_t(j + ctx->S[i] + ctx->key[i % ctx->keyLength]);
        const uint8_t t = ctx->S[i];
        ctx->S[i] = ctx->S[j];
        ctx->S[j] = t;
    }
    // Both counters restart together with the new permutation; PRNG increments before it reads, so
    // the first keystream byte starts from S[1].
    ctx->i = 0;
    ctx->j = 0;
}

uint8_t NDRM_RC4_PRNG(RC4Context* ctx)
{
    // The cast wraps 255 to 0, although the context keeps the counter in 32 bits.
    const uint8_t i = uint8_t(ctx->i + 1);
    const uint8_t j = uint8_t(ctx->j + ctx->S[i]);
    const uint8_t t = ctx->S[i];
    ctx->S[i] = ctx->S[j];
    ctx->S[j] = t;
    ctx->i = i;
    ctx->j = j;
    // The output index is summed from the two swapped entries and again reduced to 8 bits; one
    // call uses up one keystream byte.
    return ctx->S[uint8_t(ctx->S[i] + ctx->S[j])];
}

int32_t NDRM_RC4_init(CryptoCoreContainer* c, uint32_t, uint32_t, const uint8_t* key, uint32_t keyLength,
                      const uint8_t*)
{
    RC4Context* ctx = context<RC4Context>(c);
    if (ctx == nullptr || key == nullptr)
        return NDRM_ERR_NULL;
    // Zero would make the key setup divide by zero, and anything above 32 would overrun the
    // context's key array.
    if (keyLength < 1 || keyLength > sizeof ctx->key)
        return NDRM_ERR_INVALID;
    std::memset(ctx->key, 0, sizeof ctx->key);
    std::memcpy(ctx->key, key, keyLength);
    ctx->keyLength = keyLength;
    NDRM_RC4_Setup(ctx);
    return NDRM_SUCCESS;
}

int32_t NDRM_RC4_process(CryptoCoreContainer* c, const uint8_t* in, uint32_t inLen, uint8_t* out,
                         uint32_t* outLen)
{
    if (outLen != nullptr)
        *outLen = 0;
    RC4Context* ctx = context<RC4Context>(c);
    if (ctx == nullptr || in == nullptr || out == nullptr)
        return NDRM_ERR_NULL;
    // A context that was never keyed has no key length to cycle over.
    if (ctx->keyLength == 0)
        return NDRM_ERR_INVALID;
    // Encryption and decryption are this same XOR. The state stays in the context, so data split
    // over several calls gives the same result as one call, and out may equal in because each byte
    // is read before it is written.
    for (uint32_t k = 0; k < inLen; ++k)
        out[k] = uint8_t(in[k] ^ NDRM_RC4_PRNG(ctx));
    if (outLen != nullptr)
        *outLen = inLen;
    return NDRM_SUCCESS;
}

// ---- SNOW 2.0 ----

namespace {

// Multiplication by x in GF(2^8) = GF(2)[x] / (x^8 + x^7 + x^5 + x^3 + 1).
constexpr uint8_t mulx(uint8_t v) { return uint8_t((v << 1) ^ ((v & 0x80) ? 0xa9 : 0)); }

// Multiplies v by x^n through repeated doubling; mulxPow(1, 8) passes 0x80 after seven steps and
// then reduces to 0xa9.
constexpr uint8_t mulxPow(uint8_t v, int n)
{
    for (int i = 0; i < n; ++i)
        v = mulx(v);
    return v;
}

struct SnowTables {
    uint32_t mulAlpha[256];
    uint32_t divAlpha[256];
};

// Entry c holds the word that must be XORed in when byte c is shifted out of a register word, one
// power of x per result byte. Entry 0 is therefore 0 in both tables.
constexpr SnowTables makeSnowTables()
{
    SnowTables t{};
    for (int c = 0; c < 256; ++c) {
        const uint8_t v = uint8_t(c);
        t.mulAlpha[c] = (uint32_t(mulxPow(v, 23)) << 24) | (uint32_t(mulxPow(v, 245)) << 16)
            | (uint32_t(mulxPow(v, 48)) << 8) | mulxPow(v, 239);
        t.divAlpha[c] = (uint32_t(mulxPow(v, 16)) << 24) | (uint32_t(mulxPow(v, 39)) << 16)
            | (uint32_t(mulxPow(v, 6)) << 8) | mulxPow(v, 64);
    }
    return t;
}

constexpr SnowTables Alpha = makeSnowTables();

// The shift drops the top byte and the table folds it back: 0x01000002 becomes 0x00000200 ^
// Alpha.mulAlpha[1]. divAlpha mirrors this with the lowest byte.
inline uint32_t mulAlpha(uint32_t w) { return (w << 8) ^ Alpha.mulAlpha[w >> 24]; }
inline uint32_t divAlpha(uint32_t w) { return (w >> 8) ^ Alpha.divAlpha[w & 0xff]; }

// The FSM's S: AES SubBytes then MixColumn on the word, least significant
// byte first; T[k] folds byte k's column contribution.
struct FsmTables {
    uint32_t T[4][256];
};

FsmTables makeFsmTables()
{
    FsmTables t{};
    for (int x = 0; x < 256; ++x) {
        const uint8_t s = NDRM_AesSbox[x];
        // This doubling is in the AES field, reduced by 0x1b, and must not be swapped for mulx,
        // which reduces by 0xa9. For x = 0 the S-box gives 0x63, so s2 is 0xc6, s3 is 0xa5 and t0
        // is 0xa56363c6.
        const uint8_t s2 = uint8_t((s << 1) ^ ((s & 0x80) ? 0x1b : 0));
        const uint8_t s3 = uint8_t(s2 ^ s);
        const uint32_t t0 = (uint32_t(s3) << 24) | (uint32_t(s) << 16) | (uint32_t(s) << 8) | s2;
        for (int k = 0; k < 4; ++k)
            t.T[k][x] = rotl32(t0, 8 * k);
    }
    return t;
}

const FsmTables& fsm()
{
    // Built on the first call and shared by all contexts afterwards; C++ guarantees that a local
    // static is initialised once even with concurrent callers.
    static const FsmTables tables = makeFsmTables();
    return tables;
}

inline uint32_t sbox(const FsmTables& f, uint32_t w)
{
    return f.T[0][w & 0xff] ^ f.T[1][(w >> 8) & 0xff] ^ f.T[2][(w >> 16) & 0xff] ^ f.T[3][w >> 24];
}

// The words stay in place and only head moves: with head 5, k = 0 is s[5] and k = 11 is s[0].
inline uint32_t& at(SNOW2Context* ctx, uint32_t k) { return ctx->s[(ctx->head + k) & 15]; }

// One clock; during initialisation the FSM output joins the feedback.
inline void clock(SNOW2Context* ctx, const FsmTables& f, bool initialising)
{
    uint32_t feedback = mulAlpha(at(ctx, 0)) ^ at(ctx, 2) ^ divAlpha(at(ctx, 11));
    // This uses R1 and R2 as they were before this clock, so it has to come before the register
    // update.
    if (initialising)
        feedback ^= (at(ctx, 15) + ctx->R1) ^ ctx->R2;
    // The new R1 waits in a local because R2 still needs the old R1 on the next line.
    const uint32_t r1 = ctx->R2 + at(ctx, 5);
    ctx->R2 = sbox(f, ctx->R1);
    ctx->R1 = r1;
    at(ctx, 0) = feedback; // s_16 takes the place of s_0
    // Advancing after the store turns the slot just written into s_15 and the former s_1 into s_0.
    ctx->head = (ctx->head + 1) & 15;
}

inline uint32_t output(SNOW2Context* ctx) { return ((at(ctx, 15) + ctx->R1) ^ ctx->R2) ^ at(ctx, 0); }

} // namespace

void NDRM_SNOW2_Setup(SNOW2Context* ctx, const uint8_t* key, uint32_t keyLength, const uint8_t* iv)
{
    uint32_t iv3 = load32be(iv), iv2 = load32be(iv + 4), iv1 = load32be(iv + 8), iv0 = load32be(iv + 12);
    uint32_t* s = ctx->s;
    // Any length other than 16 takes the branch that reads 32 key bytes, so callers must pass only
    // 16 or 32, as NDRM_SNOW2_init ensures.
    if (keyLength == 16) {
        const uint32_t k3 = load32be(key), k2 = load32be(key + 4), k1 = load32be(key + 8), k0 = load32be(key + 12);
        s[15] = k3 ^ iv0;
        s[14] = k2;
        s[13] = k1;
        s[12] = k0 ^ iv1;
        s[11] = ~k3;
        s[10] = ~k2 ^ iv2;
        s[9] = ~k1 ^ iv3;
        s[8] = ~k0;
        s[7] = k3;
        s[6] = k2;
        s[5] = k1;
        s[4] = k0;
        s[3] = ~k3;
        s[2] = ~k2;
        s[1] = ~k1;
        s[0] = ~k0;
    } else {
        uint32_t k[8];
        for (int i = 0; i < 8; ++i)
            k[7 - i] = load32be(key + 4 * i);
        s[15] = k[7] ^ iv0;
        s[14] = k[6];
        s[13] = k[5];
        s[12] = k[4] ^ iv1;
        s[11] = k[3];
        s[10] = k[2] ^ iv2;
        s[9] = k[1] ^ iv3;
        s[8] = k[0];
        for (int i = 0; i < 8; ++i)
            s[i] = ~k[i];
        wipe(k, sizeof k);
    }
    // The registers and head must be zero before the 32 clocks, since at() and the FSM read them
    // from the first step.
    ctx->R1 = 0;
    ctx->R2 = 0;
    ctx->head = 0;
    ctx->hostOrder = 0;
    const FsmTables& f = fsm();
    for (int i = 0; i < 32; ++i)
        clock(ctx, f, true);
    iv0 = iv1 = iv2 = iv3 = 0;
}

uint32_t NDRM_SNOW2_getKeyStream(SNOW2Context* ctx)
{
    // The clock comes before the output, so the first keystream word follows a 33rd clock without
    // FSM feedback.
    clock(ctx, fsm(), false);
    return output(ctx);
}

void NDRM_SNOW2_getKeyStream64(SNOW2Context* ctx, uint32_t* words)
{
    const FsmTables& f = fsm();
    for (int i = 0; i < 16; ++i) {
        clock(ctx, f, false);
        words[i] = output(ctx);
    }
}

int32_t NDRM_SNOW2_init(CryptoCoreContainer* c, uint32_t, uint32_t, const uint8_t* key, uint32_t keyLength,
                        const uint8_t* iv)
{
    SNOW2Context* ctx = context<SNOW2Context>(c);
    if (ctx == nullptr || key == nullptr || iv == nullptr)
        return NDRM_ERR_NULL;
    if (keyLength != 16 && keyLength != 32)
        return NDRM_ERR_INVALID;
    NDRM_SNOW2_Setup(ctx, key, keyLength, iv);
    return NDRM_SUCCESS;
}

int32_t NDRM_SNOW2_process(CryptoCoreContainer* c, const uint8_t* in, uint32_t inLen, uint8_t* out,
                           uint32_t* outLen)
{
    if (outLen != nullptr)
        *outLen = 0;
    SNOW2Context* ctx = context<SNOW2Context>(c);
    if (ctx == nullptr || in == nullptr || out == nullptr)
        return NDRM_ERR_NULL;
    // Refused before any clock runs, so the keystream position is unchanged and the reported
    // length stays 0.
    if (inLen % 4 != 0)
        return NDRM_ERR_INVALID;
    uint32_t done = 0;
    uint32_t words[16];
    // Whole 64-byte blocks go first and single words finish: 72 bytes take one block and two
    // words. Both paths draw the same keystream sequence, and done never exceeds inLen, so the
    // subtraction cannot wrap.
    while (inLen - done >= 64) {
        NDRM_SNOW2_getKeyStream64(ctx, words);
        for (int i = 0; i < 16; ++i)
            store32be(out + done + 4 * i, load32be(in + done + 4 * i) ^ words[i]);
        done += 64;
    }
    while (done < inLen) {
        store32be(out + done, load32be(in + done) ^ NDRM_SNOW2_getKeyStream(ctx));
        done += 4;
    }
    wipe(words, sizeof words);
    if (outLen != nullptr)
        *outLen = inLen;
    return NDRM_SUCCESS;
}
