// RSA keys and primitives: probable primes from the X9.31 generator, a random
// odd public exponent, and the four operations around the PKCS#1 encodings.
#include "NDRM_RSA.h"
#include "NDRM_BN_Internal.h"
#include "NDRM_PK_Internal.h"
#include "NDRM_PKCS1.h"

#include <initializer_list>

using namespace ndrm_pk;

namespace {

// Generates, loads and uses RSA keys held in a context that is one memory block with eight big
// numbers behind it. The generators and setters fill n, e and d, and optionally the CRT values,
// along with the scheme word. Encrypt, decrypt, sign and verify then read the scheme to pick the
// encoding, so a key has to be set before them. Each operation loads its input as a number and
// works in scratch numbers as wide as those of the context. The crt field tells whether the CRT
// values can be used.
constexpr size_t HeadBytes = (sizeof(NDRM_RSA_CTX) + 7) & ~size_t(7);
constexpr uint32_t SchemeRaw = NDRM_PADDING_NONE;

NDRM_RSA_CTX* rsaContext(CryptoCoreContainer* c) { return ndrm_internal::context<NDRM_RSA_CTX>(c); }

// Twice the modulus length plus one word, so a product of two k-byte numbers fits: k = 128 gives
// 65 words, 260 bytes, for a product of up to 256. Has to agree with NDRM_RSA_InitCrt.
uint32_t words(const NDRM_RSA_CTX* ctx) { return ctx->mod_len / 2 + 1; }

// k is the modulus length in bytes, not bits, though the test is run on primes of about half that
// size. A 256-byte modulus gets 3 rounds, a 128-byte one 5.
uint32_t millerRabinRounds(uint32_t k) { return k > 255 ? 3 : k >= 128 ? 5 : k >= 30 ? 15 : 30; }

uint32_t encodingOf(uint32_t scheme) { return scheme & 0xffff; }
uint32_t hashOf(uint32_t scheme) { return scheme >> 16; }

// A probable prime of exactly bits bits, drawn under V.
int32_t makePrime(NDRM_BN* r, uint8_t* V, uint32_t bits, uint32_t rounds)
{
    for (;;) {
        int32_t rc = drawBits(r, V, bits);
        if (rc != NDRM_SUCCESS)
            return rc;
        // Bit 0 makes the candidate odd and the top bit fixes its size; for 512 bits that is bit
        // 31 of word 15. Two such primes of 4k bits give a product of at least 2^(8k-2), so n
        // fills k bytes.
        r->digits[0] |= 1;
        r->digits[(bits - 1) / 32] |= 1u << ((bits - 1) % 32);
        r->length = (bits - 1) / 32 + 1;
        rc = NDRM_BN_MILLER_RABIN(r, rounds);
        // NDRM_ERR_INVALID means composite and leads to a new draw; success and every other error
        // end the search.
        if (rc != NDRM_ERR_INVALID)
            return rc;
    }
}

// Working numbers of one key generation, in one wiped block.
struct KeyScratch {
    explicit KeyScratch(uint32_t w)
        : block({w, w, w, w, w, w, w}), p(block[0]), q(block[1]), n(block[2]), phi(block[3]), e(block[4]),
          d(block[5]), t(block[6])
    {
    }
    bool ok() const { return block.ok(); }
    // Declared ahead of the references because members are built in this order and p to t are
    // taken from it.
    ndrm_bn::Scratch block;
    ndrm_pk::NumberRef p, q, n, phi, e, d, t;
};

// n and phi from p and q.
int32_t modulusAndPhi(KeyScratch& s)
{
    int32_t rc = NDRM_BN_Mul(s.n.get(), s.p.get(), s.q.get());
    if (rc == NDRM_SUCCESS)
        rc = NDRM_BN_Sub(s.t.get(), s.p.get(), &BN_One);
    // d and t serve as temporaries for q - 1 and p - 1, so this has to run before privateExponent
    // stores the real d.
    if (rc == NDRM_SUCCESS)
        rc = NDRM_BN_Sub(s.d.get(), s.q.get(), &BN_One);
    if (rc == NDRM_SUCCESS)
        rc = NDRM_BN_Mul(s.phi.get(), s.t.get(), s.d.get());
    return rc;
}

// 0 when e is usable with phi (coprime and below it), 1 when it is not.
int32_t exponentFits(const NDRM_BN* e, const NDRM_BN* phi)
{
    // The value 1 is kept apart from the error codes so that callers can draw again or refuse the
    // key, but still stop on a real failure.
    if (NDRM_BN_Cmp(e, phi) >= 0)
        return 1;
    const int32_t rc = NDRM_BN_CheckRelativelyPrime(e, phi);
    return rc == NDRM_ERR_ARITHMETIC ? 1 : rc;
}

// d = e^-1 mod phi; 1 when there is none.
int32_t privateExponent(KeyScratch& s)
{
    const int32_t rc = NDRM_BN_ModInv(s.d.get(), s.e.get(), s.phi.get());
    return rc == NDRM_ERR_NO_INVERSE ? 1 : rc;
}

// Called last by the three generators, so a failed generation leaves the old key in place. The CRT
// numbers are cleared and crt is set to 0 because they would belong to the former key;
// NDRM_RSA_decryptByCRT then refuses.
void storeKey(NDRM_RSA_CTX* ctx, uint32_t scheme, KeyScratch& s)
{
    NDRM_BN_Copy(ctx->n, s.n.get());
    NDRM_BN_Copy(ctx->e, s.e.get());
    NDRM_BN_Copy(ctx->d, s.d.get());
    for (NDRM_BN* a : {ctx->p, ctx->q, ctx->dP, ctx->dQ, ctx->qInv})
        NDRM_BN_Clr(a);
    ctx->scheme = scheme;
    ctx->crt = 0;
}

int32_t load(NDRM_BN* a, const uint8_t* bytes, uint32_t length)
{
    const int32_t rc = NDRM_OS2BN(bytes, length, a);
    if (rc == NDRM_SUCCESS)
        a->length = ndrm_bn::len(a);
    return rc;
}

// The caller's e: odd, above 1 and short enough that some phi exceeds it.
int32_t loadExponent(NDRM_BN* e, const uint8_t* bytes, uint32_t length, uint32_t k)
{
    if (load(e, bytes, length) != NDRM_SUCCESS)
        return NDRM_ERR_INVALID;
    if ((e->digits[0] & 1) == 0 || NDRM_BN_Cmp(e, &BN_One) <= 0 || NDRM_BN_num_bits(e) > int32_t(8 * k - 2))
        return NDRM_ERR_INVALID;
    return NDRM_SUCCESS;
}

bool keyLoaded(const NDRM_BN* n, const NDRM_BN* exponent) { return !isZero(n) && !isZero(exponent); }

// out = the message m run through the scheme's encryption encoding.
int32_t encodeMessage(NDRM_RSA_CTX* ctx, NDRM_BN* out, const NDRM_BN* m)
{
    switch (encodingOf(ctx->scheme)) {
    case SchemeRaw:
        // Exponentiation works modulo n, so a larger message would come back reduced and could not
        // be recovered.
        if (NDRM_BN_Cmp(m, ctx->n) >= 0)
            return NDRM_ERR_INPUT_TOO_LONG;
        return NDRM_BN_Copy(out, m);
    case ID_RSAES_OAEP: return NDRM_Padding_Rsaes_oaep(out, m, NDRM_ENCODE, hashOf(ctx->scheme), ctx->mod_len);
    case ID_RSAES_PKCS15: return NDRM_Padding_Rsaes_pkcs15(out, m, NDRM_ENCODE, ctx->mod_len);
    default: return NDRM_ERR_INVALID;
    }
}

int32_t decodeAndWrite(NDRM_RSA_CTX* ctx, NDRM_BN* block, NDRM_BN* m, uint8_t* out, uint32_t* outLength)
{
    int32_t rc;
    switch (encodingOf(ctx->scheme)) {
    case SchemeRaw: rc = NDRM_BN_Copy(m, block); break;
    case ID_RSAES_OAEP: rc = NDRM_Padding_Rsaes_oaep(m, block, NDRM_DECODE, hashOf(ctx->scheme), ctx->mod_len); break;
    case ID_RSAES_PKCS15: rc = NDRM_Padding_Rsaes_pkcs15(m, block, NDRM_DECODE, ctx->mod_len); break;
    default: rc = NDRM_ERR_INVALID; break;
    }
    if (rc != NDRM_SUCCESS)
        return rc;
    // Leading zero bytes are dropped: a result of 00 41 is written as the single byte 41, with
    // outLength 1.
    writeShortest(m, out, outLength);
    return NDRM_SUCCESS;
}

bool knownDecryptScheme(uint32_t scheme)
{
    const uint32_t s = encodingOf(scheme);
    return s == SchemeRaw || s == ID_RSAES_OAEP || s == ID_RSAES_PKCS15;
}

// The input of a private operation read as a number below n (-3004 otherwise).
int32_t loadCipher(NDRM_RSA_CTX* ctx, NDRM_BN* cnum, const uint8_t* cipher, uint32_t length)
{
    if (length > ctx->mod_len)
        return NDRM_ERR_INPUT_TOO_LONG;
    if (load(cnum, cipher, length) != NDRM_SUCCESS)
        return NDRM_ERR_INPUT_TOO_LONG;
    // n may be missing when a key was set from its CRT values alone, and then the range test is
    // skipped.
    if (!isZero(ctx->n) && NDRM_BN_Cmp(cnum, ctx->n) >= 0)
        return NDRM_ERR_INPUT_TOO_LONG;
    return NDRM_SUCCESS;
}

} // namespace

