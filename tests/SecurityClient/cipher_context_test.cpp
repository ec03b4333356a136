// Cipher contexts: modes and paddings through the container slots, the
// handshake's record pattern, and the stream ciphers RC4 and SNOW 2.0.
#include "NdrmTestUtil.h"
#include "base/NDRM_AES.h"
#include "base/NDRM_Cipher.h"
#include "base/NDRM_StreamCipher.h"

#include <gtest/gtest.h>

using namespace ndrmtest;

namespace {

const Bytes Key128 = hex("2b7e151628aed2a6abf7158809cf4f3c");

// Runs a whole message through process (in pieces of the given size) and
// final; a decrypting run leaves the last byte for final, as padded
// decryption needs.
struct CipherRun {
    // Status of the first call that failed, or of final when the whole message went through.
    int32_t rc = 0;
    Bytes out;
};

// Drives a container that has already been initialised through process and final, and collects the
// output in one buffer. The piece size must not be zero, or the loop would not advance.
CipherRun runCipher(CryptoCoreContainer* c, const Bytes& in, size_t piece, bool decrypt = false)
{
    CipherRun r;
    // Padding can make the output longer than the input, so the buffer has spare room. It is cut
    // to the bytes reported once final has run.
    r.out.resize(in.size() + 64);
    size_t written = 0;
    size_t pos = 0;
    // Final needs the last block in hand to check and strip its padding. Holding back one byte
    // keeps that block incomplete during process. An empty input has no byte to hold back.
    const size_t end = decrypt && !in.empty() ? in.size() - 1 : in.size();
    while (pos < end) {
        const size_t n = std::min(piece, end - pos);
        uint32_t len = 0;
        // len receives what this call wrote, not a running total, so the output position is
        // advanced by hand.
        r.rc = c->cipher_process(c, in.data() + pos, uint32_t(n), r.out.data() + written, &len);
        // After a failure here out keeps its full size, so callers must look at rc before they use
        // it.
        if (r.rc != 0)
            return r;
        written += len;
        pos += n;
    }
    uint32_t len = 0;
    // When encrypting, end is the input size and final gets zero bytes; it then has just the held
    // tail to pad.
    r.rc = c->cipher_final(c, in.data() + end, uint32_t(in.size() - end), r.out.data() + written, &len);
    written += len;
    r.out.resize(written);
    return r;
}

// Encrypts in one process call and one final with a fresh container, so nothing carries over
// between messages. A null iv is passed on as it is.
Bytes aesEncrypt(uint32_t mode, uint32_t padding, const Bytes& plain, const uint8_t* iv = nullptr)
{
    Container c = make(ID_AES128);
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns one.
    EXPECT_EQ(c->cipher_init(c.get(), mode, padding, Key128.data(), 16, iv), 0);
    // One more than the length keeps the piece size above zero for an empty message.
    CipherRun r = runCipher(c.get(), plain, plain.size() + 1);
    EXPECT_EQ(r.rc, 0);
    return r.out;
}

} // namespace

