// DSA per FIPS 186-2 with SHA-1: the seeded search for q and p (seed
// arithmetic modulo 2^160), g from h^((p-1)/q), key pairs and signatures.
#include "NDRM_DSA.h"
#include "NDRM_BN_Internal.h"
#include "NDRM_Hash.h"
#include "NDRM_PK_Internal.h"
#include "NDRM_Random.h"

using namespace ndrm_pk;

namespace {

// A SHA-1 digest has the same 20 bytes as the seed and q, so this one constant sizes all three.
constexpr uint32_t SeedLen = 20;
// The last counter value, inclusive: makeP tries 4096 candidates before it gives up on a seed.
constexpr uint32_t MaxCounter = 4095;
constexpr size_t NumberBytes = ndrm_bn::alignedBytes(NDRM_DSA_WORDS);
// Rounds the record up to a multiple of 8 so that the first number starts aligned: five 4-byte
// pointers take 20 bytes and give 24, five 8-byte pointers stay at 40.
constexpr size_t HeadBytes = (sizeof(NDRM_DSA_CTX) + 7) & ~size_t(7);

NDRM_DSA_CTX* dsaContext(CryptoCoreContainer* c) { return ndrm_internal::context<NDRM_DSA_CTX>(c); }

// A zero value counts as not loaded, so there is no separate flag to keep in step.
bool paramsLoaded(const NDRM_DSA_CTX* ctx)
{
    return !isZero(ctx->p) && !isZero(ctx->q) && !isZero(ctx->g);
}

// out = SHA-1 of the 160-bit start value plus add, wrapping at 2^160; the
// start value is read big-endian.
void hashSeedPlus(const uint8_t* seed, uint32_t add, uint8_t* out)
{
    uint8_t s[SeedLen];
    // Holds both the bytes of add not yet used and the carry. For a seed ending 00 ff and add = 2,
    // the last byte gives 0x101: 01 is stored and 1 carried, so the result ends 01 01. What is
    // left after the first byte is dropped, which is the wrap at 2^160.
    uint32_t carry = add;
    for (uint32_t i = SeedLen; i-- > 0;) {
        const uint32_t v = seed[i] + (carry & 0xff);
        s[i] = uint8_t(v);
        carry = (carry >> 8) + (v >> 8);
    }
    SHA1Context ctx;
    NDRM_SHA1_Init(&ctx);
    NDRM_SHA1_Update(&ctx, s, SeedLen);
    NDRM_SHA1_Final(&ctx, out);
}

// rc of a primality test: 0 prime, 1 composite, or the failure to hand on.
int32_t primality(const NDRM_BN* candidate, uint32_t rounds)
{
    const int32_t rc = NDRM_BN_MILLER_RABIN(candidate, rounds);
    // Turning composite into 1 separates "try another candidate" from real failures; makeQ, makeP
    // and the loop in NDRM_DSA_GenParam all depend on that split.
    return rc == NDRM_ERR_INVALID ? 1 : rc;
}

// The candidate q made from the start value; 1 when it is not prime.
int32_t makeQ(const uint8_t* seed, NDRM_BN* q)
{
    uint8_t u[SeedLen], v[SeedLen];
    // The candidate is SHA-1(seed) xor SHA-1(seed + 1).
    hashSeedPlus(seed, 0, u);
    hashSeedPlus(seed, 1, v);
    for (uint32_t i = 0; i < SeedLen; ++i)
        u[i] ^= v[i];
    // The bytes are big-endian, so this sets bit 159 and fixes q at exactly 160 bits; the next
    // line makes it odd.
    u[0] |= 0x80;
    u[SeedLen - 1] |= 0x01;
    NDRM_OS2BN(u, SeedLen, q);
    return primality(q, 18);
}

// The counter search for p; 1 when every counter failed.
int32_t makeP(const uint8_t* seed, uint32_t L, const NDRM_BN* q, NDRM_BN* p)
{
    // Each candidate needs L bits from 160-bit digests. L = 512 gives n = 3, so four digests or 80
    // bytes; L = 1024 gives n = 6, so seven digests or 140 bytes, which fills w.
    const uint32_t n = (L - 1) / 160;
    const uint32_t bytes = L / 8;
    uint8_t w[7 * SeedLen]; // n + 1 digests; n is at most 6
    ndrm_pk::OwnedBN X(NDRM_DSA_WORDS), twoQ(NDRM_DSA_WORDS), c(NDRM_DSA_WORDS);
    if (!X || !twoQ || !c)
        return NDRM_ERR_MEMORY;
    NDRM_BN_SHL(twoQ.get(), q, 1);
    // Offsets 0 and 1 went into q. Each counter then uses n + 1 fresh ones: for L = 512, counter 0
    // takes 2 to 5 and counter 1 takes 6 to 9. The step sits in the loop header so that a rejected
    // candidate advances it as well.
    uint32_t offset = 2;
    for (uint32_t counter = 0; counter <= MaxCounter; ++counter, offset += n + 1) {
        const uint32_t total = (n + 1) * SeedLen;
        for (uint32_t k = 0; k <= n; ++k)
            hashSeedPlus(seed, offset + k, w + total - (k + 1) * SeedLen); // V_0 least significant
        // Skips the surplus leading bytes: 80 - 64 = 16 for L = 512, 140 - 128 = 12 for L = 1024.
        uint8_t* low = w + total - bytes; // W mod 2^L, then bit L-1 set: W mod 2^(L-1) + 2^(L-1)
        low[0] |= 0x80;
        NDRM_OS2BN(low, bytes, X.get());
        // Subtracting (X mod 2q) - 1 makes p = 1 mod 2q, so p is odd and q divides p - 1. With q =
        // 11 and X = 100, c is 12, then 11, and p = 89 = 4 * 22 + 1.
        int32_t rc = NDRM_BN_ModRed(c.get(), X.get(), twoQ.get());
        if (rc == NDRM_SUCCESS)
            rc = NDRM_BN_Sub(c.get(), c.get(), &BN_One);
        if (rc == NDRM_SUCCESS)
            rc = NDRM_BN_Sub(p, X.get(), c.get());
        if (rc != NDRM_SUCCESS)
            return rc;
        // The subtraction can pull p below 2^(L-1); such a candidate is too short and is dropped
        // before the costly primality test.
        if (NDRM_BN_num_bits(p) < int32_t(L))
            continue;
        rc = primality(p, 5);
        // Returns on a prime (0) as well as on a failure; only a composite moves on to the next
        // counter.
        if (rc != 1)
            return rc;
    }
    return 1;
}

// g = h^((p-1)/q) mod p, h drawn by the generator keyed with the start
// value's first 16 bytes.
int32_t makeG(const uint8_t* seed, uint32_t L, const NDRM_BN* p, const NDRM_BN* q, NDRM_BN* g)
{
    ndrm_pk::OwnedBN h(NDRM_DSA_WORDS), e(NDRM_DSA_WORDS), pMinus1(NDRM_DSA_WORDS);
    if (!h || !e || !pMinus1)
        return NDRM_ERR_MEMORY;
    NDRM_BN_Sub(pMinus1.get(), p, &BN_One);
    // The division leaves no remainder because makeP built p as 1 mod 2q. For any h in range, g^q
    // = h^(p-1) = 1 mod p, so g has order q unless it is 1. With p = 89 and q = 11, e = 8 and h =
    // 2 gives g = 256 mod 89 = 78.
    int32_t rc = NDRM_BN_Div(e.get(), nullptr, pMinus1.get(), q);
    uint8_t V[16];
    std::memcpy(V, seed, sizeof V);
    while (rc == NDRM_SUCCESS) {
        if ((rc = drawBits(h.get(), V, L)) != NDRM_SUCCESS)
            break;
        // h = 1 and h = p - 1 can only lead to 1 or p - 1, so another h is drawn.
        if (NDRM_BN_Cmp(h.get(), &BN_One) <= 0 || NDRM_BN_Cmp(h.get(), pMinus1.get()) >= 0)
            continue;
        if ((rc = NDRM_BN_ModExp(g, h.get(), e.get(), p)) != NDRM_SUCCESS)
            break;
        // g = 1 would generate only itself, so the loop goes round for a new h.
        if (NDRM_BN_Cmp(g, &BN_One) > 0)
            break;
    }
    ndrm_internal::wipe(V, sizeof V);
    return rc;
}

// 0 < v < q, drawn as 160 bits under V.
int32_t drawBelowQ(NDRM_BN* v, uint8_t* V, const NDRM_BN* q)
{
    // Values outside the range are thrown away instead of being reduced mod q, since reduction
    // would make small values more frequent. With q at least 2^159, about half of the draws or
    // more are kept.
    for (;;) {
        const int32_t rc = drawBits(v, V, 160);
        if (rc != NDRM_SUCCESS)
            return rc;
        if (!isZero(v) && NDRM_BN_Cmp(v, q) < 0)
            return NDRM_SUCCESS;
    }
}

int32_t load(NDRM_BN* a, const uint8_t* bytes, uint32_t length)
{
    // Folds every conversion failure into one code, so callers see a bad number and not its cause.
    return NDRM_OS2BN(bytes, length, a) == NDRM_SUCCESS ? NDRM_SUCCESS : NDRM_ERR_INVALID;
}

} // namespace