// Has to match the layout NDRM_RSA_InitCrt builds: the head rounded up to 8 bytes, then eight
// numbers of k / 2 + 1 words.
uint32_t NDRM_RSA_ContextBytes(uint32_t k) { return uint32_t(HeadBytes + 8 * ndrm_bn::alignedBytes(k / 2 + 1)); }

// Puts the context and its eight numbers into one allocation, so the numbers live and die with the
// context.
NDRM_RSA_CTX* NDRM_RSA_InitCrt(uint32_t k)
{
    if (k == 0 || k > NDRM_RSA_MAX_BYTES)
        return nullptr;
    auto* block = static_cast<uint8_t*>(CCMalloc(int32_t(NDRM_RSA_ContextBytes(k))));
    if (block == nullptr)
        return nullptr;
    auto* ctx = reinterpret_cast<NDRM_RSA_CTX*>(block);
    NDRM_BN** fields[] = {&ctx->n, &ctx->e, &ctx->d, &ctx->p, &ctx->q, &ctx->dP, &ctx->dQ, &ctx->qInv};
    const size_t each = ndrm_bn::alignedBytes(k / 2 + 1);
    for (size_t i = 0; i < 8; ++i)
        *fields[i] = NDRM_BN_Alloc(block + HeadBytes + i * each, k / 2 + 1);
    // -1 until a key is set; afterwards 0 without and 1 with usable CRT values.
    ctx->crt = -1;
    ctx->mod_len = k;
    return ctx;
}

