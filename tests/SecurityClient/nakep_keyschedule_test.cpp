// The key schedule redone with OpenSSL: from the messages of an exchange, and
// with OpenSSL playing either end against one of our engines.
#include "NakepTestUtil.h"

#include <openssl/rand.h>

using namespace nakeptest;

namespace {

// A private value as a peer would draw it: 1024 random bits reduced mod p.
Bytes randomPrivate()
{
    Bytes bits(128);
    RAND_bytes(bits.data(), int(bits.size()));
    // Raising to the power 1 changes nothing, so modexp serves here purely as the reduction mod p.
    return modexp(bits, {1}, prime());
}

// Accepts only 1 < v < p - 1. The values 0, 1 and p - 1 are excluded because their powers take at
// most two values, which would make the shared secret predictable.
bool inRange(const Bytes& v)
{
    BIGNUM* x = BN_bin2bn(v.data(), int(v.size()), nullptr);
    BIGNUM* p = BN_bin2bn(prime().data(), 128, nullptr);
    BN_sub_word(p, 1);
    const bool ok = BN_cmp(x, BN_value_one()) > 0 && BN_cmp(x, p) < 0;
    BN_free(x);
    BN_free(p);
    return ok;
}

TEST(NakepKeySchedule, RecomputedFromTheExchangedMessages)
{
    EnginePair e;
    e.handshake();
    // The client role sends the message named ServerHello and the server role the one named
    // ClientHello, so yc is decoded from sh and ys from ch.
    const Bytes& sh = e.serverHelloMsg;
    const Bytes& ch = e.clientHelloMsg;
    // Only the client's private value and the password are taken from outside
    // the messages.
    const Bytes xc = e.clientPrivate();
    // Offset 21 is the 11-byte header (7 fixed bytes and the payload length), the 4-byte id length
    // and the 6-byte user id. The 128-byte masked public value follows.
    const Bytes yc = decodePublic(kPassword, slice(sh, 21, 128));
    ASSERT_EQ(yc, modexp(generator(), xc, prime()));
    const Bytes ys = decodePublic(kPassword, slice(ch, 21, 128));
    ASSERT_TRUE(inRange(ys));
    const Bytes s = modexp(ys, xc, prime());
    // The proof sits right behind the public value, at 21 + 128 = 149, and hashes the client's
    // user id with S.
    EXPECT_EQ(slice(ch, 149, 20), sha1(cat({slice(sh, 15, 6), s})));

    // The hash depends on the order: server user id, client user id, ys, yc, S.
    const Bytes master = sha1(cat({slice(ch, 15, 6), slice(sh, 15, 6), ys, yc, s}));
    EXPECT_EQ(Bytes(e.clientCtx.pSKPrime, e.clientCtx.pSKPrime + 20), master);
    EXPECT_EQ(Bytes(e.serverCtx.pSKPrime, e.serverCtx.pSKPrime + 20), master);
    EXPECT_EQ(slice(e.serverAckMsg, 11, 20), labelled(master, 0x01));
    EXPECT_EQ(slice(e.clientAckMsg, 11, 20), labelled(master, 0x02));

    // The session key and the record MAC key, through records both ways.
    Bytes key = labelled(master, 0x00);
    // SHA-1 gives 20 bytes and AES-128 takes the first 16. The MAC key below keeps all 20.
    key.resize(16);
    const Bytes plain = ndrmtest::ascii("drag to (120, 48)");
    const Bytes record = e.clientRecord(plain);
    // 36 is the 11-byte header plus a 25-byte trailer (type, length, MAC). The 17-byte text pads
    // to 32, so the record is 68 bytes and 68 - 36 = 32.
    const Bytes cipher = slice(record, 11, record.size() - 36);
    EXPECT_EQ(slice(record, record.size() - 20, 20), hmacSha1(labelled(master, 0xff), cipher));
    EXPECT_EQ(aes(EVP_aes_128_ecb(), key, cipher, false, true), plain);
    Bytes opened;
    ASSERT_EQ(e.openAtClient(foreignRecord(master, 17, plain), &opened), 0);
    EXPECT_EQ(opened, plain);
}

TEST(NakepKeySchedule, OpenSslAsTheServerRole)
{
    EnginePair e;
    // The engine must build its hello first, since the private value behind yc is needed again
    // when it parses the answer.
    ASSERT_EQ(e.buildServerHello(), 0);
    const Bytes yc = decodePublic(kPassword, slice(e.serverHelloMsg, 21, 128));
    const Bytes xs = randomPrivate();
    const Bytes ys = modexp(generator(), xs, prime());
    const Bytes s = modexp(yc, xs, prime());
    // Payload length 158 is 4 + 6 + 128 + 20: id length, id, public value and proof.
    e.clientHelloMsg = cat({{0x01, 0x01, 0, 0, 0, 0, 0x00}, u32be(158), u32be(6), kUserId, encodePublic(kPassword, ys),
                            sha1(cat({kUserId, s})), {0x00}, u32be(0)});
    ASSERT_EQ(e.parseClientHello(), 0);
    const Bytes master = sha1(cat({kUserId, kUserId, ys, yc, s}));
    EXPECT_EQ(e.master(), master);
    ASSERT_EQ(e.buildServerAck(), 0);
    EXPECT_EQ(slice(e.serverAckMsg, 11, 20), labelled(master, 0x01));
    const Bytes clientAck = cat({{0x01, 0x04, 0, 0, 0, 0, 0x00}, u32be(20), labelled(master, 0x02), {0x00}, u32be(0)});
    ASSERT_EQ(e.client.ParserClientAck(&e.clientCtx, clientAck.data(), uint32_t(clientAck.size())), 0);
    Bytes opened;
    ASSERT_EQ(e.openAtClient(foreignRecord(master, 17, {1, 2, 3, 4}), &opened), 0);
    EXPECT_EQ(opened, Bytes({1, 2, 3, 4}));
}

TEST(NakepKeySchedule, OpenSslAsTheClientRole)
{
    EnginePair e;
    const Bytes xc = randomPrivate();
    const Bytes yc = modexp(generator(), xc, prime());
    // 138 is 4 + 6 + 128, as this hello carries no proof.
    e.serverHelloMsg = cat({{0x01, 0x02, 0, 0, 0, 0, 0x00}, u32be(138), u32be(6), kUserId,
                            encodePublic(kPassword, yc), {0x00}, u32be(0)});
    ASSERT_EQ(e.buildClientHello(), 0);
    const Bytes ys = decodePublic(kPassword, slice(e.clientHelloMsg, 21, 128));
    const Bytes s = modexp(ys, xc, prime());
    ASSERT_EQ(slice(e.clientHelloMsg, 149, 20), sha1(cat({kUserId, s})));
    const Bytes master = sha1(cat({kUserId, kUserId, ys, yc, s}));
    EXPECT_EQ(Bytes(e.serverCtx.pSKPrime, e.serverCtx.pSKPrime + 20), master);
    e.serverAckMsg = cat({{0x01, 0x03, 0, 0, 0, 0, 0x00}, u32be(20), labelled(master, 0x01), {0x00}, u32be(0)});
    ASSERT_EQ(e.buildClientAck(), 0);
    EXPECT_EQ(slice(e.clientAckMsg, 11, 20), labelled(master, 0x02));
    Bytes opened;
    // Type 18 marks a record from the client role, which the server opens; the client is given
    // type 17.
    ASSERT_EQ(e.openAtServer(foreignRecord(master, 18, {9}), &opened), 0);
    EXPECT_EQ(opened, Bytes({9}));
}

} // namespace
