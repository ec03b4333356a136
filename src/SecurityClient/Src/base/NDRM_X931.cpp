// X9.31 (Appendix A.2.4) with AES-128 decryption as E. The key is a setting
// with a build-time default; DT is drawn afresh on every call.
#include "NDRM_X931.h"
#include "NDRM_AES.h"
#include "NDRM_Internal.h"
#include "NDRM_Random.h"

#ifndef VQ_NDRM_X931_DEFAULT_KEY
#error "VQ_NDRM_X931_DEFAULT_KEY (32 hex digits) must come from the build"
#endif

using namespace ndrm_internal;

namespace {

constexpr int hexValue(char c)
{
    // Accepts both letter cases, so 'b' and 'B' both give 11; any other character gives -1, which
    // validHexKey relies on.
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

constexpr bool validHexKey(const char* text)
{
    for (int i = 0; i < 32; ++i) {
        // Stopping at the first bad character keeps a short string from being read beyond its
        // terminator.
        if (text[i] == '\0' || hexValue(text[i]) < 0)
            return false;
    }
    return text[32] == '\0';
}
// Because the build stops on a malformed default, the Key constructor can combine digits without
// checking for -1.
static_assert(validHexKey(VQ_NDRM_X931_DEFAULT_KEY), "the default generator key must be 32 hex digits");

struct Key {
    uint8_t bytes[16];
    Key()
    {
        const char* text = VQ_NDRM_X931_DEFAULT_KEY;
        for (int i = 0; i < 16; ++i)
            bytes[i] = uint8_t(hexValue(text[2 * i]) << 4 | hexValue(text[2 * i + 1]));
    }
};

Key& generatorKey()
{
    // One key for the whole process, shared by every generator container; the default is decoded
    // on first use.
    static Key key;
    return key;
}

} // namespace

int32_t NDRM_X931_SetKey(const uint8_t* key, uint32_t keyLength)
{
    if (key == nullptr)
        return NDRM_ERR_NULL;
    if (keyLength != 16)
        return NDRM_ERR_INVALID;
    // Takes effect from the next NDRM_RNG_X931 call, which expands the key schedule anew each
    // time; the containers' V values are untouched.
    std::memcpy(generatorKey().bytes, key, 16);
    return NDRM_SUCCESS;
}

int32_t NDRM_RNG_X931(uint8_t* V, uint32_t bits, uint8_t* out)
{
    if (V == nullptr || (out == nullptr && bits != 0))
        return NDRM_ERR_NULL;
    // The 64-bit sum keeps a bit count near 2^32 from wrapping; 20 bits give 27 / 8 = 3 bytes.
    const uint32_t n = uint32_t((uint64_t(bits) + 7) / 8);
    if (n == 0)
        return NDRM_SUCCESS;
    // Cleared before the random source is asked, so a failure leaves zeros rather than old data in
    // out.
    std::memset(out, 0, n);
    uint8_t dt[16];
    if (NDRM_RandomBytes(dt, sizeof dt) != NDRM_SUCCESS)
        return NDRM_ERR_ARITHMETIC;
    uint32_t ks[NDRM_AES_MAX_SCHEDULE_WORDS];
    const int rounds = NDRM_rijndaelKeySetupDec(ks, generatorKey().bytes, 128);
    uint8_t I[16];
    uint8_t R[16];
    uint8_t t[16];
    NDRM_rijndaelDecrypt(ks, rounds, dt, I); // DT is the same for every block of the call
    for (uint32_t done = 0; done < n; done += 16) {
        // R, the output block, comes from I ^ V, and the next V from R ^ I, so R must be computed
        // before V is overwritten.
        xorBlock(t, I, V, 16);
        NDRM_rijndaelDecrypt(ks, rounds, t, R);
        xorBlock(t, R, I, 16);
        NDRM_rijndaelDecrypt(ks, rounds, t, V);
        // Only the last block is cut short: 20 bytes are copied as 16 and 4, while V still
        // advances by a full step.
        const uint32_t take = n - done < 16 ? n - done : 16;
        std::memcpy(out + done, R, take);
    }
    wipe(ks, sizeof ks);
    wipe(dt, sizeof dt);
    wipe(I, sizeof I);
    wipe(R, sizeof R);
    wipe(t, sizeof t);
    return NDRM_SUCCESS;
}

int32_t NDRM_X931_seed(CryptoCoreContainer* c, const uint8_t* seed, uint32_t)
{
    X931Context* ctx = context<X931Context>(c);
    if (ctx == nullptr || seed == nullptr)
        return NDRM_ERR_NULL;
    std::memcpy(ctx->V, seed, sizeof ctx->V);
    return NDRM_SUCCESS;
}

int32_t NDRM_X931_get(CryptoCoreContainer* c, uint32_t bits, uint8_t* out)
{
    X931Context* ctx = context<X931Context>(c);
    // A null out is refused even for zero bits, which NDRM_RNG_X931 itself would accept.
    if (ctx == nullptr || out == nullptr)
        return NDRM_ERR_NULL;
    return NDRM_RNG_X931(ctx->V, bits, out);
}
