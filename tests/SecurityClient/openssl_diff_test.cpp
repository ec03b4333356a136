// Randomised differential tests against OpenSSL: every cipher, mode and
// padding, every hash, HMAC, CMAC and RC4, over seeded, bounded loops with
// random lengths and random splits between calls.
#include "NdrmTestUtil.h"
#include "base/NDRM_Hash.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/params.h>
#include <openssl/provider.h>

using namespace ndrmtest;

namespace {

// DES and RC4 live in OpenSSL's legacy provider.
class OpenSslProviders : public testing::Environment {
public:
    void SetUp() override
    {
        m_legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        // Loading a provider by hand turns off OpenSSL's automatic loading of the default one, so
        // without this line AES, the hashes and the MACs could not be fetched.
        m_default = OSSL_PROVIDER_load(nullptr, "default");
    }
    void TearDown() override
    {
        if (m_legacy)
            OSSL_PROVIDER_unload(m_legacy);
        if (m_default)
            OSSL_PROVIDER_unload(m_default);
    }
    // Probes for RC4 itself instead of reading m_legacy, so it can be static. The answer holds
    // only after SetUp has run, which means inside a test body. After the free the pointer is
    // compared with null and not followed.
    static bool legacy()
    {
        EVP_CIPHER* rc4 = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
        EVP_CIPHER_free(rc4);
        return rc4 != nullptr;
    }

private:
    OSSL_PROVIDER* m_legacy = nullptr;
    OSSL_PROVIDER* m_default = nullptr;
};
// Registration happens during static initialisation, before main runs the tests. GoogleTest owns
// the object from then on and deletes it, so nothing here may free it.
const auto* const g_providers = testing::AddGlobalTestEnvironment(new OpenSslProviders);

// OpenSSL over the whole buffer, no padding of its own.
Bytes openssl(const EVP_CIPHER* cipher, bool encrypt, const Bytes& key, const uint8_t* iv, const Bytes& in)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // The cipher is set first and the key in a second init, because the key length must be fixed
    // before the key bytes are read. RC4 needs this, as its test draws keys of 1 to 32 bytes.
    EXPECT_EQ(EVP_CipherInit_ex(ctx, cipher, nullptr, nullptr, nullptr, encrypt ? 1 : 0), 1);
    EVP_CIPHER_CTX_set_key_length(ctx, int(key.size()));
    EXPECT_EQ(EVP_CipherInit_ex(ctx, nullptr, nullptr, key.data(), iv, encrypt ? 1 : 0), 1);
    // With padding off, ECB and CBC input must be whole blocks or the final call fails, so callers
    // pad beforehand with padded().
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    Bytes out(in.size() + 32);
    int n = 0, m = 0;
    EXPECT_EQ(EVP_CipherUpdate(ctx, out.data(), &n, in.data(), int(in.size())), 1);
    EXPECT_EQ(EVP_CipherFinal_ex(ctx, out.data() + n, &m), 1);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(size_t(n + m));
    return out;
}

// The padding a context adds on encryption.
Bytes padded(Bytes p, uint32_t padding, size_t block)
{
    // n runs from 1 to block, so input that already ends on a block boundary gains a whole extra
    // block. With 13 bytes and 16-byte blocks n is 3, and the three bytes added are 3 for the
    // default and PKCS7 paddings, 2 for MINUS1 and 0 for ZERO.
    const size_t n = block - p.size() % block;
    if (padding == NDRM_PADDING_NONE)
        return p;
    const uint8_t fill = padding == NDRM_PADDING_ZERO ? 0 : padding == NDRM_PADDING_MINUS1 ? uint8_t(n - 1) : uint8_t(n);
    p.insert(p.end(), n, fill);
    return p;
}

// Through the container in random pieces. Encryption hands final a random
// tail; decryption hands it what completes the last block (at most one block).
Bytes ours(CryptoCoreContainer* c, const Bytes& in, size_t block, bool decrypt, std::mt19937_64& rng, int32_t* rc)
{
    size_t tail = in.empty() ? 0 : rng() % std::min<size_t>(in.size() + 1, 40);
    if (decrypt && !in.empty()) {
        // t is the length of the last block, full or partial, and the tail is 1 to t bytes. For 35
        // bytes in 16-byte blocks t is 3; for 32 bytes it is 16, so final may get the whole last
        // block but no byte of the one before.
        const size_t t = in.size() % block == 0 ? block : in.size() % block;
        tail = 1 + rng() % t;
    }
    const size_t split = in.size() - tail;
    Bytes out(in.size() + 64);
    size_t pos = 0, written = 0;
    *rc = 0;
    while (pos < split) {
        const size_t piece = 1 + rng() % std::min<size_t>(split - pos, 40);
        uint32_t len = 0;
        *rc = c->cipher_process(c, in.data() + pos, uint32_t(piece), out.data() + written, &len);
        if (*rc != 0)
            return {};
        // Output advances by the reported length, not by the piece size, since a call may hold
        // back bytes that do not yet fill a block.
        written += len;
        pos += piece;
    }
    uint32_t len = 0;
    *rc = c->cipher_final(c, in.data() + split, uint32_t(tail), out.data() + written, &len);
    out.resize(written + len);
    return out;
}

