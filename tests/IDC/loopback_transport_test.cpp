// The one-shot transports and event queues against the simulated phone on 127.0.0.1.
#include "IDC/IDCDeviceEventMessages.h"
#include "IDC/IDCEventQueue.h"
#include "IDC/IDCInputMessages.h"
#include "IDC/IDCLinkMessages.h"
#include "IDC/IDCPacket.h"
#include "IDC/IDCReceiver.h"
#include "IDC/IDCRequestor.h"
#include "IDCPhone.h"
#include "IDCTestSession.h"
#include "QtTestUtil.h"
#include "SocketCuts.h"
#include "StreamCuts.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>

using phonesim::IDCPhone;
using phonesim::IDCPhoneBehaviour;
using phonesim::IDCPhoneCodec;

namespace {

const QString kHost = QStringLiteral("127.0.0.1");
// Upper bound for the waits on the event loop. A wait ends as soon as its condition holds, so the
// ten seconds are spent only when a test is about to fail.
constexpr int kWaitMs = 10000;

// Records how an operator ended and what it handed on.
struct Outcome : public ZROperatorParent, IDCRequestorDelegate, IDCReceiverDelegate {
    // The flag the tests spin on. It turns true in the stop callback, so by then the message list
    // and the error can be read.
    bool stopped = false;
    // Null when the operator ended without an error; the tests tell a quiet end from a failed one
    // by this.
    platform::ErrorPtr error;
    std::vector<std::shared_ptr<IDCMessage>> messages;
    QByteArray responseBytes;

    void childOperatorDidStopWithError(ZROperator*, const platform::ErrorPtr& e) override
    {
        stopped = true;
        error = e;
    }
    void idcRequestorDidReceiveResponse(IDCRequestor*, const std::shared_ptr<IDCMessage>& response) override
    {
        // Responses and received messages go into the same list, so a test counts 0 or 1 the same
        // way for a requestor and for a receiver.
        messages.push_back(response);
    }
    void idcReceiverDidReceiveMessage(IDCReceiver*, const std::shared_ptr<IDCMessage>& message) override
    {
        messages.push_back(message);
    }
};

// Notes how many keys still waited each time a sender reported its connection up.
class RecordingKeyQueue : public IDCAsyncSingleEventQueue {
public:
    using IDCAsyncSingleEventQueue::IDCAsyncSingleEventQueue;
    // One entry per written key, in the order of the writes.
    std::vector<std::uint64_t> waitingAtWrite;

protected:
    void didWriteMessage(IDCEventSender* sender) override
    {
        // The count is read before the base class runs, since the base may take the next key off
        // the queue while it handles the write. With five keys the first entry is therefore 4 and
        // not 3.
        waitingAtWrite.push_back(waitingCount());
        IDCAsyncSingleEventQueue::didWriteMessage(sender);
    }
};

// GoogleTest builds a new fixture for each test, so no test sees another's connections, records or
// session key.
class IDCLoopback : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test waits on a phone that has
    // no port.
    void SetUp() override { ASSERT_TRUE(phone.listen()); }

    // Must run before a test sends anything that should be enciphered. The session agrees its key
    // first; only then is there a key to copy into the phone's codec.
    void authenticate()
    {
        session.authenticate();
        // The phone shares the key the computer agreed.
        phone.codec().setSessionKey(session.phoneCodec.sessionKey());
    }

