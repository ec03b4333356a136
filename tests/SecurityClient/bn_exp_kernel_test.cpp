// The exponentiation engine's Montgomery kernels against OpenSSL's BN_mod_exp:
// every modulus length from one to seventy 32-bit words (odd and even limb
// counts, the unrolled sizes and their neighbours), the edge bases and
// exponents, and the refusals, on each kernel this build carries.
#include "base/NDRM_BN.h"
#include "base/NDRM_BN_ExpKernel.h"
#include "base/NDRM_Types.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Words = std::vector<uint32_t>;
using ndrm_exp::Kernel;

// BN_free accepts null, so a handle whose allocation failed is still released without a special
// case.
struct BnDel {
    void operator()(BIGNUM* b) const { BN_free(b); }
};
using OsslBn = std::unique_ptr<BIGNUM, BnDel>;

// Word 0 is the least significant. The bytes are cut out by shifts and handed over in
// little-endian order, so the result does not depend on the host's byte order: {0, 7} becomes 7 *
// 2^32.
OsslBn fromWords(const Words& w)
{
    std::vector<uint8_t> le;
    for (uint32_t v : w)
        for (int i = 0; i < 4; ++i)
            le.push_back(uint8_t(v >> (8 * i)));
    return OsslBn(BN_lebin2bn(le.data(), int(le.size()), nullptr));
}

// BN_bn2lebinpad fills the upper bytes with zeros and reports an error when the number needs more
// than count words, so an oversized value fails the expectation instead of being cut.
Words toWords(const BIGNUM* b, size_t count)
{
    std::vector<uint8_t> le(count * 4);
    EXPECT_GT(BN_bn2lebinpad(b, le.data(), int(le.size())), 0);
    Words w(count);
    for (size_t i = 0; i < le.size(); ++i)
        w[i / 4] |= uint32_t(le[i]) << (8 * (i % 4));
    return w;
}

// Asking the engine at run time lets the same tests run on builds that lack the x86-64 kernel. The
// first test below pins down which kernels must be there, so a missing one cannot go unnoticed
// here.
std::vector<Kernel> kernels()
{
    std::vector<Kernel> out;
    for (Kernel k : {Kernel::Portable, Kernel::X86_64})
        if (ndrm_exp::available(k))
            out.push_back(k);
    return out;
}

const char* nameOf(Kernel k) { return k == Kernel::Portable ? "portable" : "x86-64"; }

// g^e mod m by OpenSSL, as m.size() words.
Words reference(const Words& g, const Words& e, const Words& m)
{
    // The remainder is below m, so m.size() words are enough for it. The handles free the numbers
    // and the context on return.
    OsslBn bg = fromWords(g), be = fromWords(e), bm = fromWords(m), r(BN_new());
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), BN_CTX_free);
    EXPECT_EQ(BN_mod_exp(r.get(), bg.get(), be.get(), bm.get(), ctx.get()), 1);
    return toWords(r.get(), m.size());
}

Words run(Kernel k, const Words& g, const Words& e, const Words& m, int32_t* rc)
{
    // The result starts as a non-zero pattern, so a word the kernel fails to write shows up as a
    // mismatch instead of passing for a zero. Lengths go to expMod in bytes, and the result buffer
    // is as long as the modulus.
    Words r(m.size(), 0xa5a5a5a5u);
    *rc = ndrm_exp::expMod(k, g.data(), uint32_t(g.size() * 4), e.data(), uint32_t(e.size() * 4), m.data(),
                           uint32_t(m.size() * 4), r.data());
    return r;
}

// Every kernel gives OpenSSL's g^e mod m.
void expectAgreement(const Words& g, const Words& e, const Words& m, const std::string& what)
{
    // An ASSERT leaves this helper but not its caller, so the loops that call it test
    // HasFatalFailure afterwards.
    const Words expect = reference(g, e, m);
    for (Kernel k : kernels()) {
        int32_t rc = 0;
        const Words got = run(k, g, e, m, &rc);
        ASSERT_EQ(rc, NDRM_SUCCESS) << nameOf(k) << ' ' << what;
        ASSERT_EQ(got, expect) << nameOf(k) << ' ' << what;
    }
}

