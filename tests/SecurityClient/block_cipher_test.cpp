// Block ciphers and the one-block modes against published vectors.
#include "NdrmTestUtil.h"
#include "base/NDRM_AES.h"
#include "base/NDRM_DES.h"
#include "base/NDRM_Modes.h"

#include <gtest/gtest.h>

using namespace ndrmtest;

namespace {

const Bytes Sp800Key = hex("2b7e151628aed2a6abf7158809cf4f3c");
// Four blocks of 16 bytes; hex() skips the spaces between them.
const Bytes Sp800Plain = hex("6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
                             "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710");
const Bytes Sp800Iv = hex("000102030405060708090a0b0c0d0e0f");

} // namespace

// FIPS 197, Appendix C: the example vectors for the three key sizes.
TEST(Aes, Fips197ExampleVectors)
{
    const Bytes plain = hex("00112233445566778899aabbccddeeff");
    const struct {
        uint32_t id;
        const char* key;
        const char* cipher;
        // These functions take the raw key and expand it themselves, while the mode functions
        // further down need a prepared schedule.
        NDRM_BlockFn enc;
        NDRM_BlockFn dec;
    } cases[] = {
        {ID_AES128, "000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a", NDRM_AES128_Encryption,
         NDRM_AES128_Decryption},
        {ID_AES192, "000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191",
         NDRM_AES192_Encryption, NDRM_AES192_Decryption},
        {ID_AES256, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "8ea2b7ca516745bfeafc49904b496089", NDRM_AES256_Encryption, NDRM_AES256_Decryption},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.id);
        const Bytes key = hex(tc.key);
        uint8_t out[16];
        ASSERT_EQ(tc.enc(out, plain.data(), key.data()), 0);
        EXPECT_EQ(toHex(out, 16), tc.cipher);
        // Input and output are the same buffer, so this also checks decryption in place.
        ASSERT_EQ(tc.dec(out, out, key.data()), 0);
        EXPECT_EQ(toHex(out, 16), toHex(plain));

        // Sized for the longest key so that one pair of arrays serves all three sizes. Encryption
        // and decryption have separate schedules, each checked against the same vector.
        uint32_t enc[NDRM_AES_MAX_SCHEDULE_WORDS], dec[NDRM_AES_MAX_SCHEDULE_WORDS];
        ASSERT_EQ(NDRM_getEncRoundKey(tc.id, key.data(), enc), 0);
        ASSERT_EQ(NDRM_getDecRoundKey(tc.id, key.data(), dec), 0);
        ASSERT_EQ(NDRM_ECB_Enc(tc.id, out, plain.data(), enc), 0);
        EXPECT_EQ(toHex(out, 16), tc.cipher);
        ASSERT_EQ(NDRM_ECB_Dec(tc.id, out, out, dec), 0);
        EXPECT_EQ(toHex(out, 16), toHex(plain));
    }
    uint32_t ks[NDRM_AES_MAX_SCHEDULE_WORDS];
    // AES has no 64-bit or 160-bit keys, and for these lengths 0 stands for a refusal, unlike the
    // calls above where 0 means success.
    EXPECT_EQ(NDRM_rijndaelKeySetupEnc(ks, plain.data(), 64), 0);
    EXPECT_EQ(NDRM_rijndaelKeySetupDec(ks, plain.data(), 160), 0);
}