uint32_t NDRM_DSA_ContextBytes() { return uint32_t(HeadBytes + 5 * NumberBytes); }

NDRM_DSA_CTX* NDRM_DSA_InitCrt()
{
    // One allocation holds everything, so the five numbers must not be freed on their own. Number
    // i lies at HeadBytes + i * NumberBytes in the order of the array below, and
    // NDRM_DSA_ContextBytes must cover the same layout.
    auto* block = static_cast<uint8_t*>(CCMalloc(int32_t(NDRM_DSA_ContextBytes())));
    if (block == nullptr)
        return nullptr;
    auto* ctx = reinterpret_cast<NDRM_DSA_CTX*>(block);
    NDRM_BN** fields[] = {&ctx->p, &ctx->q, &ctx->g, &ctx->y, &ctx->x};
    for (size_t i = 0; i < 5; ++i)
        *fields[i] = NDRM_BN_Alloc(block + HeadBytes + i * NumberBytes, NDRM_DSA_WORDS);
    return ctx;
}

int32_t NDRM_DSA_GenParam(CryptoCoreContainer* c, uint32_t index, uint8_t* pOut, uint32_t* pLength, uint8_t* qOut,
                          uint32_t* qLength, uint8_t* gOut, uint32_t* gLength)
{
    NDRM_DSA_CTX* ctx = dsaContext(c);
    if (ctx == nullptr)
        return NDRM_ERR_NULL;
    if (index > 8)
        return NDRM_ERR_INVALID;
    // Index 0 gives 512 bits and index 8 gives 1024. The limit of 8 also keeps makeP within its
    // seven-digest buffer.
    const uint32_t L = 512 + 64 * index;
    uint8_t seed[SeedLen];
    int32_t rc;
    // Each pass starts from a fresh seed, and both primes must come from the same one. The search
    // works directly in the context, so earlier values of p and q are replaced even if a later
    // step fails.
    for (;;) {
        if ((rc = NDRM_RandomBytes(seed, SeedLen)) != NDRM_SUCCESS)
            return rc;
        seed[0] |= 0x80;
        seed[SeedLen - 1] |= 0x01;
        rc = makeQ(seed, ctx->q);
        if (rc == 0)
            rc = makeP(seed, L, ctx->q, ctx->p);
        if (rc == 0)
            break;
        // 1 means that this seed gave no q or no p, so a new one is drawn; other codes are
        // failures and end the search.
        if (rc != 1)
            return rc;
    }
    rc = makeG(seed, L, ctx->p, ctx->q, ctx->g);
    if (rc != NDRM_SUCCESS)
        return rc;
    writeFixed(ctx->p, L / 8, pOut, pLength);
    writeFixed(ctx->q, SeedLen, qOut, qLength);
    writeWords(ctx->g, gOut, gLength);
    return NDRM_SUCCESS;
}