// Draws p and q of 4k bits each, then an odd random e of up to 8k - 8 bits, then computes d. For k
// = 128 that means 512-bit primes and an e of up to 1016 bits.
int32_t NDRM_RSA_GenerateKey(CryptoCoreContainer* c, uint32_t scheme, uint8_t* nOut, uint32_t* nLength, uint8_t* eOut,
                             uint32_t* eLength, uint8_t* dOut, uint32_t* dLength)
{
    NDRM_RSA_CTX* ctx = rsaContext(c);
    if (ctx == nullptr)
        return NDRM_ERR_NULL;
    const uint32_t k = ctx->mod_len;
    if (k < 4)
        return NDRM_ERR_INVALID;
    KeyScratch s(words(ctx));
    if (!s.ok())
        return NDRM_ERR_MEMORY;
    uint8_t V[16];
    int32_t rc = freshState(V);
    const uint32_t rounds = millerRabinRounds(k);
    while (rc == NDRM_SUCCESS) {
        if ((rc = makePrime(s.p.get(), V, 4 * k, rounds)) != NDRM_SUCCESS
            || (rc = makePrime(s.q.get(), V, 4 * k, rounds)) != NDRM_SUCCESS)
            break;
        // Equal primes leave rc at success, so continue draws a new pair; an arithmetic error
        // makes the while condition false and ends the loop.
        if (NDRM_BN_Cmp(s.p.get(), s.q.get()) == 0 || (rc = modulusAndPhi(s)) != NDRM_SUCCESS)
            continue;
        for (;;) {
            if ((rc = drawBits(s.e.get(), V, 8 * k - 8)) != NDRM_SUCCESS)
                break;
            // phi is even because p and q are odd, so an even e could never be coprime to it.
            s.e->digits[0] |= 1;
            s.e->length = ndrm_bn::len(s.e.get()) != 0 ? ndrm_bn::len(s.e.get()) : 1;
            if (NDRM_BN_Cmp(s.e.get(), &BN_One) <= 0)
                continue;
            // 1 means this e does not suit phi and just e is drawn again; 0 or an error leaves the
            // inner loop.
            if ((rc = exponentFits(s.e.get(), s.phi.get())) != 1)
                break;
        }
        if (rc != NDRM_SUCCESS)
            break;
        rc = privateExponent(s);
        if (rc == NDRM_SUCCESS)
            break;
        if (rc == 1)
            rc = NDRM_SUCCESS; // no inverse: new primes
    }
    ndrm_internal::wipe(V, sizeof V);
    if (rc != NDRM_SUCCESS)
        return rc;
    storeKey(ctx, scheme, s);
    // n, e and d are written as exactly k bytes with leading zeros, so the buffers need k bytes; a
    // null output is skipped by writeFixed.
    writeFixed(ctx->n, k, nOut, nLength);
    writeFixed(ctx->e, k, eOut, eLength);
    writeFixed(ctx->d, k, dOut, dLength);
    return NDRM_SUCCESS;
}