    // The scan code arrives as the parameter in decimal, so key(3) is found at the phone as "3".
    // The tests use it to tell the keys apart.
    std::shared_ptr<IDCKeyDownMessage> key(int code)
    {
        auto message = std::make_shared<IDCKeyDownMessage>();
        message->setScanCode(code);
        return message;
    }
    // Only x varies, so it serves as the serial number of the event: wheel(5) arrives as
    // "8/&%5/&%1", which is the type, x and y in that order.
    std::shared_ptr<IDCMouseEventMessage> wheel(int x)
    {
        auto message = std::make_shared<IDCMouseEventMessage>();
        message->setMouseEventType(IDCMouseEventScrollDown);
        message->setXPosition(x);
        message->setYPosition(1);
        return message;
    }
    template <class Queue> std::shared_ptr<Queue> startedQueue()
    {
        auto queue = std::make_shared<Queue>(kHost, phone.serverPort(), session.crypto);
        queue->start();
        // An EXPECT and not an ASSERT, because the fatal form returns without a value and cannot
        // be used in a function that returns one. A queue that failed to start is still handed
        // back, with the failure recorded.
        EXPECT_TRUE(vqtest::spinUntil([&] { return queue->state() == ZROperatorStateStarted; }, kWaitMs));
        return queue;
    }
    // Both halves are needed. Once the last message has left the queue the waiting count is 0, but
    // its sender is still a child operator until it ends.
    template <class Queue> static bool isIdle(const std::shared_ptr<Queue>& queue)
    {
        return queue->waitingCount() == 0 && queue->childOperators().empty();
    }
    // The phone's records in the order its connections were accepted.
    std::vector<phonesim::IDCPhoneReceived> receivedByConnection() const
    {
        // This is a copy, so sorting it leaves the phone's own list as it was. Tests can then use
        // the index as the connection's rank without relying on the order in which the packets
        // were recorded.
        auto records = phone.received();
        std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.connection < b.connection; });
        return records;
    }

    idctest::TestSession session;
    IDCPhone phone{CryptoppUtil::DefaultIVText};
};

TEST_F(IDCLoopback, KeysArriveInOrderEachOnItsOwnConnection)
{
    // Without the agreed key the wasEnciphered check below could not hold.
    authenticate();
    auto queue = startedQueue<RecordingKeyQueue>();
    for (int code = 1; code <= 5; ++code)
        queue->enqueueMessage(key(code));
    // Only the first is in flight; each of the others leaves once the one
    // before it is connected and written.
    EXPECT_EQ(queue->waitingCount(), 4u);
    // Fatal on purpose: the loop below indexes records 0 to 4 and would run past the end if fewer
    // had come.
    ASSERT_TRUE(vqtest::spinUntil([&] { return phone.received().size() == 5; }, kWaitMs));
    const auto records = receivedByConnection();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(records[i].message.parameter, QString::number(i + 1));
        EXPECT_TRUE(records[i].wasEnciphered);
        if (i > 0) {
            // Equal times are allowed, as two accepts may fall within one tick of the clock.
            EXPECT_LE(records[i - 1].acceptedAt, records[i].acceptedAt);
        }
    }
    // Five keys and five connections: no key shared a connection and none was sent again on a
    // second one.
    EXPECT_EQ(phone.acceptedConnections(), 5);
    // The phone having the fifth key does not mean that its sender has already ended on this side,
    // so idleness is awaited separately.
    EXPECT_TRUE(vqtest::spinUntil([&] { return isIdle(queue); }, kWaitMs));
    EXPECT_EQ(queue->waitingAtWrite, (std::vector<std::uint64_t>{4, 3, 2, 1, 0}));
}

TEST_F(IDCLoopback, WheelBurstDeliversFirstAndNewestOnly)
{
    auto queue = startedQueue<IDCAsyncConstantSizeEventQueue>();
    // The first event leaves at once. Events 2 to 5 then compete for the single waiting place,
    // each replacing the one before, so that only x = 5 is left to follow x = 1.
    for (int x = 1; x <= 5; ++x)
        queue->enqueueMessage(wheel(x));
    EXPECT_EQ(queue->waitingCount(), 1u);
    // Idle alone could come true before the phone has read the last packet, so the number of
    // records is awaited too. The exact check for two afterwards catches an extra one.
    ASSERT_TRUE(vqtest::spinUntil([&] { return isIdle(queue) && phone.received().size() >= 2; }, kWaitMs));
    const auto records = receivedByConnection();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].message.parameter, QStringLiteral("8/&%1/&%1"));
    EXPECT_EQ(records[1].message.parameter, QStringLiteral("8/&%5/&%1"));
}

