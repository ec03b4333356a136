// ECDSA and ECDH on the loaded domain, and the slots of the ID_ECDSA and
// ID_ECDH containers. Every coordinate, scalar and signature half is bits/8
// bytes, big-endian.
#include "NDRM_ECC.h"
#include "NDRM_PK_Internal.h"
#include "NDRM_X931.h"

#include <initializer_list>

using ndrm_pk::OwnedBN;
using ndrm_pk::isZero;

namespace {

// Generates keys, signs, verifies and derives shared secrets over a curve held in the container's
// context. NDRM_ECC_Set_CTX must load the domain first; signing then needs the private scalar and
// verifying the public point, which come from key generation or from NDRM_ECC_setKeypair. The
// ECDSA slots are thin wrappers that fetch the context and pass on to the NDRM_CTX routines. The
// Diffie-Hellman slots use the same domain but keep their keys in the caller's buffers, so they
// leave the loaded ECDSA pair alone.
NDRM_ECC_CTX* eccContext(CryptoCoreContainer* c) { return ndrm_internal::context<NDRM_ECC_CTX>(c); }

// NDRM_ECC_Set_CTX clears bits first and sets it last, so a domain that failed to load is refused
// here.
bool domainLoaded(const NDRM_ECC_CTX* ctx) { return ctx->bits != 0 && !isZero(ctx->n); }

uint32_t bytesOf(const NDRM_ECC_CTX* ctx) { return ctx->bits / 8; }

// 1 <= v <= n - 1.
bool inScalarRange(const NDRM_BN* v, const NDRM_BN* n) { return !isZero(v) && NDRM_BN_Cmp(v, n) < 0; }

// A scalar 1 <= v <= n - 1 drawn as bits bits under V.
int32_t drawScalar(NDRM_BN* v, uint8_t* V, const NDRM_ECC_CTX* ctx)
{
    for (;;) {
        const int32_t rc = ndrm_pk::drawBits(v, V, ctx->bits);
        if (rc != NDRM_SUCCESS)
            return rc;
        // A draw outside the range is thrown away and repeated; reducing it modulo n instead would
        // make small scalars more likely.
        if (inScalarRange(v, ctx->n))
            return NDRM_SUCCESS;
    }
}

int32_t load(NDRM_BN* a, const uint8_t* bytes, uint32_t length)
{
    // Folds any conversion error into the one code the callers report.
    return NDRM_OS2BN(bytes, length, a) == NDRM_SUCCESS ? NDRM_SUCCESS : NDRM_ERR_INVALID;
}

// The digest as one number reduced modulo n.
int32_t digestNumber(NDRM_BN* e, const uint8_t* digest, uint32_t length, const NDRM_BN* n)
{
    if (digest == nullptr && length != 0)
        return NDRM_ERR_NULL;
    // The limit is 4 * 19 = 76 bytes, the capacity of e.
    if (length > 4 * NDRM_ECC_WORDS)
        return NDRM_ERR_INVALID;
    if (length == 0)
        return NDRM_BN_Clr(e);
    if (load(e, digest, length) != NDRM_SUCCESS)
        return NDRM_ERR_INVALID;
    // A digest longer than n is reduced as a whole and not cut to its leading bits, so signer and
    // verifier must treat it the same way.
    return NDRM_BN_ModRed(e, e, n);
}

void setAffine(NDRM_EC_POINT* P)
{
    P->inf = 0;
    for (NDRM_BN* a : {P->z, P->z2, P->z3})
        NDRM_BN_Clr(a);
}

} // namespace

int32_t NDRM_CTX_ECDSA_KEY_GEN(NDRM_ECC_CTX* ctx)
{
    if (ctx == nullptr)
        return NDRM_ERR_NULL;
    if (!domainLoaded(ctx))
        return NDRM_ERR_INVALID;
    uint8_t V[16];
    int32_t rc = ndrm_pk::freshState(V);
    // The new scalar replaces the loaded private key at once, before Q is computed from it.
    if (rc == NDRM_SUCCESS)
        rc = drawScalar(ctx->d, V, ctx);
    // V is the generator state behind the scalar, so it is cleared on failure as well.
    ndrm_internal::wipe(V, sizeof V);
    if (rc == NDRM_SUCCESS)
        rc = NDRM_CTX_EC_kP(ctx, ctx->Q, ctx->G, ctx->d);
    return rc;
}