Words randomWords(std::mt19937_64& rng, size_t count)
{
    Words w(count);
    for (uint32_t& v : w)
        v = uint32_t(rng());
    return w;
}

// The shapes of odd modulus that stress the final subtraction and the top
// limb: random with the top bit set, a short top word, all ones, and
// 2^(32 words - 1) + 1.
std::vector<Words> oddModuli(std::mt19937_64& rng, size_t words)
{
    // Setting the top bit makes the modulus use its full length.
    Words full = randomWords(rng, words);
    full.back() |= 0x80000000u;
    Words shortTop = randomWords(rng, words);
    // The shift by 0 to 31 bits varies the length of the top word, and the 1 or-ed in keeps it
    // from becoming zero, which would shorten the modulus by a word.
    shortTop.back() = (shortTop.back() >> (rng() % 32)) | 1;
    Words ones(words, 0xffffffffu);
    Words sparse(words, 0);
    sparse.back() = 0x80000000u;
    // Bit 0 is set last, on the finished shapes, because the Montgomery kernels need an odd
    // modulus. With a single word the sparse shape becomes 0x80000001.
    for (Words* m : {&full, &shortTop, &ones, &sparse})
        (*m)[0] |= 1;
    return {full, shortTop, ones, sparse};
}

// Subtracts v with borrow and keeps the length. A word smaller than v wraps and passes a borrow of
// 1 upwards: {0, 1} minus 1 is {0xffffffff, 0}. The value must be at least v, or the last borrow
// is lost.
Words minus(Words a, uint32_t v)
{
    for (uint32_t& w : a) {
        const uint32_t before = w;
        w -= v;
        if (before >= v)
            break;
        v = 1;
    }
    return a;
}

// Adds v with carry. A sum smaller than the addend has wrapped, so 1 goes on to the next word; a
// carry out of the top adds a word: {0xffffffff} plus 1 is {0, 1}.
Words plus(Words a, uint32_t v)
{
    for (uint32_t& w : a) {
        w += v;
        if (w >= v)
            return a;
        v = 1;
    }
    a.push_back(1);
    return a;
}

} // namespace

TEST(ExpKernels, X86BuildsRunTheProductScanningKernel)
{
    EXPECT_TRUE(ndrm_exp::available(Kernel::Portable));
#if defined(__x86_64__)
    EXPECT_TRUE(ndrm_exp::available(Kernel::X86_64));
    EXPECT_EQ(ndrm_exp::preferred(), Kernel::X86_64);
#else
    EXPECT_FALSE(ndrm_exp::available(Kernel::X86_64));
    // Asking for a kernel the build does not carry must return an error, not fall back silently to
    // another one.
    const Words one{1};
    int32_t rc = 0;
    run(Kernel::X86_64, one, one, Words{3}, &rc);
    EXPECT_EQ(rc, NDRM_ERR_INVALID);
#endif
}

TEST(ExpKernels, AgreeWithOpenSslOnEveryModulusLength)
{
    // A fixed seed repeats the same numbers on each run, so a failure can be reproduced from its
    // message.
    std::mt19937_64 rng(53);
    for (size_t words = 1; words <= 70; ++words) {
        for (const Words& m : oddModuli(rng, words)) {
            // Exponents shorter than, as long as and longer than the modulus;
            // bases below it and several words above it.
            for (size_t ewords : {size_t(1), (words + 1) / 2, words + 3}) {
                Words e = randomWords(rng, ewords);
                // One random bit set in the top word keeps it non-zero, so the exponent really is
                // ewords words long.
                e.back() |= 1u << (rng() % 32);
                // About half the bases have the modulus's length, the others one to three words
                // more. A base of equal length can still exceed a modulus with a short top word,
                // so it may need reducing too.
                Words g = randomWords(rng, rng() % 2 == 0 ? words : words + 1 + rng() % 3);
                expectAgreement(g, e, m, "modulus words " + std::to_string(words) + ", exponent words "
                                             + std::to_string(ewords));
                if (HasFatalFailure())
                    return;
            }
        }
    }
}