int32_t NDRM_DSA_SetParam(CryptoCoreContainer* c, const uint8_t* p, uint32_t pLength, const uint8_t* q,
                          uint32_t qLength, const uint8_t* g, uint32_t gLength)
{
    NDRM_DSA_CTX* ctx = dsaContext(c);
    if (ctx == nullptr || p == nullptr || q == nullptr || g == nullptr)
        return NDRM_ERR_NULL;
    int32_t rc = load(ctx->p, p, pLength);
    if (rc == NDRM_SUCCESS)
        rc = load(ctx->q, q, qLength);
    if (rc == NDRM_SUCCESS)
        rc = load(ctx->g, g, gLength);
    // The numbers are already in the context when they are checked, so a refused set still
    // replaces the earlier one. An even p cannot be a DSA modulus.
    if (rc == NDRM_SUCCESS && (!paramsLoaded(ctx) || (ctx->p->digits[0] & 1) == 0))
        rc = NDRM_ERR_INVALID;
    return rc;
}

int32_t NDRM_DSA_GenKeypair(CryptoCoreContainer* c, uint8_t* yOut, uint32_t* yLength, uint8_t* xOut,
                            uint32_t* xLength)
{
    NDRM_DSA_CTX* ctx = dsaContext(c);
    if (ctx == nullptr)
        return NDRM_ERR_NULL;
    if (!paramsLoaded(ctx))
        return NDRM_ERR_INVALID;
    uint8_t V[16];
    int32_t rc = freshState(V);
    // x is drawn straight into the context and y derived from it, so the old pair is replaced. The
    // order matters: y must be computed from the final x.
    if (rc == NDRM_SUCCESS)
        rc = drawBelowQ(ctx->x, V, ctx->q);
    ndrm_internal::wipe(V, sizeof V);
    if (rc == NDRM_SUCCESS)
        rc = NDRM_BN_ModExp(ctx->y, ctx->g, ctx->x, ctx->p);
    if (rc != NDRM_SUCCESS)
        return rc;
    writeWords(ctx->y, yOut, yLength);
    writeWords(ctx->x, xOut, xLength);
    return NDRM_SUCCESS;
}