int32_t NDRM_CTX_ECDSA_SIG_GEN(NDRM_ECC_CTX* ctx, uint8_t* signature, const uint8_t* digest, uint32_t digestLength)
{
    if (ctx == nullptr || signature == nullptr)
        return NDRM_ERR_NULL;
    // Signing needs d but not Q.
    if (!domainLoaded(ctx) || !inScalarRange(ctx->d, ctx->n))
        return NDRM_ERR_INVALID;
    OwnedBN e(NDRM_ECC_WORDS), k(NDRM_ECC_WORDS), r(NDRM_ECC_WORDS), s(NDRM_ECC_WORDS), t(NDRM_ECC_WORDS);
    NDRM_EC_POINT* X = NDRM_ECC_Init();
    if (!e || !k || !r || !s || !t || X == nullptr) {
        std::free(X);
        return NDRM_ERR_MEMORY;
    }
    int32_t rc = digestNumber(e.get(), digest, digestLength, ctx->n);
    uint8_t V[16];
    if (rc == NDRM_SUCCESS)
        rc = ndrm_pk::freshState(V);
    while (rc == NDRM_SUCCESS) {
        if ((rc = drawScalar(k.get(), V, ctx)) != NDRM_SUCCESS || (rc = NDRM_CTX_EC_kP(ctx, X, ctx->G, k.get())) != NDRM_SUCCESS
            || (rc = NDRM_BN_ModRed(r.get(), X->x, ctx->n)) != NDRM_SUCCESS)
            break;
        // With r = 0 the private key would drop out of s, so a new k is drawn.
        if (isZero(r.get()))
            continue;
        // s = (d r + e) / k mod n. With n = 7, d = 3, e = 2, k = 2 and r = 5: t = 15 + 2 = 3 mod
        // 7, the inverse of 2 is 4, and s = 12 = 5 mod 7.
        if ((rc = NDRM_BN_ModMul(t.get(), ctx->d, r.get(), ctx->n)) != NDRM_SUCCESS
            || (rc = NDRM_BN_ModAdd(t.get(), t.get(), e.get(), ctx->n)) != NDRM_SUCCESS
            || (rc = NDRM_BN_ModInv(s.get(), k.get(), ctx->n)) != NDRM_SUCCESS
            || (rc = NDRM_BN_ModMul(s.get(), s.get(), t.get(), ctx->n)) != NDRM_SUCCESS)
            break;
        // A zero s has no inverse for the verifier, so the loop starts over with a fresh k.
        if (!isZero(s.get()))
            break;
    }
    ndrm_internal::wipe(V, sizeof V);
    std::free(X);
    if (rc != NDRM_SUCCESS)
        return rc;
    // The output is written only after success, each half padded with leading zeros to bits/8
    // bytes.
    NDRM_I2OSP(r.get(), bytesOf(ctx), signature);
    NDRM_I2OSP(s.get(), bytesOf(ctx), signature + bytesOf(ctx));
    return NDRM_SUCCESS;
}