TEST_F(IDCLoopback, StoppedQueueSendsNothingThatWaited)
{
    auto queue = startedQueue<IDCAsyncConstantSizeEventQueue>();
    queue->enqueueMessage(wheel(1));
    queue->enqueueMessage(wheel(2));
    // At this point the first event is in flight and the second is waiting. The stop has to clear
    // both: the waiting count and the child senders.
    queue->stop();
    EXPECT_EQ(queue->waitingCount(), 0u);
    EXPECT_TRUE(queue->childOperators().empty());
    // An event given to a stopped queue must not become postable, which the null from
    // postQueuedMessage() shows.
    queue->enqueueMessage(wheel(3));
    EXPECT_EQ(queue->postQueuedMessage(), nullptr);

    // A marker from a live queue shows the phone has served what reached it.
    auto marker = startedQueue<IDCAsyncSingleEventQueue>();
    // The code 99 appears in no other message of this test, so finding it proves that the phone
    // got as far as this later connection.
    marker->enqueueMessage(key(99));
    ASSERT_TRUE(vqtest::spinUntil(
        [&] { return std::any_of(phone.received().begin(), phone.received().end(),
                                 [](const auto& r) { return r.message.parameter == QStringLiteral("99"); }); },
        kWaitMs));
    // Only the event that was waiting is ruled out. The first was already in flight when the queue
    // stopped, so it may or may not have arrived.
    for (const auto& record : phone.received())
        EXPECT_NE(record.message.parameter, QStringLiteral("8/&%2/&%1"));
}

TEST_F(IDCLoopback, KeyQueueGoesOnAfterAFailedSend)
{
    // Listening on port 0 lets the system pick a free port. Closing the server again leaves a port
    // where connections are refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    // Read before close(), because a QTcpServer that is not listening reports port 0.
    const quint16 deadPort = closed.serverPort();
    closed.close();
    // Built by hand, since startedQueue() ties a queue to the phone's port.
    auto queue = std::make_shared<IDCAsyncSingleEventQueue>(kHost, deadPort, session.crypto);
    queue->start();
    ASSERT_TRUE(vqtest::spinUntil([&] { return queue->state() == ZROperatorStateStarted; }, kWaitMs));
    // If a failed send did not release the next one, two keys would wait for good and the queue
    // would never be idle.
    for (int code = 1; code <= 3; ++code)
        queue->enqueueMessage(key(code));
    // Every send is refused; each failure lets the next one go.
    EXPECT_TRUE(vqtest::spinUntil([&] { return isIdle(queue); }, kWaitMs));
}

TEST_F(IDCLoopback, RequestorReadsExactlyTheAnnouncedAnswer)
{
    authenticate();
    // The phone adds bytes after its answer. They must neither end up in the message nor turn the
    // exchange into an error.
    phone.setBehaviour(IDCPhoneBehaviour::TrailingBytes);
    Outcome outcome;
    auto requestor = std::make_shared<IDCRequestor>(std::make_shared<IDCAliveCheckMessage>(), kHost,
                                                    phone.serverPort(), session.crypto);
    requestor->setDelegate(&outcome);
    requestor->setParentOperator(&outcome);
    requestor->start();
    ASSERT_TRUE(vqtest::spinUntil([&] { return outcome.stopped; }, kWaitMs));
    EXPECT_FALSE(outcome.error);
    ASSERT_EQ(outcome.messages.size(), 1u);
    EXPECT_STREQ(outcome.messages[0]->classInfo().name, "IDCAliveCheckMessage");
    // 35 is the length of "04 0 ALIVE ALIVE_CHECK REQUEST null": 31 bytes up to and including the
    // space after REQUEST, then 4 for "null". One trailing byte too many would make it 36.
    EXPECT_EQ(outcome.messages[0]->receivedData().size(), 35);
    EXPECT_EQ(outcome.messages[0]->parameter(), QStringLiteral("null"));
    ASSERT_EQ(phone.received().size(), 1u);
    // An alive check goes out in the clear even though the session is authenticated.
    EXPECT_FALSE(phone.received()[0].wasEnciphered);
}

