// The security handler and the roles beneath it: a client handler against a
// server handler on loopback, the packet kinds each takes, the gate on records,
// the retry budget and the failures that stop the channel.
#include "NakepTestUtil.h"

#include "NPCApi_Client.h"
#include "NPCApi_Server.h"
#include "SecurityHandler.h"
#include "SecurityNPCClient.h"
#include "SecurityNPCServer.h"

#include "platform/Log.h"

#include <cstdlib>
#include <cstring>
#include <string>

using namespace nakeptest;

namespace {

const char kPass[] = "a1b2c3";

// A buffer handed out by the handler, released with std::free.
struct Owned {
    char* bytes = nullptr;
    int length = 0;
    Owned() = default;
    // Two copies would free the same buffer. Assigning to bytes does not release an earlier buffer
    // either, so the tests reuse an Owned only after a null result.
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { std::free(bytes); }
    Bytes data() const { return Bytes(bytes, bytes + length); }
};

struct Channel {
    SecurityHandler client;
    SecurityHandler server;
    // Channel does not release these contexts. reset() returns a context as initialize() does, so
    // a test that resets a handler must store the new pointer here before it looks at the state.
    NPCHandle_CTX* clientCtx = nullptr;
    NPCHandle_CTX* serverCtx = nullptr;

    Channel()
    {
        clientCtx = client.initialize(false);
        serverCtx = server.initialize(true);
    }