int32_t NDRM_CTX_ECDSA_SIG_VERIFY(NDRM_ECC_CTX* ctx, const uint8_t* signature, uint32_t signatureLength,
                                  const uint8_t* digest, uint32_t digestLength)
{
    if (ctx == nullptr || signature == nullptr)
        return NDRM_ERR_NULL;
    if (!domainLoaded(ctx) || signatureLength != 2 * bytesOf(ctx))
        return NDRM_ERR_INVALID;
    OwnedBN r(NDRM_ECC_WORDS), s(NDRM_ECC_WORDS), e(NDRM_ECC_WORDS), w(NDRM_ECC_WORDS), u1(NDRM_ECC_WORDS),
        u2(NDRM_ECC_WORDS);
    if (!r || !s || !e || !w || !u1 || !u2)
        return NDRM_ERR_MEMORY;
    load(r.get(), signature, bytesOf(ctx));
    load(s.get(), signature + bytesOf(ctx), bytesOf(ctx));
    // Must come before the inversion below, as s = 0 has no inverse.
    if (!inScalarRange(r.get(), ctx->n) || !inScalarRange(s.get(), ctx->n))
        return NDRM_ERR_INVALID;
    int32_t rc = digestNumber(e.get(), digest, digestLength, ctx->n);
    // w = 1/s, u1 = e w, u2 = r w. In the signing example with s = 5: w = 3, u1 = 6, u2 = 15 = 1
    // mod 7, and u1 + u2 d = 9 = 2 mod 7, which is k again, so the sum below lands on the signer's
    // point.
    if (rc == NDRM_SUCCESS)
        rc = NDRM_BN_ModInv(w.get(), s.get(), ctx->n);
    if (rc == NDRM_SUCCESS)
        rc = NDRM_BN_ModMul(u1.get(), e.get(), w.get(), ctx->n);
    if (rc == NDRM_SUCCESS)
        rc = NDRM_BN_ModMul(u2.get(), r.get(), w.get(), ctx->n);
    if (rc != NDRM_SUCCESS)
        return rc;
    NDRM_EC_POINT* X = NDRM_ECC_Init();
    if (X == nullptr)
        return NDRM_ERR_MEMORY;
    rc = NDRM_CTX_EC_2kP(ctx, X, u1.get(), ctx->G, u2.get(), ctx->Q);
    // x is a field element and may exceed n, while r was reduced when signing. With p = 23 and n =
    // 19, x = 21 must compare as 2.
    if (rc == NDRM_SUCCESS)
        rc = NDRM_BN_ModRed(w.get(), X->x, ctx->n);
    std::free(X);
    if (rc != NDRM_SUCCESS)
        return rc;
    return NDRM_BN_Cmp(w.get(), r.get()) == 0 ? NDRM_SUCCESS : NDRM_ERR_VERIFY;
}

int32_t NDRM_ECC_Set_CTX(CryptoCoreContainer* c, uint32_t bits, const uint8_t* p, uint32_t pLength, const uint8_t* a,
                         uint32_t aLength, const uint8_t* b, uint32_t bLength, const uint8_t* gx, uint32_t gxLength,
                         const uint8_t* gy, uint32_t gyLength, const uint8_t* n, uint32_t nLength)
{
    NDRM_ECC_CTX* ctx = eccContext(c);
    if (ctx == nullptr || p == nullptr || a == nullptr || b == nullptr || gx == nullptr || gy == nullptr
        || n == nullptr)
        return NDRM_ERR_NULL;
    if (bits == 0 || bits % 32 != 0 || bits > NDRM_ECC_MAX_BITS)
        return NDRM_ERR_INVALID;
    // Marks the domain as unloaded while its numbers are being replaced. An earlier d and Q are
    // left in place, so load or generate the key pair after the domain.
    ctx->bits = 0;
    if (load(ctx->p, p, pLength) != NDRM_SUCCESS || load(ctx->a, a, aLength) != NDRM_SUCCESS
        || load(ctx->b, b, bLength) != NDRM_SUCCESS || load(ctx->G->x, gx, gxLength) != NDRM_SUCCESS
        || load(ctx->G->y, gy, gyLength) != NDRM_SUCCESS || load(ctx->n, n, nLength) != NDRM_SUCCESS)
        return NDRM_ERR_INVALID;
    setAffine(ctx->G);
    // The field code takes p odd and no longer than the curve size; every
    // coefficient and coordinate is a field element.
    const NDRM_BN* values[] = {ctx->a, ctx->b, ctx->G->x, ctx->G->y};
    // Odd with more than 2 bits means p is at least 5. n may be one bit longer than the curve size
    // because the order of a curve can slightly exceed p; some 160-bit curves have a 161-bit
    // order.
    bool ok = (ctx->p->digits[0] & 1) != 0 && NDRM_BN_num_bits(ctx->p) > 2
        && uint32_t(NDRM_BN_num_bits(ctx->p)) <= bits && NDRM_BN_Cmp(ctx->n, &BN_One) > 0
        && uint32_t(NDRM_BN_num_bits(ctx->n)) <= bits + 1;
    for (const NDRM_BN* v : values)
        ok = ok && NDRM_BN_Cmp(v, ctx->p) < 0;
    if (!ok)
        return NDRM_ERR_INVALID;
    ctx->bits = bits;
    return NDRM_SUCCESS;
}

