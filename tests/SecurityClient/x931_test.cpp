// The X9.31 generator: output sizes, the construction against OpenSSL's AES
// with a fixed key, DT and V, and the container functions.
#include "NdrmTestUtil.h"
#include "base/NDRM_X931.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

using namespace ndrmtest;

namespace {

const Bytes TestKey = hex("00112233445566778899aabbccddeeff");
const Bytes TestDT = hex("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");

// AES-128 inverse cipher of one block, by OpenSSL.
Bytes aesDecrypt(const Bytes& key, const Bytes& block)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    Bytes out(32);
    int n = 0, m = 0;
    EVP_DecryptUpdate(ctx, out.data(), &n, block.data(), 16);
    EVP_DecryptFinal_ex(ctx, out.data() + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(16);
    return out;
}

Bytes xor16(const Bytes& a, const Bytes& b)
{
    Bytes r(16);
    for (int i = 0; i < 16; ++i)
        r[i] = a[i] ^ b[i];
    return r;
}

// X9.31 A.2.4 with E = AES-128 decryption: n bytes of output, V updated.
Bytes reference(Bytes& V, size_t n)
{
    const Bytes I = aesDecrypt(TestKey, TestDT);
    Bytes out;
    while (out.size() < n) {
        const Bytes R = aesDecrypt(TestKey, xor16(I, V));
        V = aesDecrypt(TestKey, xor16(R, I));
        out.insert(out.end(), R.begin(), R.begin() + long(std::min<size_t>(16, n - out.size())));
    }
    return out;
}

class X931 : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(NDRM_X931_SetKey(TestKey.data(), 16), 0); }
    FixedRandom m_dt{TestDT};
};

} // namespace

TEST_F(X931, MatchesTheConstructionForEachSize)
{
    for (uint32_t bits : {1u, 8u, 127u, 128u, 1016u, 1024u, 1025u}) {
        SCOPED_TRACE(bits);
        Bytes V = hex("f0e0d0c0b0a090807060504030201000");
        Bytes refV = V;
        const size_t n = (bits + 7) / 8;
        const Bytes expected = reference(refV, n);
        Bytes out(n + 4, 0xee);
        ASSERT_EQ(NDRM_RNG_X931(V.data(), bits, out.data()), 0);
        EXPECT_EQ(toHex(out.data(), n), toHex(expected));
        EXPECT_EQ(toHex(out.data() + n, 4), "eeeeeeee"); // nothing past ceil(bits / 8)
        EXPECT_EQ(V, refV);
    }
}

TEST_F(X931, ZeroBitsWriteNothingAndKeepV)
{
    Bytes V(16, 0x42);
    uint8_t out[1] = {0xee};
    ASSERT_EQ(NDRM_RNG_X931(V.data(), 0, out), 0);
    EXPECT_EQ(out[0], 0xee);
    EXPECT_EQ(V, Bytes(16, 0x42));
    EXPECT_EQ(m_dt.drawn(), 0u);
}

TEST_F(X931, ConsecutiveCallsDifferThroughV)
{
    Bytes V(16, 0);
    uint8_t a[16], b[16];
    ASSERT_EQ(NDRM_RNG_X931(V.data(), 128, a), 0);
    ASSERT_EQ(NDRM_RNG_X931(V.data(), 128, b), 0);
    EXPECT_NE(toHex(a, 16), toHex(b, 16));
}

TEST_F(X931, SeedBecomesTheStartingState)
{
    Container c = make(ID_X931);
    const Bytes seed = hex("000102030405060708090a0b0c0d0e0f");
    ASSERT_EQ(c->rng_seed(c.get(), seed.data(), 0), 0);
    Bytes refV = seed;
    const Bytes expected = reference(refV, 32);
    uint8_t out[32];
    ASSERT_EQ(c->rng_get(c.get(), 256, out), 0);
    EXPECT_EQ(toHex(out, 32), toHex(expected));
    EXPECT_EQ(toHex(static_cast<X931Context*>(*c->ctx_cell)->V, 16), toHex(refV));

    const X931Context before = *static_cast<X931Context*>(*c->ctx_cell);
    EXPECT_EQ(c->rng_get(c.get(), 128, nullptr), NDRM_ERR_NULL);
    EXPECT_EQ(c->rng_seed(c.get(), nullptr, 0), NDRM_ERR_NULL);
    EXPECT_EQ(std::memcmp(&before, *c->ctx_cell, sizeof before), 0);
}

TEST_F(X931, KeySettingChecksItsArgument)
{
    EXPECT_EQ(NDRM_X931_SetKey(nullptr, 16), NDRM_ERR_NULL);
    EXPECT_EQ(NDRM_X931_SetKey(TestKey.data(), 15), NDRM_ERR_INVALID);
}

TEST(X931Source, AFailingSourceYieldsNoOutput)
{
    NDRM_SetRandomSource([](void*, uint8_t*, uint32_t) -> int32_t { return -1; }, nullptr);
    Bytes V(16, 1);
    uint8_t out[16];
    std::memset(out, 0xee, sizeof out);
    EXPECT_EQ(NDRM_RNG_X931(V.data(), 128, out), NDRM_ERR_ARITHMETIC);
    EXPECT_EQ(toHex(out, 16), std::string(32, '0'));
    EXPECT_EQ(V, Bytes(16, 1));
    NDRM_SetRandomSource(nullptr, nullptr);
}

TEST(X931Source, KernelSourceGivesFreshState)
{
    // Two containers never start from the same state, and nothing is zero.
    Container a = make(ID_X931), b = make(ID_X931);
    const auto* va = static_cast<X931Context*>(*a->ctx_cell)->V;
    const auto* vb = static_cast<X931Context*>(*b->ctx_cell)->V;
    EXPECT_NE(toHex(va, 16), toHex(vb, 16));
    uint8_t x[32], y[32];
    ASSERT_EQ(a->rng_get(a.get(), 256, x), 0);
    ASSERT_EQ(b->rng_get(b.get(), 256, y), 0);
    EXPECT_NE(toHex(x, 32), toHex(y, 32));
}
