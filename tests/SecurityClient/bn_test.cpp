// Big numbers: conversions, signed arithmetic, division, modular arithmetic,
// both exponentiations and the primality test, on hand-checked values.
#include "NdrmBnUtil.h"

#include <gtest/gtest.h>

using namespace ndrmtest;

namespace {

// RFC 2409's 1024-bit MODP prime (Oakley group 2).
const char* Oakley1024 = "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404"
                         "DDEF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406"
                         "B7EDEE386BFB5A899FA5AE9F24117C4B1FE649286651ECE65381FFFFFFFFFFFFFFFF";

// Computes g^e mod m into a record of 80 words, 2560 bits, and returns it as hex. The status goes
// out through rc when given; the string is returned after a failure as well, so the refusal checks
// look at rc alone.
std::string modExp2(const NDRM_BN* g, const NDRM_BN* e, const NDRM_BN* m, int32_t* rc = nullptr)
{
    Bn r = bn(80);
    const int32_t status = NDRM_BN_ModExp2(r.get(), g, e, m);
    if (rc != nullptr)
        *rc = status;
    return bnToHex(r.get());
}

} // namespace

// Octet strings are read and written with the most significant byte first. The record here holds
// four words, which is 16 bytes.
TEST(BigNumber, ByteConversions)
{
    Bn a = bn(4);
    const uint8_t none[1] = {};
    // A non-null pointer with length 0 is a valid empty string and gives a number of length 0.
    ASSERT_EQ(NDRM_OS2BN(none, 0, a.get()), 0);
    EXPECT_EQ(a->length, 0u);
    const uint8_t one[] = {0, 0, 1};
    ASSERT_EQ(NDRM_OS2BN(one, 3, a.get()), 0);
    EXPECT_EQ(NDRM_BN_Cmp(a.get(), &BN_One), 0);
    const uint8_t zeros[] = {0, 0};
    ASSERT_EQ(NDRM_OS2BN(zeros, 2, a.get()), 0);
    // Zero has more than one form: the empty string above left length 0, while zero bytes leave
    // length 1 with a zero digit. Code that tests for zero by length alone would miss this one.
    EXPECT_EQ(a->length, 1u);
    EXPECT_EQ(NDRM_BN_Cmp(a.get(), &BN_Zero), 0);
    EXPECT_EQ(NDRM_OS2BN(nullptr, 2, a.get()), NDRM_ERR_INVALID);
    EXPECT_EQ(NDRM_OS2BN(one, 3, nullptr), NDRM_ERR_INVALID);
    // One byte more than the four words can hold.
    const Bytes tooLong(17, 0xff);
    EXPECT_EQ(NDRM_OS2BN(tooLong.data(), 17, a.get()), NDRM_ERR_BUFFER_TOO_SMALL);

    Bn v = bnInt(0x0102);
    uint8_t out[4];
    ASSERT_EQ(NDRM_I2OSP(v.get(), 4, out), 0);
    EXPECT_EQ(toHex(out, 4), "00000102");
    // I2OSP keeps the low-order bytes and reports success when the buffer is too short, so 0x0102
    // in one byte becomes 02. BN2OS refuses the same request, which makes it the one to use where
    // a lost high byte matters.
    ASSERT_EQ(NDRM_I2OSP(v.get(), 1, out), 0);
    EXPECT_EQ(toHex(out, 1), "02");
    EXPECT_EQ(NDRM_BN2OS(v.get(), 1, out), NDRM_ERR_BUFFER_TOO_SMALL);
    ASSERT_EQ(NDRM_BN2OS(v.get(), 3, out), 0);
    EXPECT_EQ(toHex(out, 3), "000102");
    EXPECT_EQ(NDRM_BN2OS(nullptr, 3, out), NDRM_ERR_NULL);
    // More bytes than the record has words: zeros above, nothing read beyond it.
    uint8_t wide[40];
    // Forty bytes are ten words. The expected text is 76 zero digits and the four digits of the
    // value, 80 in total.
    ASSERT_EQ(NDRM_I2OSP(v.get(), 40, wide), 0);
    EXPECT_EQ(toHex(wide, 40), std::string(76, '0') + "0102");
}

