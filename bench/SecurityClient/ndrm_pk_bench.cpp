// Times the public-key operations against OpenSSL in the same process and
// prints the ratios (ours / reference): an RSA-2048 private operation by the
// Chinese remainder theorem, and a P-256 scalar multiplication of an
// arbitrary point against OpenSSL's generic prime-curve code built from the
// same parameters (its named-curve code is printed for information).
#include "CryptoCoreContainer.h"
#include "base/NDRM_BN.h"
#include "base/NDRM_ECC.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// Returns the lowest average per call, in microseconds, over the rounds. Averaging within a round
// evens out the clock's resolution, and taking the minimum drops disturbed rounds. The result
// pointers of both benches are filled from here.
double timeIt(int rounds, int iterations, const std::function<void()>& fn)
{
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        for (int i = 0; i < iterations; ++i)
            fn();
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / iterations;
        best = std::min(best, us);
    }
    return best;
}

// Reads one number of the key as exactly n big-endian bytes, padded with zeros on the left; the
// exponent 65537 in 3 bytes is 01 00 01. The value must fit in n bytes. OpenSSL allocates the
// number because b starts null, and it is wiped when freed since it may be a private part.
Bytes param(EVP_PKEY* key, const char* name, size_t n)
{
    BIGNUM* b = nullptr;
    EVP_PKEY_get_bn_param(key, name, &b);
    Bytes out(n);
    BN_bn2binpad(b, out.data(), int(n));
    BN_clear_free(b);
    return out;
}

// Same fixed-width form as param, but the number stays the caller's, so the borrowed curve order
// can be passed too.
Bytes bnBytes(const BIGNUM* b, size_t n)
{
    Bytes out(n);
    BN_bn2binpad(b, out.data(), int(n));
    return out;
}

// Makes a fresh 2048-bit key, gives its parts to both implementations and times them on one input.
// Returns 1, leaving the two times untouched, if the results differ.
int rsaBench(double* ours, double* theirs)
{
    EVP_PKEY_CTX* gen = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY_keygen_init(gen);
    EVP_PKEY_CTX_set_rsa_keygen_bits(gen, 2048);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_generate(gen, &key);
    EVP_PKEY_CTX_free(gen);
    // A 2048-bit modulus takes 256 bytes, and each prime, with the values reduced by it, takes
    // half of that.
    const Bytes n = param(key, OSSL_PKEY_PARAM_RSA_N, 256), e = param(key, OSSL_PKEY_PARAM_RSA_E, 3),
                d = param(key, OSSL_PKEY_PARAM_RSA_D, 256), p = param(key, OSSL_PKEY_PARAM_RSA_FACTOR1, 128),
                q = param(key, OSSL_PKEY_PARAM_RSA_FACTOR2, 128), dP = param(key, OSSL_PKEY_PARAM_RSA_EXPONENT1, 128),
                dQ = param(key, OSSL_PKEY_PARAM_RSA_EXPONENT2, 128),
                qInv = param(key, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, 128);
    CryptoCoreContainer* c = create_CryptoCoreContainer(ID_RSA2048);
    c->rsa_set_nedpq(c, NDRM_PADDING_NONE, n.data(), 256, e.data(), 3, d.data(), 256, p.data(), 128, q.data(), 128,
                     dP.data(), 128, dQ.data(), 128, qInv.data(), 128);
    Bytes cipher(256);
    std::mt19937_64 rng(7);
    for (auto& b : cipher)
        b = uint8_t(rng());
    // A 2048-bit modulus has its top bit set, so its first byte is at least 0x80 and any input
    // starting with 0x3f is smaller. A raw private operation needs that.
    cipher[0] = 0x3f; // below n
    Bytes mine(256), reference(256);
    uint32_t mineLen = 0;
    EVP_PKEY_CTX* dec = EVP_PKEY_CTX_new(key, nullptr);
    EVP_PKEY_decrypt_init(dec);
    // Raw RSA on this side matches NDRM_PADDING_NONE on the other; with padding, random input
    // would be rejected.
    EVP_PKEY_CTX_set_rsa_padding(dec, RSA_NO_PADDING);
    size_t refLen = reference.size();
    // The shorter result is matched against the tail of OpenSSL's 256 bytes, so dropped leading
    // zeros do no harm: a length of 255 is compared with reference bytes 1 to 255.
    if (c->pk_decrypt_crt(c, cipher.data(), 256, mine.data(), &mineLen) != 0
        || EVP_PKEY_decrypt(dec, reference.data(), &refLen, cipher.data(), 256) != 1
        || !std::equal(mine.begin(), mine.begin() + mineLen, reference.end() - mineLen)) {
        std::fprintf(stderr, "RSA private operations differ\n");
        return 1;
    }
    *ours = timeIt(5, 50, [&] { c->pk_decrypt_crt(c, cipher.data(), 256, mine.data(), &mineLen); });
    *theirs = timeIt(5, 50, [&] {
        // The length is the buffer's size going in and the bytes written coming out, so it is set
        // again before each call.
        refLen = reference.size();
        EVP_PKEY_decrypt(dec, reference.data(), &refLen, cipher.data(), 256);
    });
    EVP_PKEY_CTX_free(dec);
    EVP_PKEY_free(key);
    destroy_CryptoCoreContainer(c);
    return 0;
}

