// Elliptic curves: the recoding chains, scalar multiplication edge cases,
// k P against k1 P1 + k2 P2 and the affine addition, ECDSA and ECDH through
// the containers, and the refusals of bad signatures and peer points.
#include "NdrmBnUtil.h"
#include "NdrmPkTestUtil.h"
#include "base/NDRM_ECC.h"

#include <gtest/gtest.h>

using namespace ndrmtest;

namespace {

// Lets unique_ptr release points with std::free instead of delete, as they come from the library's
// NDRM_ECC_Init and not from new.
struct PointFree {
    void operator()(NDRM_EC_POINT* p) const { std::free(p); }
};
using Point = std::unique_ptr<NDRM_EC_POINT, PointFree>;

Point point() { return Point(NDRM_ECC_Init()); }

// The cast is unchecked: the container must be one made for ID_ECDSA or ID_ECDH. The pointer is
// borrowed and is gone once the container is destroyed.
NDRM_ECC_CTX* curveOf(const Container& c) { return static_cast<NDRM_ECC_CTX*>(*c->ctx_cell); }

// Uses EXPECT because the ASSERT macros return without a value and so can't be used in a function
// that returns one. A failed load is recorded, yet the container is still handed back.
Container curveContainer(uint32_t id, const Domain& d = p256())
{
    Container c = make(id);
    EXPECT_EQ(loadCurve(c.get(), d), 0);
    return c;
}

// Runs the recoding with the argument 4 used throughout these tests and returns just the digits
// that were written. They are ordered from the most significant end: a 0 doubles the running
// value, and a nonzero digit is added without doubling.
std::vector<int> chainOf(const NDRM_BN* k, uint32_t* doublings = nullptr)
{
    int8_t chain[NDRM_ECC_CHAIN_MAX];
    uint32_t count = 0, dbl = 0;
    EXPECT_EQ(NDRM_CTX_EC_Chain(chain, &count, &dbl, k, 4), 0);
    if (doublings != nullptr)
        *doublings = dbl;
    return std::vector<int>(chain, chain + count);
}

} // namespace

