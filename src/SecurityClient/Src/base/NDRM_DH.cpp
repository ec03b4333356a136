// Diffie-Hellman over a prime field: probable-prime parameters with g = 5,
// key pairs from the X9.31 generator, and the checked shared secret.
#include "NDRM_DH.h"
#include "NDRM_PK_Internal.h"

#include <cstdlib>

using namespace ndrm_pk;

namespace {

NDRM_DH_CTX* dhContext(CryptoCoreContainer* c) { return ndrm_internal::context<NDRM_DH_CTX>(c); }

// Longer candidates get fewer rounds, because a random composite of that size is far less likely
// to pass one: 128 bytes take 3, 64 bytes take 5, 8 bytes take 30.
uint32_t millerRabinRounds(uint32_t bytes)
{
    return bytes > 127 ? 3 : bytes >= 64 ? 5 : bytes >= 15 ? 15 : 30;
}

// Wipes the full capacity rather than the used length, so digits left over from larger values go
// too. The pointer is cleared through the reference, which makes a second call do nothing.
void freeNumber(NDRM_BN*& a)
{
    if (a != nullptr) {
        ndrm_internal::wipe(a->digits, size_t(a->size) * 4);
        std::free(a);
        a = nullptr;
    }
}

// Takes ownership of p and g and releases the old pair first, so neither may be a number the
// context already holds.
void replaceParams(NDRM_DH_CTX* ctx, NDRM_BN* p, NDRM_BN* g, uint32_t length)
{
    NDRM_FreeDHContext(ctx);
    ctx->prime = p;
    ctx->generator = g;
    ctx->mod_len = length;
}

} // namespace

// Releases the numbers but not ctx itself, which can be loaded again afterwards.
void NDRM_FreeDHContext(NDRM_DH_CTX* ctx)
{
    if (ctx == nullptr)
        return;
    freeNumber(ctx->prime);
    freeNumber(ctx->generator);
    ctx->mod_len = 0;
}

int32_t NDRM_GenerateDHParam(CryptoCoreContainer* c, uint8_t* pOut, uint32_t n, uint8_t* gOut)
{
    NDRM_DH_CTX* ctx = dhContext(c);
    if (ctx == nullptr || pOut == nullptr || gOut == nullptr)
        return NDRM_ERR_NULL;
    // The upper bound keeps the bit count 8 * n well inside 32 bits; the lower one keeps p, whose
    // top bit gets set, above the fixed generator 5.
    if (n < 2 || n > 0x1000000)
        return NDRM_ERR_INVALID;
    NDRM_BN* p = NDRM_BN_Init(n / 2 + 1);
    NDRM_BN* g = NDRM_BN_Init(n / 2 + 1);
    if (p == nullptr || g == nullptr) {
        freeNumber(p);
        freeNumber(g);
        return NDRM_ERR_MEMORY;
    }
    uint8_t V[16];
    int32_t rc = freshState(V);
    const uint32_t rounds = millerRabinRounds(n);
    // Index of the highest bit: n = 128 gives 1023, which is bit 31 of word 31; n = 3 gives 23,
    // still in word 0.
    const uint32_t top = 8 * n - 1;
    while (rc == NDRM_SUCCESS) {
        if ((rc = drawBits(p, V, 8 * n)) != NDRM_SUCCESS)
            break;
        p->digits[0] |= 1;
        p->digits[top / 32] |= 1u << (top % 32);
        // With bit top set, word top / 32 is certainly the highest nonzero one, so the length
        // follows without a scan.
        p->length = top / 32 + 1;
        rc = NDRM_BN_MILLER_RABIN(p, rounds);
        if (rc == NDRM_SUCCESS)
            break;
        // Clearing the code keeps the loop going; any other failure ends it and reaches the caller
        // after the cleanup.
        if (rc == NDRM_ERR_INVALID) // composite: draw again
            rc = NDRM_SUCCESS;
    }
    ndrm_internal::wipe(V, sizeof V);
    if (rc != NDRM_SUCCESS) {
        freeNumber(p);
        freeNumber(g);
        return rc;
    }
    NDRM_I2OSP(p, n, pOut);
    std::memset(gOut, 0, n);
    // The generator is built as a padded big-endian string first, so the output and the number in
    // the context come from the same bytes.
    gOut[n - 1] = 5;
    NDRM_OS2BN(gOut, n, g);
    // Reached only when every step has worked, so a failed search leaves the previous parameters
    // in place. From here on the context owns p and g.
    replaceParams(ctx, p, g, n);
    return NDRM_SUCCESS;
}