// Encrypts with each mode and padding rule, checks the size, then decrypts and compares. CFB and
// OFB follow the same size table as ECB and CBC, so they are padded to whole blocks as well.
TEST(CipherContext, PaddingRulesRoundTripAndSizeTheCiphertext)
{
    // Apart from NDRM_PADDING_NONE, a message that already fills its last block gains a whole
    // block, so 16 bytes become 32. NDRM_PADDING_DEFAULT is expected to give the same sizes as
    // PKCS7 for that case.
    const struct {
        uint32_t padding;
        size_t plainLen;
        size_t cipherLen;
        size_t decryptedLen; // what decryption gives back
    } cases[] = {
        {NDRM_PADDING_PKCS7, 0, 16, 0},   {NDRM_PADDING_PKCS7, 15, 16, 15},  {NDRM_PADDING_PKCS7, 16, 32, 16},
        {NDRM_PADDING_PKCS7, 33, 48, 33}, {NDRM_PADDING_DEFAULT, 16, 32, 16}, {NDRM_PADDING_MINUS1, 15, 16, 15},
        {NDRM_PADDING_MINUS1, 16, 32, 16}, {NDRM_PADDING_MINUS1, 1, 16, 1},   {NDRM_PADDING_ZERO, 5, 16, 5},
        {NDRM_PADDING_ZERO, 16, 32, 16},  {NDRM_PADDING_NONE, 32, 32, 32},   {NDRM_PADDING_NONE, 0, 0, 0},
    };
    for (uint32_t mode : {NDRM_ECB_ENCRYPT, NDRM_CBC_ENCRYPT, NDRM_CFB_ENCRYPT, NDRM_OFB_ENCRYPT}) {
        for (const auto& tc : cases) {
            SCOPED_TRACE(testing::Message() << mode << " padding " << tc.padding << " len " << tc.plainLen);
            Bytes plain(tc.plainLen);
            for (size_t i = 0; i < plain.size(); ++i)
                plain[i] = uint8_t(0x41 + i); // no trailing zeros for the zero padding
            const Bytes iv = hex("000102030405060708090a0b0c0d0e0f");
            const Bytes cipher = aesEncrypt(mode, tc.padding, plain, iv.data());
            ASSERT_EQ(cipher.size(), tc.cipherLen);
            Container d = make(ID_AES128);
            // The decrypting mode ids lie 10 above the encrypting ones; this line depends on that
            // spacing.
            ASSERT_EQ(d->cipher_init(d.get(), mode + 10, tc.padding, Key128.data(), 16, iv.data()), 0);
            // Decrypt in odd pieces to cross block boundaries between calls.
            CipherRun r = runCipher(d.get(), cipher, 7, true);
            // With 48 bytes of ciphertext, process gets six pieces of 7 and one of 5, and final
            // gets the last byte.
            ASSERT_EQ(r.rc, 0);
            EXPECT_EQ(r.out.size(), tc.decryptedLen);
            EXPECT_EQ(toHex(r.out), toHex(plain));
        }
    }
}

TEST(CipherContext, PkcsPaddingOfAnEmptyMessageIsOneBlockOfSixteens)
{
    // With no input the process loop does not run, so final alone has to produce the block.
    const Bytes cipher = aesEncrypt(NDRM_ECB_ENCRYPT, NDRM_PADDING_PKCS7, {});
    uint8_t expect[16];
    const Bytes sixteens(16, 0x10);
    // ECB has no chaining, so one raw block encryption of sixteen 0x10 bytes must equal the whole
    // ciphertext.
    NDRM_AES128_Encryption(expect, sixteens.data(), Key128.data());
    EXPECT_EQ(toHex(cipher), toHex(expect, 16));
}

TEST(CipherContext, PaddingBytesAreTheRuleOfTheId)
{
    // ECB under a known key: decrypt the last block with the raw block
    // function to read the padding that was added.
    const Bytes plain(13, 0x41);
    // Thirteen bytes leave three to fill. PKCS7 writes the count 3 in each, MINUS1 writes the
    // count less one, and ZERO writes zeros.
    const struct {
        uint32_t padding;
        const char* tail;
    } cases[] = {
        {NDRM_PADDING_PKCS7, "030303"},
        {NDRM_PADDING_MINUS1, "020202"},
        {NDRM_PADDING_ZERO, "000000"},
    };
    for (const auto& tc : cases) {
        const Bytes cipher = aesEncrypt(NDRM_ECB_ENCRYPT, tc.padding, plain);
        uint8_t block[16];
        NDRM_AES128_Decryption(block, cipher.data(), Key128.data());
        // Reads the bytes behind the 13 of plaintext. The raw block function strips nothing, so
        // the padding is still visible.
        EXPECT_EQ(toHex(block + 13, 3), tc.tail) << tc.padding;
    }
}