TEST_F(IDCLoopback, RequestorEndsOnEveryBadAnswer)
{
    // The plain-text case depends on this: once a key is agreed, an unenciphered answer has to be
    // refused.
    authenticate();
    struct Case {
        IDCPhoneBehaviour behaviour;
        bool failed; // ends with an error rather than quietly
    };
    // Silence is cut off by the time-out; a close without an answer is no error.
    const std::vector<Case> cases = {{IDCPhoneBehaviour::Silent, true},
                                     {IDCPhoneBehaviour::CloseEarly, false},
                                     {IDCPhoneBehaviour::Garbage, true},
                                     {IDCPhoneBehaviour::PlainText, true},
                                     {IDCPhoneBehaviour::WrongLength, false}};
    for (const Case& c : cases) {
        // Puts the behaviour's number into a failure message, since all cases share the same
        // lines.
        SCOPED_TRACE(int(c.behaviour));
        phone.setBehaviour(c.behaviour);
        Outcome outcome;
        // An alive check would not do here, because the reader accepts one in the clear and the
        // plain-text case needs a message that has to be deciphered.
        auto requestor = std::make_shared<IDCRequestor>(std::make_shared<IDCVeloquinConnectMessage>(), kHost,
                                                        phone.serverPort(), session.crypto);
        // Short enough to let the silent case end by its own time-out, far inside the ten seconds
        // the test itself waits.
        requestor->setExchangeTimeout(std::chrono::milliseconds(300));
        requestor->setDelegate(&outcome);
        requestor->setParentOperator(&outcome);
        requestor->start();
        ASSERT_TRUE(vqtest::spinUntil([&] { return outcome.stopped; }, kWaitMs));
        EXPECT_TRUE(outcome.messages.empty());
        EXPECT_EQ(bool(outcome.error), c.failed) << (outcome.error ? outcome.error->toString().toStdString() : "");
    }
}

TEST_F(IDCLoopback, ConnectRequestIsAnsweredWithThePhoneServer)
{
    authenticate();
    Outcome outcome;
    auto request = std::make_shared<IDCVeloquinConnectMessage>();
    request->setServerPort(38001);
    request->setNet(QStringLiteral("USB"));
    // The request goes to a port of its own. The answer then names the other one, serverPort(),
    // which is checked below.
    auto requestor = std::make_shared<IDCRequestor>(request, kHost, phone.connectRequestPort(), session.crypto);
    requestor->setDelegate(&outcome);
    requestor->setParentOperator(&outcome);
    requestor->start();
    ASSERT_TRUE(vqtest::spinUntil([&] { return outcome.stopped; }, kWaitMs));
    ASSERT_EQ(outcome.messages.size(), 1u) << (outcome.error ? outcome.error->toString().toStdString() : "");
    // The cast gives null if the answer was read as another class, and the assertion after it
    // stops the test before the pointer is used.
    const auto answer = std::dynamic_pointer_cast<IDCVeloquinConnectMessage>(outcome.messages[0]);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->serverPort().toInt(), phone.serverPort());
    EXPECT_EQ(answer->resolution().toSizeF(), QSizeF(1080, 2220));
    // The port set in the request has reached the phone, so the exchange is checked in both
    // directions.
    EXPECT_EQ(phone.computerServerPort(), 38001);
}

// Accepts the phone's connections and gives each to a receiver.
class ReceiverFixture : public IDCLoopback {
protected:
    void SetUp() override
    {
        IDCLoopback::SetUp();
        ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&listener, &QTcpServer::newConnection, [this] {
            // Takes every connection that is pending, not just one per signal;
            // nextPendingConnection() returns null when none is left.
            while (QTcpSocket* socket = listener.nextPendingConnection()) {
                auto receiver = std::make_shared<IDCReceiver>(socket, session.crypto);
                receiver->setExchangeTimeout(std::chrono::milliseconds(300));
                receiver->setDelegate(&outcome);
                receiver->setParentOperator(&outcome);
                // Stored before start(), because a receiver whose packet is already on the socket
                // can read it and end inside start(). The vector also keeps the receiver alive
                // after this lambda returns.
                receivers.push_back(receiver);
                receiver->start();
            }
        });
    }
    void TearDown() override
    {
        // Cuts the link to the outcome, so a receiver that ends while the fixture is taken apart
        // has no parent to report to.
        for (auto& receiver : receivers)
            receiver->setParentOperator(nullptr);
    }
    // Expects a fresh outcome: a stop left over from an earlier exchange would end the wait at
    // once. For a quiet end, pass QString() as the domain.
    void expectOutcome(bool delivered, const QString& errorDomain)
    {
        ASSERT_TRUE(vqtest::spinUntil([&] { return outcome.stopped; }, kWaitMs));
        EXPECT_EQ(outcome.messages.size(), delivered ? 1u : 0u);
        EXPECT_EQ(outcome.error ? outcome.error->domain : QString(), errorDomain);
    }

    QTcpServer listener;
    Outcome outcome;
    std::vector<std::shared_ptr<IDCReceiver>> receivers;
};