// Like NDRM_RSA_GenerateKey, but e is the caller's and is never changed, so an e that does not fit
// phi leads to new primes.
int32_t NDRM_RSA_GenerateND(CryptoCoreContainer* c, uint32_t scheme, const uint8_t* e, uint32_t eLength,
                            uint8_t* nOut, uint32_t* nLength, uint8_t* dOut, uint32_t* dLength)
{
    NDRM_RSA_CTX* ctx = rsaContext(c);
    if (ctx == nullptr || e == nullptr)
        return NDRM_ERR_NULL;
    const uint32_t k = ctx->mod_len;
    if (k < 4)
        return NDRM_ERR_INVALID;
    KeyScratch s(words(ctx));
    if (!s.ok())
        return NDRM_ERR_MEMORY;
    int32_t rc = loadExponent(s.e.get(), e, eLength, k);
    if (rc != NDRM_SUCCESS)
        return rc;
    uint8_t V[16];
    rc = freshState(V);
    const uint32_t rounds = millerRabinRounds(k);
    while (rc == NDRM_SUCCESS) {
        if ((rc = makePrime(s.p.get(), V, 4 * k, rounds)) != NDRM_SUCCESS
            || (rc = makePrime(s.q.get(), V, 4 * k, rounds)) != NDRM_SUCCESS)
            break;
        if (NDRM_BN_Cmp(s.p.get(), s.q.get()) == 0 || (rc = modulusAndPhi(s)) != NDRM_SUCCESS)
            continue;
        if ((rc = exponentFits(s.e.get(), s.phi.get())) == 1) {
            rc = NDRM_SUCCESS;
            continue;
        }
        // Reached with 0 or an error from exponentFits. No inverse resets rc and starts over with
        // new primes; success and errors both leave the loop.
        if (rc == NDRM_SUCCESS && (rc = privateExponent(s)) == 1)
            rc = NDRM_SUCCESS;
        else
            break;
    }
    ndrm_internal::wipe(V, sizeof V);
    if (rc != NDRM_SUCCESS)
        return rc;
    storeKey(ctx, scheme, s);
    writeFixed(ctx->n, k, nOut, nLength);
    writeFixed(ctx->d, k, dOut, dLength);
    return NDRM_SUCCESS;
}