TEST(CipherContext, HandshakeRecordPatternAndCorruptedLastBlock)
{
    const Bytes plain = ascii("a protected record of forty-one bytes....");
    // The 41 bytes take 7 bytes of padding to reach 48, so the last block mixes text and padding.
    const Bytes cipher = aesEncrypt(NDRM_ECB_ENCRYPT, NDRM_PADDING_PKCS7, plain);
    ASSERT_EQ(cipher.size(), 48u);
    for (bool corrupt : {false, true}) {
        // Byte 40 lies in the third block, bytes 32 to 47. Under ECB the first two blocks still
        // decrypt correctly, so the damage can appear in final alone.
        Bytes in = cipher;
        if (corrupt)
            in[40] ^= 0x80; // garbles the last block, and so its padding
        Container d = make(ID_AES128);
        ASSERT_EQ(d->cipher_init(d.get(), NDRM_ECB_DECRYPT, NDRM_PADDING_PKCS7, Key128.data(), 16, nullptr), 0);
        // The fill marks bytes that were never written, and the checks after a failure look for
        // it.
        Bytes out(64, 0xee);
        // last starts at a value final would not report, so the zero expected after a failure
        // proves that final has set it.
        uint32_t first = 0, last = 99;
        // Of the 47 bytes two blocks are complete and come out; the other 15 stay in the context
        // until final brings the last byte.
        ASSERT_EQ(d->cipher_process(d.get(), in.data(), uint32_t(in.size() - 1), out.data(), &first), 0);
        EXPECT_EQ(first, 32u);
        const int32_t rc = d->cipher_final(d.get(), in.data() + in.size() - 1, 1, out.data() + first, &last);
        if (corrupt) {
            EXPECT_EQ(rc, NDRM_ERR_INVALID);
            EXPECT_EQ(last, 0u);
            // Nothing of the garbled block reached the caller's buffer.
            EXPECT_EQ(toHex(out.data() + 32, 16), toHex(Bytes(16, 0xee)));
        } else {
            ASSERT_EQ(rc, 0);
            // The lengths reported by process and final together make the message length; the
            // padding is not counted.
            out.resize(first + last);
            EXPECT_EQ(out, plain);
        }
    }
}

// The 15 bytes stay held and process writes nothing. Two more bytes in final make 17, which is
// more than the one block that final may decrypt, so it must refuse and set the length to 0.
TEST(CipherContext, DecryptFinalNeedsExactlyOneBlock)
{
    Container d = make(ID_AES128);
    ASSERT_EQ(d->cipher_init(d.get(), NDRM_CBC_DECRYPT, NDRM_PADDING_PKCS7, Key128.data(), 16, nullptr), 0);
    uint8_t in[32] = {}, out[64];
    uint32_t len = 7;
    ASSERT_EQ(d->cipher_process(d.get(), in, 15, out, &len), 0);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(d->cipher_final(d.get(), in, 2, out, &len), NDRM_ERR_INVALID);
    EXPECT_EQ(len, 0u);
}

// Twenty bytes are one block and a rest of 4. Without padding the rest can be neither encrypted
// nor decrypted, and final has to say so, because a silent success would lose the end of the
// message.
TEST(CipherContext, UnpaddedPartialBlocksAreRefusedNotDropped)
{
    uint8_t data[32] = {}, out[64];
    uint32_t len = 0;
    Container e = make(ID_AES128);
    ASSERT_EQ(e->cipher_init(e.get(), NDRM_CBC_ENCRYPT, NDRM_PADDING_NONE, Key128.data(), 16, nullptr), 0);
    ASSERT_EQ(e->cipher_process(e.get(), data, 20, out, &len), 0);
    // The null pointer comes with length 0 and means there is no more input; the error comes from
    // the four held bytes.
    EXPECT_EQ(e->cipher_final(e.get(), nullptr, 0, out, &len), NDRM_ERR_INVALID);
    Container d = make(ID_AES128);
    ASSERT_EQ(d->cipher_init(d.get(), NDRM_CBC_DECRYPT, NDRM_PADDING_NONE, Key128.data(), 16, nullptr), 0);
    ASSERT_EQ(d->cipher_process(d.get(), data, 20, out, &len), 0);
    EXPECT_EQ(d->cipher_final(d.get(), nullptr, 0, out, &len), NDRM_ERR_INVALID);
}