int32_t NDRM_ECC_genKeypair(CryptoCoreContainer* c, uint8_t* d, uint32_t* dLength, uint8_t* qx, uint32_t* qxLength,
                            uint8_t* qy, uint32_t* qyLength)
{
    NDRM_ECC_CTX* ctx = eccContext(c);
    if (ctx == nullptr)
        return NDRM_ERR_NULL;
    // The pair also stays in the context, so signing and verifying can follow without
    // NDRM_ECC_setKeypair.
    const int32_t rc = NDRM_CTX_ECDSA_KEY_GEN(ctx);
    if (rc != NDRM_SUCCESS)
        return rc;
    ndrm_pk::writeFixed(ctx->d, bytesOf(ctx), d, dLength);
    ndrm_pk::writeFixed(ctx->Q->x, bytesOf(ctx), qx, qxLength);
    ndrm_pk::writeFixed(ctx->Q->y, bytesOf(ctx), qy, qyLength);
    return NDRM_SUCCESS;
}

int32_t NDRM_ECC_setKeypair(CryptoCoreContainer* c, const uint8_t* d, uint32_t dLength, const uint8_t* qx,
                            uint32_t qxLength, const uint8_t* qy, uint32_t qyLength)
{
    NDRM_ECC_CTX* ctx = eccContext(c);
    if (ctx == nullptr)
        return NDRM_ERR_NULL;
    int32_t rc = NDRM_SUCCESS;
    // Either half may be left out: a null d keeps the present private key, and Q is replaced only
    // when both coordinates are given. That d and Q belong together is not tested, so the caller
    // must pass a matching pair.
    if (d != nullptr)
        rc = load(ctx->d, d, dLength);
    if (rc == NDRM_SUCCESS && qx != nullptr && qy != nullptr) {
        rc = load(ctx->Q->x, qx, qxLength);
        if (rc == NDRM_SUCCESS)
            rc = load(ctx->Q->y, qy, qyLength);
    }
    setAffine(ctx->Q);
    return rc;
}

int32_t NDRM_ECDSA_sign(CryptoCoreContainer* c, const uint8_t* digest, uint32_t digestLength, uint8_t* signature,
                        uint32_t* signatureLength)
{
    NDRM_ECC_CTX* ctx = eccContext(c);
    if (ctx == nullptr || signature == nullptr)
        return NDRM_ERR_NULL;
    const int32_t rc = NDRM_CTX_ECDSA_SIG_GEN(ctx, signature, digest, digestLength);
    // signatureLength is output only. The buffer must already hold 2 bits/8 bytes, which is 40 for
    // a 160-bit curve.
    if (rc == NDRM_SUCCESS && signatureLength != nullptr)
        *signatureLength = 2 * bytesOf(ctx);
    return rc;
}

int32_t NDRM_ECDSA_verify(CryptoCoreContainer* c, const uint8_t* digest, uint32_t digestLength,
                          const uint8_t* signature, uint32_t signatureLength, int32_t* result)
{
    NDRM_ECC_CTX* ctx = eccContext(c);
    if (ctx == nullptr || signature == nullptr || result == nullptr)
        return NDRM_ERR_NULL;
    // Returns up to this point leave *result unwritten, so the return code has to be looked at
    // first.
    if (signatureLength != 2 * bytesOf(ctx) || !domainLoaded(ctx))
        return NDRM_ERR_INVALID;
    // In *result any failure reads as NDRM_ERR_VERIFY, even lack of memory; the return code keeps
    // the actual reason.
    const int32_t rc = NDRM_CTX_ECDSA_SIG_VERIFY(ctx, signature, signatureLength, digest, digestLength);
    *result = rc == NDRM_SUCCESS ? NDRM_SUCCESS : NDRM_ERR_VERIFY;
    return rc;
}