// SP 800-38A, Appendix F: AES-128 in each mode, block by block with the
// chaining block or counter carried between calls.
TEST(Aes, Sp800_38aModesBlockByBlock)
{
    enum Mode { Ecb, Cbc, Cfb, Ofb, Ctr };
    const struct {
        Mode mode;
        const char* cipher;
    } cases[] = {
        {Ecb, "3ad77bb40d7a3660a89ecaf32466ef97 f5d3d58503b9699de785895a96fdbaaf"
              "43b1cd7f598ece23881b00e3ed030688 7b0c785e27e8ad3f8223207104725dd4"},
        {Cbc, "7649abac8119b246cee98e9b12e9197d 5086cb9b507219ee95db113a917678b2"
              "73bed6b8e3c1743b7116e69e22229516 3ff1caa1681fac09120eca307586e1a7"},
        {Cfb, "3b3fd92eb72dad20333449f8e83cfb4a c8a64537a0b3a93fcde3cdad9f1ce58b"
              "26751f67a3cbb140b1808cf187a4f4df c04b05357c5d1c0eeac4c66f9ff7f2e6"},
        {Ofb, "3b3fd92eb72dad20333449f8e83cfb4a 7789508d16918f03f53c52dac54ed825"
              "9740051e9c5fecf64344f7a82260edcc 304c6528f659c77866a510d9c1d6ae5e"},
        {Ctr, "874d6191b620e3261bef6864990db6ce 9806f66b7970fdff8617187bb9fffdff"
              "5ae4df3edbd5d35e5b4f09020db03eab 1e031dda2fbe03d1792170a0f3009cee"},
    };
    // Only ECB and CBC decryption use dec. CFB, OFB and CTR run the cipher forwards in both
    // directions, so they take enc even when decrypting.
    uint32_t enc[NDRM_AES_MAX_SCHEDULE_WORDS], dec[NDRM_AES_MAX_SCHEDULE_WORDS];
    ASSERT_EQ(NDRM_getEncRoundKey(ID_AES128, Sp800Key.data(), enc), 0);
    ASSERT_EQ(NDRM_getDecRoundKey(ID_AES128, Sp800Key.data(), dec), 0);
    const Bytes ctrBlock = hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.mode);
        const Bytes expected = hex(tc.cipher);
        // The same vector is run both ways, with plaintext and ciphertext changing places.
        for (bool encrypt : {true, false}) {
            const Bytes& in = encrypt ? Sp800Plain : expected;
            const Bytes& want = encrypt ? expected : Sp800Plain;
            // The calls update this block as they go, so each direction needs a fresh copy of its
            // starting value.
            Bytes chain = tc.mode == Ctr ? ctrBlock : Sp800Iv;
            // Equals the last four bytes of ctrBlock, so the first call leaves the block
            // unchanged. The second passes fcfdff00, with the carry already made by the caller's
            // addition.
            uint32_t counter = 0xfcfdfeff;
            Bytes out(64);
            for (int b = 0; b < 4; ++b) {
                const uint8_t* i = in.data() + 16 * b;
                uint8_t* o = out.data() + 16 * b;
                int32_t rc = 0;
                switch (tc.mode) {
                case Ecb: rc = encrypt ? NDRM_ECB_Enc(ID_AES128, o, i, enc) : NDRM_ECB_Dec(ID_AES128, o, i, dec); break;
                case Cbc:
                    rc = encrypt ? NDRM_CBC_Enc(ID_AES128, o, i, enc, chain.data())
                                 : NDRM_CBC_Dec(ID_AES128, o, i, dec, chain.data());
                    break;
                case Cfb:
                    // Decryption still needs its own function although the schedule is the same,
                    // because the next chaining block is the ciphertext, which is now the input.
                    rc = encrypt ? NDRM_CFB_Enc(ID_AES128, o, i, enc, chain.data())
                                 : NDRM_CFB_Dec(ID_AES128, o, i, enc, chain.data());
                    break;
                // No decrypt call here or for CTR: both XOR a keystream into the data, so the same
                // operation undoes itself.
                case Ofb: rc = NDRM_OFB_Enc(ID_AES128, o, i, enc, chain.data()); break;
                case Ctr: rc = NDRM_CTR_Enc(ID_AES128, o, i, enc, chain.data(), counter++); break;
                }
                ASSERT_EQ(rc, 0);
            }
            // Compares all 64 bytes, so a chain not carried on properly shows in the later blocks
            // even when the first is right.
            EXPECT_EQ(toHex(out), toHex(want)) << (encrypt ? "encrypt" : "decrypt");
        }
    }
}

TEST(Aes, CbcDecryptInPlaceKeepsTheCiphertextAsChain)
{
    uint32_t dec[NDRM_AES_MAX_SCHEDULE_WORDS];
    NDRM_getDecRoundKey(ID_AES128, Sp800Key.data(), dec);
    Bytes block = hex("7649abac8119b246cee98e9b12e9197d");
    // The decryption overwrites block, so the ciphertext is saved for the last check.
    const Bytes cipher = block;
    Bytes chain = Sp800Iv;
    // With one buffer for input and output, the ciphertext has to be kept aside before the
    // plaintext is written; otherwise the chain would end up holding plaintext and the next block
    // would come out wrong.
    ASSERT_EQ(NDRM_CBC_Dec(ID_AES128, block.data(), block.data(), dec, chain.data()), 0);
    EXPECT_EQ(toHex(block), "6bc1bee22e409f96e93d7e117393172a");
    EXPECT_EQ(chain, cipher);
}