// Nothing is drawn here: p, q and e are the caller's, so values that do not fit together end the
// call with NDRM_ERR_INVALID instead of a retry.
int32_t NDRM_RSA_GenerateDwithPQE(CryptoCoreContainer* c, uint32_t scheme, const uint8_t* e, uint32_t eLength,
                                  const uint8_t* p, uint32_t pLength, const uint8_t* q, uint32_t qLength,
                                  uint8_t* nOut, uint32_t* nLength, uint8_t* dOut, uint32_t* dLength)
{
    NDRM_RSA_CTX* ctx = rsaContext(c);
    if (ctx == nullptr || e == nullptr || p == nullptr || q == nullptr)
        return NDRM_ERR_NULL;
    const uint32_t k = ctx->mod_len;
    KeyScratch s(words(ctx));
    if (!s.ok())
        return NDRM_ERR_MEMORY;
    if (loadExponent(s.e.get(), e, eLength, k) != NDRM_SUCCESS || load(s.p.get(), p, pLength) != NDRM_SUCCESS
        || load(s.q.get(), q, qLength) != NDRM_SUCCESS)
        return NDRM_ERR_INVALID;
    const uint32_t rounds = millerRabinRounds(k);
    for (NDRM_BN* prime : {s.p.get(), s.q.get()}) {
        const int32_t rc = NDRM_BN_MILLER_RABIN(prime, rounds);
        if (rc != NDRM_SUCCESS)
            return rc == NDRM_ERR_INVALID ? NDRM_ERR_INVALID : rc;
    }
    // Numbers of a and b bits multiply to a + b - 1 bits at least, so a sum above 8k + 1 cannot
    // give a k-byte n. For k = 128 the limit is 1025; it also keeps the product inside its buffer.
    if (NDRM_BN_Cmp(s.p.get(), s.q.get()) == 0 || uint32_t(NDRM_BN_num_bits(s.p.get()) + NDRM_BN_num_bits(s.q.get())) > 8 * k + 1)
        return NDRM_ERR_INVALID;
    int32_t rc = modulusAndPhi(s);
    if (rc != NDRM_SUCCESS)
        return rc;
    if (byteLength(s.n.get()) != k)
        return NDRM_ERR_INVALID;
    if ((rc = exponentFits(s.e.get(), s.phi.get())) != NDRM_SUCCESS || (rc = privateExponent(s)) != NDRM_SUCCESS)
        return rc == 1 ? NDRM_ERR_INVALID : rc;
    storeKey(ctx, scheme, s);
    writeFixed(ctx->n, k, nOut, nLength);
    writeFixed(ctx->d, k, dOut, dLength);
    return NDRM_SUCCESS;
}

int32_t NDRM_RSA_setNED(CryptoCoreContainer* c, uint32_t scheme, const uint8_t* n, uint32_t nLength, const uint8_t* e,
                        uint32_t eLength, const uint8_t* d, uint32_t dLength)
{
    return NDRM_RSA_setNEDPQ(c, scheme, n, nLength, e, eLength, d, dLength, nullptr, 0, nullptr, 0, nullptr, 0,
                             nullptr, 0, nullptr, 0);
}