int32_t NDRM_generateDH1stPhaseKey(CryptoCoreContainer* c, uint8_t* privateKey, uint8_t* publicKey)
{
    NDRM_ECC_CTX* ctx = eccContext(c);
    if (ctx == nullptr || privateKey == nullptr || publicKey == nullptr)
        return NDRM_ERR_NULL;
    if (!domainLoaded(ctx))
        return NDRM_ERR_INVALID;
    const uint32_t len = bytesOf(ctx);
    OwnedBN d(NDRM_ECC_WORDS);
    NDRM_EC_POINT* Q = NDRM_ECC_Init();
    if (!d || Q == nullptr) {
        std::free(Q);
        return NDRM_ERR_MEMORY;
    }
    uint8_t V[16];
    int32_t rc = ndrm_pk::freshState(V);
    while (rc == NDRM_SUCCESS) {
        // The candidate is drawn straight into the caller's buffer, so a rejected one is
        // overwritten by the next and the accepted one is already in its output form.
        if ((rc = NDRM_RNG_X931(V, 8 * len, privateKey)) != NDRM_SUCCESS)
            break;
        load(d.get(), privateKey, len);
        if (inScalarRange(d.get(), ctx->n))
            break;
    }
    ndrm_internal::wipe(V, sizeof V);
    if (rc == NDRM_SUCCESS)
        rc = NDRM_CTX_EC_kP(ctx, Q, ctx->G, d.get());
    if (rc == NDRM_SUCCESS) {
        NDRM_I2OSP(Q->x, len, publicKey);
        NDRM_I2OSP(Q->y, len, publicKey + len);
    } else {
        // On failure no private key without a public half is left behind; publicKey has not been
        // touched.
        ndrm_internal::wipe(privateKey, len);
    }
    std::free(Q);
    return rc;
}

int32_t NDRM_generateDHKey(CryptoCoreContainer* c, const uint8_t* ownPrivate, const uint8_t* peerPublic,
                           uint8_t* secret)
{
    NDRM_ECC_CTX* ctx = eccContext(c);
    if (ctx == nullptr || ownPrivate == nullptr || peerPublic == nullptr || secret == nullptr)
        return NDRM_ERR_NULL;
    if (!domainLoaded(ctx))
        return NDRM_ERR_INVALID;
    const uint32_t len = bytesOf(ctx);
    OwnedBN d(NDRM_ECC_WORDS);
    NDRM_EC_POINT* P = NDRM_ECC_Init();
    NDRM_EC_POINT* S = NDRM_ECC_Init();
    // Both points are allocated before the test, so one exit path can free them; free() accepts
    // null.
    int32_t rc = !d || P == nullptr || S == nullptr ? NDRM_ERR_MEMORY : NDRM_SUCCESS;
    if (rc == NDRM_SUCCESS) {
        load(d.get(), ownPrivate, len);
        load(P->x, peerPublic, len);
        load(P->y, peerPublic + len, len);
        // A point off the curve or outside the group leaks the private key
        // bit by bit to whoever chose it.
        rc = NDRM_CTX_EC_CheckPoint(ctx, P);
    }
    if (rc == NDRM_SUCCESS)
        rc = NDRM_CTX_EC_kP(ctx, S, P, d.get());
    // The secret is x at full width, leading zeros included, so both sides get the same len bytes.
    if (rc == NDRM_SUCCESS)
        rc = NDRM_BN2OS(S->x, len, secret);
    // S->x holds the shared secret, so all 19 words are cleared before the block is freed, also
    // after an error.
    if (S != nullptr)
        ndrm_internal::wipe(S->x->digits, 4 * NDRM_ECC_WORDS);
    std::free(P);
    std::free(S);
    return rc;
}