TEST(CipherContext, CbcWithNullIvEqualsZeroIvAndHoldsNothingWithoutPadding)
{
    Bytes plain(128);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = uint8_t(i * 7);
    // Without an iv, CBC must chain from a block of zeros, so both calls give the same ciphertext.
    const Bytes zeros(16, 0);
    EXPECT_EQ(aesEncrypt(NDRM_CBC_ENCRYPT, NDRM_PADDING_NONE, plain, nullptr),
              aesEncrypt(NDRM_CBC_ENCRYPT, NDRM_PADDING_NONE, plain, zeros.data()));
    Container c = make(ID_AES128);
    ASSERT_EQ(c->cipher_init(c.get(), NDRM_CBC_ENCRYPT, NDRM_PADDING_NONE, Key128.data(), 16, nullptr), 0);
    Bytes out(128);
    uint32_t len = 0;
    ASSERT_EQ(c->cipher_process(c.get(), plain.data(), 128, out.data(), &len), 0);
    // With no padding to strip or add, process has no reason to keep a block back: all 128 bytes
    // come out at once and the context holds none.
    EXPECT_EQ(len, 128u);
    // The cipher state is reached through the container's ctx_cell, which points to the pointer to
    // the context.
    EXPECT_EQ(static_cast<AESContext*>(*c->ctx_cell)->heldCount, 0u);
}

TEST(CipherContext, AesCtrKeepsTheLengthAndWrapsTheCounter)
{
    // The last four bytes of the counter block are at their maximum, so the second block shows how
    // far a carry travels.
    const Bytes iv = hex("00112233445566778899aabbffffffff");
    Bytes plain(20);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = uint8_t(i);
    Container c = make(ID_AES128);
    // A padding rule is passed on purpose: in CTR mode it must have no effect, and 20 bytes in
    // give 20 bytes out.
    ASSERT_EQ(c->cipher_init(c.get(), NDRM_CTR_ENCRYPT, NDRM_PADDING_PKCS7, Key128.data(), 16, iv.data()), 0);
    Bytes out(32);
    uint32_t a = 0, b = 0;
    ASSERT_EQ(c->cipher_process(c.get(), plain.data(), 20, out.data(), &a), 0);
    ASSERT_EQ(c->cipher_final(c.get(), nullptr, 0, out.data() + a, &b), 0);
    // Process returns whole blocks, and the remaining 4 bytes are encrypted by final.
    EXPECT_EQ(a, 16u);
    EXPECT_EQ(b, 4u);
    // Counter blocks ...ffffffff then ...00000000: the first 12 bytes stay.
    uint8_t pad0[16], pad1[16];
    Bytes block1 = iv;
    // The carry out of the low 32 bits is dropped, so byte 11 stays 0xbb. A counter that carried
    // through all 16 bytes would make it 0xbc and give a different second block.
    block1[12] = block1[13] = block1[14] = block1[15] = 0;
    NDRM_AES128_Encryption(pad0, iv.data(), Key128.data());
    NDRM_AES128_Encryption(pad1, block1.data(), Key128.data());
    // Builds the expected output by hand: bytes 0 to 15 use the first encrypted counter block,
    // bytes 16 to 19 the start of the second.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(out[i], plain[i] ^ (i < 16 ? pad0[i] : pad1[i - 16])) << i;

    Container d = make(ID_AES128);
    ASSERT_EQ(d->cipher_init(d.get(), NDRM_CTR_DECRYPT, NDRM_PADDING_NONE, Key128.data(), 16, iv.data()), 0);
    Bytes back(32);
    // Splitting at 18 leaves two bytes held in the second block, which final must join with its
    // own two.
    ASSERT_EQ(d->cipher_process(d.get(), out.data(), 18, back.data(), &a), 0);
    ASSERT_EQ(d->cipher_final(d.get(), out.data() + 18, 2, back.data() + a, &b), 0);
    EXPECT_EQ(a + b, 20u);
    back.resize(20);
    EXPECT_EQ(back, plain);
}