TEST(Aes, CtrCounterTouchesOnlyTheLastFourBytes)
{
    uint32_t enc[NDRM_AES_MAX_SCHEDULE_WORDS];
    NDRM_getEncRoundKey(ID_AES128, Sp800Key.data(), enc);
    // The last four bytes start at ffffffff and the counter passed is 0. The call must store that
    // counter as it is and leave the aabb before it alone, with no carry.
    Bytes block = hex("00112233445566778899aabbffffffff");
    // Encrypting zeros returns the keystream itself, which can be compared directly with the
    // encrypted counter block.
    uint8_t zero[16] = {}, out[16];
    ASSERT_EQ(NDRM_CTR_Enc(ID_AES128, out, zero, enc, block.data(), 0), 0);
    EXPECT_EQ(toHex(block), "00112233445566778899aabb00000000");
    uint8_t expect[16];
    NDRM_AES128_Encryption(expect, block.data(), Sp800Key.data());
    EXPECT_EQ(toHex(out, 16), toHex(expect, 16));
}

TEST(Modes, RefuseIdentifiersThatAreNotBlockCiphers)
{
    // Zeroed and large enough for a triple-DES schedule, so the identifier is the only thing wrong
    // with these calls.
    uint32_t ks[NDRM_TDES_SCHEDULE_WORDS] = {};
    uint8_t in[16] = {}, out[16], chain[16] = {};
    // Stream ciphers and a hash are real identifiers of the library, yet they have no block
    // function for a mode to run, so they must be refused like the unknown numbers.
    for (uint32_t id : {1044u, uint32_t(ID_RC4), uint32_t(ID_SNOW2), uint32_t(ID_SHA1), 0u}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(NDRM_ECB_Enc(id, out, in, ks), NDRM_ERR_INVALID);
        EXPECT_EQ(NDRM_ECB_Dec(id, out, in, ks), NDRM_ERR_INVALID);
        EXPECT_EQ(NDRM_CBC_Enc(id, out, in, ks, chain), NDRM_ERR_INVALID);
        EXPECT_EQ(NDRM_CBC_Dec(id, out, in, ks, chain), NDRM_ERR_INVALID);
        EXPECT_EQ(NDRM_CFB_Enc(id, out, in, ks, chain), NDRM_ERR_INVALID);
        EXPECT_EQ(NDRM_CFB_Dec(id, out, in, ks, chain), NDRM_ERR_INVALID);
        EXPECT_EQ(NDRM_OFB_Enc(id, out, in, ks, chain), NDRM_ERR_INVALID);
        EXPECT_EQ(NDRM_CTR_Enc(id, out, in, ks, chain, 1), NDRM_ERR_INVALID);
    }
    EXPECT_EQ(NDRM_getEncRoundKey(ID_RC4, in, ks), NDRM_ERR_INVALID);
    // A null pointer with a usable identifier has an error code of its own, distinct from that of
    // a bad identifier.
    EXPECT_EQ(NDRM_getDecRoundKey(ID_AES128, nullptr, ks), NDRM_ERR_NULL);
    EXPECT_EQ(NDRM_getEncRoundKey(ID_AES128, in, nullptr), NDRM_ERR_NULL);
}