TEST(BigNumber, ComparisonsAndBitLengths)
{
    // Cmp_sign orders signed values, so -5 comes before -3. Cmp looks at magnitudes, where 5 is
    // greater than 3, and so gives the opposite answer for the same pair.
    Bn m5 = bnInt(-5), m3 = bnInt(-3);
    EXPECT_EQ(NDRM_BN_Cmp_sign(m5.get(), m3.get()), -1);
    EXPECT_EQ(NDRM_BN_Cmp(m5.get(), m3.get()), 1);
    // 2^32 has its single set bit in the second word, so the count must add the 32 bits of the
    // word below.
    EXPECT_EQ(NDRM_BN_num_bits(bnHex("0100000000").get()), 33);
    EXPECT_EQ(NDRM_BN_num_bits(&BN_Zero), 0);
    const uint32_t w = 0x80000000;
    EXPECT_EQ(NDRM_UINT32_num_bits(&w), 32);
    EXPECT_EQ(NDRM_INT_num_bits(5), 3);
    EXPECT_EQ(NDRM_DIGIT_Gcd(12, 18), 6u);
    // A zero operand gives back the other one, since every number divides zero.
    EXPECT_EQ(NDRM_DIGIT_Gcd(7, 0), 7u);
}

TEST(BigNumber, ShiftsAndCapacity)
{
    Bn r = bn(4);
    // A shift by 33 moves by one whole word and one bit, so both parts of the shift are used.
    ASSERT_EQ(NDRM_BN_SHL(r.get(), &BN_One, 33), 0);
    EXPECT_EQ(bnToHex(r.get()), "200000000");
    Bn s = bn(4);
    ASSERT_EQ(NDRM_BN_SHR(s.get(), r.get(), 33), 0);
    EXPECT_EQ(bnToHex(s.get()), "1");
    // The value is 2^33, so a shift by 34 drops its last bit and the result has length 0.
    ASSERT_EQ(NDRM_BN_SHR(s.get(), r.get(), 34), 0);
    EXPECT_EQ(s->length, 0u);
    // In place, and refused when the record is too small.
    ASSERT_EQ(NDRM_BN_SHL(r.get(), r.get(), 31), 0);
    // 2^33 shifted by 31 is 2^64, which takes a third word. Source and target are the same record,
    // so no word may be overwritten before it has been read.
    EXPECT_EQ(bnToHex(r.get()), "10000000000000000");
    // 2^164 would need 165 bits, and the record has room for 128.
    EXPECT_EQ(NDRM_BN_SHL(r.get(), r.get(), 100), NDRM_ERR_BUFFER_TOO_SMALL);
    Bn neg = bnInt(-6);
    // The shift works on the magnitude and keeps the sign.
    ASSERT_EQ(NDRM_BN_SHR(s.get(), neg.get(), 1), 0);
    EXPECT_EQ(bnToHex(s.get()), "-3");
}