struct BlockCipher {
    uint32_t id;
    size_t keyLen;
    size_t block;
    const EVP_CIPHER* ecb;
    const EVP_CIPHER* cbc;
    const EVP_CIPHER* cfb;
    const EVP_CIPHER* ofb;
    const EVP_CIPHER* ctr; // null where OpenSSL has no CTR for the cipher
};

void runBlockCipher(const BlockCipher& bc, int cases, uint64_t seed)
{
    // A fixed seed repeats the same draws, so the case number in a failure trace can be
    // reproduced. Adding or moving an rng call shifts the cases after it.
    std::mt19937_64 rng(seed);
    const uint32_t paddings[] = {NDRM_PADDING_DEFAULT, NDRM_PADDING_PKCS7, NDRM_PADDING_MINUS1, NDRM_PADDING_ZERO,
                                 NDRM_PADDING_NONE};
    for (int i = 0; i < cases; ++i) {
        // Indexes 0 to 4 mean ECB, CBC, CFB, OFB and CTR. The same number indexes evp below and is
        // added to NDRM_ECB_ENCRYPT and NDRM_ECB_DECRYPT, so the mode constants must be
        // consecutive and in this order.
        const int modeIndex = int(rng() % (bc.ctr ? 5 : 4));
        const uint32_t padding = paddings[rng() % 5];
        const Bytes key = randomBytes(rng, bc.keyLen);
        Bytes iv = randomBytes(rng, bc.block);
        // Byte 12 of a 16-byte IV is the top byte of the last big-endian 32-bit word. Clearing its
        // high bit leaves at least 0x80000000 steps, far above the 7 blocks of a 99-byte message,
        // so no carry reaches the upper 96 bits.
        if (modeIndex == 4)
            iv[bc.block - 4] &= 0x7f; // the 32-bit counter does not wrap inside a message
        size_t len = rng() % 100;
        // Without padding a partial block cannot be encrypted in ECB or CBC, so the length is
        // rounded down: 99 becomes 96 for 16-byte blocks. CFB and OFB are rounded as well; CTR
        // keeps odd lengths.
        if (padding == NDRM_PADDING_NONE && modeIndex != 4)
            len -= len % bc.block;
        Bytes plain = randomBytes(rng, len);
        if (padding == NDRM_PADDING_ZERO && !plain.empty())
            plain.back() |= 1; // the zero padding cannot keep trailing zeros
        const EVP_CIPHER* evp[] = {bc.ecb, bc.cbc, bc.cfb, bc.ofb, bc.ctr};
        const bool ctr = modeIndex == 4;
        // CTR ciphertext must be as long as the plaintext whatever padding value was drawn, so the
        // reference input stays unpadded there. The other modes, CFB and OFB included, are
        // expected to pad.
        const Bytes expectPlain = ctr ? plain : padded(plain, padding, bc.block);
        const Bytes expected = openssl(evp[modeIndex], true, key, modeIndex == 0 ? nullptr : iv.data(), expectPlain);
        SCOPED_TRACE(testing::Message() << "case " << i << " alg " << bc.id << " mode " << modeIndex << " padding "
                                        << padding << " len " << len);
        Container e = make(bc.id);
        // A failed ASSERT leaves only this helper, so the caller's next runBlockCipher still runs
        // with its own seed.
        ASSERT_EQ(e->cipher_init(e.get(), NDRM_ECB_ENCRYPT + uint32_t(modeIndex), padding, key.data(),
                                 uint32_t(key.size()), iv.data()),
                  0);
        int32_t rc = 0;
        const Bytes cipher = ours(e.get(), plain, bc.block, false, rng, &rc);
        ASSERT_EQ(rc, 0);
        ASSERT_EQ(toHex(cipher), toHex(expected));
        Container d = make(bc.id);
        ASSERT_EQ(d->cipher_init(d.get(), NDRM_ECB_DECRYPT + uint32_t(modeIndex), ctr ? NDRM_PADDING_NONE : padding,
                                 key.data(), uint32_t(key.size()), iv.data()),
                  0);
        const Bytes back = ours(d.get(), cipher, bc.block, true, rng, &rc);
        ASSERT_EQ(rc, 0);
        ASSERT_EQ(toHex(back), toHex(plain));
    }
}

} // namespace

