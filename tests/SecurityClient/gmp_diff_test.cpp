// Randomised differential tests of the big-number layer against GMP: signed
// add, sub, mul, div and mod, the modular operations, ModInv and both
// exponentiations, with exponents around the window-width boundaries.
#include "NdrmBnUtil.h"

#include <gmp.h>
#include <gtest/gtest.h>

using namespace ndrmtest;

namespace {

// Owns one GMP integer for a scope. ASSERT macros return early from a test, so the limbs are freed
// by the destructor. Copying is deleted because a member-wise copy would share the limb pointer
// and clear it twice.
class Mpz {
public:
    Mpz() { mpz_init(v); }
    ~Mpz() { mpz_clear(v); }
    Mpz(const Mpz&) = delete;
    Mpz& operator=(const Mpz&) = delete;
    mpz_t v;
};

// Reads the magnitude as 32-bit words, least significant first, then applies the sign, since
// mpz_import yields a non-negative value. Digits {5, 1} give 2^32 + 5. Length 0 gives zero, and a
// sign set on zero vanishes here, so comparisons cannot see it. out must already be initialised.
void toMpz(mpz_t out, const NDRM_BN* a)
{
    mpz_import(out, a->length, -1, 4, 0, 0, a->digits);
    if (a->sign)
        mpz_neg(out, out);
}

std::string mpzHex(const mpz_t v)
{
    char* s = mpz_get_str(nullptr, 16, v);
    std::string r(s);
    void (*freeFn)(void*, size_t);
    // GMP allocated the string, so it goes back through GMP's matching free function, which also
    // wants the size: the characters plus the terminating null.
    mp_get_memory_functions(nullptr, nullptr, &freeFn);
    freeFn(s, r.size() + 1);
    return r;
}

// A random number of up to maxWords words (sometimes zero, sometimes with
// all-ones words), optionally negative.
Bn randomBn(std::mt19937_64& rng, uint32_t maxWords, bool allowNegative, uint32_t capacity)
{
    Bn a = bn(capacity);
    const uint32_t words = uint32_t(rng() % (maxWords + 1));
    for (uint32_t i = 0; i < words; ++i)
        a->digits[i] = rng() % 8 == 0 ? 0xffffffffu : uint32_t(rng());
    a->length = words;
    while (a->length > 0 && a->digits[a->length - 1] == 0)
        --a->length;
    // Zero never gets a sign. rng is drawn here only for nonzero values that may be negative,
    // which shifts the later draws.
    a->sign = allowNegative && a->length != 0 && (rng() & 1) ? 1 : 0;
    return a;
}

// Returns a number of exactly the given bit length, which must be at least 1. For 33 bits it fills
// two words, masks the second to its lowest bit and sets that bit. The top word is thus nonzero
// and length needs no trimming.
Bn randomBits(std::mt19937_64& rng, uint32_t bits, uint32_t capacity, bool odd)
{
    Bn a = bn(capacity);
    const uint32_t words = (bits + 31) / 32;
    for (uint32_t i = 0; i < words; ++i)
        a->digits[i] = uint32_t(rng());
    // A multiple of 32 must skip the mask: it would come out as (1 << 0) - 1 = 0 and clear the top
    // word.
    if (bits % 32 != 0)
        a->digits[words - 1] &= (1u << (bits % 32)) - 1;
    a->digits[(bits - 1) / 32] |= 1u << ((bits - 1) % 32);
    if (odd)
        a->digits[0] |= 1;
    a->length = words;
    return a;
}

} // namespace