TEST_F(ReceiverFixture, ReadsTheEncipheredMessageOfAConnection)
{
    authenticate();
    // The text holds both spaces and the field separator, so a reader that split the parameter
    // would return only "copied ".
    phone.send(IDCPhoneCodec::text(QStringLiteral("EVENT_SHR"), QStringLiteral("DEVICE_CLIPBOARD_EVENT"),
                                   QStringLiteral("EVENT"), QStringLiteral("copied /&% text")),
               IDCPhoneBehaviour::Answer, listener.serverPort());
    expectOutcome(true, QString());
    const auto clipboard = std::dynamic_pointer_cast<IDCDeviceClipboardEventMessage>(outcome.messages[0]);
    ASSERT_TRUE(clipboard);
    EXPECT_EQ(clipboard->text(), QStringLiteral("copied /&% text"));
}

TEST_F(ReceiverFixture, ThePhonesPacketCutAnywhereIsReadAlike)
{
    authenticate();
    const QByteArray text = IDCPhoneCodec::text(QStringLiteral("EVENT_SHR"), QStringLiteral("DEVICE_CLIPBOARD_EVENT"),
                                                QStringLiteral("EVENT"), QStringLiteral("cut anywhere"));
    // Framed once and reused, so that each way of cutting delivers exactly the same bytes.
    const QByteArray packet = IDCPhoneCodec::frame(phone.codec().body(text));
    streamcuts::Conversation c;
    c.addBytes(packet.left(2)); // the length
    c.addBytes(packet.mid(2));
    // Runs one delivery on a new connection and sums it up as a string, which makes the runs
    // comparable. If nothing arrives in time the result is "0 - error none".
    const auto read = [&](const std::vector<std::string_view>& pieces) {
        // Without the reset, the stop recorded for the previous cut would satisfy the wait below
        // before this one had been read.
        outcome = Outcome();
        const int fd = streamcuts::connectTo(listener.serverPort());
        // Events are processed through the callback so that the receiver can meet a partial
        // packet, instead of finding all pieces already joined in the socket's buffer.
        streamcuts::deliverPieces(fd, pieces, [] { QCoreApplication::processEvents(); });
        vqtest::spinUntil([&] { return outcome.stopped; }, kWaitMs);
        ::close(fd);
        const auto clipboard = outcome.messages.empty()
            ? nullptr
            : std::dynamic_pointer_cast<IDCDeviceClipboardEventMessage>(outcome.messages[0]);
        return std::to_string(outcome.messages.size()) + " " + (clipboard ? clipboard->text().toStdString() : "-")
            + " error " + (outcome.error ? outcome.error->toString().toStdString() : "none");
    };
    streamcuts::expectSameOutcome(c, "1 cut anywhere error none", read);
}

TEST_F(ReceiverFixture, FivePiecesReachNoDelegate)
{
    // With no space after EVENT the text has five pieces and lacks the sixth, the parameter. The
    // same text with a trailing space is a valid message with an empty parameter.
    phone.send("00 0 SKIN_ACT DRAG_START EVENT", IDCPhoneBehaviour::Answer, listener.serverPort());
    expectOutcome(false, IDCInvalidMessageErrorDomain);
}

TEST_F(ReceiverFixture, PlainTextAfterAuthenticationIsDropped)
{
    authenticate();
    // The text itself is well formed. It is refused because a command other than ALIVE must be
    // enciphered once the session has its key.
    phone.send(IDCPhoneCodec::text(QStringLiteral("PC_KEY"), QStringLiteral("KEY_DOWN"), QStringLiteral("EVENT"),
                                   QStringLiteral("58")),
               IDCPhoneBehaviour::PlainText, listener.serverPort());
    expectOutcome(false, IDCInvalidMessageErrorDomain);
}

TEST_F(ReceiverFixture, SilenceEarlyCloseAndShortBodyEndQuietly)
{
    // A receiver takes silence as a quiet end when its 300 ms run out, whereas a requestor, which
    // is owed an answer, reports an error for it.
    for (IDCPhoneBehaviour how : {IDCPhoneBehaviour::Silent, IDCPhoneBehaviour::CloseEarly,
                                  IDCPhoneBehaviour::WrongLength}) {
        SCOPED_TRACE(int(how));
        outcome = Outcome();
        // A valid text that needs no key, so the way it is delivered is the only reason no message
        // results.
        phone.send("04 0 ALIVE ALIVE_CHECK REQUEST null", how, listener.serverPort());
        expectOutcome(false, QString());
    }
}