TEST(EccRecoding, GivesTheDocumentedChains)
{
    // Read from the left, 17 is 9, doubled to 18, minus 1. 31 is 1 doubled five times to 32, minus
    // 1. 733 is 11 doubled five times to 352, plus 15 is 367, doubled to 734, minus 1. Zero has an
    // empty chain.
    const struct {
        int64_t k;
        std::vector<int> chain;
    } cases[] = {
        {17, {9, 0, -1}},
        {31, {1, 0, 0, 0, 0, 0, -1}},
        {733, {11, 0, 0, 0, 0, 0, 15, 0, -1}},
        {0, {}},
        {1, {1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chainOf(bnInt(c.k).get()), c.chain) << c.k;
}

TEST(EccRecoding, EveryChainEvaluatesToItsScalar)
{
    // A fixed seed makes a failing round repeatable, and its index is printed.
    std::mt19937_64 rng(17);
    for (int i = 0; i < 3000; ++i) {
        const uint32_t words = 1 + uint32_t(rng() % 9);
        Bn k = bn(NDRM_ECC_WORDS);
        // Shapes the scalars to provoke awkward chains. Every third round keeps only 24 random
        // bits in each word, which leaves runs of zeros, and every fifth sets 0xff00ff00, which
        // leaves runs of ones and carries.
        for (uint32_t w = 0; w < words; ++w)
            k->digits[w] = uint32_t(rng() >> (i % 3 == 0 ? 40 : 0)) | (i % 5 == 0 ? 0xff00ff00u : 0);
        k->length = words;
        uint32_t doublings = 0;
        const std::vector<int> chain = chainOf(k.get(), &doublings);
        // Evaluate the chain on plain integers: doubling and adding digits.
        Bn acc = bn(NDRM_ECC_WORDS + 1), digit = bn(2);
        uint32_t zeros = 0;
        for (int d : chain) {
            // Nonzero digits must be odd and at most 15 in size, so a multiplication needs just
            // the odd multiples P, 3P up to 15P and their negatives.
            ASSERT_TRUE(d == 0 || (d % 2 != 0 && d >= -15 && d <= 15)) << d;
            if (d == 0) {
                ++zeros;
                NDRM_BN_SHL(acc.get(), acc.get(), 1);
                continue;
            }
            digit->digits[0] = uint32_t(d < 0 ? -d : d);
            digit->length = 1;
            // digit holds the magnitude, so the sign is applied by choosing between subtraction
            // and addition.
            d < 0 ? NDRM_BN_Sub(acc.get(), acc.get(), digit.get()) : NDRM_BN_Add(acc.get(), acc.get(), digit.get());
        }
        ASSERT_EQ(bnToHex(acc.get()), bnToHex(k.get())) << i;
        // The reported number of doublings must equal the number of zeros in the chain, since each
        // zero stands for one doubling.
        EXPECT_EQ(zeros, doublings);
    }
}

TEST(EccRecoding, RefusesANegativeScalar)
{
    int8_t chain[NDRM_ECC_CHAIN_MAX];
    uint32_t count = 0, dbl = 0;
    EXPECT_EQ(NDRM_CTX_EC_Chain(chain, &count, &dbl, bnInt(-5).get(), 4), NDRM_ERR_INVALID);
}

TEST(EccScalarMultiplication, EdgeScalars)
{
    Container c = curveContainer(ID_ECDSA);
    NDRM_ECC_CTX* curve = curveOf(c);
    Point R = point();
    // k = n and k = 0 land at infinity; k = 1 returns G.
    Bn n = bnHex(toHex(p256().n), NDRM_ECC_WORDS);
    // Infinity is reported twice, by the return code and by the inf flag. A nonzero return here
    // describes the result and doesn't mean that the scalar was refused.
    EXPECT_EQ(NDRM_CTX_EC_kP(curve, R.get(), curve->G, n.get()), NDRM_ERR_INFINITY);
    EXPECT_EQ(R->inf, 1u);
    EXPECT_EQ(NDRM_CTX_EC_kP(curve, R.get(), curve->G, bnInt(0).get()), NDRM_ERR_INFINITY);
    EXPECT_EQ(R->inf, 1u);
    ASSERT_EQ(NDRM_CTX_EC_kP(curve, R.get(), curve->G, bnInt(1).get()), 0);
    // R still carries the flag from the two calls above, so this shows that a finite result clears
    // it.
    EXPECT_EQ(R->inf, 0u);
    EXPECT_EQ(bnToHex(R->x), bnToHex(curve->G->x));
    EXPECT_EQ(bnToHex(R->y), bnToHex(curve->G->y));
    // (n - 1) G = -G.
    Bn nMinus1 = bnHex(toHex(p256().n), NDRM_ECC_WORDS);
    NDRM_BN_Sub(nMinus1.get(), nMinus1.get(), &BN_One);
    ASSERT_EQ(NDRM_CTX_EC_kP(curve, R.get(), curve->G, nMinus1.get()), 0);
    Bn negY = bn(NDRM_ECC_WORDS);
    // The negative of a point keeps x and replaces y by p - y, which is what (n - 1) G has to
    // equal because n G is the point at infinity.
    NDRM_BN_Sub(negY.get(), curve->p, curve->G->y);
    EXPECT_EQ(bnToHex(R->x), bnToHex(curve->G->x));
    EXPECT_EQ(bnToHex(R->y), bnToHex(negY.get()));
    // A negative scalar gets a different code from each routine: the single multiplication returns
    // NDRM_ERR_INVALID, like the recoding, and the double one NDRM_ERR_ARITHMETIC.
    EXPECT_EQ(NDRM_CTX_EC_kP(curve, R.get(), curve->G, bnInt(-3).get()), NDRM_ERR_INVALID);
    EXPECT_EQ(NDRM_CTX_EC_2kP(curve, R.get(), bnInt(-3).get(), curve->G, bnInt(1).get(), curve->G),
              NDRM_ERR_ARITHMETIC);
}

TEST(EccScalarMultiplication, DoubleMultiplicationMatchesTwoSinglesAndAffineAdd)
{
    std::mt19937_64 rng(5);
    for (const Domain& d : testCurves()) {
        Container c = curveContainer(ID_ECDSA, d);
        NDRM_ECC_CTX* curve = curveOf(c);
        // Called for its effect on the context, which keeps the public point Q as a second base
        // point. Every output may be null when the caller doesn't want the bytes.
        ASSERT_EQ(c->ec_generate_keypair(c.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
        for (int i = 0; i < 8; ++i) {
            // Scalars of different lengths exercise the chain that runs alone.
            Bn k1 = bnHex(toHex(randomBytes(rng, d.bits / 8 - (i % 4) * 5)), NDRM_ECC_WORDS);
            Bn k2 = bnHex(toHex(randomBytes(rng, d.bits / 8 - (i / 4) * 9)), NDRM_ECC_WORDS);
            Point A = point(), B = point(), sum = point(), both = point();
            ASSERT_EQ(NDRM_CTX_EC_kP(curve, A.get(), curve->G, k1.get()), 0);
            ASSERT_EQ(NDRM_CTX_EC_kP(curve, B.get(), curve->Q, k2.get()), 0);
            // The sum of two separate multiplications is the reference. It reaches the result
            // through the affine addition, so an error in the combined routine isn't hidden by
            // shared steps.
            ASSERT_EQ(NDRM_CTX_EC_Add(curve, sum.get(), A.get(), B.get()), 0);
            ASSERT_EQ(NDRM_CTX_EC_2kP(curve, both.get(), k1.get(), curve->G, k2.get(), curve->Q), 0);
            EXPECT_EQ(bnToHex(both->x), bnToHex(sum->x)) << d.name << " " << i;
            EXPECT_EQ(bnToHex(both->y), bnToHex(sum->y)) << d.name << " " << i;
        }
        // P + P through the affine addition doubles; P + (-P) is the zero point.
        Point twoG = point(), viaAdd = point(), negG = point(), zero = point();
        ASSERT_EQ(NDRM_CTX_EC_kP(curve, twoG.get(), curve->G, bnInt(2).get()), 0);
        // With equal points the chord formula would divide by x2 - x1 = 0, so the addition has to
        // notice this and double instead.
        ASSERT_EQ(NDRM_CTX_EC_Add(curve, viaAdd.get(), curve->G, curve->G), 0);
        EXPECT_EQ(bnToHex(viaAdd->x), bnToHex(twoG->x));
        NDRM_BN_Copy(negG->x, curve->G->x);
        NDRM_BN_Sub(negG->y, curve->p, curve->G->y);
        // Here the addition returns 0 and delivers the zero point, whereas NDRM_CTX_EC_kP returns
        // NDRM_ERR_INFINITY for the same outcome.
        ASSERT_EQ(NDRM_CTX_EC_Add(curve, zero.get(), curve->G, negG.get()), 0);
        EXPECT_EQ(NDRM_CHECK_EC_POINT_ZERO(zero.get()), 1);
    }
}

TEST(Ecdsa, SignsAndVerifiesOnP256)
{
    Container c = curveContainer(ID_ECDSA);
    Bytes d(32), qx(32), qy(32);
    uint32_t dl = 0, qxl = 0, qyl = 0;
    ASSERT_EQ(c->ec_generate_keypair(c.get(), d.data(), &dl, qx.data(), &qxl, qy.data(), &qyl), 0);
    EXPECT_EQ(dl, 32u);
    EXPECT_EQ(qxl, 32u);
    EXPECT_EQ(qyl, 32u);
    // Q lies on the curve.
    EXPECT_EQ(NDRM_CTX_EC_CheckPoint(curveOf(c), curveOf(c)->Q), 0);
    const Bytes digest = digestOf(ID_SHA256, ascii("message"));
    Bytes sig(64);
    uint32_t sigLen = 0;
    ASSERT_EQ(c->ds_sign(c.get(), digest.data(), 32, sig.data(), &sigLen), 0);
    EXPECT_EQ(sigLen, 64u);
    int32_t result = 1;
    EXPECT_EQ(c->ds_verify(c.get(), digest.data(), 32, sig.data(), 64, &result), 0);
    EXPECT_EQ(result, 0);
    // Exchanging r and s keeps the length right, so the refusal has to come from the signature
    // check. Unlike the DSA slot, this one puts NDRM_ERR_VERIFY in the return value as well as in
    // result.
    Bytes swapped(sig.begin() + 32, sig.end());
    swapped.insert(swapped.end(), sig.begin(), sig.begin() + 32);
    EXPECT_EQ(c->ds_verify(c.get(), digest.data(), 32, swapped.data(), 64, &result), NDRM_ERR_VERIFY);
    EXPECT_EQ(result, NDRM_ERR_VERIFY);

    // A verifier holding only the public key.
    Container v = curveContainer(ID_ECDSA);
    // A null private key with length 0 loads the public point alone, which is enough to verify.
    ASSERT_EQ(v->ec_set_keypair(v.get(), nullptr, 0, qx.data(), 32, qy.data(), 32), 0);
    EXPECT_EQ(v->ds_verify(v.get(), digest.data(), 32, sig.data(), 64, &result), 0);
    EXPECT_EQ(result, 0);
}

TEST(Ecdsa, RefusesMalformedSignatures)
{
    Container c = curveContainer(ID_ECDSA);
    // The key pair stays in the context, so signing works although none of its parts is exported.
    ASSERT_EQ(c->ec_generate_keypair(c.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    const Bytes digest(32, 0x5a);
    Bytes sig(64);
    ASSERT_EQ(c->ds_sign(c.get(), digest.data(), 32, sig.data(), nullptr), 0);
    const Bytes n = p256().n;
    // Each case changes one thing in a genuine signature: its length, or one half set to 0 or n.
    // Both halves must lie between 1 and n - 1, so these values sit just outside the range.
    const struct {
        const char* what;
        Bytes signature;
        int32_t code;
    } cases[] = {
        {"63 bytes", Bytes(sig.begin(), sig.end() - 1), NDRM_ERR_INVALID},
        {"r = 0", concat(Bytes(32, 0), Bytes(sig.begin() + 32, sig.end())), NDRM_ERR_INVALID},
        {"s = n", concat(Bytes(sig.begin(), sig.begin() + 32), n), NDRM_ERR_INVALID},
        {"r = n", concat(n, Bytes(sig.begin() + 32, sig.end())), NDRM_ERR_INVALID},
    };
    for (const auto& t : cases) {
        // Starts at 7, a value unlike either outcome, to reveal whether ds_verify wrote to it at
        // all.
        int32_t result = 7;
        // The same bytes go to the routine directly and then through the container slot, and both
        // must give the same code.
        EXPECT_EQ(NDRM_CTX_ECDSA_SIG_VERIFY(curveOf(c), t.signature.data(), uint32_t(t.signature.size()),
                                            digest.data(), 32),
                  t.code)
            << t.what;
        const int32_t rc = c->ds_verify(c.get(), digest.data(), 32, t.signature.data(),
                                        uint32_t(t.signature.size()), &result);
        EXPECT_EQ(rc, t.code) << t.what;
        // A wrong length gives no result; any other refusal reads -3011.
        EXPECT_EQ(result, t.signature.size() == 64 ? NDRM_ERR_VERIFY : 7) << t.what;
    }
}

TEST(Ecdh, TwoPartiesAgreeOnEveryCurve)
{
    for (const Domain& d : testCurves()) {
        Container a = curveContainer(ID_ECDH, d), b = curveContainer(ID_ECDH, d);
        const size_t len = d.bits / 8;
        // A public value is x followed by y, each as long as the field and with no leading format
        // byte, hence 2 * len. The secret has the length of one coordinate.
        Bytes da(len), pa(2 * len), db(len), pb(2 * len), sa(len), sb(len);
        ASSERT_EQ(a->ecdh_first_phase_key(a.get(), da.data(), pa.data()), 0);
        ASSERT_EQ(b->ecdh_first_phase_key(b.get(), db.data(), pb.data()), 0);
        ASSERT_EQ(a->ecdh_key(a.get(), da.data(), pb.data(), sa.data()), 0);
        ASSERT_EQ(b->ecdh_key(b.get(), db.data(), pa.data(), sb.data()), 0);
        EXPECT_EQ(sa, sb) << d.name;
        // Both buffers start as zeros, so the comparison above would also hold if neither call had
        // written anything.
        EXPECT_NE(sa, Bytes(len, 0));
    }
}

TEST(Ecdh, RefusesPeerPointsOutsideTheGroup)
{
    Container c = curveContainer(ID_ECDH);
    Bytes d(32), pub(64), secret(32, 0xee);
    ASSERT_EQ(c->ecdh_first_phase_key(c.get(), d.data(), pub.data()), 0);
    const Bytes p = p256().p;
    Bytes offCurve = pub;
    // Flips the lowest bit of y. For a given x just y and p - y satisfy the curve equation, so the
    // point leaves the curve while both coordinates keep their size.
    offCurve[63] ^= 1;
    // p is congruent to 0 but isn't a reduced coordinate, so it must be refused and not silently
    // reduced.
    Bytes xTooBig = concat(p, Bytes(pub.begin() + 32, pub.end()));
    const struct {
        const char* what;
        Bytes point;
    } cases[] = {
        {"off the curve", offCurve},
        {"x = p", xTooBig},
        {"all zero", Bytes(64, 0)},
    };
    for (const auto& t : cases) {
        // The 0xee filling of secret must survive each refusal, so no partial result reaches the
        // caller.
        EXPECT_EQ(c->ecdh_key(c.get(), d.data(), t.point.data(), secret.data()), NDRM_ERR_INVALID) << t.what;
        EXPECT_EQ(secret, Bytes(32, 0xee)) << t.what;
    }
    // The same checks on a curve of general a.
    const Domain bp = testCurves()[3];
    Container b = curveContainer(ID_ECDH, bp);
    Bytes db(32), pb(64);
    ASSERT_EQ(b->ecdh_first_phase_key(b.get(), db.data(), pb.data()), 0);
    // Byte 10 lies in the x half, so this case disturbs x where the earlier one disturbed y.
    pb[10] ^= 0x40;
    EXPECT_EQ(b->ecdh_key(b.get(), db.data(), pb.data(), secret.data()), NDRM_ERR_INVALID);
}

TEST(EccContainer, RefusesUnusableDomains)
{
    Container c = make(ID_ECDSA);
    Domain d = p256();
    // Every value passed is sound for 256 bits and just the stated field size is wrong: 250 here
    // and 320 below. The last test shows that 288 is accepted.
    EXPECT_EQ(c->ec_set_ctx(c.get(), 250, d.p.data(), 32, d.a.data(), 32, d.b.data(), 32, d.gx.data(), 32,
                            d.gy.data(), 32, d.n.data(), 32),
              NDRM_ERR_INVALID);
    EXPECT_EQ(c->ec_set_ctx(c.get(), 320, d.p.data(), 32, d.a.data(), 32, d.b.data(), 32, d.gx.data(), 32,
                            d.gy.data(), 32, d.n.data(), 32),
              NDRM_ERR_INVALID);
    Bytes evenP = d.p;
    // The prime is odd, so flipping its lowest bit makes the modulus even and leaves its length as
    // it was.
    evenP[31] ^= 1;
    EXPECT_EQ(c->ec_set_ctx(c.get(), 256, evenP.data(), 32, d.a.data(), 32, d.b.data(), 32, d.gx.data(), 32,
                            d.gy.data(), 32, d.n.data(), 32),
              NDRM_ERR_INVALID);
    // Without a domain nothing is generated or signed.
    Bytes sig(64);
    // The refused calls above must not have left a usable domain behind. sig doubles as the digest
    // here, since its content doesn't matter.
    EXPECT_EQ(c->ds_sign(c.get(), sig.data(), 32, sig.data(), nullptr), NDRM_ERR_INVALID);
    EXPECT_EQ(c->ec_generate_keypair(c.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              NDRM_ERR_INVALID);
}

TEST(EccScalarMultiplication, LargestFieldIsConsistent)
{
    // A 288-bit prime field (nine words, five limbs): a random curve through a
    // random point; k1 G + k2 G must equal (k1 + k2) G by every route.
    Container dh = make(ID_DH);
    Bytes p(36), g(36);
    ASSERT_EQ(dh->dh_generate_param(dh.get(), p.data(), 36, g.data()), 0);
    std::mt19937_64 rng(288);
    Bn P = bnHex(toHex(p), NDRM_ECC_WORDS);
    auto fieldElement = [&] {
        Bn v = bnHex(toHex(randomBytes(rng, 36)), NDRM_ECC_WORDS);
        // Thirty-six random bytes can exceed the prime, so they are reduced to make a proper field
        // element.
        NDRM_BN_ModRed(v.get(), v.get(), P.get());
        return v;
    };
    Bn a = fieldElement(), x = fieldElement(), y = fieldElement(), b = bn(NDRM_ECC_WORDS), t = bn(NDRM_ECC_WORDS);
    // b = y^2 - x^3 - a x mod p.
    NDRM_BN_ModMul(b.get(), y.get(), y.get(), P.get());
    // Builds x^3 + a x as (x^2 + a) x, which saves a multiplication. Choosing b last is what puts
    // the random point on the curve.
    NDRM_BN_ModMul(t.get(), x.get(), x.get(), P.get());
    NDRM_BN_ModAdd(t.get(), t.get(), a.get(), P.get());
    NDRM_BN_ModMul(t.get(), t.get(), x.get(), P.get());
    NDRM_BN_ModSub(b.get(), b.get(), t.get(), P.get());
    // Writes a number at a fixed 36 bytes, so that a value with leading zeros still matches the
    // length given to ec_set_ctx.
    auto bytes = [](NDRM_BN* v) {
        Bytes out(36);
        NDRM_I2OSP(v, 36, out.data());
        return out;
    };
    const Bytes A = bytes(a.get()), B = bytes(b.get()), X = bytes(x.get()), Y = bytes(y.get());
    Container c = make(ID_ECDSA);
    // p is also passed as n, because the order of a random curve isn't known. That suffices here,
    // as the test only adds and multiplies points and never signs or generates keys.
    ASSERT_EQ(c->ec_set_ctx(c.get(), 288, p.data(), 36, A.data(), 36, B.data(), 36, X.data(), 36, Y.data(), 36,
                            p.data(), 36),
              0);
    NDRM_ECC_CTX* curve = curveOf(c);
    for (int i = 0; i < 4; ++i) {
        // k1 has 240 bits and k2 has 288, so in the double multiplication one chain starts well
        // before the other.
        Bn k1 = bnHex(toHex(randomBytes(rng, 30)), NDRM_ECC_WORDS), k2 = bnHex(toHex(randomBytes(rng, 36)), NDRM_ECC_WORDS);
        Bn sum = bn(NDRM_ECC_WORDS);
        // A plain integer sum, not reduced: without the true order there is nothing to reduce it
        // by, and (k1 + k2) G holds for the integers themselves.
        NDRM_BN_Add(sum.get(), k1.get(), k2.get());
        Point R1 = point(), R2 = point(), viaAdd = point(), direct = point(), both = point();
        ASSERT_EQ(NDRM_CTX_EC_kP(curve, R1.get(), curve->G, k1.get()), 0);
        ASSERT_EQ(NDRM_CTX_EC_kP(curve, R2.get(), curve->G, k2.get()), 0);
        ASSERT_EQ(NDRM_CTX_EC_Add(curve, viaAdd.get(), R1.get(), R2.get()), 0);
        ASSERT_EQ(NDRM_CTX_EC_kP(curve, direct.get(), curve->G, sum.get()), 0);
        // Both base points are G, so the two halves of the routine work on identical points, a
        // case the earlier test with G and Q doesn't cover.
        ASSERT_EQ(NDRM_CTX_EC_2kP(curve, both.get(), k1.get(), curve->G, k2.get(), curve->G), 0);
        EXPECT_EQ(bnToHex(direct->x), bnToHex(viaAdd->x));
        EXPECT_EQ(bnToHex(direct->y), bnToHex(viaAdd->y));
        EXPECT_EQ(bnToHex(both->x), bnToHex(direct->x));
        EXPECT_EQ(bnToHex(both->y), bnToHex(direct->y));
    }
}