TEST(GmpDifferential, AddSubMul)
{
    std::mt19937_64 rng(11);
    for (int i = 0; i < 3000; ++i) {
        // Capacity 100 covers the widest results: a product of two 40-word numbers takes up to 80
        // words, and the in-place sum at most one more.
        Bn a = randomBn(rng, 40, true, 100), b = randomBn(rng, 40, true, 100), r = bn(100);
        Mpz ma, mb, expect, got;
        toMpz(ma.v, a.get());
        toMpz(mb.v, b.get());
        ASSERT_EQ(NDRM_BN_Add(r.get(), a.get(), b.get()), 0);
        mpz_add(expect.v, ma.v, mb.v);
        toMpz(got.v, r.get());
        ASSERT_EQ(mpz_cmp(got.v, expect.v), 0) << "add case " << i;
        ASSERT_EQ(NDRM_BN_Sub(r.get(), a.get(), b.get()), 0);
        mpz_sub(expect.v, ma.v, mb.v);
        toMpz(got.v, r.get());
        ASSERT_EQ(mpz_cmp(got.v, expect.v), 0) << "sub case " << i;
        ASSERT_EQ(NDRM_BN_Mul(r.get(), a.get(), b.get()), 0);
        mpz_mul(expect.v, ma.v, mb.v);
        toMpz(got.v, r.get());
        ASSERT_EQ(mpz_cmp(got.v, expect.v), 0) << "mul case " << i;
        // In place: r = a + r.
        ASSERT_EQ(NDRM_BN_Add(r.get(), a.get(), r.get()), 0);
        // expect still holds a * b, the value r had before the call, so the expected result is a +
        // a * b.
        mpz_add(expect.v, ma.v, expect.v);
        toMpz(got.v, r.get());
        ASSERT_EQ(mpz_cmp(got.v, expect.v), 0) << "in-place add case " << i;
    }
}

TEST(GmpDifferential, DivAndMod)
{
    std::mt19937_64 rng(12);
    for (int i = 0; i < 4000; ++i) {
        Bn a = randomBn(rng, 64, true, 70);
        Bn b = randomBn(rng, 1 + rng() % 33, true, 70);
        if (b->length == 0)
            continue;
        Bn q = bn(70), r = bn(70);
        ASSERT_EQ(NDRM_BN_Div(q.get(), r.get(), a.get(), b.get()), 0);
        Mpz ma, mb, eq, er, gq, gr;
        toMpz(ma.v, a.get());
        toMpz(mb.v, b.get());
        // Truncating division: the quotient rounds toward zero and the remainder takes the
        // dividend's sign, so -7 / 2 must give -3 and -1 from NDRM_BN_Div too.
        mpz_tdiv_qr(eq.v, er.v, ma.v, mb.v);
        toMpz(gq.v, q.get());
        toMpz(gr.v, r.get());
        ASSERT_EQ(mpz_cmp(gq.v, eq.v), 0) << "quotient case " << i << " " << mpzHex(ma.v) << " / " << mpzHex(mb.v);
        ASSERT_EQ(mpz_cmp(gr.v, er.v), 0) << "remainder case " << i;
        // Reduction of non-negative values by a positive modulus.
        a->sign = 0;
        b->sign = 0;
        ASSERT_EQ(NDRM_BN_ModRed(r.get(), a.get(), b.get()), 0);
        mpz_abs(ma.v, ma.v);
        mpz_abs(mb.v, mb.v);
        mpz_mod(er.v, ma.v, mb.v);
        toMpz(gr.v, r.get());
        ASSERT_EQ(mpz_cmp(gr.v, er.v), 0) << "mod case " << i;
    }
}