TEST(OpenSslDifferential, Aes)
{
    runBlockCipher({ID_AES128, 16, 16, EVP_aes_128_ecb(), EVP_aes_128_cbc(), EVP_aes_128_cfb128(), EVP_aes_128_ofb(),
                    EVP_aes_128_ctr()},
                   3000, 1);
    runBlockCipher({ID_AES192, 24, 16, EVP_aes_192_ecb(), EVP_aes_192_cbc(), EVP_aes_192_cfb128(), EVP_aes_192_ofb(),
                    EVP_aes_192_ctr()},
                   1500, 2);
    runBlockCipher({ID_AES256, 32, 16, EVP_aes_256_ecb(), EVP_aes_256_cbc(), EVP_aes_256_cfb128(), EVP_aes_256_ofb(),
                    EVP_aes_256_ctr()},
                   1500, 3);
}

TEST(OpenSslDifferential, DesAndTripleDes)
{
    if (!OpenSslProviders::legacy())
        GTEST_SKIP() << "OpenSSL's legacy provider is missing";
    // Fetched ciphers are owned by this test and freed after the run that borrows them; the
    // EVP_des_ede getters below return built-in objects that need no free.
    EVP_CIPHER* des[4] = {EVP_CIPHER_fetch(nullptr, "DES-ECB", nullptr), EVP_CIPHER_fetch(nullptr, "DES-CBC", nullptr),
                          EVP_CIPHER_fetch(nullptr, "DES-CFB", nullptr), EVP_CIPHER_fetch(nullptr, "DES-OFB", nullptr)};
    runBlockCipher({ID_DES, 8, 8, des[0], des[1], des[2], des[3], nullptr}, 2000, 4);
    runBlockCipher({ID_TDES, 16, 8, EVP_des_ede_ecb(), EVP_des_ede_cbc(), EVP_des_ede_cfb64(), EVP_des_ede_ofb(),
                    nullptr},
                   1500, 5);
    runBlockCipher({ID_TDES, 24, 8, EVP_des_ede3_ecb(), EVP_des_ede3_cbc(), EVP_des_ede3_cfb64(), EVP_des_ede3_ofb(),
                    nullptr},
                   1500, 6);
    for (EVP_CIPHER* c : des)
        EVP_CIPHER_free(c);
}

TEST(OpenSslDifferential, Rc4)
{
    if (!OpenSslProviders::legacy())
        GTEST_SKIP() << "OpenSSL's legacy provider is missing";
    EVP_CIPHER* rc4 = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
    std::mt19937_64 rng(7);
    for (int i = 0; i < 2000; ++i) {
        const Bytes key = randomBytes(rng, 1 + rng() % 32);
        const Bytes data = randomBytes(rng, rng() % 600);
        const Bytes expected = openssl(rc4, true, key, nullptr, data);
        Container c = make(ID_RC4);
        ASSERT_EQ(c->cipher_init(c.get(), 0, 0, key.data(), uint32_t(key.size()), nullptr), 0);
        Bytes out(data.size());
        size_t pos = 0;
        while (pos < data.size()) {
            const size_t piece = std::min<size_t>(1 + rng() % 80, data.size() - pos);
            uint32_t len = 0;
            // A stream cipher returns as many bytes as it takes, so pos places input and output
            // alike, and the state must carry over between calls.
            ASSERT_EQ(c->cipher_process(c.get(), data.data() + pos, uint32_t(piece), out.data() + pos, &len), 0);
            pos += piece;
        }
        ASSERT_EQ(toHex(out), toHex(expected)) << "case " << i;
    }
    EVP_CIPHER_free(rc4);
}

