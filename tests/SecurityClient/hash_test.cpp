// Hash functions: published digests, split feeds across the padding
// boundaries, the core contexts' wipe, and the container functions' checks.
#include "NdrmTestUtil.h"
#include "base/NDRM_Hash.h"

#include <gtest/gtest.h>

using namespace ndrmtest;

namespace {

// A fresh container per call keeps earlier state out of the result. EXPECT is used because ASSERT
// returns without a value and does not compile in a function returning a string.
std::string digestOf(uint32_t id, const Bytes& msg)
{
    Container c = make(id);
    uint8_t d[NDRM_MAX_DIGEST];
    EXPECT_EQ(c->hash_digest(c.get(), msg.data(), uint32_t(msg.size()), d), 0);
    return toHex(d, NDRM_DigestSize(id));
}

// The first four work on 64-byte blocks, SHA-384 and SHA-512 on 128-byte ones, so the tests that
// loop over this list meet both block sizes.
const uint32_t AllHashes[] = {ID_MD5, ID_SHA1, ID_SHA224, ID_SHA256, ID_SHA384, ID_SHA512};

} // namespace

// RFC 1321, appendix A.5: the MD5 test suite.
TEST(Hash, Rfc1321Md5Suite)
{
    const struct {
        const char* msg;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // The 62-character message already needs a second block, as 62 + 1 padding byte + 8 length
    // bytes = 71, more than 64.
    for (const auto& tc : cases)
        EXPECT_EQ(digestOf(ID_MD5, ascii(tc.msg)), tc.digest) << tc.msg;
}

// FIPS 180-4 examples (NIST's example pages): the empty message, "abc", the
// 448-bit and 896-bit messages, and one million "a".
TEST(Hash, Fips180Examples)
{
    // 56 bytes plus the padding byte and the 8-byte length make 65, so the padding spills into a
    // second 64-byte block. The 112-byte m896 does the same to 128-byte blocks: 112 + 1 + 16 =
    // 129.
    const std::string m448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    const std::string m896 = "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrl"
                             "mnopqrsmnopqrstnopqrstu";
    // Exactly 15625 blocks of 64 bytes, so the last block is nothing but padding; with 128-byte
    // blocks, 64 message bytes remain for it.
    const std::string million(1000000, 'a');
    const struct {
        uint32_t id;
        const std::string* msg;
        const char* digest;
    } cases[] = {
        {ID_SHA1, nullptr, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {ID_SHA1, &m448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {ID_SHA1, &million, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {ID_SHA224, nullptr, "d14a028c2a3a2bc9476102bb288234c415a2b01f828ea62ac5b3e42f"},
        {ID_SHA224, &m448, "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525"},
        {ID_SHA224, &million, "20794655980c91d8bbb4c1ea97618a4bf03f42581948b2ee4ee7ad67"},
        {ID_SHA256, nullptr, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {ID_SHA256, &m448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {ID_SHA256, &million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {ID_SHA384, nullptr,
         "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b"},
        {ID_SHA384, &m896,
         "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
        {ID_SHA384, &million,
         "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985"},
        {ID_SHA512, nullptr,
         "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd474"
         "17a81a538327af927da3e"},
        {ID_SHA512, &m896,
         "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6d"
         "d26545e96e55b874be909"},
        {ID_SHA512, &million,
         "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c2c4"
         "9aa2e4eadb217ad8cc09b"},
    };
    // A null msg in the table marks the empty message.
    for (const auto& tc : cases)
        EXPECT_EQ(digestOf(tc.id, tc.msg ? ascii(*tc.msg) : Bytes{}), tc.digest) << tc.id;
    const struct {
        uint32_t id;
        const char* digest;
    } abc[] = {
        {ID_SHA1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {ID_SHA224, "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
        {ID_SHA256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {ID_SHA384, "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {ID_SHA512, "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4"
                    "423643ce80e2a9ac94fa54ca49f"},
    };
    for (const auto& tc : abc)
        EXPECT_EQ(digestOf(tc.id, ascii("abc")), tc.digest) << tc.id;
}

TEST(Hash, SplitFeedsGiveTheSameDigest)
{
    // The lengths sit on either side of the padding limits: 55 + 1 + 8 = 64 and 111 + 1 + 16 = 128
    // still fit one block, 56 and 112 do not. The others up to 129 straddle the block sizes
    // themselves.
    for (size_t total : {55, 56, 63, 64, 65, 111, 112, 127, 128, 129, 300}) {
        Bytes msg(total);
        // 31 is odd, so the first 256 bytes all differ, and a swapped or repeated piece within
        // them changes the message.
        for (size_t i = 0; i < total; ++i)
            msg[i] = uint8_t(i * 31 + 7);
        for (uint32_t id : AllHashes) {
            const std::string whole = digestOf(id, msg);
            for (size_t piece : {1, 55, 56, 63, 64, 65}) {
                Container c = make(id);
                ASSERT_EQ(c->hash_init(c.get()), 0);
                for (size_t pos = 0; pos < total; pos += piece) {
                    ASSERT_EQ(c->hash_update(c.get(), msg.data() + pos, uint32_t(std::min(piece, total - pos))), 0);
                    // An empty update with a null pointer must succeed and leave the running state
                    // alone; a null pointer with a nonzero length is refused, as tested further
                    // down.
                    ASSERT_EQ(c->hash_update(c.get(), nullptr, 0), 0);
                }
                uint8_t d[NDRM_MAX_DIGEST];
                ASSERT_EQ(c->hash_final(c.get(), d), 0);
                EXPECT_EQ(toHex(d, NDRM_DigestSize(id)), whole) << id << " total " << total << " piece " << piece;
            }
        }
    }
}

TEST(Hash, Md5AndSha1FinalsWipeTheContext)
{
    const Bytes msg = ascii("abc");
    uint8_t d[20];
    // The core functions are called directly so that the contexts are local objects, still
    // readable after Final.
    MD5Context md5;
    NDRM_MD5_Init(&md5);
    NDRM_MD5_Update(&md5, msg.data(), 3);
    NDRM_MD5_Final(&md5, d);
    SHA1Context sha1;
    NDRM_SHA1_Init(&sha1);
    NDRM_SHA1_Update(&sha1, msg.data(), 3);
    NDRM_SHA1_Final(&sha1, d);
    const auto allZero = [](const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        return std::all_of(b, b + n, [](uint8_t v) { return v == 0; });
    };
    // Every byte of the object is scanned. A zeroed context is no valid starting state, as both
    // algorithms begin from nonzero constants, so Init must run before any reuse.
    EXPECT_TRUE(allZero(&md5, sizeof md5));
    EXPECT_TRUE(allZero(&sha1, sizeof sha1));
}

TEST(Hash, NullDigestIsRefusedAndChangesNothing)
{
    Container c = make(ID_SHA1);
    const Bytes msg = ascii("abc");
    ASSERT_EQ(c->hash_init(c.get()), 0);
    ASSERT_EQ(c->hash_update(c.get(), msg.data(), 3), 0);
    // Snapshot with three bytes fed. The cast holds only because the container was made with
    // ID_SHA1.
    const SHA1Context before = *static_cast<SHA1Context*>(*c->ctx_cell);
    EXPECT_EQ(c->hash_final(c.get(), nullptr), NDRM_ERR_NULL);
    // A successful one-shot call restarts the hash, so the digest pointer has to be checked before
    // the context is touched, or the open message would be lost.
    EXPECT_EQ(c->hash_digest(c.get(), msg.data(), 3, nullptr), NDRM_ERR_NULL);
    EXPECT_EQ(c->hash_update(c.get(), nullptr, 3), NDRM_ERR_NULL);
    EXPECT_EQ(std::memcmp(&before, *c->ctx_cell, sizeof before), 0);
}

TEST(Hash, OneShotDiscardsAHalfFedMessage)
{
    for (uint32_t id : AllHashes) {
        Container c = make(id);
        // 70 bytes leave a hash with 64-byte blocks one block compressed and 6 bytes buffered, and
        // one with 128-byte blocks all 70 buffered. The restart must therefore drop both the
        // chaining value and the buffer.
        const Bytes junk(70, 0x55), msg = ascii("abc");
        ASSERT_EQ(c->hash_init(c.get()), 0);
        ASSERT_EQ(c->hash_update(c.get(), junk.data(), uint32_t(junk.size())), 0);
        uint8_t d[NDRM_MAX_DIGEST];
        ASSERT_EQ(c->hash_digest(c.get(), msg.data(), 3, d), 0);
        EXPECT_EQ(toHex(d, NDRM_DigestSize(id)), digestOf(id, msg)) << id;
    }
}