TEST(GmpDifferential, ModularOperationsAndInverse)
{
    std::mt19937_64 rng(13);
    for (int i = 0; i < 3000; ++i) {
        Bn m = randomBn(rng, 1 + rng() % 32, false, 80);
        if (m->length == 0)
            continue;
        // a and b may reach 40 words against at most 32 for m, so the modular functions also get
        // operands that are not reduced.
        Bn a = randomBn(rng, 40, false, 80), b = randomBn(rng, 40, false, 80), r = bn(80);
        Mpz mm, ma, mb, expect, got;
        toMpz(mm.v, m.get());
        toMpz(ma.v, a.get());
        toMpz(mb.v, b.get());
        ASSERT_EQ(NDRM_BN_ModAdd(r.get(), a.get(), b.get(), m.get()), 0);
        mpz_add(expect.v, ma.v, mb.v);
        mpz_mod(expect.v, expect.v, mm.v);
        toMpz(got.v, r.get());
        ASSERT_EQ(mpz_cmp(got.v, expect.v), 0) << "modadd case " << i;
        ASSERT_EQ(NDRM_BN_ModSub(r.get(), a.get(), b.get(), m.get()), 0);
        mpz_sub(expect.v, ma.v, mb.v);
        mpz_mod(expect.v, expect.v, mm.v);
        toMpz(got.v, r.get());
        ASSERT_EQ(mpz_cmp(got.v, expect.v), 0) << "modsub case " << i;
        ASSERT_EQ(NDRM_BN_ModMul(r.get(), a.get(), b.get(), m.get()), 0);
        mpz_mul(expect.v, ma.v, mb.v);
        mpz_mod(expect.v, expect.v, mm.v);
        toMpz(got.v, r.get());
        ASSERT_EQ(mpz_cmp(got.v, expect.v), 0) << "modmul case " << i;

        const int32_t rc = NDRM_BN_ModInv(r.get(), a.get(), m.get());
        // Modulus 1 counts as having no inverse, whatever mpz_invert reports for it. expect is
        // read only when exists is true.
        const bool exists = mpz_invert(expect.v, ma.v, mm.v) != 0 && mpz_cmp_ui(mm.v, 1) != 0;
        if (exists) {
            ASSERT_EQ(rc, 0) << "modinv case " << i;
            toMpz(got.v, r.get());
            ASSERT_EQ(mpz_cmp(got.v, expect.v), 0) << "modinv case " << i;
        } else {
            ASSERT_EQ(rc, NDRM_ERR_NO_INVERSE) << "modinv case " << i;
            // r held the ModMul result until the call, so a refused inversion must leave it zero.
            ASSERT_EQ(r->length, 0u);
        }
    }
}

TEST(GmpDifferential, ModExpAtTheWindowBoundaries)
{
    std::mt19937_64 rng(14);
    const uint32_t exponentBits[] = {1, 2, 31, 32, 33, 511, 512, 513, 1023, 1024, 1025, 1536};
    const uint32_t modulusBits[] = {32, 64, 96, 512, 513, 1024, 1025};
    int cases = 0;
    for (int i = 0; i < 2200; ++i) {
        // The shortest modulus has 32 bits with the top one set, so modulus 1 does not occur.
        const uint32_t mbits = i % 3 == 0 ? 1024 : modulusBits[rng() % std::size(modulusBits)];
        const uint32_t ebits = exponentBits[rng() % std::size(exponentBits)];
        Bn m = randomBits(rng, mbits, 100, true);
        Bn e = randomBits(rng, ebits, 100, false);
        Bn g = randomBn(rng, (mbits + 31) / 32 + (rng() % 4 == 0 ? 2 : 0), false, 100); // sometimes above m
        Bn r = bn(100);
        ASSERT_EQ(NDRM_BN_ModExp2(r.get(), g.get(), e.get(), m.get()), 0);
        Mpz mg, me, mm, expect, got;
        toMpz(mg.v, g.get());
        toMpz(me.v, e.get());
        toMpz(mm.v, m.get());
        mpz_powm(expect.v, mg.v, me.v, mm.v);
        toMpz(got.v, r.get());
        ASSERT_EQ(mpz_cmp(got.v, expect.v), 0) << "case " << i << " modulus bits " << mbits << " exponent bits " << ebits;
        if (i % 8 == 0) {
            ASSERT_EQ(NDRM_BN_ModExp(r.get(), g.get(), e.get(), m.get()), 0);
            toMpz(got.v, r.get());
            ASSERT_EQ(mpz_cmp(got.v, expect.v), 0) << "record-layer case " << i;
        }
        ++cases;
    }
    // The counter rises at the end of each pass, so a continue added to the loop would make this
    // fail.
    EXPECT_EQ(cases, 2200);
}

