// Byte images of every message of the key agreement: each is built by an
// engine and compared whole with an expected image whose derived fields are
// computed with OpenSSL.
#include "NakepTestUtil.h"

#include "SecurityHandler.h"
#include "Util.h"
#include "base/NDRM_X931.h"

#include <cstdlib>

using namespace nakeptest;
using ndrmtest::FixedRandom;
using ndrmtest::hex;

namespace {

TEST(NakepLayout, ServerHello)
{
    EnginePair e;
    ASSERT_EQ(e.buildServerHello(), 0);
    // The public value really is g^x mod p for the private value kept.
    ASSERT_EQ(e.clientPublic(), modexp(generator(), e.clientPrivate(), prime()));
    const Bytes expected = cat({
        {0x01},                             // version
        {0x02},                             // type: ServerHello
        {0x00, 0x00, 0x00, 0x00},           // reserved
        {0x00},                             // payload cipher: clear
        {0x00, 0x00, 0x00, 0x8a},           // payload length: 6 + 132
        {0x00, 0x00, 0x00, 0x06},           // user id length
        {'3', '1', '4', '1', '5', '9'},     // client user id
        encodePublic(kPassword, e.clientPublic()), // W
        {0x00},                             // integrity type: none
        {0x00, 0x00, 0x00, 0x00},           // integrity length
    });
    EXPECT_EQ(e.serverHelloMsg.size(), 154u);
    EXPECT_EQ(e.serverHelloMsg, expected);
    EXPECT_EQ(e.clientCtx.eState, NAKEP_STATE_HELLO);
}

TEST(NakepLayout, ClientHelloFromAKnownKeyPair)
{
    EnginePair e;
    ASSERT_EQ(e.buildServerHello(), 0);
    // The server's private value comes from the generator under a known key
    // and a fixed DT, so OpenSSL can recompute every derived field.
    const Bytes key = hex("2b7e151628aed2a6abf7158809cf4f3c");
    const Bytes dt(16, 0x5c);
    ASSERT_EQ(NDRM_X931_SetKey(key.data(), 16), 0);
    {
        FixedRandom random(dt);
        ASSERT_EQ(e.buildClientHello(), 0);
    }
    const Bytes xs = x931PrivateValue(key, dt);
    const Bytes ys = modexp(generator(), xs, prime());
    const Bytes s = modexp(e.clientPublic(), xs, prime());
    const Bytes expected = cat({
        {0x01},                         // version
        {0x01},                         // type: ClientHello
        {0x00, 0x00, 0x00, 0x00},       // reserved
        {0x00},                         // payload cipher: clear
        {0x00, 0x00, 0x00, 0x9e},       // payload length: 6 + 152
        {0x00, 0x00, 0x00, 0x06},       // user id length
        {'3', '1', '4', '1', '5', '9'}, // server user id
        encodePublic(kPassword, ys),    // W
        sha1(cat({kUserId, s})),        // Z = SHA-1(client user id, S)
        {0x00},                         // integrity type: none
        {0x00, 0x00, 0x00, 0x00},       // integrity length
    });
    EXPECT_EQ(e.clientHelloMsg.size(), 174u);
    EXPECT_EQ(e.clientHelloMsg, expected);
    EXPECT_EQ(e.serverCtx.eState, NAKEP_STATE_KEYS);
}

TEST(NakepLayout, Acknowledgements)
{
    EnginePair e;
    e.handshake();
    const Bytes master = e.master();
    const Bytes serverAck = cat({
        {0x01},                   // version
        {0x03},                   // type: ServerAck
        {0x00, 0x00, 0x00, 0x00}, // reserved
        {0x00},                   // payload cipher: clear
        {0x00, 0x00, 0x00, 0x14}, // payload length: 20
        labelled(master, 0x01),   // SHA-1(master, ServerAck label)
        {0x00},                   // integrity type: none
        {0x00, 0x00, 0x00, 0x00}, // integrity length
    });
    const Bytes clientAck = cat({
        {0x01},                   // version
        {0x04},                   // type: ClientAck
        {0x00, 0x00, 0x00, 0x00}, // reserved
        {0x00},                   // payload cipher: clear
        {0x00, 0x00, 0x00, 0x14}, // payload length: 20
        labelled(master, 0x02),   // SHA-1(master, ClientAck label)
        {0x00},                   // integrity type: none
        {0x00, 0x00, 0x00, 0x00}, // integrity length
    });
    EXPECT_EQ(e.serverAckMsg, serverAck);
    EXPECT_EQ(e.clientAckMsg, clientAck);
    EXPECT_EQ(e.clientCtx.eState, NAKEP_STATE_DONE);
    EXPECT_EQ(e.serverCtx.eState, NAKEP_STATE_DONE);
}

TEST(NakepLayout, RecordsOfBothRoles)
{
    EnginePair e;
    e.handshake();
    Bytes key = labelled(e.master(), 0x00);
    key.resize(16);
    const Bytes macKey = labelled(e.master(), 0xff);
    const Bytes plain = ndrmtest::ascii("pointer moved");
    const Bytes cipher = aes(EVP_aes_128_ecb(), key, plain, true, true);
    ASSERT_EQ(cipher.size(), 16u);
    const Bytes clientRecord = cat({
        {0x01},                   // version
        {0x12},                   // type: record of the client role (18)
        {0x00, 0x00, 0x00, 0x00}, // reserved
        {0x01},                   // payload cipher: AES
        {0x00, 0x00, 0x00, 0x10}, // payload length: ciphertext 16
        cipher,                   // AES-128-ECB, PKCS#7
        {0x01},                   // integrity type: HMAC-SHA1
        {0x00, 0x00, 0x00, 0x14}, // integrity length: 20
        hmacSha1(macKey, cipher), // MAC over the ciphertext
    });
    Bytes serverRecord = clientRecord;
    serverRecord[1] = 0x11; // type: record of the server role (17)
    EXPECT_EQ(e.clientRecord(plain), clientRecord);
    EXPECT_EQ(e.serverRecord(plain), serverRecord);
}

TEST(NakepLayout, RecordSizes)
{
    EnginePair e;
    e.handshake();
    struct Case {
        size_t plain;
        size_t record;
    };
    // Padding always adds 1..16 bytes: a whole block when the plaintext fills
    // its last one.
    for (const Case c : {Case{1, 52}, Case{15, 52}, Case{16, 68}, Case{1000, 1044}, Case{1450, 1492}}) {
        const Bytes record = e.clientRecord(Bytes(c.plain, 0x61));
        EXPECT_EQ(record.size(), c.record) << c.plain;
        EXPECT_LE(record.size(), c.plain + NAKEP_ENCRYPTION_OVERHEAD);
    }
}

TEST(NakepLayout, ErrorReport)
{
    EnginePair e;
    e.serverCtx.eErrorType = NAKEP_E_USER_ID;
    Bytes out(36);
    uint32_t n = 0;
    ASSERT_EQ(e.server.GeneratorClientAck(&e.serverCtx, out.data(), &n), 0);
    out.resize(n);
    const Bytes expected = {
        0x01,                   // version
        0x9a,                   // type: the error code 154
        0x00, 0x00, 0x00, 0x00, // reserved
        0x00,                   // payload cipher: clear
        0x00, 0x00, 0x00, 0x00, // payload length: 0
    };
    EXPECT_EQ(out, expected);
    EXPECT_EQ(e.serverCtx.eState, NAKEP_STATE_ERROR);
}

TEST(NakepLayout, WireIntegersAreBigEndian)
{
    unsigned char bytes[4];
    ConvertUint32ToUint8(0x0102a0ffu, bytes);
    EXPECT_EQ(Bytes(bytes, bytes + 4), Bytes({0x01, 0x02, 0xa0, 0xff}));
    unsigned int value = 0;
    ConvertUint8ToUint32(bytes, &value);
    EXPECT_EQ(value, 0x0102a0ffu);

    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fwrite("twelve bytes", 1, 12, file);
    int length = 0;
    EXPECT_EQ(GetFileLength(file, &length), 0);
    EXPECT_EQ(length, 12);
    EXPECT_EQ(std::ftell(file), 0);
    std::fclose(file);
}

struct Packet {
    char* bytes = nullptr;
    int length = 0;
    ~Packet() { std::free(bytes); }
    Bytes data() const { return Bytes(bytes, bytes + length); }
};

TEST(NakepLayout, SecurityPacketsCarryTheKindByteFirst)
{
    SecurityHandler client;
    SecurityHandler server;
    client.initialize(false);
    server.initialize(true);
    const char* password = "a1b2c3";

    Packet hello;
    hello.bytes = client.createHelloPacket(password, 6, hello.length);
    ASSERT_EQ(hello.length, 155); // kind + ServerHello with the six-digit user id
    EXPECT_EQ(hello.data()[0], 0x00);
    EXPECT_EQ(slice(hello.data(), 1, 2), Bytes({0x01, 0x02})); // version, type ServerHello

    ASSERT_EQ(server.parseSecurityPacket(hello.bytes, hello.length), SecurityHandler::SendHello);
    Packet answer;
    answer.bytes = server.createHelloPacket(password, 6, answer.length);
    ASSERT_EQ(answer.length, 175);
    EXPECT_EQ(slice(answer.data(), 0, 3), Bytes({0x01, 0x01, 0x01})); // kind 1, version, type ClientHello

    ASSERT_EQ(client.parseSecurityPacket(answer.bytes, answer.length), SecurityHandler::SendAck);
    Packet ack;
    ack.bytes = client.createAckPacket(ack.length);
    ASSERT_EQ(ack.length, 37);
    EXPECT_EQ(slice(ack.data(), 0, 3), Bytes({0x02, 0x01, 0x03})); // kind 2, version, type ServerAck

    ASSERT_EQ(server.parseSecurityPacket(ack.bytes, ack.length), SecurityHandler::SendAck);
    Packet serverAck;
    serverAck.bytes = server.createAckPacket(serverAck.length);
    ASSERT_EQ(serverAck.length, 37);
    EXPECT_EQ(slice(serverAck.data(), 0, 3), Bytes({0x03, 0x01, 0x04})); // kind 3, version, type ClientAck
}

} // namespace
