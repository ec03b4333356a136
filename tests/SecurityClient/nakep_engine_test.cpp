// The engines' refusals: messages cut short or with a peer-given length that
// overruns them, public values that would pin the secret, altered headers and
// trailers, reflected and foreign records, and steps out of order.
#include "NakepTestUtil.h"

#include <functional>

using namespace nakeptest;

namespace {

// Takes the message by value, so the caller's copy stays as built. offset must lie inside the
// message; it is not checked.
Bytes withByte(Bytes b, size_t offset, uint8_t value)
{
    b[offset] = value;
    return b;
}

Bytes withU32(Bytes b, size_t offset, uint32_t value)
{
    const Bytes v = u32be(value);
    std::copy(v.begin(), v.end(), b.begin() + long(offset));
    return b;
}

// Kinds 0 to 4 lie outside 2..p - 2, and kind 5 is the lowest value inside. For p - 1 the last
// byte goes from 0xff to 0xfe without a borrow.
Bytes bigValue(int kind)
{
    Bytes v(128, 0);
    switch (kind) {
    case 0: break;                 // 0
    case 1: v[127] = 1; break;     // 1
    case 2: v = prime(); v[127] -= 1; break; // p - 1
    case 3: v = prime(); break;    // p
    case 4: v.assign(128, 0xff); break;       // 2^1024 - 1
    default: v[127] = 2; break;    // 2, the smallest value taken
    }
    return v;
}

// ---- messages cut short ----

struct Truncation {
    const char* name;
    std::function<void(EnginePair&)> prepare;
    std::function<const Bytes&(EnginePair&)> message;
    std::function<int(EnginePair&, const Bytes&)> parse;
    std::function<int(EnginePair&)> error;
    // An empty message gets a result of its own rather than NAKEP_ERR_MALFORMED: the
    // missing-context code for the ServerAck and the missing-input code for the other three.
    int emptyResult;
};

TEST(NakepEngine, EveryParserRefusesEmptyAndShortMessages)
{
    const std::vector<Truncation> cases = {
        {"ClientHello at the client",
         [](EnginePair& e) {
             // ASSERT_EQ may stand here because the lambda returns void. A failure leaves only the
             // lambda, and the loop below goes on with whatever was built.
             ASSERT_EQ(e.buildServerHello(), 0);
             ASSERT_EQ(e.buildClientHello(), 0);
         },
         [](EnginePair& e) -> const Bytes& { return e.clientHelloMsg; },
         [](EnginePair& e, const Bytes& m) {
             return e.client.ParseClientHello(&e.clientCtx, kPassword.data(), 6, m.data(), uint32_t(m.size()));
         },
         [](EnginePair& e) { return e.clientCtx.eErrorType; }, NAKEP_ERR_MISSING_INPUT},
        {"ClientAck at the client",
         [](EnginePair& e) {
             ASSERT_EQ(e.buildServerHello(), 0);
             ASSERT_EQ(e.buildClientHello(), 0);
             ASSERT_EQ(e.parseClientHello(), 0);
             ASSERT_EQ(e.buildServerAck(), 0);
             ASSERT_EQ(e.buildClientAck(), 0);
         },
         [](EnginePair& e) -> const Bytes& { return e.clientAckMsg; },
         [](EnginePair& e, const Bytes& m) {
             return e.client.ParserClientAck(&e.clientCtx, m.data(), uint32_t(m.size()));
         },
         [](EnginePair& e) { return e.clientCtx.eErrorType; }, NAKEP_ERR_MISSING_INPUT},
        {"ServerHello at the server", [](EnginePair& e) { ASSERT_EQ(e.buildServerHello(), 0); },
         [](EnginePair& e) -> const Bytes& { return e.serverHelloMsg; },
         [](EnginePair& e, const Bytes& m) {
             return e.server.ParseServerHello(&e.serverCtx, m.data(), uint32_t(m.size()));
         },
         [](EnginePair& e) { return e.serverCtx.eErrorType; }, NAKEP_ERR_MISSING_INPUT},
        {"ServerAck at the server",
         [](EnginePair& e) {
             ASSERT_EQ(e.buildServerHello(), 0);
             ASSERT_EQ(e.buildClientHello(), 0);
             ASSERT_EQ(e.parseClientHello(), 0);
             ASSERT_EQ(e.buildServerAck(), 0);
         },
         [](EnginePair& e) -> const Bytes& { return e.serverAckMsg; },
         [](EnginePair& e, const Bytes& m) {
             return e.server.ParseServerAck(&e.serverCtx, m.data(), uint32_t(m.size()));
         },
         [](EnginePair& e) { return e.serverCtx.eErrorType; }, NAKEP_ERR_MISSING_CONTEXT},
    };
    for (const Truncation& c : cases) {
        SCOPED_TRACE(c.name);
        EnginePair e;
        c.prepare(e);
        const Bytes whole = c.message(e);
        EXPECT_EQ(c.parse(e, Bytes()), c.emptyResult);
        // The cuts fall at field borders: 10 and 11 around the end of the header, 14 and 15 around
        // the end of the first length inside a hello, 35 one short of a 36-byte acknowledgement,
        // and size - 5 just before the trailer.
        for (size_t length : {size_t(1), size_t(10), size_t(11), size_t(14), size_t(15), size_t(35),
                              whole.size() - 5, whole.size() - 1}) {
            if (length >= whole.size())
                continue;
            // An exact-size copy, so a read past the end is a read past the heap block.
            const Bytes cut(whole.begin(), whole.begin() + long(length));
            EXPECT_EQ(c.parse(e, cut), NAKEP_ERR_MALFORMED) << length;
            EXPECT_EQ(c.error(e), NAKEP_E_INTEGRITY_LENGTH) << length;
        }
        EXPECT_EQ(c.parse(e, whole), NAKEP_OK); // the refusals left the state as it was
    }
}

TEST(NakepEngine, RecordParsersRefuseEmptyAndShortRecords)
{
    EnginePair e;
    e.handshake();
    const Bytes toClient = e.serverRecord(Bytes(20, 0x41));
    const Bytes toServer = e.clientRecord(Bytes(20, 0x42));
    EXPECT_EQ(e.openAtClient(Bytes(), nullptr), NAKEP_ERR_MISSING_INPUT);
    EXPECT_EQ(e.openAtServer(Bytes(), nullptr), NAKEP_ERR_MISSING_INPUT);
    // Both plaintexts have 20 bytes, so both records have the same size: 11 header + 32 ciphertext
    // + 5 trailer + 20 MAC = 68. The cut at 43 falls right behind the ciphertext, the one at 47 a
    // byte before the end of the integrity length.
    for (size_t length : {size_t(1), size_t(10), size_t(11), size_t(26), size_t(43), size_t(47), toClient.size() - 1}) {
        const Bytes a(toClient.begin(), toClient.begin() + long(length));
        const Bytes b(toServer.begin(), toServer.begin() + long(length));
        EXPECT_EQ(e.openAtClient(a, nullptr), NAKEP_ERR_MALFORMED) << length;
        EXPECT_EQ(e.clientCtx.eErrorType, NAKEP_E_INTEGRITY_LENGTH) << length;
        EXPECT_EQ(e.openAtServer(b, nullptr), NAKEP_ERR_MALFORMED) << length;
        EXPECT_EQ(e.serverCtx.eErrorType, NAKEP_E_INTEGRITY_LENGTH) << length;
    }
}

TEST(NakepEngine, UserIdLengthThatOverrunsTheMessageIsRefused)
{
    EnginePair e;
    ASSERT_EQ(e.buildServerHello(), 0);
    ASSERT_EQ(e.buildClientHello(), 0);
    // 7 is one more than the true length 6, so the later fields slide by one byte and the last no
    // longer fits. The large values try the arithmetic: in 32 bits 0xffffffff + 4 is 3, and
    // 0xffffff00 read as signed is -256.
    for (uint32_t n : {7u, 0x7fffffffu, 0xffffff00u, 0xffffffffu}) {
        const Bytes hello = withU32(e.clientHelloMsg, 11, n);
        EXPECT_EQ(e.client.ParseClientHello(&e.clientCtx, kPassword.data(), 6, hello.data(), uint32_t(hello.size())),
                  NAKEP_ERR_MALFORMED)
            << n;
        EXPECT_EQ(e.clientCtx.eErrorType, NAKEP_E_INTEGRITY_LENGTH);

        // A new pair each round, so that each refusal starts from the initial state and must leave
        // it there.
        EnginePair s;
        ASSERT_EQ(s.buildServerHello(), 0);
        const Bytes serverHello = withU32(s.serverHelloMsg, 11, n);
        EXPECT_EQ(s.server.ParseServerHello(&s.serverCtx, serverHello.data(), uint32_t(serverHello.size())),
                  NAKEP_ERR_MALFORMED)
            << n;
        EXPECT_EQ(s.serverCtx.eErrorType, NAKEP_E_INTEGRITY_LENGTH);
        EXPECT_EQ(s.serverCtx.eState, NAKEP_STATE_INITIAL);
    }
}

// ---- public values ----

TEST(NakepEngine, ClientRefusesPeerPublicValuesOutsideTwoToPMinusTwo)
{
    // Kinds 0 to 4 must fail. Kind 5 goes through the same construction and must pass, which shows
    // that the hand-built hello is otherwise sound.
    for (int kind = 0; kind <= 5; ++kind) {
        SCOPED_TRACE(kind);
        EnginePair e;
        ASSERT_EQ(e.buildServerHello(), 0);
        // Raised to a private exponent, four of these values give a result known beforehand: 0 and
        // p give 0, 1 gives 1, and p - 1 gives 1 or p - 1. The secret would then hardly depend on
        // the private value.
        const Bytes value = bigValue(kind);
        // Z is right for the value, so only the range check can stop it.
        const Bytes s = modexp(value, e.clientPrivate(), prime());
        // The payload length 158 is 4 + 6 + 128 + 20 for the id length, the user id, the encoded
        // value and the authentication value. The integrity part of a hello has type 0 and length
        // 0.
        e.clientHelloMsg = cat({{0x01, 0x01, 0, 0, 0, 0, 0x00}, u32be(158), u32be(6), kUserId,
                                encodePublic(kPassword, value), sha1(cat({kUserId, s})), {0x00}, u32be(0)});
        if (kind == 5) {
            EXPECT_EQ(e.parseClientHello(), NAKEP_OK);
            continue;
        }
        EXPECT_EQ(e.parseClientHello(), NAKEP_ERR_MALFORMED);
        EXPECT_EQ(e.clientCtx.eErrorType, NAKEP_E_CHECK);
        EXPECT_EQ(e.clientCtx.eState, NAKEP_STATE_HELLO);
    }
}

TEST(NakepEngine, ServerRefusesPeerPublicValuesOutsideTwoToPMinusTwo)
{
    for (int kind = 0; kind <= 5; ++kind) {
        SCOPED_TRACE(kind);
        EnginePair e;
        e.serverHelloMsg = cat({{0x01, 0x02, 0, 0, 0, 0, 0x00}, u32be(138), u32be(6), kUserId,
                                encodePublic(kPassword, bigValue(kind)), {0x00}, u32be(0)});
        const int rc = e.buildClientHello();
        if (kind == 5) {
            EXPECT_EQ(rc, NAKEP_OK);
            EXPECT_EQ(e.clientHelloMsg.size(), 174u);
            continue;
        }
        // On the server the refusal comes out of building the answer, with NAKEP_E_HELLO where the
        // client has NAKEP_E_CHECK.
        EXPECT_EQ(rc, NAKEP_ERR_MALFORMED);
        EXPECT_EQ(e.serverCtx.eErrorType, NAKEP_E_HELLO);
        EXPECT_EQ(e.serverCtx.eState, NAKEP_STATE_HELLO);
    }
}

// ---- altered hellos ----

TEST(NakepEngine, ClientHelloFieldChecks)
{
    EnginePair e;
    ASSERT_EQ(e.buildServerHello(), 0);
    ASSERT_EQ(e.buildClientHello(), 0);
    // A reference, not a copy: the altered messages are copies made from it, and the last parse
    // takes the untouched hello.
    const Bytes& hello = e.clientHelloMsg;
    struct Case {
        const char* name;
        Bytes message;
        int error;
    };
    // n = 6: Z at 149, integrity type at 169, integrity length at 170..173.
    const Case cases[] = {
        {"version", withByte(hello, 0, 2), NAKEP_E_VERSION},
        {"error report type adopted", withByte(hello, 1, 200), 200},
        {"payload cipher", withByte(hello, 6, 1), NAKEP_E_PAYLOAD_CIPHER},
        {"authentication value", withByte(hello, 149, hello[149] ^ 0xff), NAKEP_E_CHECK},
        {"integrity type", withByte(hello, 169, 1), NAKEP_E_CHECK},
        {"integrity length 5", withU32(hello, 170, 5), NAKEP_E_INTEGRITY_LENGTH},
    };
    // The cases share one client context. Each refusal must leave it in NAKEP_STATE_HELLO, or the
    // next case would fail on the state instead of on its own field, and the good hello at the end
    // would not be taken.
    for (const Case& c : cases) {
        EXPECT_EQ(e.client.ParseClientHello(&e.clientCtx, kPassword.data(), 6, c.message.data(),
                                            uint32_t(c.message.size())),
                  NAKEP_ERR_MALFORMED)
            << c.name;
        EXPECT_EQ(e.clientCtx.eErrorType, c.error) << c.name;
        EXPECT_EQ(e.clientCtx.eState, NAKEP_STATE_HELLO) << c.name;
    }
    EXPECT_EQ(e.parseClientHello(), NAKEP_OK);
}

TEST(NakepEngine, WrongPasswordIsCaughtByTheAuthenticationValue)
{
    EnginePair e;
    ASSERT_EQ(e.buildServerHello(ndrmtest::ascii("a1b2c4")), 0);
    // The server cannot tell: it builds its hello under its own password.
    ASSERT_EQ(e.buildClientHello(), 0);
    // The client opens the server's value under its own password and gets another number, so its
    // secret, and the authentication value made from it, differ.
    EXPECT_EQ(e.parseClientHello(ndrmtest::ascii("a1b2c4")), NAKEP_ERR_MALFORMED);
    EXPECT_EQ(e.clientCtx.eErrorType, NAKEP_E_CHECK);
    EXPECT_EQ(e.clientCtx.eState, NAKEP_STATE_HELLO);
}

TEST(NakepEngine, ServerAnswersAnotherUserIdWithAnErrorReport)
{
    EnginePair e;
    ASSERT_EQ(e.buildServerHello(kPassword, ndrmtest::ascii("27")), 0);
    // The build succeeds although the message is an error report, so the result alone does not
    // tell a caller which of the two it holds.
    ASSERT_EQ(e.buildClientHello(), NAKEP_OK);
    EXPECT_EQ(e.server.GetPeerMacLen(), 2u);
    // The report is a bare 11-byte header: version 1, the error code 0x9a = 154 in the type byte,
    // length 0 and no trailer.
    EXPECT_EQ(e.clientHelloMsg, Bytes({0x01, 0x9a, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(e.serverCtx.eState, NAKEP_STATE_ERROR);
}

TEST(NakepEngine, HelloStepsOutOfOrder)
{
    EnginePair e;
    ASSERT_EQ(e.buildServerHello(), 0);
    EXPECT_EQ(e.buildServerHello(), NAKEP_ERR_HELLO_STATE);
    EXPECT_EQ(e.clientCtx.eErrorType, NAKEP_E_STATE);
    // Every error code is above the report threshold, 133 included: the next
    // builder writes the report (which the client role keeps to itself).
    EXPECT_EQ(e.buildServerAck(), NAKEP_ERR_MALFORMED);
    // 0x85 is 133. The report is written into the message although the build returned an error.
    EXPECT_EQ(e.serverAckMsg, Bytes({0x01, 0x85, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    EnginePair s;
    Bytes out(200);
    uint32_t n = 0;
    EXPECT_EQ(s.server.GeneratorClientAck(&s.serverCtx, out.data(), &n), NAKEP_ERR_STATE);
    EXPECT_EQ(s.serverCtx.eErrorType, NAKEP_E_STATE);
    // On the server role the report comes with NAKEP_OK: the code left by the early
    // GeneratorClientAck goes out as an 11-byte message, and the context moves to the error state.
    EXPECT_EQ(s.server.GeneratorClientHello(&s.serverCtx, kPassword.data(), 6, kUserId.data(), 6, out.data(), &n),
              NAKEP_OK);
    EXPECT_EQ(n, 11u);
    EXPECT_EQ(out[1], NAKEP_E_STATE);
    EXPECT_EQ(s.serverCtx.eState, NAKEP_STATE_ERROR);
}

TEST(NakepEngine, AdoptedErrorReportIsEchoedByTheNextBuilder)
{
    EnginePair e;
    ASSERT_EQ(e.buildServerHello(), 0);
    e.clientHelloMsg = {0x01, 0x96, 0, 0, 0, 0, 0, 0, 0, 0, 0}; // the peer's report of code 150
    // The type byte 0x96 = 150 is stored as the client's own error code, which is why the next
    // build repeats it.
    EXPECT_EQ(e.parseClientHello(), NAKEP_ERR_MALFORMED);
    EXPECT_EQ(e.clientCtx.eErrorType, NAKEP_E_RETRY_BUDGET);
    EXPECT_EQ(e.buildServerAck(), NAKEP_ERR_MALFORMED);
    EXPECT_EQ(e.serverAckMsg, Bytes({0x01, 0x96, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(e.clientCtx.eState, NAKEP_STATE_ERROR);
}

// ---- acknowledgements ----

TEST(NakepEngine, AcknowledgementChecks)
{
    EnginePair e;
    ASSERT_EQ(e.buildServerHello(), 0);
    ASSERT_EQ(e.buildClientHello(), 0);
    ASSERT_EQ(e.parseClientHello(), 0);
    ASSERT_EQ(e.buildServerAck(), 0);
    const Bytes master = e.master();
    // Builds an acknowledgement whose length field matches its value, 11 + 20 + 5 = 36 bytes for a
    // 20-byte one, so a case fails only on what it alters.
    const auto ack = [](uint8_t type, const Bytes& value) {
        return cat({{0x01, type, 0, 0, 0, 0, 0x00}, u32be(uint32_t(value.size())), value, {0x00}, u32be(0)});
    };
    const auto atServer = [&e](const Bytes& m) {
        return e.server.ParseServerAck(&e.serverCtx, m.data(), uint32_t(m.size()));
    };
    // The ClientAck's value sent where the ServerAck's belongs.
    EXPECT_EQ(atServer(ack(3, labelled(master, 0x02))), NAKEP_ERR_MALFORMED);
    // The two directions put different labels over the same master, 0x01 and 0x02, so a value that
    // is right in one is wrong in the other.
    EXPECT_EQ(e.serverCtx.eErrorType, NAKEP_E_CHECK);
    EXPECT_EQ(atServer(ack(3, cat({labelled(master, 0x01), {0x00}}))), NAKEP_ERR_MALFORMED);
    EXPECT_EQ(e.serverCtx.eErrorType, NAKEP_E_SERVER_ACK_LENGTH);
    EXPECT_EQ(atServer(ack(4, labelled(master, 0x01))), NAKEP_ERR_STATE);
    EXPECT_EQ(e.serverCtx.eErrorType, 4);
    // Offset 32 = 11 + 20 + 1 is the integrity length, right behind its type byte. The client case
    // below alters that type byte at 31.
    EXPECT_EQ(atServer(withU32(ack(3, labelled(master, 0x01)), 32, 1)), NAKEP_ERR_MALFORMED);
    EXPECT_EQ(e.serverCtx.eErrorType, NAKEP_E_INTEGRITY_LENGTH);
    EXPECT_EQ(atServer(e.serverAckMsg), NAKEP_OK);

    const auto atClient = [&e](const Bytes& m) {
        return e.client.ParserClientAck(&e.clientCtx, m.data(), uint32_t(m.size()));
    };
    // Our own ServerAck sent back with the type changed.
    EXPECT_EQ(atClient(withByte(e.serverAckMsg, 1, 4)), NAKEP_ERR_MALFORMED);
    EXPECT_EQ(e.clientCtx.eErrorType, NAKEP_E_CLIENT_ACK_VALUE);
    EXPECT_EQ(atClient(e.serverAckMsg), NAKEP_ERR_MALFORMED); // type 3 adopted as the error code
    EXPECT_EQ(e.clientCtx.eErrorType, 3);
    EXPECT_EQ(atClient(ack(4, cat({labelled(master, 0x02), {0x00}}))), NAKEP_ERR_MALFORMED);
    EXPECT_EQ(e.clientCtx.eErrorType, NAKEP_E_ACK);
    EXPECT_EQ(atClient(withByte(ack(4, labelled(master, 0x02)), 31, 1)), NAKEP_ERR_MALFORMED);
    EXPECT_EQ(e.clientCtx.eErrorType, NAKEP_E_CHECK);
    EXPECT_EQ(atClient(ack(4, labelled(master, 0x02))), NAKEP_OK);
    EXPECT_EQ(e.clientCtx.eState, NAKEP_STATE_DONE);
}

// ---- records ----

TEST(NakepEngine, RecordTypesAcceptedByEachRole)
{
    EnginePair e;
    e.handshake();
    const Bytes plain = ndrmtest::ascii("key down");
    Bytes out;
    // Our own record sent back is not taken.
    EXPECT_EQ(e.openAtClient(e.clientRecord(plain), nullptr), NAKEP_ERR_MALFORMED);
    EXPECT_EQ(e.clientCtx.eErrorType, NAKEP_E_STATE);
    EXPECT_EQ(e.openAtClient(e.serverRecord(plain), &out), NAKEP_OK);
    EXPECT_EQ(out, plain);
    EXPECT_EQ(e.clientCtx.eErrorType, NAKEP_E_NONE);
    EXPECT_EQ(e.openAtServer(e.clientRecord(plain), &out), NAKEP_OK);
    EXPECT_EQ(out, plain);
    // The server role also opens a record of its own type, whereas the client role refused its own
    // above.
    EXPECT_EQ(e.openAtServer(e.serverRecord(plain), &out), NAKEP_OK);
    EXPECT_EQ(out, plain);
}

TEST(NakepEngine, RecordTypeOfAnErrorCodeIsAdoptedAndEchoed)
{
    EnginePair e;
    e.handshake();
    EXPECT_EQ(e.openAtClient(withByte(e.serverRecord({1, 2, 3}), 1, 200), nullptr), NAKEP_ERR_MALFORMED);
    EXPECT_EQ(e.clientCtx.eErrorType, 200);
    // Room for a real one-byte record, which takes 11 + 16 + 25 = 52 bytes; the report fills only
    // 11.
    Bytes out(60);
    uint32_t n = 0;
    const uint8_t plain[] = {1};
    EXPECT_EQ(e.client.GeneratorRecordMsg(&e.clientCtx, plain, 1, out.data(), &n), NAKEP_ERR_MALFORMED);
    out.resize(n);
    EXPECT_EQ(out, Bytes({0x01, 0xc8, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The server role hands its report out as the record.
    e.serverCtx.eErrorType = 200;
    out.resize(60);
    EXPECT_EQ(e.server.GeneratorRecordMsg(&e.serverCtx, plain, 1, out.data(), &n), NAKEP_OK);
    EXPECT_EQ(n, 11u);
}

TEST(NakepEngine, AlteredRecords)
{
    EnginePair e;
    e.handshake();
    const Bytes record = e.serverRecord(ndrmtest::ascii("scroll by three lines"));
    struct Case {
        const char* name;
        Bytes record;
        int result;
        int error;
    };
    // A record is 11 header bytes, the ciphertext, a type byte, a 4-byte length and a 20-byte MAC,
    // so 36 bytes are not ciphertext. The 21 characters here pad to c = 32, which puts the
    // integrity type at 43 and its length at 44.
    const size_t c = record.size() - 36;
    // The payload length c + 21 = 53 leaves no room even for the 5 trailer bytes: 11 + 53 + 5 = 69
    // against a size of 68. The huge length would wrap in 32-bit arithmetic, where 0xfffffff0 + 11
    // + 5 is 0.
    const Case cases[] = {
        {"ciphertext byte", withByte(record, 12, record[12] ^ 1), NAKEP_ERR_MALFORMED, NAKEP_E_RECORD_MAC},
        {"MAC byte", withByte(record, record.size() - 1, record.back() ^ 1), NAKEP_ERR_MALFORMED, NAKEP_E_RECORD_MAC},
        {"version", withByte(record, 0, 2), NAKEP_ERR_MALFORMED, NAKEP_E_VERSION},
        {"payload cipher", withByte(record, 6, 0), NAKEP_ERR_MALFORMED, NAKEP_E_PAYLOAD_CIPHER},
        {"integrity type", withByte(record, 11 + c, 0), NAKEP_ERR_MALFORMED, NAKEP_E_CHECK},
        {"integrity length 19", withU32(record, 12 + c, 19), NAKEP_ERR_MALFORMED, NAKEP_E_INTEGRITY_LENGTH},
        {"payload length past the end", withU32(record, 7, uint32_t(c + 21)), NAKEP_ERR_MALFORMED,
         NAKEP_E_INTEGRITY_LENGTH},
        {"payload length huge", withU32(record, 7, 0xfffffff0u), NAKEP_ERR_MALFORMED, NAKEP_E_INTEGRITY_LENGTH},
        // The MAC covers the ciphertext only.
        {"reserved bytes", withU32(record, 2, 0xdeadbeef), NAKEP_OK, NAKEP_E_NONE},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(e.openAtClient(k.record, nullptr), k.result) << k.name;
        EXPECT_EQ(e.clientCtx.eErrorType, k.error) << k.name;
    }
    // A good record after a failed one clears the error code.
    EXPECT_EQ(e.openAtClient(cases[0].record, nullptr), NAKEP_ERR_MALFORMED);
    EXPECT_EQ(e.openAtClient(record, nullptr), NAKEP_OK);
    EXPECT_EQ(e.clientCtx.eErrorType, NAKEP_E_NONE);
}

TEST(NakepEngine, RecordsWithAGoodMacButNoValidPlaintext)
{
    EnginePair e;
    e.handshake();
    const Bytes master = e.master();
    // The cipher key is the first 16 of the 20 bytes derived with label 0x00. The MAC key below
    // uses label 0xff and all 20.
    Bytes key = labelled(master, 0x00);
    key.resize(16);
    // Puts a right MAC on whatever ciphertext it is given, so a case gets past the MAC check and
    // has to be stopped at decryption. NAKEP_E_RECORD_PARSE instead of NAKEP_E_RECORD_MAC shows
    // that it was.
    const auto signedRecord = [&](const Bytes& cipher) {
        return cat({{0x01, 0x11, 0, 0, 0, 0, 0x01}, u32be(uint32_t(cipher.size())), cipher, {0x01}, u32be(20),
                    hmacSha1(labelled(master, 0xff), cipher)});
    };
    // A padded block ends in its padding count, 1 to 16, so a last byte of 0 is invalid. The block
    // is encrypted with padding off, or the cipher would add a sound padding block behind it.
    Bytes badPadding(16, 0x07);
    badPadding[15] = 0x00;
    const Bytes cases[] = {
        signedRecord({}),                                                      // no ciphertext
        signedRecord(Bytes(15, 0x33)),                                         // not whole blocks
        signedRecord(aes(EVP_aes_128_ecb(), key, badPadding, true, false)),    // padding byte 0
    };
    for (const Bytes& r : cases) {
        EXPECT_EQ(e.openAtClient(r, nullptr), NAKEP_ERR_MALFORMED) << r.size();
        EXPECT_EQ(e.clientCtx.eErrorType, NAKEP_E_RECORD_PARSE) << r.size();
    }
    // The same construction with a sound plaintext is taken.
    Bytes out;
    EXPECT_EQ(e.openAtClient(foreignRecord(master, 0x11, {9, 8, 7}), &out), NAKEP_OK);
    EXPECT_EQ(out, Bytes({9, 8, 7}));
}

TEST(NakepEngine, RecordsLargerThanTheReceiversBufferAreRefused)
{
    EnginePair e;
    e.handshake();
    const Bytes master = e.master();
    Bytes out;
    // 1450 and 1451 bytes both pad to 1456, so the two records are equally long. Which one is too
    // large shows only once the padding is removed.
    EXPECT_EQ(e.openAtClient(foreignRecord(master, 0x11, Bytes(1450, 0x5a)), &out), NAKEP_OK);
    EXPECT_EQ(out.size(), 1450u);
    EXPECT_EQ(e.openAtClient(foreignRecord(master, 0x11, Bytes(1451, 0x5a)), nullptr), NAKEP_ERR_MALFORMED);
    EXPECT_EQ(e.clientCtx.eErrorType, NAKEP_E_RECORD_PARSE);

    // A small buffer with guard bytes behind it: nothing lands past its end.
    for (size_t length : {size_t(20), size_t(21), size_t(31), size_t(40), size_t(100)}) {
        const Bytes record = foreignRecord(master, 0x11, Bytes(length, 0x5a));
        Bytes buffer(20 + 32, 0xee);
        uint32_t n = 0;
        const int rc =
            e.client.ParseRecordMsg(&e.clientCtx, record.data(), uint32_t(record.size()), buffer.data(), 20, &n);
        EXPECT_EQ(rc, length <= 20 ? NAKEP_OK : NAKEP_ERR_MALFORMED) << length;
        EXPECT_EQ(Bytes(buffer.begin() + 20, buffer.end()), Bytes(32, 0xee)) << length;
    }
}

} // namespace

// ---- key pair on a group holder ----

TEST(NakepEngine, KeyPairNeedsALoadedGroupOfTheExchangedSize)
{
    Bytes x(128), y(128);
    EXPECT_EQ(NAKEP_GenerateBSPublic(nullptr, x.data(), y.data()), -183);

    _NAKEPContainer* holder = create_NAKEPContainer();
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(NAKEP_GenerateBSPublic(holder, x.data(), y.data()), -183) << "no group loaded yet";

    const Bytes p = prime(), g = generator();
    // Loading a 64-byte group succeeds. The refusal comes when a key pair is asked for, since x
    // and y take 128 bytes each.
    ASSERT_EQ(NAKEP_SetBSParam(holder, p.data(), 64, g.data(), 64), 0);
    EXPECT_EQ(NAKEP_GenerateBSPublic(holder, x.data(), y.data()), -183) << "a 64-byte group";

    ASSERT_EQ(NAKEP_SetBSParam(holder, p.data(), 128, g.data(), 128), 0);
    EXPECT_EQ(NAKEP_GenerateBSPublic(holder, nullptr, y.data()), -183);
    ASSERT_EQ(NAKEP_GenerateBSPublic(holder, x.data(), y.data()), 0);
    // Vectors compare byte by byte from the front, which equals comparing the numbers because both
    // are 128 bytes long and big-endian.
    EXPECT_LT(x, p);
    EXPECT_EQ(y, modexp(g, x, p));
    destroy_NAKEPContainer(holder);
}