int32_t NDRM_DSA_SetKeyPair(CryptoCoreContainer* c, const uint8_t* y, uint32_t yLength, const uint8_t* x,
                            uint32_t xLength)
{
    NDRM_DSA_CTX* ctx = dsaContext(c);
    if (ctx == nullptr)
        return NDRM_ERR_NULL;
    int32_t rc = NDRM_SUCCESS;
    // Signing reads only x and verifying reads only y, so either half can be loaded alone. With
    // both null the call succeeds and changes nothing.
    if (y != nullptr)
        rc = load(ctx->y, y, yLength);
    if (rc == NDRM_SUCCESS && x != nullptr)
        rc = load(ctx->x, x, xLength);
    return rc;
}

int32_t NDRM_DSA_sign(CryptoCoreContainer* c, const uint8_t* digest, uint32_t digestLength, uint8_t* signature,
                      uint32_t* signatureLength)
{
    NDRM_DSA_CTX* ctx = dsaContext(c);
    if (ctx == nullptr || digest == nullptr || signature == nullptr)
        return NDRM_ERR_NULL;
    if (!paramsLoaded(ctx) || isZero(ctx->x))
        return NDRM_ERR_INVALID;
    ndrm_pk::OwnedBN k(NDRM_DSA_WORDS), r(NDRM_DSA_WORDS), s(NDRM_DSA_WORDS), H(NDRM_DSA_WORDS),
        t(NDRM_DSA_WORDS);
    if (!k || !r || !s || !H || !t)
        return NDRM_ERR_MEMORY;
    if (NDRM_OS2BN(digest, digestLength, H.get()) != NDRM_SUCCESS)
        return NDRM_ERR_INVALID;
    uint8_t V[16];
    int32_t rc = freshState(V);
    // A zero r or s would make a signature no verifier accepts: draw again.
    while (rc == NDRM_SUCCESS) {
        // Each pass needs a new k: two signatures that share one reveal the private key.
        if ((rc = drawBelowQ(k.get(), V, ctx->q)) != NDRM_SUCCESS)
            break;
        // r = (g^k mod p) mod q. With p = 23, q = 11, g = 4 and k = 5, the power is 12 and r = 1.
        if ((rc = NDRM_BN_ModExp(t.get(), ctx->g, k.get(), ctx->p)) != NDRM_SUCCESS
            || (rc = NDRM_BN_ModRed(r.get(), t.get(), ctx->q)) != NDRM_SUCCESS)
            break;
        if (isZero(r.get()))
            continue;
        // s = (H + x r) / k mod q, with t reused for the sum. Continuing the example with x = 3
        // and H = 6: t = 9, the inverse of 5 is 9, and s = 81 mod 11 = 4.
        if ((rc = NDRM_BN_ModMul(t.get(), ctx->x, r.get(), ctx->q)) != NDRM_SUCCESS
            || (rc = NDRM_BN_ModAdd(t.get(), t.get(), H.get(), ctx->q)) != NDRM_SUCCESS
            || (rc = NDRM_BN_ModInv(s.get(), k.get(), ctx->q)) != NDRM_SUCCESS
            || (rc = NDRM_BN_ModMul(s.get(), s.get(), t.get(), ctx->q)) != NDRM_SUCCESS)
            break;
        if (!isZero(s.get()))
            break;
    }
    ndrm_internal::wipe(V, sizeof V);
    if (rc != NDRM_SUCCESS)
        return rc;
    // Both halves are padded to 20 bytes, because NDRM_DSA_verify splits the signature at that
    // fixed offset.
    writeFixed(r.get(), 20, signature, nullptr);
    writeFixed(s.get(), 20, signature + 20, nullptr);
    if (signatureLength != nullptr)
        *signatureLength = NDRM_DSA_SIG_LEN;
    return NDRM_SUCCESS;
}

