// HMAC over six hashes (RFC 2202, RFC 4231) and CMAC-AES-128 (RFC 4493),
// with the key-preparation and calling-order cases.
#include "NdrmTestUtil.h"
#include "base/NDRM_MAC.h"

#include <gtest/gtest.h>

using namespace ndrmtest;

namespace {

// Converts only the len bytes that mac_compute reports, so a wrong tag length fails the comparison
// even when the bytes are right. len starts at 0, which turns a refused call that leaves it alone
// into an empty string instead of stale bytes.
std::string macOf(uint32_t id, const Bytes& key, const Bytes& data)
{
    Container c = make(id);
    uint8_t tag[NDRM_MAX_DIGEST];
    uint32_t len = 0;
    EXPECT_EQ(c->mac_compute(c.get(), key.data(), uint32_t(key.size()), data.data(), uint32_t(data.size()), tag, &len),
              0);
    return toHex(tag, len);
}

} // namespace

// RFC 2202 (HMAC-MD5, HMAC-SHA-1) and RFC 4231 (HMAC-SHA-224/256/384/512)
// test cases 1-7; the tags are the full digests.
TEST(Hmac, Rfc2202AndRfc4231TestCases)
{
    const Bytes k25 = hex("0102030405060708090a0b0c0d0e0f10111213141516171819");
    auto key = [&](uint32_t id, int tc) -> Bytes {
        const bool rfc2202 = id == ID_HMD5 || id == ID_HSHA1;
        // Only HMAC-MD5 uses 16-byte keys in cases 1, 3 and 5, matching its digest size; the other
        // five hashes use 20 bytes.
        const size_t shortLen = id == ID_HMD5 ? 16 : 20;
        switch (tc) {
        case 1: return Bytes(shortLen, 0x0b);
        case 2: return ascii("Jefe");
        case 3: return Bytes(shortLen, 0xaa);
        case 4: return k25;
        case 5: return Bytes(shortLen, 0x0c);
        // Cases 6 and 7 need a key longer than one block, so that it is hashed first. 80 bytes
        // exceed the 64-byte blocks of MD5 and SHA-1; 131 bytes also exceed the 128-byte blocks of
        // SHA-384 and SHA-512.
        default: return Bytes(rfc2202 ? 80 : 131, 0xaa);
        }
    };
    // The id matters only for case 7, where the two RFCs use different texts.
    auto data = [&](uint32_t id, int tc) -> Bytes {
        const bool rfc2202 = id == ID_HMD5 || id == ID_HSHA1;
        switch (tc) {
        case 1: return ascii("Hi There");
        case 2: return ascii("what do ya want for nothing?");
        case 3: return Bytes(50, 0xdd);
        case 4: return Bytes(50, 0xcd);
        case 5: return ascii("Test With Truncation");
        case 6: return ascii("Test Using Larger Than Block-Size Key - Hash Key First");
        default:
            return rfc2202 ? ascii("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data")
                           : ascii("This is a test using a larger than block-size key and a larger than block-size "
                                   "data. The key needs to be hashed before being used by the HMAC algorithm.");
        }
    };
    const struct {
        uint32_t id;
        int tc;
        const char* tag;
    } cases[] = {
        {ID_HMD5, 1, "9294727a3638bb1c13f48ef8158bfc9d"},
        {ID_HSHA1, 1, "b617318655057264e28bc0b6fb378c8ef146be00"},
        {ID_HMD5, 2, "750c783e6ab0b503eaa86e310a5db738"},
        {ID_HSHA1, 2, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {ID_HMD5, 3, "56be34521d144c88dbb8c733f0e8b3f6"},
        {ID_HSHA1, 3, "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {ID_HMD5, 4, "697eaf0aca3a3aea3a75164746ffaa79"},
        {ID_HSHA1, 4, "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {ID_HMD5, 5, "56461ef2342edc00f9bab995690efd4c"},
        {ID_HSHA1, 5, "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {ID_HMD5, 6, "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        {ID_HSHA1, 6, "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {ID_HMD5, 7, "6f630fad67cda0ee1fb1f562db3aa53e"},
        {ID_HSHA1, 7, "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
        {ID_HSHA224, 1, "896fb1128abbdf196832107cd49df33f47b4b1169912ba4f53684b22"},
        {ID_HSHA256, 1, "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {ID_HSHA384, 1, "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2fa9cb6"},
        {ID_HSHA512, 1, "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
        {ID_HSHA224, 2, "a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44"},
        {ID_HSHA256, 2, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {ID_HSHA384, 2, "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649"},
        {ID_HSHA512, 2, "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
        {ID_HSHA224, 3, "7fb3cb3588c6c1f6ffa9694d7d6ad2649365b0c1f65d69d1ec8333ea"},
        {ID_HSHA256, 3, "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {ID_HSHA384, 3, "88062608d3e6ad8a0aa2ace014c8a86f0aa635d947ac9febe83ef4e55966144b2a5ab39dc13814b94e3ab6e101a34f27"},
        {ID_HSHA512, 3, "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39bf3e848279a722c806b485a47e67c807b946a337bee8942674278859e13292fb"},
        {ID_HSHA224, 4, "6c11506874013cac6a2abc1bb382627cec6a90d86efc012de7afec5a"},
        {ID_HSHA256, 4, "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {ID_HSHA384, 4, "3e8a69b7783c25851933ab6290af6ca77a9981480850009cc5577c6e1f573b4e6801dd23c4a7d679ccf8a386c674cffb"},
        {ID_HSHA512, 4, "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3dba91ca5c11aa25eb4d679275cc5788063a5f19741120c4f2de2adebeb10a298dd"},
        {ID_HSHA224, 5, "0e2aea68a90c8d37c988bcdb9fca6fa8099cd857c7ec4a1815cac54c"},
        {ID_HSHA256, 5, "a3b6167473100ee06e0c796c2955552bfa6f7c0a6a8aef8b93f860aab0cd20c5"},
        {ID_HSHA384, 5, "3abf34c3503b2a23a46efc619baef897f4c8e42c934ce55ccbae9740fcbc1af4ca62269e2a37cd88ba926341efe4aeea"},
        {ID_HSHA512, 5, "415fad6271580a531d4179bc891d87a650188707922a4fbb36663a1eb16da008711c5b50ddd0fc235084eb9d3364a1454fb2ef67cd1d29fe6773068ea266e96b"},
        {ID_HSHA224, 6, "95e9a0db962095adaebe9b2d6f0dbce2d499f112f2d2b7273fa6870e"},
        {ID_HSHA256, 6, "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {ID_HSHA384, 6, "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c60c2ef6ab4030fe8296248df163f44952"},
        {ID_HSHA512, 6, "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"},
        {ID_HSHA224, 7, "3a854166ac5d9f023f54d517d0b39dbd946770db9c2b95c9f6f565d1"},
        {ID_HSHA256, 7, "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
        {ID_HSHA384, 7, "6617178e941f020d351e2f254e8fd32c602420feb0b8fb9adccebb82461e99c5a678cc31e799176d3860e6110c46523e"},
        {ID_HSHA512, 7, "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944b6022cac3c4982b10d5eeb55c3e4de15134676fb6de0446065c97440fa8c6a58"},
    };
    // A case number outside 1 to 7 would not be caught here: both lambdas would fall through to
    // their default, the key and data of case 7.
    for (const auto& c : cases)
        EXPECT_EQ(macOf(c.id, key(c.id, c.tc), data(c.id, c.tc)), c.tag) << c.id << " case " << c.tc;
}

TEST(Hmac, ShortKeysArePaddedAndBlockKeysUsedAsTheyAre)
{
    const Bytes data = ascii("record");
    Bytes key20(20);
    for (size_t i = 0; i < key20.size(); ++i)
        key20[i] = uint8_t(i + 1);
    // HMAC fills a short key with zeros up to the block size, so the 20-byte key and the same key
    // followed by 44 zeros must give one tag.
    Bytes padded = key20;
    padded.resize(64, 0);
    EXPECT_EQ(macOf(ID_HSHA1, key20, data), macOf(ID_HSHA1, padded, data));

    const Bytes block(64, 0x77);
    uint8_t k0[64];
    // A key of exactly one block is the longest that is copied unhashed; one byte more, as in
    // longKey below, takes the hashing path.
    ASSERT_EQ(NDRM_getK0(k0, block.data(), 64, ID_HSHA256, 64), 0);
    EXPECT_EQ(toHex(k0, 64), toHex(block));
    const Bytes longKey(65, 0x77);
    // The 65-byte key is replaced by its 32-byte SHA-256 digest, which leaves 32 zero bytes of
    // padding. k0 still holds 0x77 in every byte from the call before, so a tail that was not
    // cleared shows up.
    ASSERT_EQ(NDRM_getK0(k0, longKey.data(), 65, ID_HSHA256, 64), 0);
    EXPECT_EQ(toHex(k0 + 32, 32), std::string(64, '0'));
}

TEST(Hmac, CallingOrderIsEnforced)
{
    Container c = make(ID_HSHA1);
    uint8_t tag[20];
    uint32_t len = 0;
    const Bytes key(20, 1), data = ascii("x");
    // With no message open, an empty update is accepted as a no-op, while the next line's update
    // with data is refused.
    EXPECT_EQ(c->mac_update(c.get(), nullptr, 0), 0);
    EXPECT_EQ(c->mac_update(c.get(), data.data(), 1), NDRM_ERR_NULL); // no message open
    EXPECT_EQ(c->mac_final(c.get(), tag, &len), NDRM_ERR_NULL);
    // A null key is refused even with length 0, so an empty key cannot be passed this way.
    EXPECT_EQ(c->mac_init(c.get(), nullptr, 0), NDRM_ERR_NULL);
    ASSERT_EQ(c->mac_init(c.get(), key.data(), 20), 0);
    ASSERT_EQ(c->mac_init(c.get(), key.data(), 20), 0); // restarting releases the first message
    ASSERT_EQ(c->mac_update(c.get(), data.data(), 1), 0);
    // A null tag is refused but keeps the message open: the next final still succeeds and covers
    // the byte fed before.
    EXPECT_EQ(c->mac_final(c.get(), nullptr, &len), NDRM_ERR_NULL);
    ASSERT_EQ(c->mac_final(c.get(), tag, &len), 0);
    EXPECT_EQ(len, 20u);
    EXPECT_EQ(c->mac_final(c.get(), tag, &len), NDRM_ERR_NULL); // a second final
    // Checked after the refused second final, so it also shows that this call left tag alone.
    // Equality with a one-shot MAC shows that the repeated init added nothing to the message.
    EXPECT_EQ(toHex(tag, 20), macOf(ID_HSHA1, key, data));
    uint8_t untouched[20];
    // The fill pattern makes any write visible: 20 bytes of 0xee print as 40 times the letter e.
    // Only the call with null data and length 4 is given this buffer, and it must refuse before
    // writing to it.
    std::memset(untouched, 0xee, sizeof untouched);
    EXPECT_EQ(c->mac_compute(c.get(), key.data(), 20, data.data(), 1, nullptr, &len), NDRM_ERR_NULL);
    EXPECT_EQ(c->mac_compute(c.get(), key.data(), 20, nullptr, 4, untouched, &len), NDRM_ERR_NULL);
    EXPECT_EQ(toHex(untouched, 20), std::string(40, 'e') );
}

// RFC 4493, section 4: CMAC-AES-128 examples 1-4.
TEST(Cmac, Rfc4493Examples)
{
    const Bytes key = hex("2b7e151628aed2a6abf7158809cf4f3c");
    // Four AES blocks; each case below authenticates a prefix of them.
    const Bytes msg = hex("6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
                          "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710");
    // 16 and 64 bytes end on a whole block, which CMAC mixes with its first subkey. 0 and 40 bytes
    // do not (40 = 2 * 16 + 8), so the last block is padded and mixed with the second subkey. Both
    // endings are thus covered.
    const struct {
        size_t len;
        const char* tag;
    } cases[] = {
        {0, "bb1d6929e95937287fa37d129b756746"},
        {16, "070a16b46b4d4144f79bdd9dd04a287c"},
        {40, "dfa66747de9ae63030ca32611497c827"},
        {64, "51f0bebf7e3b9d92fc49741779363cfe"},
    };
    for (const auto& tc : cases)
        EXPECT_EQ(macOf(ID_CMAC, key, Bytes(msg.begin(), msg.begin() + long(tc.len))), tc.tag) << tc.len;
    // The last block is treated differently, so update must hold back a full block until more data
    // or final arrives. Pieces of 16 end each feed exactly on a block boundary; pieces of 17 split
    // the message as 17 + 17 + 17 + 13, crossing boundaries at shifting offsets.
    for (size_t piece : {1, 15, 16, 17}) {
        Container c = make(ID_CMAC);
        ASSERT_EQ(c->mac_init(c.get(), key.data(), 16), 0);
        for (size_t pos = 0; pos < msg.size(); pos += piece)
            ASSERT_EQ(c->mac_update(c.get(), msg.data() + pos, uint32_t(std::min(piece, msg.size() - pos))), 0);
        uint8_t tag[16];
        uint32_t len = 0;
        ASSERT_EQ(c->mac_final(c.get(), tag, &len), 0);
        EXPECT_EQ(len, 16u);
        EXPECT_EQ(toHex(tag, 16), "51f0bebf7e3b9d92fc49741779363cfe") << piece;
    }
}

TEST(Cmac, RefusesOtherKeySizesAndNullTags)
{
    Container c = make(ID_CMAC);
    const Bytes key(24, 1);
    // 24 bytes is a valid AES-192 key length, yet this MAC takes AES-128 keys only. A bad length
    // and a null key give different error codes.
    EXPECT_EQ(c->mac_init(c.get(), key.data(), 24), NDRM_ERR_INVALID);
    EXPECT_EQ(c->mac_init(c.get(), nullptr, 16), NDRM_ERR_NULL);
    uint32_t len = 0;
    // The key bytes double as the message here; the null tag is the only bad argument, so it alone
    // must cause the refusal.
    EXPECT_EQ(c->mac_compute(c.get(), key.data(), 16, key.data(), 4, nullptr, &len), NDRM_ERR_NULL);
    // The container must still accept a good key after the refused calls. Only the first 16 of the
    // 24 bytes are used.
    ASSERT_EQ(c->mac_init(c.get(), key.data(), 16), 0);
    EXPECT_EQ(c->mac_update(c.get(), nullptr, 0), 0);
}