int32_t NDRM_SetDHParam(CryptoCoreContainer* c, const uint8_t* pIn, uint32_t pLength, const uint8_t* gIn,
                        uint32_t gLength)
{
    NDRM_DH_CTX* ctx = dhContext(c);
    if (ctx == nullptr || pIn == nullptr || gIn == nullptr)
        return NDRM_ERR_NULL;
    if (pLength == 0 || pLength > 0x1000000 || gLength > pLength)
        return NDRM_ERR_INVALID;
    NDRM_BN* p = NDRM_BN_Init(pLength / 2 + 1);
    // Sized by pLength, not gLength, so that both numbers have the same capacity; the check
    // gLength <= pLength makes g fit.
    NDRM_BN* g = NDRM_BN_Init(pLength / 2 + 1);
    if (p == nullptr || g == nullptr) {
        freeNumber(p);
        freeNumber(g);
        return NDRM_ERR_MEMORY;
    }
    int32_t rc = NDRM_OS2BN(pIn, pLength, p);
    if (rc == NDRM_SUCCESS)
        rc = NDRM_OS2BN(gIn, gLength, g);
    // A zero modulus would leave the later reductions and powers without meaning.
    if (rc == NDRM_SUCCESS && isZero(p))
        rc = NDRM_ERR_INVALID;
    if (rc != NDRM_SUCCESS) {
        freeNumber(p);
        freeNumber(g);
        return rc;
    }
    replaceParams(ctx, p, g, pLength);
    return NDRM_SUCCESS;
}

int32_t NDRM_GenerateDHPrivate(CryptoCoreContainer* c, uint8_t* privateKey, uint8_t* publicKey)
{
    NDRM_DH_CTX* ctx = dhContext(c);
    if (ctx == nullptr || privateKey == nullptr || publicKey == nullptr || ctx->prime == nullptr
        || ctx->generator == nullptr)
        return NDRM_ERR_NULL;
    const uint32_t n = ctx->mod_len;
    OwnedBN x(n / 2 + 1), y(n / 2 + 1);
    if (!x || !y)
        return NDRM_ERR_MEMORY;
    uint8_t V[16];
    int32_t rc = freshState(V);
    // The draw covers all 8 * n bits and can therefore exceed p; the reduction below brings x into
    // 0..p - 1.
    if (rc == NDRM_SUCCESS)
        rc = drawBits(x.get(), V, 8 * n);
    ndrm_internal::wipe(V, sizeof V);
    if (rc == NDRM_SUCCESS)
        rc = NDRM_BN_ModRed(x.get(), x.get(), ctx->prime);
    if (rc == NDRM_SUCCESS)
        rc = NDRM_BN_ModExp2(y.get(), ctx->generator, x.get(), ctx->prime);
    if (rc != NDRM_SUCCESS)
        return rc;
    // Both strings are written only after the power has succeeded, so a failure leaves the
    // caller's buffers as they were.
    NDRM_I2OSP(x.get(), n, privateKey);
    NDRM_I2OSP(y.get(), n, publicKey);
    return NDRM_SUCCESS;
}

int32_t NDRM_GetDHSharedSecret(CryptoCoreContainer* c, const uint8_t* ownPrivate, const uint8_t* peerPublic,
                               uint8_t* secret)
{
    NDRM_DH_CTX* ctx = dhContext(c);
    if (ctx == nullptr || ownPrivate == nullptr || peerPublic == nullptr || secret == nullptr
        || ctx->prime == nullptr)
        return NDRM_ERR_NULL;
    // Both input strings must hold n bytes, padded with leading zeros if the value is shorter. The
    // generator plays no part here and is not required.
    const uint32_t n = ctx->mod_len;
    OwnedBN x(n / 2 + 1), y(n / 2 + 1), pMinus1(n / 2 + 1), s(n / 2 + 1);
    if (!x || !y || !pMinus1 || !s)
        return NDRM_ERR_MEMORY;
    int32_t rc = NDRM_OS2BN(ownPrivate, n, x.get());
    if (rc == NDRM_SUCCESS)
        rc = NDRM_OS2BN(peerPublic, n, y.get());
    if (rc == NDRM_SUCCESS)
        rc = NDRM_BN_Sub(pMinus1.get(), ctx->prime, &BN_One);
    if (rc != NDRM_SUCCESS)
        return rc;
    // 0, 1 and p - 1 (and anything at or above p) confine the secret to a
    // handful of values an attacker can guess.
    if (NDRM_BN_Cmp(y.get(), &BN_One) <= 0 || NDRM_BN_Cmp(y.get(), pMinus1.get()) >= 0)
        return NDRM_ERR_INVALID;
    rc = NDRM_BN_ModExp2(s.get(), y.get(), x.get(), ctx->prime);
    if (rc != NDRM_SUCCESS)
        return rc;
    NDRM_I2OSP(s.get(), n, secret);
    return NDRM_SUCCESS;
}
