// The key agreement's settings: the defaults checked against their published
// sources with OpenSSL, the refusal of unusable values, and exchanges between
// ends whose settings agree or differ.
#include "NakepTestUtil.h"

#include <cstring>

using namespace nakeptest;
using ndrmtest::hex;

namespace {

// The settings are process-wide, so a test that installs its own would hand them on to the next
// one. TearDown runs even when an ASSERT ends the test body early, which puts the defaults back on
// that path too.
class NakepConfig : public testing::Test {
protected:
    void TearDown() override { NAKEP_ResetConfig(); }
};

TEST_F(NakepConfig, DefaultGroupIsTheSecondOakleyPrimeWithAGeneratorOfTheWholeGroup)
{
    // RFC 2409 section 6.2, as printed there.
    const Bytes rfc2409 = hex("FFFFFFFF FFFFFFFF C90FDAA2 2168C234 C4C6628B 80DC1CD1"
                              "29024E08 8A67CC74 020BBEA6 3B139B22 514A0879 8E3404DD"
                              "EF9519B3 CD3A431B 302B0A6D F25F1437 4FE1356D 6D51C245"
                              "E485B576 625E7EC6 F44C42E9 A637ED6B 0BFF5CB6 F406B7ED"
                              "EE386BFB 5A899FA5 AE9F2411 7C4B1FE6 49286651 ECE65381"
                              "FFFFFFFF FFFFFFFF");
    ASSERT_EQ(prime(), rfc2409);

    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* p = BN_bin2bn(prime().data(), 128, nullptr);
    BIGNUM* g = BN_bin2bn(generator().data(), 128, nullptr);
    BIGNUM* q = BN_dup(p);
    // Gives q = (p - 1) / 2. p is odd, so the shift drops no set bit: p = 23 would give q = 11.
    BN_sub_word(q, 1);
    BN_rshift1(q, q);
    BIGNUM* pMinus1 = BN_dup(p);
    BN_sub_word(pMinus1, 1);
    BIGNUM* r = BN_new();
    EXPECT_EQ(BN_num_bits(p), 1024);
    EXPECT_EQ(BN_num_bits(g), 1024);
    EXPECT_LT(BN_cmp(g, pMinus1), 0);
    EXPECT_EQ(BN_check_prime(p, ctx, nullptr), 1);
    EXPECT_EQ(BN_check_prime(q, ctx, nullptr), 1);
    // Order 2q: g^q = -1 and g^2 != 1.
    BN_mod_exp(r, g, q, p, ctx);
    // With p = 2q + 1 and q prime, an order can only be 1, 2, q or 2q. g^q = p - 1 rules out 1 and
    // q; for p = 23 and g = 5, 5^11 mod 23 = 22. Order 2 remains, since p - 1 itself passes here,
    // q being odd. The square below rules that out.
    EXPECT_EQ(BN_cmp(r, pMinus1), 0);
    BN_mod_sqr(r, g, p, ctx);
    EXPECT_FALSE(BN_is_one(r));
    for (BIGNUM* v : {p, g, q, pMinus1, r})
        BN_free(v);
    BN_CTX_free(ctx);
}

TEST_F(NakepConfig, OtherDefaults)
{
    const NAKEPConfig& c = NAKEP_DefaultConfig();
    EXPECT_EQ(c.serverAckLabel, 0x01);
    EXPECT_EQ(c.clientAckLabel, 0x02);
    EXPECT_STREQ(c.userId, "000000");
    Bytes key = sha1(ndrmtest::ascii("NAKEP white-box"));
    key.resize(16);
    EXPECT_EQ(whiteBoxKey(), key);
    // The default transform is AES-128 under that key.
    const Bytes block = hex("00112233445566778899aabbccddeeff");
    Bytes out(16);
    c.whiteBoxForward(c.whiteBoxTables, block.data(), out.data());
    EXPECT_EQ(out, aes(EVP_aes_128_ecb(), key, block, true, false));
    // Input and output are the same buffer here, so the inverse must not overwrite bytes it still
    // has to read.
    c.whiteBoxInverse(c.whiteBoxTables, out.data(), out.data());
    EXPECT_EQ(out, block);
}

// Reverses the 16 bytes, so applying it twice gives the block back. The copy in t matters when in
// and out are the same buffer: out[0] = in[15] would otherwise destroy in[0] before it is read for
// out[15].
void swapBlock(const void*, const uint8_t* in, uint8_t* out)
{
    uint8_t t[16];
    for (int i = 0; i < 16; ++i)
        t[i] = in[15 - i];
    std::memcpy(out, t, 16);
}

void notAnInverse(const void*, const uint8_t* in, uint8_t* out)
{
    std::memmove(out, in, 16);
}

TEST_F(NakepConfig, UnusableValuesAreRefusedAndLeaveTheSettings)
{
    using Edit = void (*)(NAKEPConfig&);
    // Each edit breaks one setting of a usable configuration. prime[127] is 0xff, so the XOR makes
    // it 0xfe, and subtracting 1 for p - 1 needs no borrow. userId[6] is the terminator behind the
    // six digits. In the last edit both functions are non-null, so only running a block through
    // the pair shows the mismatch.
    const Edit edits[] = {
        [](NAKEPConfig& c) { c.prime[127] ^= 1; },                       // even modulus
        [](NAKEPConfig& c) { c.prime[0] = 0x7f; },                       // fewer than 1024 bits
        [](NAKEPConfig& c) { std::memset(c.generator, 0, 128); },         // g = 0
        [](NAKEPConfig& c) { std::memset(c.generator, 0, 127); c.generator[127] = 1; }, // g = 1
        [](NAKEPConfig& c) { std::memcpy(c.generator, c.prime, 128); c.generator[127] -= 1; }, // g = p - 1
        [](NAKEPConfig& c) { std::memcpy(c.generator, c.prime, 128); },  // g = p
        [](NAKEPConfig& c) { c.clientAckLabel = c.serverAckLabel; },
        [](NAKEPConfig& c) { c.serverAckLabel = 0x00; },                 // the session-key label
        [](NAKEPConfig& c) { c.clientAckLabel = 0xff; },                 // the MAC-key label
        [](NAKEPConfig& c) { std::memcpy(c.userId, "12345a", 7); },
        [](NAKEPConfig& c) { std::memcpy(c.userId, "12345", 6); },
        [](NAKEPConfig& c) { c.userId[6] = '7'; },
        [](NAKEPConfig& c) { c.whiteBoxInverse = nullptr; },
        [](NAKEPConfig& c) { c.whiteBoxForward = swapBlock; c.whiteBoxInverse = notAnInverse; },
    };
    for (size_t i = 0; i < std::size(edits); ++i) {
        NAKEPConfig c = NAKEP_DefaultConfig();
        c.serverAckLabel = 0x31; // a valid change that must not stick either
        edits[i](c);
        EXPECT_EQ(NAKEP_SetConfig(&c), NAKEP_ERR_MALFORMED) << i;
        EXPECT_EQ(NAKEP_GetConfig().serverAckLabel, 0x01) << i;
    }
    EXPECT_EQ(NAKEP_SetConfig(nullptr), NAKEP_ERR_MISSING_INPUT);
    NAKEPConfig g = NAKEP_DefaultConfig();
    std::memset(g.generator, 0, 128);
    // Modulo this p, 2 has order q and not 2q, because p mod 8 is 7 and 2 is then a square. It is
    // taken all the same, so the whole-group order of the default generator is not a condition.
    g.generator[127] = 2; // the smallest generator value taken
    EXPECT_EQ(NAKEP_SetConfig(&g), NAKEP_OK);
}

TEST_F(NakepConfig, EndsWithTheSameSettingsAgree)
{
    // The settings hold only a pointer to the tables. Static storage keeps them alive while the
    // engines use them and until TearDown drops the settings.
    static NAKEPWhiteBoxTables tables;
    ASSERT_EQ(NAKEP_MakeWhiteBoxTables(hex("000102030405060708090a0b0c0d0e0f").data(), &tables), 0);
    NAKEPConfig c = NAKEP_DefaultConfig();
    c.whiteBoxTables = &tables;
    c.serverAckLabel = 0x5a;
    c.clientAckLabel = 0xa5;
    ASSERT_EQ(NAKEP_SetConfig(&c), 0);
    EnginePair e; // both engines take the settings in force
    e.handshake();
    EXPECT_EQ(slice(e.serverAckMsg, 11, 20), labelled(e.master(), 0x5a));
    // The white-box layer is the configured one.
    const Bytes w = slice(e.serverHelloMsg, 21, 128);
    // w starts at 21: 11 header bytes, a 4-byte length and the 6-byte user id. The password layer
    // lies inside the white-box layer, so the white-box layer has to come off first.
    const Bytes e1 = aes(EVP_aes_128_ecb(), hex("000102030405060708090a0b0c0d0e0f"), w, false, false);
    EXPECT_EQ(aes(EVP_aes_128_cbc(), passwordKey(kPassword), e1, false, false), e.clientPublic());
}

TEST_F(NakepConfig, EndsWithOtherSettingsFail)
{
    static NAKEPWhiteBoxTables tables;
    ASSERT_EQ(NAKEP_MakeWhiteBoxTables(hex("ffeeddccbbaa99887766554433221100").data(), &tables), 0);
    {
        NAKEPConfig c = NAKEP_DefaultConfig();
        c.whiteBoxTables = &tables;
        ASSERT_EQ(NAKEP_SetConfig(&c), 0);
        // An engine keeps the settings it was built under, so this one must be constructed between
        // NAKEP_SetConfig and NAKEP_ResetConfig. The EnginePair made after the reset has the
        // defaults and lends this server only its context.
        NS_NPC_SERVER::NAkepApi server; // takes the other white-box key
        NAKEP_ResetConfig();
        EnginePair e;
        ASSERT_EQ(e.buildServerHello(), 0);
        ASSERT_EQ(server.ParseServerHello(&e.serverCtx, e.serverHelloMsg.data(), uint32_t(e.serverHelloMsg.size())),
                  0);
        // 174 = 11 header + 4 length + 6 user id + 128 public value + 20 authentication value + 5
        // trailer bytes.
        Bytes out(174);
        uint32_t n = 0;
        // The value it decodes is garbage but in range (all but surely), so
        // the server cannot tell; the client can.
        ASSERT_EQ(server.GeneratorClientHello(&e.serverCtx, kPassword.data(), 6, kUserId.data(), 6, out.data(), &n),
                  NAKEP_OK);
        out.resize(n);
        e.clientHelloMsg = out;
        // Each end decoded another public value than its peer encoded, so the two secrets differ
        // and the authentication value made from the secret does not match.
        EXPECT_EQ(e.parseClientHello(), NAKEP_ERR_MALFORMED);
        EXPECT_EQ(e.clientCtx.eErrorType, NAKEP_E_CHECK);
    }
    {
        NAKEPConfig c = NAKEP_DefaultConfig();
        // The label enters only the acknowledgements, so both hellos still pass and the mismatch
        // first shows in ParseServerAck.
        c.serverAckLabel = 0x07;
        ASSERT_EQ(NAKEP_SetConfig(&c), 0);
        NS_NPC_CLIENT::ClientNAkepApi client; // acknowledges with another label
        NAKEP_ResetConfig();
        EnginePair e;
        ASSERT_EQ(e.buildServerHello(), 0);
        ASSERT_EQ(e.buildClientHello(), 0);
        ASSERT_EQ(e.parseClientHello(), 0);
        Bytes ack(36);
        uint32_t n = 0;
        // The other client engine derives the same master from the same context.
        Handle_CTX ctx = e.clientCtx;
        ASSERT_EQ(client.GeneratorServerAck(&ctx, ack.data(), &n), 0);
        EXPECT_EQ(e.server.ParseServerAck(&e.serverCtx, ack.data(), n), NAKEP_ERR_MALFORMED);
        EXPECT_EQ(e.serverCtx.eErrorType, NAKEP_E_CHECK);
    }
}

} // namespace