int32_t NDRM_RSA_setNEDPQ(CryptoCoreContainer* c, uint32_t scheme, const uint8_t* n, uint32_t nLength,
                          const uint8_t* e, uint32_t eLength, const uint8_t* d, uint32_t dLength, const uint8_t* p,
                          uint32_t pLength, const uint8_t* q, uint32_t qLength, const uint8_t* dP, uint32_t dPLength,
                          const uint8_t* dQ, uint32_t dQLength, const uint8_t* qInv, uint32_t qInvLength)
{
    NDRM_RSA_CTX* ctx = rsaContext(c);
    if (ctx == nullptr)
        return NDRM_ERR_NULL;
    // All five values are needed for CRT. With one missing, the others are still stored but crt
    // stays 0; with all present, n may be null.
    const bool crt = p != nullptr && q != nullptr && dP != nullptr && dQ != nullptr && qInv != nullptr;
    if (!crt && n == nullptr)
        return NDRM_ERR_NULL;
    const struct {
        NDRM_BN* into;
        const uint8_t* bytes;
        uint32_t length;
    } values[] = {{ctx->n, n, nLength},   {ctx->e, e, eLength},   {ctx->d, d, dLength},
                  {ctx->p, p, pLength},   {ctx->q, q, qLength},   {ctx->dP, dP, dPLength},
                  {ctx->dQ, dQ, dQLength}, {ctx->qInv, qInv, qInvLength}};
    for (const auto& v : values) {
        // Cleared first, so a value that was not given reads as zero and keyLoaded treats it as
        // missing.
        NDRM_BN_Clr(v.into);
        if (v.bytes != nullptr && load(v.into, v.bytes, v.length) != NDRM_SUCCESS) {
            ctx->crt = 0;
            return NDRM_ERR_INVALID;
        }
    }
    // Every encoding frames its block in exactly k bytes of n.
    if (n != nullptr && byteLength(ctx->n) != ctx->mod_len) {
        NDRM_BN_Clr(ctx->n);
        ctx->crt = 0;
        return NDRM_ERR_INVALID;
    }
    if (crt && ((ctx->p->digits[0] & 1) == 0 || (ctx->q->digits[0] & 1) == 0)) {
        ctx->crt = 0;
        return NDRM_ERR_INVALID;
    }
    ctx->crt = crt ? 1 : 0;
    ctx->scheme = scheme;
    return NDRM_SUCCESS;
}

int32_t NDRM_RSA_encrypt(CryptoCoreContainer* c, const uint8_t* message, uint32_t length, uint8_t* output,
                         uint32_t* outputLength)
{
    NDRM_RSA_CTX* ctx = rsaContext(c);
    // A null message is accepted with length 0, and the load below is then skipped.
    if (ctx == nullptr || (message == nullptr && length != 0) || output == nullptr)
        return NDRM_ERR_NULL;
    if (length > ctx->mod_len)
        return NDRM_ERR_INPUT_TOO_LONG;
    if (!keyLoaded(ctx->n, ctx->e))
        return NDRM_ERR_INVALID;
    ndrm_bn::Scratch scratch({words(ctx), words(ctx)});
    if (!scratch.ok())
        return NDRM_ERR_MEMORY;
    NumberRef m(scratch[0]), em(scratch[1]);
    int32_t rc = length != 0 ? load(m.get(), message, length) : NDRM_SUCCESS;
    if (rc == NDRM_SUCCESS)
        rc = encodeMessage(ctx, em.get(), m.get());
    if (rc == NDRM_SUCCESS)
        rc = NDRM_BN_ModExp2(m.get(), em.get(), ctx->e, ctx->n);
    if (rc != NDRM_SUCCESS)
        return rc;
    // The output can be shorter than k bytes. loadCipher reads any length up to k as a number, so
    // dropped zero bytes do not change what is decrypted.
    writeShortest(m.get(), output, outputLength);
    return NDRM_SUCCESS;
}

int32_t NDRM_RSA_decrypt(CryptoCoreContainer* c, const uint8_t* cipher, uint32_t length, uint8_t* output,
                         uint32_t* outputLength)
{
    NDRM_RSA_CTX* ctx = rsaContext(c);
    if (ctx == nullptr || cipher == nullptr || output == nullptr)
        return NDRM_ERR_NULL;
    if (!knownDecryptScheme(ctx->scheme))
        return NDRM_ERR_INVALID;
    if (!keyLoaded(ctx->n, ctx->d))
        return length > ctx->mod_len ? NDRM_ERR_INPUT_TOO_LONG : NDRM_ERR_INVALID;
    ndrm_bn::Scratch scratch({words(ctx), words(ctx)});
    if (!scratch.ok())
        return NDRM_ERR_MEMORY;
    NumberRef cnum(scratch[0]), block(scratch[1]);
    int32_t rc = loadCipher(ctx, cnum.get(), cipher, length);
    if (rc == NDRM_SUCCESS)
        rc = NDRM_BN_ModExp2(block.get(), cnum.get(), ctx->d, ctx->n);
    if (rc != NDRM_SUCCESS)
        return rc;
    return decodeAndWrite(ctx, block.get(), cnum.get(), output, outputLength);
}