TEST_F(ReceiverFixture, ZeroLengthBodyYieldsNoMessage)
{
    // The explicit size is needed, as a plain C string would end at the first zero byte. The two
    // bytes are a complete header announcing an empty body, and that body is refused.
    phone.sendRaw(QByteArray("\x00\x00", 2), listener.serverPort());
    expectOutcome(false, IDCInvalidMessageErrorDomain);
}

// An owner that lets go of its receiver as the receiver ends.
struct LettingGo : Outcome {
    // The test keeps no other reference, so resetting this one can destroy the receiver while it
    // is still reporting its end.
    std::shared_ptr<IDCReceiver> receiver;
    void childOperatorDidStopWithError(ZROperator* child, const platform::ErrorPtr& e) override
    {
        // The end is recorded before the receiver is let go. After the reset the child pointer may
        // dangle and must not be used.
        Outcome::childOperatorDidStopWithError(child, e);
        receiver.reset();
    }
};

TEST_F(IDCLoopback, AReceiverLetGoAsItEndsReadsAPacketThatWaitedForItsStart)
{
    // The whole packet is on the socket when the receiver starts: it reads it,
    // hands it on and ends inside its start, where its owner lets go of it.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    phone.send("04 0 ALIVE ALIVE_CHECK REQUEST null", IDCPhoneBehaviour::Answer, listener.serverPort());
    QTcpSocket* socket = nullptr;
    ASSERT_TRUE(vqtest::spinUntil([&] {
        if (!socket)
            socket = listener.nextPendingConnection();
        // The header has to be complete before the body length can be read from it.
        if (!socket || socket->bytesAvailable() < IDCPacket::HeaderLength)
            return false;
        // peek() leaves the bytes on the socket for the receiver. For this text the wait ends at
        // 37 bytes: 2 of header and 35 of body.
        return socket->bytesAvailable() >= IDCPacket::HeaderLength + IDCPacket::bodyLength(socket->peek(IDCPacket::HeaderLength));
    }, kWaitMs));
    LettingGo owner;
    owner.receiver = std::make_shared<IDCReceiver>(socket, session.crypto);
    owner.receiver->setDelegate(&owner);
    owner.receiver->setParentOperator(&owner);
    owner.receiver->start();
    ASSERT_TRUE(vqtest::spinUntil([&] { return owner.stopped; }, kWaitMs));
    EXPECT_EQ(owner.messages.size(), 1u);
    EXPECT_FALSE(owner.receiver);
}

TEST_F(IDCLoopback, SenderRefusesABodyOver65535Bytes)
{
    auto message = std::make_shared<IDCDeviceClipboardEventMessage>();
    // The 47 bytes are what precedes the text: "65489 0 EVENT_SHR DEVICE_CLIPBOARD_EVENT EVENT "
    // with its final space. 65489 + 47 gives 65536, one more than a two-byte length can state.
    message->setText(QString(65536 - 47, QLatin1Char('x'))); // a body of 65536 bytes
    Outcome outcome;
    // The session is not authenticated here, so the body is the plain text and the byte count
    // above holds without any growth from enciphering.
    auto sender = std::make_shared<IDCEventSender>(message, kHost, phone.serverPort(), session.crypto);
    sender->setParentOperator(&outcome);
    sender->start();
    ASSERT_TRUE(vqtest::spinUntil([&] { return outcome.stopped; }, kWaitMs));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain, IDCPacketErrorDomain);
    EXPECT_EQ(outcome.error->code, IDCPacketErrorBodyTooLong);
    // The largest body that fits goes through whole.
    message->setText(QString(65535 - 47, QLatin1Char('x')));
    outcome = Outcome();
    auto fits = std::make_shared<IDCEventSender>(message, kHost, phone.serverPort(), session.crypto);
    fits->setParentOperator(&outcome);
    fits->start();
    // Exactly one record also shows that the refused message did not arrive as a second one.
    ASSERT_TRUE(vqtest::spinUntil([&] { return phone.received().size() == 1; }, kWaitMs));
    EXPECT_EQ(phone.received()[0].message.parameter.size(), 65535 - 47);
    // Nor did the refused sender leave part of a packet on the wire, which the phone would have
    // counted here.
    EXPECT_EQ(phone.unreadablePackets(), 0);
}

} // namespace