// DES known answers: the classic worked example (key 133457799BBCDFF1), the
// variable-plaintext table of NBS SP 500-20, and SP 800-67's triple-DES example.
TEST(Des, PublishedVectors)
{
    const struct {
        const char* key;
        const char* plain;
        const char* cipher;
    } cases[] = {
        {"133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
        {"0101010101010101", "8000000000000000", "95f8a5e5dd31d900"},
        {"0101010101010101", "4000000000000000", "dd7f121ca5015619"},
        {"0101010101010101", "0000000000000001", "166b40b44aba4bd6"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.key);
        const Bytes key = hex(tc.key), plain = hex(tc.plain);
        uint8_t out[8];
        ASSERT_EQ(NDRM_DES64_Encryption(out, plain.data(), key.data()), 0);
        EXPECT_EQ(toHex(out, 8), tc.cipher);
        // Decrypts in place, from the ciphertext just checked.
        ASSERT_EQ(NDRM_DES64_Decryption(out, out, key.data()), 0);
        EXPECT_EQ(toHex(out, 8), tc.plain);
    }

    // SP 800-67 Rev. 1, the three-key example ("The qufck brown fox jump").
    const Bytes key = hex("0123456789abcdef 23456789abcdef01 456789abcdef0123");
    const Bytes plain = ascii("The qufck brown fox jump");
    uint32_t enc[NDRM_TDES_SCHEDULE_WORDS], dec[NDRM_TDES_SCHEDULE_WORDS];
    // The last argument sets the direction: 1 prepares encryption and 0 decryption.
    // NDRM_TDES_Encryption then runs either one, so the schedule alone decides what it does.
    ASSERT_EQ(NDRM_TDES_KeySched(enc, key.data(), 24, 1), 0);
    ASSERT_EQ(NDRM_TDES_KeySched(dec, key.data(), 24, 0), 0);
    Bytes out(24);
    for (int b = 0; b < 3; ++b)
        ASSERT_EQ(NDRM_TDES_Encryption(enc, plain.data() + 8 * b, out.data() + 8 * b), 0);
    EXPECT_EQ(toHex(out), "a826fd8ce53b855fcce21c8112256fe668d5c05dd9b6b900");
    for (int b = 0; b < 3; ++b)
        ASSERT_EQ(NDRM_TDES_Encryption(dec, out.data() + 8 * b, out.data() + 8 * b), 0);
    EXPECT_EQ(out, plain);
}

TEST(Des, ParityBitsAreIgnored)
{
    const Bytes key = hex("133457799bbcdff1"), plain = hex("0123456789abcdef");
    Bytes flipped = key;
    for (auto& b : flipped)
        b ^= 0x01;
    uint8_t a[8], b[8];
    NDRM_DES64_Encryption(a, plain.data(), key.data());
    NDRM_DES64_Encryption(b, plain.data(), flipped.data());
    EXPECT_EQ(toHex(a, 8), toHex(b, 8));
}

TEST(Des, TripleDesDegeneratesAsSpecified)
{
    const Bytes k1 = hex("133457799bbcdff1"), k2 = hex("0e329232ea6d0d73"), plain = hex("0123456789abcdef");
    // Triple DES encrypts, decrypts and encrypts again. With three equal keys the first two steps
    // cancel, and the result must equal single DES.
    Bytes same = k1;
    same.insert(same.end(), k1.begin(), k1.end());
    same.insert(same.end(), k1.begin(), k1.end());
    uint32_t ks[NDRM_TDES_SCHEDULE_WORDS];
    uint8_t des[8], tdes[8];
    NDRM_DES64_Encryption(des, plain.data(), k1.data());
    ASSERT_EQ(NDRM_TDES_KeySched(ks, same.data(), 24, 1), 0);
    NDRM_TDES_Encryption(ks, plain.data(), tdes);
    EXPECT_EQ(toHex(des, 8), toHex(tdes, 8));

    // The two-key form uses the first key again as the third, so 16 raw bytes k1 k2 must give the
    // same result as the 24-byte key k1 k2 k1.
    Bytes twoKey = k1;
    twoKey.insert(twoKey.end(), k2.begin(), k2.end());
    Bytes threeKey = twoKey;
    threeKey.insert(threeKey.end(), k1.begin(), k1.end());
    uint8_t viaRaw[8], viaThree[8];
    NDRM_TDES64_Encryption(viaRaw, plain.data(), twoKey.data());
    NDRM_TDES_KeySched(ks, threeKey.data(), 24, 1);
    NDRM_TDES_Encryption(ks, plain.data(), viaThree);
    EXPECT_EQ(toHex(viaRaw, 8), toHex(viaThree, 8));
    NDRM_TDES64_Decryption(viaRaw, viaRaw, twoKey.data());
    EXPECT_EQ(toHex(viaRaw, 8), toHex(plain));

    // One DES key alone is too short and 32 bytes is too long. The second call claims more bytes
    // than threeKey holds, so the length must be refused before the key is read.
    EXPECT_EQ(NDRM_TDES_KeySched(ks, threeKey.data(), 8, 1), NDRM_ERR_INVALID);
    EXPECT_EQ(NDRM_TDES_KeySched(ks, threeKey.data(), 32, 1), NDRM_ERR_INVALID);
}