TEST(GmpDifferential, WordArrayMontgomeryAndRemainder)
{
    std::mt19937_64 rng(15);
    for (int i = 0; i < 1500; ++i) {
        const uint32_t len = 1 + uint32_t(rng() % 24);
        Bn m = randomBits(rng, 32 * len, 100, true);
        Bn a = randomBn(rng, len, false, 100), b = randomBn(rng, len, false, 100);
        Mpz mm, ma, mb, R, expect, got;
        toMpz(mm.v, m.get());
        toMpz(ma.v, a.get());
        toMpz(mb.v, b.get());
        mpz_mod(ma.v, ma.v, mm.v);
        mpz_mod(mb.v, mb.v, mm.v);
        // mpz_export writes only the words a number has, none for zero; the zero-initialised
        // vectors supply the high words.
        std::vector<uint32_t> wa(len), wb(len), r(len), scratch(2 * len + 1);
        mpz_export(wa.data(), nullptr, -1, 4, 0, 0, ma.v);
        mpz_export(wb.data(), nullptr, -1, 4, 0, 0, mb.v);
        uint32_t n0 = 0;
        ASSERT_EQ(NDRM_ll_mont_Inverse(&n0, m->digits[0]), 0);
        // n0 is the negated inverse of the lowest word modulo 2^32. For 3 it is 0x55555555, as 3 *
        // 0x55555555 = 0xffffffff.
        EXPECT_EQ(uint32_t(n0 * m->digits[0]), 0xffffffffu);
        // R^-1 mod m with R = 2^(32 len).
        mpz_set_ui(R.v, 1);
        mpz_mul_2exp(R.v, R.v, 32 * len);
        mpz_invert(R.v, R.v, mm.v);

        // mont_Mul takes the length in bytes, mont_Square below in words.
        ASSERT_EQ(NDRM_ll_mont_Mul(wa.data(), wb.data(), m->digits, 4 * len, n0, r.data()), 0);
        mpz_import(got.v, len, -1, 4, 0, 0, r.data());
        mpz_mul(expect.v, ma.v, mb.v);
        mpz_mul(expect.v, expect.v, R.v);
        mpz_mod(expect.v, expect.v, mm.v);
        ASSERT_EQ(mpz_cmp(got.v, expect.v), 0) << "mont_Mul case " << i;

        // Squares wa in place, so it has to follow mont_Mul, which reads wa; ma.v still holds the
        // original value for the check.
        NDRM_ll_mont_Square(wa.data(), m->digits, len, n0, scratch.data());
        mpz_import(got.v, len, -1, 4, 0, 0, wa.data());
        mpz_mul(expect.v, ma.v, ma.v);
        mpz_mul(expect.v, expect.v, R.v);
        mpz_mod(expect.v, expect.v, mm.v);
        ASSERT_EQ(mpz_cmp(got.v, expect.v), 0) << "mont_Square case " << i;

        Bn big = randomBn(rng, 3 * len, false, 100);
        // The input has 0 to 3 * len words. All len words of r are imported afterwards, so a short
        // remainder must also overwrite the high words mont_Mul left there.
        ASSERT_EQ(NDRM_ll_Rem(big->digits, 4 * big->length, m->digits, 4 * len, r.data()), 0);
        toMpz(ma.v, big.get());
        mpz_mod(expect.v, ma.v, mm.v);
        mpz_import(got.v, len, -1, 4, 0, 0, r.data());
        ASSERT_EQ(mpz_cmp(got.v, expect.v), 0) << "ll_Rem case " << i;
    }
    uint32_t r = 0;
    EXPECT_EQ(NDRM_ll_mont_Inverse(&r, 6), -1);
    const uint32_t bits[] = {0xb0000000u}; // ...1011 followed by zeros
    EXPECT_EQ(NDRM_ll_bit_getBitsValue(bits, 31, 4), 5u); // 1011 -> index (11 - 1) / 2
    EXPECT_EQ(NDRM_ll_bit_getBitsValue(bits, 31, 5), 5u); // 10110 -> 1011 -> 5
    EXPECT_EQ(NDRM_ll_getMSB(0), 32);
    EXPECT_EQ(NDRM_ll_getMSW(bits, 1), 0);
}