    // Runs the exchange as the sharing channel drives it; stops at the first
    // unexpected result.
    void exchange(const char* clientPassword = kPass, const char* serverPassword = kPass)
    {
        // The result of each parse below names the next step: SendHello, SendAck and at last
        // KeysExchanged. A failed ASSERT returns from exchange() alone, and the calling test goes
        // on.
        Owned hello;
        hello.bytes = client.createHelloPacket(clientPassword, int(std::strlen(clientPassword)), hello.length);
        ASSERT_NE(hello.bytes, nullptr);
        ASSERT_EQ(server.parseSecurityPacket(hello.bytes, hello.length), SecurityHandler::SendHello);
        Owned answer;
        answer.bytes = server.createHelloPacket(serverPassword, int(std::strlen(serverPassword)), answer.length);
        ASSERT_NE(answer.bytes, nullptr);
        ASSERT_EQ(client.parseSecurityPacket(answer.bytes, answer.length), SecurityHandler::SendAck);
        Owned ack;
        ack.bytes = client.createAckPacket(ack.length);
        ASSERT_NE(ack.bytes, nullptr);
        ASSERT_EQ(server.parseSecurityPacket(ack.bytes, ack.length), SecurityHandler::SendAck);
        Owned serverAck;
        serverAck.bytes = server.createAckPacket(serverAck.length);
        ASSERT_NE(serverAck.bytes, nullptr);
        // The gates open at different moments: the server's once its acknowledgement packet is
        // built, the client's only after that packet has been parsed.
        EXPECT_TRUE(server.isKeyExchanged());
        EXPECT_FALSE(client.isKeyExchanged());
        ASSERT_EQ(client.parseSecurityPacket(serverAck.bytes, serverAck.length), SecurityHandler::KeysExchanged);
        EXPECT_TRUE(client.isKeyExchanged());
    }
};

// One record from a handler to the other; the plaintext as it arrived, or
// nothing when either side refused.
Bytes carry(SecurityHandler& from, SecurityHandler& to, const Bytes& plain, int* recordLength = nullptr)
{
    Owned record;
    record.bytes = from.encryptData(reinterpret_cast<const char*>(plain.data()), int(plain.size()), record.length);
    if (recordLength != nullptr)
        *recordLength = record.length;
    if (record.bytes == nullptr)
        return {};
    Owned opened;
    opened.bytes = to.decryptData(record.bytes, record.length, opened.length);
    // An empty result stands for a refusal, so carry() cannot show an empty plaintext arriving.
    return opened.bytes != nullptr ? opened.data() : Bytes{};
}

TEST(NakepHandler, ClientAndServerAgreeAndCarryRecordsBothWays)
{
    Channel c;
    c.exchange();
    EXPECT_EQ(std::memcmp(c.clientCtx->Handle_CTX.pSKPrime, c.serverCtx->Handle_CTX.pSKPrime, 20), 0);
    EXPECT_EQ(c.clientCtx->Handle_CTX.eState, NAKEP_STATE_DONE);
    EXPECT_EQ(c.serverCtx->Handle_CTX.eState, NAKEP_STATE_DONE);
    // Failing steps spend the budget; an exchange without a failure leaves it whole.
    EXPECT_EQ(c.serverCtx->LoginCount, NPC_LOGIN_BUDGET);
    // 16 is a whole block and so gains a full block of padding; 1450 is the largest plaintext the
    // receiver takes.
    for (size_t size : {size_t(1), size_t(16), size_t(1000), size_t(1450)}) {
        Bytes plain(size);
        for (size_t i = 0; i < size; ++i)
            plain[i] = uint8_t(i * 7 + size);
        int length = 0;
        EXPECT_EQ(carry(c.client, c.server, plain, &length), plain) << size;
        // The overhead of 52 is the worst case: 36 bytes of header, trailer and MAC plus up to 16
        // of padding. 16 bytes give 32 + 36 = 68, exactly 16 + 52, while 1000 give 1008 + 36 =
        // 1044, under 1052.
        EXPECT_LE(length, int(size) + c.client.getEncryptionOverhead());
        EXPECT_EQ(carry(c.server, c.client, plain), plain) << size;
    }
    EXPECT_EQ(c.client.getEncryptionOverhead(), 52);
    EXPECT_EQ(c.server.getEncryptionOverhead(), 52);
}

TEST(NakepHandler, NothingWorksBeforeInitialize)
{
    SecurityHandler h;
    Owned p;
    p.bytes = h.createHelloPacket(kPass, 6, p.length);
    EXPECT_EQ(p.bytes, nullptr);
    // A refused build sets the length to 0 along with the null pointer, so a caller that looks at
    // the length alone sends nothing.
    EXPECT_EQ(p.length, 0);
    p.bytes = h.createAckPacket(p.length);
    EXPECT_EQ(p.bytes, nullptr);
    const char packet[] = {1, 1};
    EXPECT_EQ(h.parseSecurityPacket(packet, 2), SecurityHandler::Ignored);
    p.bytes = h.encryptData(packet, 2, p.length);
    EXPECT_EQ(p.bytes, nullptr);
    EXPECT_EQ(h.getEncryptionOverhead(), 0);
    EXPECT_FALSE(h.isKeyExchanged());
}

TEST(NakepHandler, KindsThatDoNotFitTheRoleAreIgnored)
{
    Channel c;
    Owned hello;
    hello.bytes = c.client.createHelloPacket(kPass, 6, hello.length);
    ASSERT_NE(hello.bytes, nullptr);
    // The body stays the client's own hello and only the kind byte at index 0 changes, so the kind
    // alone decides the result.
    Bytes packet = hello.data();
    const auto send = [](SecurityHandler& h, const Bytes& p) {
        return h.parseSecurityPacket(reinterpret_cast<const char*>(p.data()), int(p.size()));
    };
    for (int kind : {0, 2, 4, 17, 255}) {
        packet[0] = uint8_t(kind);
        EXPECT_EQ(send(c.client, packet), SecurityHandler::Ignored) << kind;
    }
    for (int kind : {1, 3, 4, 255}) {
        packet[0] = uint8_t(kind);
        EXPECT_EQ(send(c.server, packet), SecurityHandler::Ignored) << kind;
    }
    // With length 0, a null pointer or a negative length there is no kind byte to read, and the
    // packet counts as ignored, not refused.
    EXPECT_EQ(c.client.parseSecurityPacket(hello.bytes, 0), SecurityHandler::Ignored);
    EXPECT_EQ(c.client.parseSecurityPacket(nullptr, 5), SecurityHandler::Ignored);
    EXPECT_EQ(c.client.parseSecurityPacket(hello.bytes, -3), SecurityHandler::Ignored);
    // Nothing in either role moved.
    EXPECT_EQ(c.clientCtx->Handle_CTX.eState, NAKEP_STATE_HELLO);
    // An ignored packet leaves no error code behind, unlike a refused one.
    EXPECT_EQ(c.clientCtx->Handle_CTX.eErrorType, NAKEP_E_NONE);
    EXPECT_EQ(c.serverCtx->Handle_CTX.eState, NAKEP_STATE_INITIAL);
    // A kind byte alone carries an empty message: the role refuses it.
    const char kindOnly[] = {0};
    EXPECT_EQ(c.server.parseSecurityPacket(kindOnly, 1), SecurityHandler::Refused);
}

TEST(NakepHandler, RecordsWaitForTheExchange)
{
    Channel c;
    Owned hello;
    hello.bytes = c.client.createHelloPacket(kPass, 6, hello.length);
    ASSERT_EQ(c.server.parseSecurityPacket(hello.bytes, hello.length), SecurityHandler::SendHello);
    Owned answer;
    answer.bytes = c.server.createHelloPacket(kPass, 6, answer.length);
    ASSERT_EQ(c.client.parseSecurityPacket(answer.bytes, answer.length), SecurityHandler::SendAck);
    // The client role holds its keys now, but the gate stays shut.
    Owned record;
    // The client still waits for the server's acknowledgement, the proof that both ends hold the
    // same master, so it may not send data yet.
    record.bytes = c.client.encryptData("x", 1, record.length);
    EXPECT_EQ(record.bytes, nullptr);
    EXPECT_EQ(record.length, 0);
    // 52 bytes is the size of a record with one cipher block, so the length is no ground for
    // refusing it.
    record.bytes = c.client.decryptData("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 52, record.length);
    EXPECT_EQ(record.bytes, nullptr);
}

TEST(NakepHandler, ResetStartsAFreshHandshake)
{
    Channel c;
    c.exchange();
    Owned before;
    before.bytes = c.client.encryptData("abc", 3, before.length);
    ASSERT_NE(before.bytes, nullptr);

    c.clientCtx = c.client.reset(false);
    c.serverCtx = c.server.reset(true);
    EXPECT_FALSE(c.client.isKeyExchanged());
    EXPECT_FALSE(c.client.isServer());
    EXPECT_TRUE(c.server.isServer());
    Owned none;
    none.bytes = c.client.encryptData("abc", 3, none.length);
    EXPECT_EQ(none.bytes, nullptr);

    Owned first;
    first.bytes = c.client.createHelloPacket(kPass, 6, first.length);
    c.clientCtx = c.client.reset(false);
    Owned second;
    second.bytes = c.client.createHelloPacket(kPass, 6, second.length);
    EXPECT_NE(first.data(), second.data()); // a new key pair each time
    // Building the hello moved the client out of its initial state, where a second hello is
    // refused, so exchange() needs another reset first.
    c.clientCtx = c.client.reset(false);
    c.exchange();
    // Records of the old session do not open in the new one.
    Owned old;
    // The record was sealed under the old master and the new exchange derived another. The refusal
    // does not end the new session, as the next record shows.
    old.bytes = c.server.decryptData(before.bytes, before.length, old.length);
    EXPECT_EQ(old.bytes, nullptr);
    EXPECT_EQ(carry(c.client, c.server, {1, 2, 3}), Bytes({1, 2, 3}));
}

TEST(NakepHandler, WrongPasswordStopsTheClient)
{
    Channel c;
    Owned hello;
    hello.bytes = c.client.createHelloPacket("a1b2c3", 6, hello.length);
    // The server is given its password only in createHelloPacket, so parsing the hello cannot
    // reveal the mismatch. The client finds it in the answer.
    ASSERT_EQ(c.server.parseSecurityPacket(hello.bytes, hello.length), SecurityHandler::SendHello);
    Owned answer;
    answer.bytes = c.server.createHelloPacket("a1b2c4", 6, answer.length);
    ASSERT_NE(answer.bytes, nullptr);
    EXPECT_EQ(c.client.parseSecurityPacket(answer.bytes, answer.length), SecurityHandler::Refused);
    EXPECT_EQ(c.clientCtx->Handle_CTX.eErrorType, NAKEP_E_CHECK);
    // The client role's own error report never leaves it.
    Owned ack;
    ack.bytes = c.client.createAckPacket(ack.length);
    EXPECT_EQ(ack.bytes, nullptr);
    EXPECT_EQ(ack.length, 0);
}

TEST(NakepHandler, WrongAcknowledgementKeepsTheGateShut)
{
    Channel c;
    Owned hello;
    hello.bytes = c.client.createHelloPacket(kPass, 6, hello.length);
    ASSERT_EQ(c.server.parseSecurityPacket(hello.bytes, hello.length), SecurityHandler::SendHello);
    Owned answer;
    answer.bytes = c.server.createHelloPacket(kPass, 6, answer.length);
    ASSERT_EQ(c.client.parseSecurityPacket(answer.bytes, answer.length), SecurityHandler::SendAck);
    Owned ack;
    ack.bytes = c.client.createAckPacket(ack.length);
    // The client's own acknowledgement reflected as the server's.
    Bytes reflected = ack.data();
    // Index 0 is the packet's kind byte, so the message type sits at index 2, behind the version.
    // The type the client awaits is NAKEP_CLIENT_ACK, although it comes from the server. Kind and
    // type are both set right, which leaves the value as the only thing wrong.
    reflected[0] = SecurityPacket::ServerRoleAck;
    reflected[2] = NAKEP_CLIENT_ACK;
    EXPECT_EQ(c.client.parseSecurityPacket(reinterpret_cast<const char*>(reflected.data()), int(reflected.size())),
              SecurityHandler::Refused);
    EXPECT_EQ(c.clientCtx->Handle_CTX.eErrorType, NAKEP_E_CLIENT_ACK_VALUE);
    EXPECT_FALSE(c.client.isKeyExchanged());
}

TEST(NakepHandler, StepsOutOfOrderAreRefused)
{
    Channel c;
    Owned early;
    // No hello has passed, so neither role has a master to acknowledge, and the server's gate must
    // not open on an attempt that yields no packet.
    early.bytes = c.client.createAckPacket(early.length);
    EXPECT_EQ(early.bytes, nullptr);
    early.bytes = c.server.createAckPacket(early.length);
    EXPECT_EQ(early.bytes, nullptr);
    EXPECT_FALSE(c.server.isKeyExchanged());
    const Bytes ack = cat({{SecurityPacket::ClientRoleAck, 0x01, 0x03, 0, 0, 0, 0, 0}, u32be(20), Bytes(20, 0),
                           {0}, u32be(0)});
    EXPECT_EQ(c.server.parseSecurityPacket(reinterpret_cast<const char*>(ack.data()), int(ack.size())),
              SecurityHandler::Refused);
    EXPECT_EQ(c.serverCtx->Handle_CTX.eErrorType, NAKEP_E_STATE);
}

TEST(NakepHandler, UserIdMismatchReachesTheClientAsAnErrorReport)
{
    NAKEPConfig other = NAKEP_DefaultConfig();
    std::memcpy(other.userId, "111111", 7);
    // Only this server may see the changed settings, so it is initialized before the reset and the
    // Channel after it. The 7 bytes copied above include the terminator.
    ASSERT_EQ(NAKEP_SetConfig(&other), 0);
    SecurityHandler server;
    server.initialize(true);
    NAKEP_ResetConfig();
    Channel c; // the client holds the default user id
    Owned hello;
    hello.bytes = c.client.createHelloPacket(kPass, 6, hello.length);
    ASSERT_EQ(server.parseSecurityPacket(hello.bytes, hello.length), SecurityHandler::SendHello);
    Owned report;
    report.bytes = server.createHelloPacket(kPass, 6, report.length);
    // The kind byte goes in front of the 11-byte report; 0x9a is 154, which the client adopts
    // below as NAKEP_E_USER_ID.
    EXPECT_EQ(report.data(), Bytes({SecurityPacket::ServerRoleHello, 0x01, 0x9a, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(c.client.parseSecurityPacket(report.bytes, report.length), SecurityHandler::Refused);
    EXPECT_EQ(c.clientCtx->Handle_CTX.eErrorType, NAKEP_E_USER_ID);
}

TEST(NakepHandler, ServerRetryBudget)
{
    SecurityHandler server;
    NPCHandle_CTX* ctx = server.initialize(true);
    // The byte after the kind is the message's version, 2 instead of 1, so each send fails at the
    // same check.
    const Bytes badHello = cat({{SecurityPacket::ClientRoleHello, 0x02, 0x02, 0, 0, 0, 0, 0}, u32be(0)});
    const auto send = [&] {
        return server.parseSecurityPacket(reinterpret_cast<const char*>(badHello.data()), int(badHello.size()));
    };
    // Six failing steps run the engine (budget 5 down to -1) ...
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(send(), SecurityHandler::Refused) << i;
        EXPECT_EQ(ctx->Handle_CTX.eErrorType, NAKEP_E_VERSION) << i;
    }
    EXPECT_EQ(ctx->LoginCount, -1);
    // ... the seventh is refused before it.
    EXPECT_EQ(send(), SecurityHandler::Refused);
    // The budget code replaces the version code, which shows that the message was not looked at
    // this time. The count goes from -1 to 0 in the same step.
    EXPECT_EQ(ctx->Handle_CTX.eErrorType, NAKEP_E_RETRY_BUDGET);
    EXPECT_EQ(ctx->LoginCount, 0);
    // From then on the builders hand out the report; the server counts its
    // exchange done once its acknowledgement packet is out, whatever it holds.
    Owned hello;
    hello.bytes = server.createHelloPacket(kPass, 6, hello.length);
    EXPECT_EQ(hello.data(), Bytes({SecurityPacket::ServerRoleHello, 0x01, 0x96, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    Owned ack;
    ack.bytes = server.createAckPacket(ack.length);
    EXPECT_EQ(ack.data(), Bytes({SecurityPacket::ServerRoleAck, 0x01, 0x96, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(server.isKeyExchanged());
}

TEST(NakepHandler, RefusedRecordsSpendTheBudget)
{
    Channel c;
    c.exchange();
    // A record too large for the receiver's buffer.
    const Bytes big(1451, 0x20);
    // The sender builds the record without complaint; it is the receiver that refuses, as its
    // error code shows.
    EXPECT_EQ(carry(c.client, c.server, big), Bytes());
    EXPECT_EQ(c.serverCtx->Handle_CTX.eErrorType, NAKEP_E_RECORD_PARSE);
    // One refused record takes the whole budget, from NPC_LOGIN_BUDGET to 0, unlike a failed
    // handshake step, which takes 1.
    EXPECT_EQ(c.serverCtx->LoginCount, 0);
    EXPECT_EQ(carry(c.server, c.client, big), Bytes()); // nor the other way
    EXPECT_EQ(c.clientCtx->Handle_CTX.eErrorType, 143);

    Channel d;
    d.exchange();
    Owned record;
    record.bytes = d.server.encryptData("left click", 10, record.length);
    ASSERT_NE(record.bytes, nullptr);
    // The header fills bytes 0 to 10, so 13 is the third ciphertext byte, and the MAC no longer
    // matches.
    record.bytes[13] ^= 0x40; // inside the ciphertext
    Owned opened;
    opened.bytes = d.client.decryptData(record.bytes, record.length, opened.length);
    EXPECT_EQ(opened.bytes, nullptr);
    EXPECT_EQ(opened.length, 0);
    EXPECT_EQ(d.clientCtx->Handle_CTX.eErrorType, NAKEP_E_RECORD_MAC);
    EXPECT_EQ(d.clientCtx->LoginCount, 0);
    // The client's own records still go out and open, and the refusal's code
    // stays until a good record arrives.
    EXPECT_EQ(carry(d.client, d.server, {6}), Bytes({6}));
    // Sending leaves the code in place, and this code does not turn the client's record into a
    // report, as the adopted code 200 does in the engine test.
    EXPECT_EQ(d.clientCtx->Handle_CTX.eErrorType, NAKEP_E_RECORD_MAC);
    EXPECT_EQ(carry(d.server, d.client, {7}), Bytes({7}));
    EXPECT_EQ(d.clientCtx->Handle_CTX.eErrorType, NAKEP_E_NONE);
    EXPECT_EQ(carry(d.client, d.server, {8}), Bytes({8}));
}

TEST(NakepHandler, HelloNeedsAPassword)
{
    Channel c;
    Owned hello;
    hello.bytes = c.client.createHelloPacket(kPass, 0, hello.length);
    EXPECT_EQ(hello.bytes, nullptr);
    // A refused call leaves the state initial, so a later call with a password can still start the
    // handshake.
    EXPECT_EQ(c.clientCtx->Handle_CTX.eState, NAKEP_STATE_INITIAL);
    hello.bytes = c.client.createHelloPacket(nullptr, 6, hello.length);
    EXPECT_EQ(hello.bytes, nullptr);
    hello.bytes = c.client.createHelloPacket(kPass, -1, hello.length);
    EXPECT_EQ(hello.bytes, nullptr);
}

TEST(NakepHandler, ClearedSessionKeepsItsKeysButTakesNoHandshakeStep)
{
    NS_NPC_CLIENT::ClientNPCApi clientApi;
    NS_NPC_SERVER::ServerNPCApi serverApi;
    NPCHandle_CTX client{};
    NPCHandle_CTX server{};
    ASSERT_EQ(clientApi.InitNPCContext(&client, NPC_MODE_CLIENT, "314159", 6), 0);
    ASSERT_EQ(serverApi.InitNPCContext(&server, NPC_MODE_SERVER, "314159", 6), 0);
    EXPECT_EQ(client.Handle_CTX.eState, NAKEP_STATE_CLIENT_MODE);
    EXPECT_EQ(server.Handle_CTX.eState, NAKEP_STATE_SERVER_MODE);
    // InitNPCContext leaves a mode state, while the contexts a handler returns stand at
    // NAKEP_STATE_INITIAL. With no handler here, the test sets that state itself before the first
    // handshake step.
    client.Handle_CTX.eState = server.Handle_CTX.eState = NAKEP_STATE_INITIAL;
    const auto* pw = reinterpret_cast<const uint8_t*>(kPass);
    Bytes a(200), b(200);
    uint32_t na = 0, nb = 0;
    // The names are crossed: the client builds the ServerHello and ServerAck, which the server
    // parses, and the server builds the ClientHello and ClientAck. 200 bytes hold the longest of
    // them, 174.
    ASSERT_EQ(clientApi.GeneratorServerHello(&client, pw, 6, client.pUserID, a.data(), &na), 0);
    ASSERT_EQ(serverApi.ParseServerHello(&server, a.data(), na), 0);
    ASSERT_EQ(serverApi.GeneratorClientHello(&server, pw, 6, b.data(), &nb), 0);
    ASSERT_EQ(clientApi.ParseClientHello(&client, pw, 6, b.data(), nb), 0);
    ASSERT_EQ(clientApi.GeneratorServerAck(&client, a.data(), &na), 0);
    ASSERT_EQ(serverApi.ParseServerAck(&server, a.data(), na), 0);
    ASSERT_EQ(serverApi.GeneratorClientAck(&server, b.data(), &nb), 0);
    ASSERT_EQ(clientApi.ParseClientAck(&client, b.data(), nb), 0);

    const Bytes master(client.Handle_CTX.pSKPrime, client.Handle_CTX.pSKPrime + 20);
    clientApi.ClearNPCSessionContext(&client);
    EXPECT_EQ(client.Handle_CTX.eState, 0);
    EXPECT_EQ(Bytes(client.Handle_CTX.pSKPrime, client.Handle_CTX.pSKPrime + 20), master);
    // b still holds the acknowledgement that was accepted a moment ago, so it is the cleared state
    // and not the content that gets it refused.
    EXPECT_EQ(clientApi.ParseClientAck(&client, b.data(), nb), NAKEP_ERR_STATE);
    EXPECT_EQ(client.Handle_CTX.eErrorType, NAKEP_E_STATE);
    // The failed step left a code above the report threshold. Unless it is cleared, the next
    // builder would write an 11-byte report instead of the record.
    client.Handle_CTX.eErrorType = NAKEP_E_NONE;
    const uint8_t plain[] = {4, 5, 6};
    ASSERT_EQ(clientApi.GeneratorRecordMsg(&client, plain, 3, a.data(), &na), 0);
    Bytes out(1450);
    uint32_t n = 0;
    EXPECT_EQ(serverApi.ParseRecordMsg(&server, a.data(), na, out.data(), 1450, &n), 0);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + n), Bytes(plain, plain + 3));

    clientApi.DestroyNPCContext(&client);
    serverApi.DestroyNPCContext(&server);
    // DestroyNPCContext goes further than the clear: the user id pointer becomes null and the
    // master is zeroed. The struct itself is a local of the test, so it can still be inspected.
    EXPECT_EQ(client.pUserID, nullptr);
    EXPECT_EQ(Bytes(client.Handle_CTX.pSKPrime, client.Handle_CTX.pSKPrime + 20), Bytes(20, 0));
}

TEST(NakepHandler, LogLinesCarryCodesOnly)
{
    std::string lines;
    // The sink refers to the local string, so it must be gone before the string is; the
    // setSink({}) below sees to that.
    platform::log::setSink([&lines](platform::log::Level, std::string_view tag, std::string_view message) {
        lines.append(tag).append(" ").append(message).append("\n");
    });
    {
        // The inner scope ends before the sink is removed, so a line logged while the handlers are
        // destroyed would be captured too.
        Channel good;
        good.exchange("k3y!pw", "k3y!pw");
        carry(good.client, good.server, {1});
        Channel bad;
        Owned hello;
        hello.bytes = bad.client.createHelloPacket("k3y!pw", 6, hello.length);
        bad.server.parseSecurityPacket(hello.bytes, hello.length);
        Owned answer;
        answer.bytes = bad.server.createHelloPacket("k3y!px", 6, answer.length);
        bad.client.parseSecurityPacket(answer.bytes, answer.length);
    }
    platform::log::setSink({});
    // Finding this line proves that the failure was logged and captured; without it the two
    // absences below would prove nothing.
    EXPECT_NE(lines.find("ParseClientHello fail. result -182, error 131"), std::string::npos) << lines;
    // The prefix k3y!p is common to both passwords, so one search covers them both.
    EXPECT_EQ(lines.find("k3y!p"), std::string::npos);
    EXPECT_EQ(lines.find(NAKEP_DefaultConfig().userId), std::string::npos);
}

} // namespace