int32_t NDRM_RSA_decryptByCRT(CryptoCoreContainer* c, const uint8_t* cipher, uint32_t length, uint8_t* output,
                              uint32_t* outputLength)
{
    NDRM_RSA_CTX* ctx = rsaContext(c);
    if (ctx == nullptr || cipher == nullptr || output == nullptr)
        return NDRM_ERR_NULL;
    if (ctx->crt != 1 || !knownDecryptScheme(ctx->scheme))
        return NDRM_ERR_INVALID;
    ndrm_bn::Scratch scratch({words(ctx), words(ctx), words(ctx), words(ctx), words(ctx)});
    if (!scratch.ok())
        return NDRM_ERR_MEMORY;
    // Worked example with p = 5, q = 3 and qInv = 2: for message 5, m1 = 0 and m2 = 2, h = 2 * (0
    // - 2) mod 5 = 1, and block = 1 * 3 + 2 = 5. The result is below p * q, since h is at most p -
    // 1 and m2 at most q - 1.
    NumberRef cnum(scratch[0]), m1(scratch[1]), m2(scratch[2]), h(scratch[3]), block(scratch[4]);
    int32_t rc = loadCipher(ctx, cnum.get(), cipher, length);
    if (rc != NDRM_SUCCESS)
        return rc;
    // h = qInv (m1 - m2) mod p, in 0 <= h < p whichever of m1, m2 is larger.
    if (NDRM_BN_ModExp2(m1.get(), cnum.get(), ctx->dP, ctx->p) != NDRM_SUCCESS
        || NDRM_BN_ModExp2(m2.get(), cnum.get(), ctx->dQ, ctx->q) != NDRM_SUCCESS
        || NDRM_BN_ModSub(h.get(), m1.get(), m2.get(), ctx->p) != NDRM_SUCCESS
        || NDRM_BN_ModMul(h.get(), h.get(), ctx->qInv, ctx->p) != NDRM_SUCCESS
        || NDRM_BN_Mul(block.get(), h.get(), ctx->q) != NDRM_SUCCESS
        || NDRM_BN_Add(block.get(), block.get(), m2.get()) != NDRM_SUCCESS)
        return NDRM_ERR_INVALID;
    return decodeAndWrite(ctx, block.get(), cnum.get(), output, outputLength);
}

int32_t NDRM_RSA_sign(CryptoCoreContainer* c, const uint8_t* digest, uint32_t digestLength, uint8_t* signature,
                      uint32_t* signatureLength)
{
    NDRM_RSA_CTX* ctx = rsaContext(c);
    if (ctx == nullptr || digest == nullptr || signature == nullptr)
        return NDRM_ERR_NULL;
    if (digestLength > ctx->mod_len)
        return NDRM_ERR_INPUT_TOO_LONG;
    if (!keyLoaded(ctx->n, ctx->d))
        return NDRM_ERR_INVALID;
    ndrm_bn::Scratch scratch({words(ctx), words(ctx)});
    if (!scratch.ok())
        return NDRM_ERR_MEMORY;
    NumberRef em(scratch[0]), s(scratch[1]);
    const uint32_t hash = hashOf(ctx->scheme);
    const uint32_t encoding = encodingOf(ctx->scheme);
    // The encoders read the full hash length from digest, so a shorter buffer would be read past
    // its end.
    if ((encoding == ID_RSASSA_PSS || encoding == ID_RSASSA_PKCS15) && digestLength != NDRM_EncodingHashLength(hash))
        return NDRM_ERR_INVALID;
    int32_t rc;
    switch (encoding) {
    case SchemeRaw:
        rc = load(em.get(), digest, digestLength);
        if (rc == NDRM_SUCCESS && NDRM_BN_Cmp(em.get(), ctx->n) >= 0)
            rc = NDRM_ERR_INPUT_TOO_LONG;
        break;
    case ID_RSASSA_PSS:
        // The bit length is taken from n, not from mod_len, because a product of two 4k-bit primes
        // can have 8k - 1 bits.
        rc = NDRM_Padding_Rsassa_pss(em.get(), nullptr, digest, uint32_t(NDRM_BN_num_bits(ctx->n)), NDRM_ENCODE, hash);
        break;
    case ID_RSASSA_PKCS15:
        rc = NDRM_Padding_Rsassa_pkcs15(em.get(), nullptr, digest, NDRM_ENCODE, hash, ctx->mod_len);
        break;
    default: rc = NDRM_ERR_INVALID; break;
    }
    if (rc == NDRM_SUCCESS)
        rc = NDRM_BN_ModExp2(s.get(), em.get(), ctx->d, ctx->n);
    if (rc != NDRM_SUCCESS)
        return rc;
    // Leading zero bytes are dropped; NDRM_RSA_verify reads the signature as a number and accepts
    // the shorter form.
    writeShortest(s.get(), signature, signatureLength);
    return NDRM_SUCCESS;
}