TEST(CipherContext, InitRefusesBadArgumentsAndKeepsTheState)
{
    Container c = make(ID_AES128);
    const Bytes key32(32, 1);
    ASSERT_EQ(c->cipher_init(c.get(), NDRM_CBC_ENCRYPT, 0, Key128.data(), 16, nullptr), 0);
    // Copy of the working state. The five refused calls that follow must leave the context equal
    // to it, which means init has to check its arguments before it changes anything.
    const AESContext before = *static_cast<AESContext*>(*c->ctx_cell);
    EXPECT_EQ(c->cipher_init(c.get(), NDRM_CBC_ENCRYPT, 0, key32.data(), 32, nullptr), NDRM_ERR_INVALID);
    // The next two calls pass mode ids that init must refuse, and the one after them a padding id
    // that it must refuse.
    EXPECT_EQ(c->cipher_init(c.get(), 1116, 0, Key128.data(), 16, nullptr), NDRM_ERR_INVALID);
    EXPECT_EQ(c->cipher_init(c.get(), 1120, 0, Key128.data(), 16, nullptr), NDRM_ERR_INVALID);
    EXPECT_EQ(c->cipher_init(c.get(), NDRM_CBC_ENCRYPT, 1205, Key128.data(), 16, nullptr), NDRM_ERR_INVALID);
    EXPECT_EQ(c->cipher_init(c.get(), NDRM_CBC_ENCRYPT, 0, nullptr, 16, nullptr), NDRM_ERR_NULL);
    // One comparison after the refused calls is enough, since a change made by any of them would
    // still be there.
    EXPECT_EQ(std::memcmp(&before, *c->ctx_cell, sizeof before), 0);

    // DES takes 8 bytes of key and refuses 16. Triple DES takes two or three such keys, 16 or 24
    // bytes, and refuses 8 and 32.
    Container des = make(ID_DES);
    EXPECT_EQ(des->cipher_init(des.get(), NDRM_ECB_ENCRYPT, 0, key32.data(), 16, nullptr), NDRM_ERR_INVALID);
    EXPECT_EQ(des->cipher_init(des.get(), NDRM_ECB_ENCRYPT, 0, key32.data(), 8, nullptr), 0);
    Container tdes = make(ID_TDES);
    for (uint32_t len : {16u, 24u})
        EXPECT_EQ(tdes->cipher_init(tdes.get(), NDRM_ECB_ENCRYPT, 0, key32.data(), len, nullptr), 0) << len;
    for (uint32_t len : {8u, 32u})
        EXPECT_EQ(tdes->cipher_init(tdes.get(), NDRM_ECB_ENCRYPT, 0, key32.data(), len, nullptr), NDRM_ERR_INVALID);
}

// A fresh container already has its slots but no key. Process and final must notice that
// themselves, and final must leave the reported length at zero.
TEST(CipherContext, AContextThatWasNeverInitialisedRefusesWork)
{
    for (uint32_t id : {ID_AES128, ID_DES, ID_TDES}) {
        Container c = make(id);
        uint8_t in[16] = {}, out[32];
        uint32_t len = 0;
        EXPECT_EQ(c->cipher_process(c.get(), in, 16, out, &len), NDRM_ERR_INVALID) << id;
        EXPECT_EQ(c->cipher_final(c.get(), in, 3, out, &len), NDRM_ERR_INVALID) << id;
        EXPECT_EQ(len, 0u);
    }
}