// Times k P on one point and scalar three ways, after checking our result against the generic
// group's. The generic group is built from the named group's own numbers, so all three compute on
// the same curve.
int eccBench(double* ours, double* generic, double* named)
{
    EC_GROUP* namedGroup = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
    BN_CTX* bnctx = BN_CTX_new();
    BIGNUM *p = BN_new(), *a = BN_new(), *b = BN_new(), *x = BN_new(), *y = BN_new();
    EC_GROUP_get_curve(namedGroup, p, a, b, bnctx);
    // Borrowed from the group: it is not in the list of points freed below and is valid only while
    // namedGroup lives.
    const EC_POINT* G = EC_GROUP_get0_generator(namedGroup);
    EC_POINT_get_affine_coordinates(namedGroup, G, x, y, bnctx);
    // The same curve as a generic prime curve: Montgomery arithmetic, no
    // curve-specific code.
    EC_GROUP* genericGroup = EC_GROUP_new_curve_GFp(p, a, b, bnctx);
    // A point belongs to the group it was made for, so G, and later P, are carried over by their
    // affine coordinates.
    EC_POINT* genG = EC_POINT_new(genericGroup);
    EC_POINT_set_affine_coordinates(genericGroup, genG, x, y, bnctx);
    EC_GROUP_set_generator(genericGroup, genG, EC_GROUP_get0_order(namedGroup), EC_GROUP_get0_cofactor(namedGroup));

    // An arbitrary point P = 7 G and a random scalar below n.
    BIGNUM* seven = BN_new();
    BN_set_word(seven, 7);
    EC_POINT* P = EC_POINT_new(namedGroup);
    // With a null scalar for the generator, only the product of the given point and scalar is
    // computed. Using 7 G instead of G keeps tables precomputed for the generator from helping the
    // named curve.
    EC_POINT_mul(namedGroup, P, nullptr, G, seven, bnctx);
    BIGNUM *px = BN_new(), *py = BN_new();
    EC_POINT_get_affine_coordinates(namedGroup, P, px, py, bnctx);
    EC_POINT* genP = EC_POINT_new(genericGroup);
    EC_POINT_set_affine_coordinates(genericGroup, genP, px, py, bnctx);
    BIGNUM* k = BN_new();
    // Drawn anew on each run, unlike the seeded RSA input, but shared by all three timings.
    BN_rand_range(k, EC_GROUP_get0_order(namedGroup));

    CryptoCoreContainer* c = create_CryptoCoreContainer(ID_ECDSA);
    const Bytes P32 = bnBytes(p, 32), A32 = bnBytes(a, 32), B32 = bnBytes(b, 32), X32 = bnBytes(x, 32),
                Y32 = bnBytes(y, 32), N32 = bnBytes(EC_GROUP_get0_order(namedGroup), 32);
    c->ec_set_ctx(c, 256, P32.data(), 32, A32.data(), 32, B32.data(), 32, X32.data(), 32, Y32.data(), 32, N32.data(),
                  32);
    // The context is reached through the container after ec_set_ctx has set it up. It is not freed
    // here, and the container must stay alive until the last timing is done.
    auto* curve = static_cast<NDRM_ECC_CTX*>(*c->ctx_cell);
    NDRM_EC_POINT* ourP = NDRM_ECC_Init();
    NDRM_EC_POINT* R = NDRM_ECC_Init();
    NDRM_BN* ourK = NDRM_BN_Init(NDRM_ECC_WORDS);
    const Bytes Px = bnBytes(px, 32), Py = bnBytes(py, 32), K = bnBytes(k, 32);
    NDRM_OS2BN(Px.data(), 32, ourP->x);
    NDRM_OS2BN(Py.data(), 32, ourP->y);
    NDRM_OS2BN(K.data(), 32, ourK);

    EC_POINT* out = EC_POINT_new(genericGroup);
    EC_POINT* outNamed = EC_POINT_new(namedGroup);
    NDRM_CTX_EC_kP(curve, R, ourP, ourK);
    EC_POINT_mul(genericGroup, out, nullptr, genP, k, bnctx);
    BIGNUM* rx = BN_new();
    // A null y skips that coordinate, as only x is compared.
    EC_POINT_get_affine_coordinates(genericGroup, out, rx, nullptr, bnctx);
    Bytes mine(32);
    NDRM_I2OSP(R->x, 32, mine.data());
    if (mine != bnBytes(rx, 32)) {
        std::fprintf(stderr, "P-256 scalar multiplications differ\n");
        return 1;
    }
    *ours = timeIt(5, 200, [&] { NDRM_CTX_EC_kP(curve, R, ourP, ourK); });
    *generic = timeIt(5, 200, [&] { EC_POINT_mul(genericGroup, out, nullptr, genP, k, bnctx); });
    *named = timeIt(5, 200, [&] { EC_POINT_mul(namedGroup, outNamed, nullptr, P, k, bnctx); });

    std::free(ourP);
    std::free(R);
    std::free(ourK);
    destroy_CryptoCoreContainer(c);
    for (BIGNUM* v : {p, a, b, x, y, seven, px, py, k, rx})
        BN_free(v);
    // Points are released before the groups they were made for.
    for (EC_POINT* v : {genG, P, genP, out, outNamed})
        EC_POINT_free(v);
    EC_GROUP_free(genericGroup);
    EC_GROUP_free(namedGroup);
    BN_CTX_free(bnctx);
    return 0;
}

} // namespace

int main()
{
    double rsaOurs = 0, rsaRef = 0, eccOurs = 0, eccGeneric = 0, eccNamed = 0;
    // The second bench runs only if the first succeeded; whichever finds a mismatch has already
    // printed the reason.
    if (rsaBench(&rsaOurs, &rsaRef) != 0 || eccBench(&eccOurs, &eccGeneric, &eccNamed) != 0)
        return 1;
    std::printf("reference: %s\n", OpenSSL_version(OPENSSL_VERSION));
    std::printf("%-44s %12s %12s %8s\n", "operation", "ours (us)", "ref (us)", "ratio");
    std::printf("%-44s %12.1f %12.1f %8.2f\n", "RSA-2048 private (CRT) vs OpenSSL", rsaOurs, rsaRef, rsaOurs / rsaRef);
    std::printf("%-44s %12.1f %12.1f %8.2f\n", "P-256 k P vs OpenSSL generic prime curve", eccOurs, eccGeneric,
                eccOurs / eccGeneric);
    std::printf("%-44s %12.1f %12.1f %8.2f\n", "P-256 k P vs OpenSSL named curve (info)", eccOurs, eccNamed,
                eccOurs / eccNamed);
    return 0;
}