// The return value tells whether the check could be made, *result what it found. Callers have to
// look at both: a bad signature returns success with a nonzero *result, and on an error return
// *result is not written.
int32_t NDRM_RSA_verify(CryptoCoreContainer* c, const uint8_t* digest, uint32_t digestLength,
                        const uint8_t* signature, uint32_t signatureLength, int32_t* result)
{
    NDRM_RSA_CTX* ctx = rsaContext(c);
    if (ctx == nullptr || digest == nullptr || signature == nullptr || result == nullptr)
        return NDRM_ERR_NULL;
    if (digestLength > ctx->mod_len)
        return NDRM_ERR_INPUT_TOO_LONG;
    const uint32_t hash = hashOf(ctx->scheme);
    const uint32_t encoding = encodingOf(ctx->scheme);
    if (encoding != SchemeRaw && encoding != ID_RSASSA_PSS && encoding != ID_RSASSA_PKCS15)
        return NDRM_ERR_INVALID;
    if (encoding != SchemeRaw && digestLength != NDRM_EncodingHashLength(hash))
        return NDRM_ERR_INVALID;
    if (!keyLoaded(ctx->n, ctx->e))
        return NDRM_ERR_INVALID;
    ndrm_bn::Scratch scratch({words(ctx), words(ctx), words(ctx)});
    if (!scratch.ok())
        return NDRM_ERR_MEMORY;
    NumberRef s(scratch[0]), m(scratch[1]), h(scratch[2]);
    // A signature at or above n is no signature of this key.
    if (signatureLength > ctx->mod_len || load(s.get(), signature, signatureLength) != NDRM_SUCCESS
        || NDRM_BN_Cmp(s.get(), ctx->n) >= 0) {
        *result = NDRM_ERR_VERIFY;
        return NDRM_SUCCESS;
    }
    int32_t rc = NDRM_BN_ModExp2(m.get(), s.get(), ctx->e, ctx->n);
    if (rc != NDRM_SUCCESS)
        return rc;
    switch (encoding) {
    case SchemeRaw:
        load(h.get(), digest, digestLength);
        *result = NDRM_BN_Cmp(m.get(), h.get()) == 0 ? NDRM_SUCCESS : NDRM_ERR_VERIFY;
        break;
    case ID_RSASSA_PSS:
        *result = NDRM_Padding_Rsassa_pss(nullptr, m.get(), digest, uint32_t(NDRM_BN_num_bits(ctx->n)), NDRM_DECODE,
                                          hash);
        break;
    // Just ID_RSASSA_PKCS15 gets here, as other schemes were refused above. *result can then also
    // be NDRM_ERR_INVALID, for a broken frame.
    default: *result = NDRM_Padding_Rsassa_pkcs15(nullptr, m.get(), digest, NDRM_DECODE, hash, ctx->mod_len); break;
    }
    return NDRM_SUCCESS;
}