// Checks how DES carries an incomplete block between calls, and that a new init drops it.
TEST(CipherContext, DesProcessHoldsTheTail)
{
    Container c = make(ID_DES);
    const Bytes key = hex("133457799bbcdff1");
    ASSERT_EQ(c->cipher_init(c.get(), NDRM_ECB_ENCRYPT, 0, key.data(), 8, nullptr), 0);
    uint8_t in[16] = {}, out[32];
    uint32_t len = 0;
    auto* ctx = static_cast<DESContext*>(*c->ctx_cell);
    ASSERT_EQ(c->cipher_process(c.get(), in, 4, out, &len), 0);
    // Four held bytes and eight new ones make 12: one block comes out and 4 bytes stay.
    ASSERT_EQ(c->cipher_process(c.get(), in, 8, out, &len), 0);
    EXPECT_EQ(len, 8u);
    EXPECT_EQ(ctx->heldCount, 4u);
    // If init kept the four held bytes, the next calls would see 4 + 3 + 6 = 13 bytes and hold 5.
    // The expected 1 comes from 3 + 6 = 9.
    ASSERT_EQ(c->cipher_init(c.get(), NDRM_ECB_ENCRYPT, 0, key.data(), 8, nullptr), 0);
    ASSERT_EQ(c->cipher_process(c.get(), in, 3, out, &len), 0);
    ASSERT_EQ(c->cipher_process(c.get(), in, 6, out, &len), 0);
    EXPECT_EQ(len, 8u);
    EXPECT_EQ(ctx->heldCount, 1u);
}

TEST(CipherContext, DesFinalWritesOnlyThePlaintextItReports)
{
    const Bytes key = hex("0123456789abcdef23456789abcdef01");
    for (uint32_t id : {ID_DES, ID_TDES}) {
        SCOPED_TRACE(id);
        // DES uses the first half of the key bytes, triple DES all 16.
        const uint32_t keyLen = id == ID_DES ? 8 : 16;
        Container e = make(id);
        ASSERT_EQ(e->cipher_init(e.get(), NDRM_CBC_ENCRYPT, NDRM_PADDING_PKCS7, key.data(), keyLen, nullptr), 0);
        const Bytes plain = ascii("abc"); // five bytes of padding
        uint8_t cipher[8];
        uint32_t len = 0;
        // The message goes straight into final without a process call, so final has to take input,
        // pad it and write the block on its own.
        ASSERT_EQ(e->cipher_final(e.get(), plain.data(), 3, cipher, &len), 0);
        ASSERT_EQ(len, 8u);
        Container d = make(id);
        ASSERT_EQ(d->cipher_init(d.get(), NDRM_CBC_DECRYPT, NDRM_PADDING_PKCS7, key.data(), keyLen, nullptr), 0);
        uint8_t out[8];
        // The buffer has exactly one block and starts filled with 0xee, so bytes written beyond
        // the plaintext become visible.
        std::memset(out, 0xee, sizeof out);
        ASSERT_EQ(d->cipher_final(d.get(), cipher, 8, out, &len), 0);
        EXPECT_EQ(len, 3u);
        // Only 61 62 63 may change. Final therefore has to decrypt somewhere else, check the
        // padding there and copy just the three bytes.
        EXPECT_EQ(toHex(out, 8), "616263eeeeeeeeee");
    }
}