TEST(BigNumber, SignedAddSubMul)
{
    // The pairs cover the sign combinations, a first operand smaller in magnitude than the second,
    // a zero, a sum that cancels to zero, and 0xffffffff + 1, whose carry leaves the first word.
    const struct {
        int64_t a, b;
    } cases[] = {{5, 3}, {-5, 3}, {5, -3}, {-5, -3}, {3, 5}, {0, -7}, {-7, 7}, {0xffffffffll, 1}};
    for (const auto& tc : cases) {
        Bn a = bnInt(tc.a), b = bnInt(tc.b), r = bn(8);
        ASSERT_EQ(NDRM_BN_Add(r.get(), a.get(), b.get()), 0);
        // The expected value comes from int64_t arithmetic, which these operands cannot overflow.
        // Comparing hex text checks sign and magnitude together, whatever length the record has
        // for zero.
        EXPECT_EQ(bnToHex(r.get()), bnToHex(bnInt(tc.a + tc.b).get())) << tc.a << "+" << tc.b;
        ASSERT_EQ(NDRM_BN_Sub(r.get(), a.get(), b.get()), 0);
        EXPECT_EQ(bnToHex(r.get()), bnToHex(bnInt(tc.a - tc.b).get())) << tc.a << "-" << tc.b;
        ASSERT_EQ(NDRM_BN_Mul(r.get(), a.get(), b.get()), 0);
        EXPECT_EQ(bnToHex(r.get()), bnToHex(bnInt(tc.a * tc.b).get())) << tc.a << "*" << tc.b;
    }
    Bn a = bnInt(12345);
    Bn r = bn(4);
    // Both operands and the result are one record, so the subtraction must cope with full
    // aliasing.
    ASSERT_EQ(NDRM_BN_Sub(a.get(), a.get(), a.get()), 0);
    EXPECT_EQ(a->length, 0u);
    // Three full words, 2^96 - 1. Its square needs six words, and adding one gives 2^96, which
    // needs a fourth; the target has three.
    Bn big = bnHex("ffffffffffffffffffffffff");
    Bn small = bn(3);
    EXPECT_EQ(NDRM_BN_Mul(small.get(), big.get(), big.get()), NDRM_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(NDRM_BN_Copy(small.get(), bnHex("01000000000000000000000000").get()), NDRM_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(NDRM_BN_Add(small.get(), big.get(), &BN_One), NDRM_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(bnToHex(small.get()), "0"); // a refused result leaves the record alone
}

TEST(BigNumber, DivisionTruncatesTowardZero)
{
    // The remainder takes the sign of the dividend, so that q * b + r gives a again: -7 / 2 is -3
    // with remainder -1, and 7 / -2 is -3 with remainder 1. Rounding down would give -4 in both
    // cases.
    const struct {
        int64_t a, b, q, r;
    } cases[] = {{7, 2, 3, 1}, {6, 2, 3, 0}, {1, 2, 0, 1}, {-7, 2, -3, -1}, {7, -2, -3, 1}};
    for (const auto& tc : cases) {
        Bn a = bnInt(tc.a), b = bnInt(tc.b), q = bn(4), r = bn(4);
        ASSERT_EQ(NDRM_BN_Div(q.get(), r.get(), a.get(), b.get()), 0);
        EXPECT_EQ(bnToHex(q.get()), bnToHex(bnInt(tc.q).get())) << tc.a << "/" << tc.b;
        EXPECT_EQ(bnToHex(r.get()), bnToHex(bnInt(tc.r).get())) << tc.a << "%" << tc.b;
    }
    Bn q = bn(4);
    EXPECT_EQ(NDRM_BN_Div(q.get(), nullptr, bnInt(5).get(), &BN_Zero), NDRM_ERR_INVALID);
    EXPECT_EQ(NDRM_BN_ModRed(q.get(), bnInt(5).get(), &BN_Zero), NDRM_ERR_INVALID);
}

TEST(BigNumber, ModularArithmetic)
{
    // Results are expected in the range 0 to 6. The difference 2 - 5 = -3 has to be lifted to 4,
    // and 12 - 3 = 9 has to be brought down to 2, so one conditional addition is not enough for
    // ModSub. The inverse of 3 is 5 because 15 = 2 * 7 + 1.
    Bn m = bnInt(7), r = bn(4);
    ASSERT_EQ(NDRM_BN_ModAdd(r.get(), bnInt(5).get(), bnInt(4).get(), m.get()), 0);
    EXPECT_EQ(bnToHex(r.get()), "2");
    ASSERT_EQ(NDRM_BN_ModSub(r.get(), bnInt(2).get(), bnInt(5).get(), m.get()), 0);
    EXPECT_EQ(bnToHex(r.get()), "4");
    ASSERT_EQ(NDRM_BN_ModSub(r.get(), bnInt(12).get(), bnInt(3).get(), m.get()), 0);
    EXPECT_EQ(bnToHex(r.get()), "2");
    ASSERT_EQ(NDRM_BN_ModMul(r.get(), bnInt(6).get(), bnInt(6).get(), m.get()), 0);
    EXPECT_EQ(bnToHex(r.get()), "1");
    ASSERT_EQ(NDRM_BN_ModInv(r.get(), bnInt(3).get(), m.get()), 0);
    EXPECT_EQ(bnToHex(r.get()), "5");
    EXPECT_EQ(NDRM_BN_ModInv(r.get(), bnInt(2).get(), bnInt(4).get()), NDRM_ERR_NO_INVERSE);
    // The failed inversion clears the record, so the 5 from the call before cannot be mistaken for
    // an answer.
    EXPECT_EQ(r->length, 0u);
    // A negative operand has its own error code, although -3 does have an inverse modulo 7. The 14
    // in the next call is a multiple of 7 and so has none.
    EXPECT_EQ(NDRM_BN_ModInv(r.get(), bnInt(-3).get(), m.get()), NDRM_ERR_NEGATIVE);
    EXPECT_EQ(NDRM_BN_ModInv(r.get(), bnInt(14).get(), m.get()), NDRM_ERR_NO_INVERSE);
    EXPECT_EQ(NDRM_BN_CheckRelativelyPrime(bnInt(15).get(), bnInt(28).get()), 0);
    EXPECT_EQ(NDRM_BN_CheckRelativelyPrime(bnInt(15).get(), bnInt(25).get()), NDRM_ERR_ARITHMETIC);
}

TEST(BigNumber, MontgomeryContext)
{
    NDRM_MONT* ctx = NDRM_MONT_Init(4);
    ASSERT_NE(ctx, nullptr);
    Bn n = bnHex("0f123456789abcdef1"); // three words, odd
    // Three words make R = 2^96, which is the 96 expected in ri. The modulus must be odd, or it
    // would have no inverse modulo a power of two.
    ASSERT_EQ(NDRM_MONT_Set(ctx, n.get()), 0);
    EXPECT_EQ(ctx->ri, 96u);
    // Multiplying n0 by the lowest word of N must give -1 modulo 2^32. Reduction relies on this to
    // make the lowest word of the running value zero in each step.
    EXPECT_EQ(uint32_t(ctx->n0 * n->digits[0]), 0xffffffffu); // -N^-1 mod 2^32
    ASSERT_EQ(NDRM_MONT_Set(ctx, n.get()), 0);                 // the same modulus again
    EXPECT_EQ(NDRM_MONT_Set(ctx, nullptr), NDRM_ERR_INVALID);
    // x -> Montgomery form -> back gives x.
    Bn x = bnHex("0123456789abcdef"), t = bn(10), back = bn(10);
    // A Montgomery product divides by R, so multiplying x by RR = R^2 mod N leaves x * R mod N.
    // Converting back removes the remaining R, and x returns unchanged because it is below N.
    ASSERT_EQ(NDRM_MONT_Mul(t.get(), x.get(), ctx->RR, ctx), 0);
    ASSERT_EQ(NDRM_MONT_Rzn2zn(back.get(), t.get(), ctx), 0);
    EXPECT_EQ(bnToHex(back.get()), "123456789abcdef");
    ASSERT_EQ(NDRM_MONT_Rzn2zn(back.get(), &BN_Zero, ctx), 0);
    EXPECT_EQ(back->length, 0u);
    NDRM_MONT_Free(ctx);
    // Freeing a null context must be harmless.
    NDRM_MONT_Free(nullptr);
}

TEST(BigNumber, ModExp2EdgeCases)
{
    Bn m = bnInt(1000003), g = bnInt(12345), zero = bnInt(0);
    EXPECT_EQ(modExp2(g.get(), zero.get(), m.get()), "1");
    // Zero to the power zero gives 0 here, while a non-zero base with a zero exponent gives 1. The
    // check for a zero base therefore has to win.
    EXPECT_EQ(modExp2(zero.get(), zero.get(), m.get()), "0");
    EXPECT_EQ(modExp2(m.get(), g.get(), m.get()), "0");
    // The base must be reduced first: m and 2m are non-zero as records but are 0 modulo m.
    Bn twoM = bnInt(2000006);
    EXPECT_EQ(modExp2(twoM.get(), g.get(), m.get()), "0");
    int32_t rc = 0;
    // 1000004 is even, so Montgomery reduction has no inverse to work with. A zero modulus is
    // reported with a different code.
    modExp2(g.get(), g.get(), bnInt(1000004).get(), &rc);
    EXPECT_EQ(rc, NDRM_ERR_NO_INVERSE);
    modExp2(g.get(), g.get(), zero.get(), &rc);
    EXPECT_EQ(rc, NDRM_ERR_INVALID);
    // m - 1 as a result: (m-1)^odd = m-1.
    Bn mMinus1 = bnInt(1000002);
    EXPECT_EQ(modExp2(mMinus1.get(), bnInt(3).get(), m.get()), bnToHex(mMinus1.get()));
    // The record must have room for the modulus.
    Bn tiny = bn(1);
    // This modulus takes 32 words and the result record has one. The refusal depends on the size
    // of the modulus, however small the result might be.
    Bn p = bnHex(Oakley1024);
    EXPECT_EQ(NDRM_BN_ModExp2(tiny.get(), g.get(), g.get(), p.get()), NDRM_ERR_BUFFER_TOO_SMALL);
}

// Runs NDRM_BN_ModExp and NDRM_BN_ModExp2 on the same input and compares them. Agreement alone
// would miss a mistake common to both, so a case with a known answer follows the loop.
TEST(BigNumber, BothExponentiationsAgreeAtTheWindowBoundaries)
{
    Bn p = bnHex(Oakley1024);
    std::mt19937_64 rng(42);
    for (uint32_t ebits : {1u, 2u, 4u, 5u, 6u, 511u, 512u, 513u, 1024u, 1025u, 2048u}) {
        Bytes eb = randomBytes(rng, (ebits + 7) / 8);
        // Byte 0 is the most significant. The mask clears the bits above the wanted length and the
        // next line sets the top one, so the exponent has exactly ebits bits: for 513 bits there
        // are 65 bytes, the mask is 0x01 and bit 0 is set.
        eb[0] &= uint8_t(0xff >> ((8 - ebits % 8) % 8));
        eb[0] |= uint8_t(1 << ((ebits - 1) % 8));
        Bn e = bn(80);
        NDRM_OS2BN(eb.data(), uint32_t(eb.size()), e.get());
        ASSERT_EQ(NDRM_BN_num_bits(e.get()), int(ebits));
        const Bytes gb = randomBytes(rng, 128);
        Bn g = bn(80);
        NDRM_OS2BN(gb.data(), 128, g.get());
        Bn r1 = bn(80), r2 = bn(80);
        ASSERT_EQ(NDRM_BN_ModExp(r1.get(), g.get(), e.get(), p.get()), 0);
        ASSERT_EQ(NDRM_BN_ModExp2(r2.get(), g.get(), e.get(), p.get()), 0);
        EXPECT_EQ(bnToHex(r1.get()), bnToHex(r2.get())) << ebits;
    }
    // (p - 1)^odd = p - 1.
    Bn pm1 = bn(80);
    // p - 1 is -1 modulo p, and 0x010001 is odd, so the power is -1 again.
    NDRM_BN_Sub(pm1.get(), p.get(), &BN_One);
    EXPECT_EQ(modExp2(pm1.get(), bnHex("010001").get(), p.get()), bnToHex(pm1.get()));
}

// Success is 0. The second argument is the number of rounds; a composite can be refused before
// them by trial division or during them by a failing base.
TEST(BigNumber, MillerRabin)
{
    EXPECT_EQ(NDRM_BN_MILLER_RABIN(bnHex(Oakley1024).get(), 20), 0);
    EXPECT_EQ(NDRM_BN_MILLER_RABIN(bnHex("DD80DCDBF9378329E2636000E1056DD17A2D3E7753138A7A4BC462DD6AAD52F2AD55E0866683CC5"
                                         "CEECFDAF4D59D417B7C08C3D7F181101DFF0F86528A1CEB93")
                                       .get(),
                                   20),
              0);
    // 541 is rejected by the list below and 547 is the next prime, so this is the smallest prime
    // that can reach the rounds.
    EXPECT_EQ(NDRM_BN_MILLER_RABIN(bnInt(547).get(), 10), 0); // the first prime past the trial divisors
    // Trial division rejects the small primes themselves; 2, evens, 561.
    for (int64_t v : {3, 5, 7, 541, 2, 4, 1000, 561, 0, 1})
        EXPECT_EQ(NDRM_BN_MILLER_RABIN(bnInt(v).get(), 10), NDRM_ERR_INVALID) << v;
    // A product of two large primes passes trial division and fails a round.
    Bn p = bnHex("DD80DCDBF9378329E2636000E1056DD17A2D3E7753138A7A4BC462DD6AAD52F2AD55E0866683CC5CEECFDAF4D59D417B7C0"
                 "8C3D7F181101DFF0F86528A1CEB93");
    Bn n = bn(80);
    // The product is the square of a prime accepted above. It has no small factor, so trial
    // division lets it through and a round has to find it.
    NDRM_BN_Mul(n.get(), p.get(), p.get());
    EXPECT_EQ(NDRM_BN_MILLER_RABIN(n.get(), 5), NDRM_ERR_INVALID);
    // Carmichael number 2821 = 7 * 13 * 31 is caught by trial division too;
    // 1299709 * 1299721 has no small factor.
    Bn semi = bnInt(1299709ll * 1299721ll);
    EXPECT_EQ(NDRM_BN_MILLER_RABIN(semi.get(), 5), NDRM_ERR_INVALID);
}

TEST(BigNumber, MillerRabinSurvivesADegenerateRandomSource)
{
    // Bases drawn as 0 or n - 1 prove nothing; a prime must still pass.
    FixedRandom zeros(Bytes(1, 0));
    // The source yields nothing but zeros, so an implementation that redraws until it gets a
    // useful base would never finish. The test checks that the call returns as well as its
    // verdict.
    EXPECT_EQ(NDRM_BN_MILLER_RABIN(bnInt(547).get(), 3), 0);
    EXPECT_EQ(NDRM_BN_MILLER_RABIN(bnHex(Oakley1024).get(), 2), 0);
}

TEST(BigNumber, RandomNumbersComeFromTheLibrarySource)
{
    // Bytes fill each word from its low end, so 01 23 45 67 becomes 0x67452301. Forty bits are one
    // full word and 8 bits of the next, which leaves 0x89 of the second word.
    FixedRandom fixed(hex("0123456789abcdeffedcba9876543210"));
    Bn r = bn(4);
    ASSERT_EQ(NDRM_BN_Rand(r.get(), 40), 0);
    EXPECT_EQ(r->length, 2u);
    EXPECT_EQ(r->digits[0], 0x67452301u);
    EXPECT_EQ(r->digits[1], 0x00000089u); // low 8 bits of the second word
    // One bit more than the four words hold.
    EXPECT_EQ(NDRM_BN_Rand(r.get(), 129), NDRM_ERR_BUFFER_TOO_SMALL);
}