TEST(ExpKernels, EdgeBasesAndExponents)
{
    std::mt19937_64 rng(54);
    // Apart from 1 and 2, these are 16, 32, 48 and 64 words, with the lengths one below and one
    // above.
    for (size_t words : {1u, 2u, 15u, 16u, 17u, 31u, 32u, 33u, 47u, 48u, 49u, 63u, 64u, 65u}) {
        for (const Words& m : oddModuli(rng, words)) {
            const Words zero{0}, one{1};
            // 2m + 3, one word longer than m.
            Words doubled(m.size() + 1, 0);
            // Shifts m left by one bit. The |= keeps the bit that the previous round carried into
            // this word: {0x80000001} gives {2, 1}, and adding 3 gives {5, 1}.
            for (size_t i = 0; i < m.size(); ++i) {
                doubled[i] |= m[i] << 1;
                doubled[i + 1] = m[i] >> 31;
            }
            // For a modulus above 3 the named bases reduce to 0, 1, -1, 0, 1 and 3, so a missed or
            // doubled reduction shows directly.
            const std::pair<const char*, Words> bases[] = {
                {"0", zero}, {"1", one}, {"m-1", minus(m, 1)}, {"m", m}, {"m+1", plus(m, 1)},
                {"2m+3", plus(doubled, 3)}, {"random", randomWords(rng, words)},
            };
            // With every bit set and one word more than the modulus, no part of the exponent can
            // be skipped as zero.
            Words longOnes(words + 1, 0xffffffffu);
            const std::pair<const char*, Words> exponents[] = {
                {"0", zero}, {"1", one}, {"2", Words{2}}, {"65537", Words{65537}}, {"all ones", longOnes},
                {"0 with leading zero words", Words(3, 0)},
            };
            for (const auto& [gName, g] : bases)
                for (const auto& [eName, e] : exponents) {
                    expectAgreement(g, e, m, "modulus words " + std::to_string(words) + ", base " + gName
                                                 + ", exponent " + eName);
                    if (HasFatalFailure())
                        return;
                }
        }
    }
    // A modulus of one gives zero, even for a zero exponent.
    expectAgreement(Words{5}, Words{0}, Words{1}, "modulus 1");
    // The zero word on top must not hide that the modulus is one; both result words have to be
    // zero.
    expectAgreement(Words{5}, Words{7}, Words{1, 0}, "modulus 1 with a leading zero word");
}

TEST(ExpKernels, ResultFillsTheModulusBufferAboveItsSignificantWords)
{
    std::mt19937_64 rng(55);
    Words m = randomWords(rng, 16);
    m[0] |= 1;
    m.back() |= 0x80000000u;
    const Words g = randomWords(rng, 16), e = randomWords(rng, 16);
    // The two extra words leave the value of the modulus unchanged but lengthen the result buffer
    // to 18 words. The reference pads its answer with zeros, so the kernel has to clear the top
    // two words itself.
    Words padded = m;
    padded.insert(padded.end(), 2, 0);
    expectAgreement(g, e, padded, "two zero words above the modulus");
}

TEST(ExpKernels, EvenAndZeroModuliAreRefused)
{
    const Words g{12345}, e{3}, zeroE{0};
    // The modulus {0, 7} has a zero low word but is not zero, so it must be reported as even. The
    // last case shows that a zero modulus is refused even though a zero exponent needs no inverse.
    const struct {
        const char* what;
        Words e, m;
        int32_t rc;
    } cases[] = {
        {"even modulus", e, Words{1000004}, NDRM_ERR_NO_INVERSE},
        {"even modulus of two words", e, Words{0, 7}, NDRM_ERR_NO_INVERSE},
        {"zero modulus", e, Words{0, 0}, NDRM_ERR_INVALID},
        {"zero modulus, zero exponent", zeroE, Words{0}, NDRM_ERR_INVALID},
    };
    for (const auto& c : cases)
        for (Kernel k : kernels()) {
            int32_t rc = 0;
            run(k, g, c.e, c.m, &rc);
            EXPECT_EQ(rc, c.rc) << nameOf(k) << ' ' << c.what;
        }
    // A zero exponent needs no inverse: 1 mod m for an even m as well.
    for (Kernel k : kernels()) {
        // The modulus buffer has two words, so the 1 must come back with a cleared word above it.
        int32_t rc = 0;
        EXPECT_EQ(run(k, g, zeroE, Words{1000004, 0}, &rc), (Words{1, 0})) << nameOf(k);
        EXPECT_EQ(rc, NDRM_SUCCESS);
    }
}