// RFC 6229: RC4 keystream at selected offsets for the keys 0x0102... and
// 0x833222772a, 0x1ada31d5....
TEST(Rc4, Rfc6229KeystreamVectors)
{
    // Each row has a key, a byte offset into the keystream and the 16 keystream bytes found there.
    const struct {
        const char* key;
        size_t offset;
        const char* stream;
    } cases[] = {
        {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
        {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
        {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
        {"0102030405", 1008, "45129048e6a0ed0b56b490338f078da5"},
        {"0102030405", 4080, "068326a2118416d21f9d04b2cd1ca050"},
        {"01020304050607", 0, "293f02d47f37c9b633f2af5285feb46b"},
        {"0102030405060708", 0, "97ab8a1bf0afb96132f2f67258da15a8"},
        {"0102030405060708090a", 0, "ede3b04643e586cc907dc21851709902"},
        {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
        {"0102030405060708090a0b0c0d0e0f10", 1520, "b40110c4190b5622a96116b0017ed297"},
        {"0102030405060708090a0b0c0d0e0f10", 4096, "a36a4c301ae8ac13610ccbc12256cacc"},
        {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 0, "eaa6bd25880bf93d3f5d1e4ca2611d91"},
        {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 752, "87084b3ba700bade955610672745b374"},
        {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 4096, "f3e4c0a2e02d1d01f7f0a74618af2b48"},
        {"833222772a", 0, "80ad97bdc973df8a2e879e92a497efda"},
        {"833222772a", 3072, "dbc1a7b49d57358cc9fa6d61d73b7cf0"},
        {"1ada31d5cf688221c109163908ebe51debb46227c6cc8b37641910833222772a", 0, "dd5bcb0018e922d494759d7c395d02d3"},
        {"1ada31d5cf688221c109163908ebe51debb46227c6cc8b37641910833222772a", 2048, "ddd2782055012669 8efaadc64b64f66e"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(testing::Message() << tc.key << " @" << tc.offset);
        const Bytes key = hex(tc.key);
        Container c = make(ID_RC4);
        // RC4 gets neither mode, padding nor iv, so these are passed as 0 and null.
        ASSERT_EQ(c->cipher_init(c.get(), 0, 0, key.data(), uint32_t(key.size()), nullptr), 0);
        // RC4 combines its keystream with the data by XOR, so encrypting zeros returns the
        // keystream itself.
        Bytes zeros(tc.offset + 16, 0), out(tc.offset + 16);
        // Two calls: the generator continues across them.
        const uint32_t split = uint32_t(tc.offset / 3);
        uint32_t a = 0, b = 0;
        ASSERT_EQ(c->cipher_process(c.get(), zeros.data(), split, out.data(), &a), 0);
        ASSERT_EQ(c->cipher_process(c.get(), zeros.data(), uint32_t(zeros.size()) - split, out.data() + split, &b), 0);
        EXPECT_EQ(a + b, zeros.size());
        // Passing the expected text through hex and back gives it the same form as the output; one
        // entry in the table contains a space.
        EXPECT_EQ(toHex(out.data() + tc.offset, 16), toHex(hex(tc.stream)));
    }
}

// Keys of 1 to 32 bytes are the accepted range: 0 and 33 are refused and 32 works.
TEST(Rc4, KeyLengthLimits)
{
    Container c = make(ID_RC4);
    const Bytes key(33, 7);
    EXPECT_EQ(c->cipher_init(c.get(), 0, 0, key.data(), 33, nullptr), NDRM_ERR_INVALID);
    EXPECT_EQ(c->cipher_init(c.get(), 0, 0, key.data(), 0, nullptr), NDRM_ERR_INVALID);
    EXPECT_EQ(c->cipher_init(c.get(), 0, 0, nullptr, 5, nullptr), NDRM_ERR_NULL);
    uint8_t buf[4] = {};
    uint32_t len = 0;
    // Never keyed: refused rather than cycling over an empty key.
    EXPECT_EQ(c->cipher_process(c.get(), buf, 4, buf, &len), NDRM_ERR_INVALID);
    EXPECT_EQ(c->cipher_init(c.get(), 0, 0, key.data(), 32, nullptr), 0);
    // The container is keyed by now, so the error can come from the null input alone.
    EXPECT_EQ(c->cipher_process(c.get(), nullptr, 4, buf, &len), NDRM_ERR_NULL);
}

// The test vectors of the SNOW 2.0 paper (Ekdahl and Johansson): the first five keystream words
// for 128- and 256-bit keys with IV (IV3, IV2, IV1, IV0) = 0 and (4, 3, 2, 1).
TEST(Snow2, PublishedVectors)
{
    const char* iv0 = "00000000000000000000000000000000";
    // The words are written from IV3 down to IV0 with the high byte first, so the bytes start with
    // the 4 of IV3.
    const char* iv4321 = "00000004000000030000000200000001";
    // A two-digit prefix and 30 zeros are 32 hex digits, a 16-byte key. The long variants have 64
    // digits, a 32-byte key.
    const std::string key80(std::string("80") + std::string(30, '0'));
    const std::string key80long(std::string("80") + std::string(62, '0'));
    const std::string keyAA(32, 'a');
    const std::string keyAAlong(64, 'a');
    const struct {
        std::string key;
        const char* iv;
        const char* stream;
    } cases[] = {
        {key80, iv0, "8d590ae9a74a7d056dc9ca74b72d1a4599b0a083"},
        {keyAA, iv0, "e00982f525f02054214992d8706f2b20da585e5b"},
        {key80, iv4321, "d6403358e0354a6957f43fce44b4b13ff78e24c2"},
        {keyAA, iv4321, "c355385db31d6cbdf774af5366c2e8774deadac7"},
        {key80long, iv0, "0b5bcce20323e28e0fc203809c66ab73ca35a680"},
        {keyAAlong, iv0, "d9cc22fd861492d0ae6f43fb0f072012078c5aee"},
        {key80long, iv4321, "7861080d5755e90b736f10916ed519b12c1a3a42"},
        {keyAAlong, iv4321, "29261fce5ed038201d6afaf8b87e74fed49ecb10"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(testing::Message() << tc.key << " / " << tc.iv);
        const Bytes key = hex(tc.key), iv = hex(tc.iv);
        Container c = make(ID_SNOW2);
        ASSERT_EQ(c->cipher_init(c.get(), 0, 0, key.data(), uint32_t(key.size()), iv.data()), 0);
        // Five words are 20 bytes, and zero input makes the output equal to the keystream.
        Bytes zeros(20, 0), out(20);
        uint32_t len = 0;
        ASSERT_EQ(c->cipher_process(c.get(), zeros.data(), 20, out.data(), &len), 0);
        EXPECT_EQ(len, 20u);
        EXPECT_EQ(toHex(out), tc.stream);
    }
}

// Produces 200 bytes of keystream in one call and again in pieces; both must match, so no
// keystream may be lost or repeated between calls.
TEST(Snow2, BlocksOfSixtyFourContinueTheSameKeystream)
{
    const Bytes key(16, 0x5a), iv = hex("0f0e0d0c0b0a09080706050403020100");
    Bytes zeros(200, 0), whole(200), pieces(200);
    uint32_t len = 0;
    Container a = make(ID_SNOW2);
    ASSERT_EQ(a->cipher_init(a.get(), 0, 0, key.data(), 16, iv.data()), 0);
    ASSERT_EQ(a->cipher_process(a.get(), zeros.data(), 200, whole.data(), &len), 0);
    Container b = make(ID_SNOW2);
    ASSERT_EQ(b->cipher_init(b.get(), 0, 0, key.data(), 16, iv.data()), 0);
    size_t pos = 0;
    // The pieces add up to 200 and are multiples of four. The first 4 bytes shift what follows, so
    // the 64-byte pieces start at offsets 4 and 76, not on multiples of 64.
    for (size_t piece : {4, 64, 8, 64, 60}) {
        ASSERT_EQ(b->cipher_process(b.get(), zeros.data(), uint32_t(piece), pieces.data() + pos, &len), 0);
        pos += piece;
    }
    EXPECT_EQ(whole, pieces);
}

// A key of 20 bytes is neither of the two lengths used above. Unlike CBC, which takes a null iv as
// zeros, SNOW 2.0 insists on one.
TEST(Snow2, RefusesBadLengths)
{
    Container c = make(ID_SNOW2);
    const Bytes key(32, 1), iv(16, 2);
    EXPECT_EQ(c->cipher_init(c.get(), 0, 0, key.data(), 20, iv.data()), NDRM_ERR_INVALID);
    EXPECT_EQ(c->cipher_init(c.get(), 0, 0, key.data(), 16, nullptr), NDRM_ERR_NULL);
    ASSERT_EQ(c->cipher_init(c.get(), 0, 0, key.data(), 16, iv.data()), 0);
    uint8_t buf[8] = {};
    uint32_t len = 0;
    // The cipher has been keyed correctly, so the refusal concerns the length: five bytes are not
    // a whole number of 32-bit words.
    EXPECT_EQ(c->cipher_process(c.get(), buf, 5, buf, &len), NDRM_ERR_INVALID);
}