// The return code tells whether the check could be carried out and *result holds the verdict, so a
// caller must look at both. *result is not written when an error is returned.
int32_t NDRM_DSA_verify(CryptoCoreContainer* c, const uint8_t* digest, uint32_t digestLength,
                        const uint8_t* signature, uint32_t signatureLength, int32_t* result)
{
    NDRM_DSA_CTX* ctx = dsaContext(c);
    if (ctx == nullptr || digest == nullptr || signature == nullptr || result == nullptr)
        return NDRM_ERR_NULL;
    if (signatureLength != NDRM_DSA_SIG_LEN)
        return NDRM_ERR_INVALID;
    if (!paramsLoaded(ctx))
        return NDRM_ERR_INVALID;
    ndrm_pk::OwnedBN r(NDRM_DSA_WORDS), s(NDRM_DSA_WORDS), w(NDRM_DSA_WORDS), H(NDRM_DSA_WORDS),
        u1(NDRM_DSA_WORDS), u2(NDRM_DSA_WORDS), v(NDRM_DSA_WORDS);
    if (!r || !s || !w || !H || !u1 || !u2 || !v)
        return NDRM_ERR_MEMORY;
    NDRM_OS2BN(signature, 20, r.get());
    NDRM_OS2BN(signature + 20, 20, s.get());
    // Done before any arithmetic: a zero s has no inverse, and values of q or more would be second
    // spellings of the same signature.
    if (isZero(r.get()) || isZero(s.get()) || NDRM_BN_Cmp(r.get(), ctx->q) >= 0
        || NDRM_BN_Cmp(s.get(), ctx->q) >= 0)
        return NDRM_ERR_ARITHMETIC;
    // H is a SHA-1 value; a shorter buffer is read only as far as it goes.
    NDRM_OS2BN(digest, digestLength < 20 ? digestLength : 20, H.get());
    // The check is g^(H/s) * y^(r/s) mod p, then mod q, against r. For the example in
    // NDRM_DSA_sign (y = 18, r = 1, s = 4): w = 3, u1 = 7, u2 = 3, the powers are 8 and 13, their
    // product is 12 mod 23, and 12 mod 11 = 1 = r.
    int32_t rc = NDRM_BN_ModInv(w.get(), s.get(), ctx->q);
    if (rc == NDRM_SUCCESS)
        rc = NDRM_BN_ModMul(u1.get(), H.get(), w.get(), ctx->q);
    if (rc == NDRM_SUCCESS)
        rc = NDRM_BN_ModMul(u2.get(), r.get(), w.get(), ctx->q);
    // u1 and u2 stop being exponents here and take the powers, so both products mod q must be
    // complete first.
    if (rc == NDRM_SUCCESS)
        rc = NDRM_BN_ModExp(u1.get(), ctx->g, u1.get(), ctx->p);
    if (rc == NDRM_SUCCESS)
        rc = NDRM_BN_ModExp(u2.get(), ctx->y, u2.get(), ctx->p);
    if (rc == NDRM_SUCCESS)
        rc = NDRM_BN_ModMul(v.get(), u1.get(), u2.get(), ctx->p);
    // Must follow the full product mod p; reducing the factors mod q earlier would give a
    // different value.
    if (rc == NDRM_SUCCESS)
        rc = NDRM_BN_ModRed(v.get(), v.get(), ctx->q);
    if (rc != NDRM_SUCCESS)
        return rc;
    *result = NDRM_BN_Cmp(v.get(), r.get()) == 0 ? NDRM_SUCCESS : NDRM_ERR_VERIFY;
    return NDRM_SUCCESS;
}