TEST(OpenSslDifferential, Hashes)
{
    const struct {
        uint32_t id;
        const EVP_MD* md;
    } hashes[] = {{ID_MD5, EVP_md5()},       {ID_SHA1, EVP_sha1()},     {ID_SHA224, EVP_sha224()},
                  {ID_SHA256, EVP_sha256()}, {ID_SHA384, EVP_sha384()}, {ID_SHA512, EVP_sha512()}};
    std::mt19937_64 rng(8);
    for (const auto& h : hashes) {
        for (int i = 0; i < 1500; ++i) {
            const Bytes msg = randomBytes(rng, rng() % 700);
            uint8_t expected[EVP_MAX_MD_SIZE];
            unsigned int n = 0;
            ASSERT_EQ(EVP_Digest(msg.data(), msg.size(), expected, &n, h.md, nullptr), 1);
            Container c = make(h.id);
            ASSERT_EQ(c->hash_init(c.get()), 0);
            size_t pos = 0;
            while (pos < msg.size()) {
                // A piece may be 0 bytes, which checks that an empty update changes nothing; the
                // loop then draws again. An empty message skips the loop and goes straight from
                // init to final.
                const size_t piece = std::min<size_t>(rng() % 150, msg.size() - pos);
                ASSERT_EQ(c->hash_update(c.get(), msg.data() + pos, uint32_t(piece)), 0);
                pos += piece;
            }
            uint8_t got[NDRM_MAX_DIGEST];
            ASSERT_EQ(c->hash_final(c.get(), got), 0);
            ASSERT_EQ(toHex(got, n), toHex(expected, n)) << h.id << " case " << i << " len " << msg.size();
        }
    }
}

TEST(OpenSslDifferential, Hmac)
{
    const struct {
        uint32_t id;
        const EVP_MD* md;
    } macs[] = {{ID_HMD5, EVP_md5()},       {ID_HSHA1, EVP_sha1()},     {ID_HSHA224, EVP_sha224()},
                {ID_HSHA256, EVP_sha256()}, {ID_HSHA384, EVP_sha384()}, {ID_HSHA512, EVP_sha512()}};
    std::mt19937_64 rng(9);
    for (const auto& h : macs) {
        for (int i = 0; i < 1000; ++i) {
            // Keys of 0 to 199 bytes fall on both sides of the 64- and 128-byte hash blocks; HMAC
            // hashes a key longer than the block before using it.
            Bytes key = randomBytes(rng, rng() % 200);
            const Bytes msg = randomBytes(rng, rng() % 400);
            uint8_t expected[EVP_MAX_MD_SIZE];
            unsigned int n = 0;
            const uint8_t dummy = 0;
            ASSERT_NE(HMAC(h.md, key.empty() ? &dummy : key.data(), int(key.size()), msg.data(), msg.size(), expected, &n),
                      nullptr);
            Container c = make(h.id);
            ASSERT_EQ(c->mac_init(c.get(), key.empty() ? &dummy : key.data(), uint32_t(key.size())), 0);
            size_t pos = 0;
            while (pos < msg.size()) {
                const size_t piece = std::min<size_t>(rng() % 150, msg.size() - pos);
                ASSERT_EQ(c->mac_update(c.get(), msg.data() + pos, uint32_t(piece)), 0);
                pos += piece;
            }
            uint8_t got[NDRM_MAX_DIGEST];
            uint32_t len = 0;
            ASSERT_EQ(c->mac_final(c.get(), got, &len), 0);
            ASSERT_EQ(len, n);
            ASSERT_EQ(toHex(got, n), toHex(expected, n)) << h.id << " case " << i;
        }
    }
}

TEST(OpenSslDifferential, Cmac)
{
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "CMAC", nullptr);
    ASSERT_NE(mac, nullptr);
    std::mt19937_64 rng(10);
    char cipherName[] = "AES-128-CBC";
    for (int i = 0; i < 2000; ++i) {
        const Bytes key = randomBytes(rng, 16);
        // Lengths of 0 to 199 reach both endings of CMAC: a full last block is masked with one
        // subkey, a partial or empty one is padded and masked with the other.
        const Bytes msg = randomBytes(rng, rng() % 200);
        EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
        OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, cipherName, 0),
                               OSSL_PARAM_construct_end()};
        ASSERT_EQ(EVP_MAC_init(ctx, key.data(), key.size(), params), 1);
        EVP_MAC_update(ctx, msg.data(), msg.size());
        uint8_t expected[16];
        size_t n = 0;
        EVP_MAC_final(ctx, expected, &n, sizeof expected);
        EVP_MAC_CTX_free(ctx);
        Container c = make(ID_CMAC);
        ASSERT_EQ(c->mac_init(c.get(), key.data(), 16), 0);
        size_t pos = 0;
        while (pos < msg.size()) {
            const size_t piece = std::min<size_t>(rng() % 40, msg.size() - pos);
            ASSERT_EQ(c->mac_update(c.get(), msg.data() + pos, uint32_t(piece)), 0);
            pos += piece;
        }
        uint8_t got[16];
        // The length pointer is null here, unlike in the HMAC test, so the call must accept a
        // caller that does not want the length.
        ASSERT_EQ(c->mac_final(c.get(), got, nullptr), 0);
        ASSERT_EQ(toHex(got, 16), toHex(expected, n)) << "case " << i;
    }
    EVP_MAC_free(mac);
}
