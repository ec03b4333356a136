// Discovery's two TCP ends fed a phone's request and answer in every kind of
// piece: the same text reaches the delegate once.
#include "WLanDiscovery/WLanDiscoveryMessage.h"
#include "WLanDiscovery/WLanTcpSockets.h"

#include "QtTestUtil.h"
#include "SocketCuts.h"
#include "StreamCuts.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Serves as delegate for both ends and writes to one list, so both tests can share the same wait.
// The peer address is appended to the text, so comparing one string checks both.
struct Heard : WLanTcpReceiverDelegate, WLanTcpSenderDelegate {
    QStringList messages;
    void wLanTcpReceiverDidReceiveMessage(WLanTcpReceiver*, const QString& message, const QString& peer) override
    {
        messages << message + QStringLiteral(" from ") + peer;
    }
    void wLanTcpSenderDidReceiveMessage(WLanTcpSender*, const QString& message, const QString& peer) override
    {
        messages << message + QStringLiteral(" from ") + peer;
    }
};

// The phone's text, with a boundary after each field as a phone may write it.
streamcuts::Conversation phoneText(const char* event, const char* terminator)
{
    WLanDiscoveryMessage message;
    message.event = QString::fromLatin1(event);
    message.macAddress = QStringLiteral("a4:5e:60:c1:2b:7f");
    // The quotation marks take two bytes each in UTF-8, so a cut can also fall inside a character.
    message.name = QStringLiteral("Phone «7»");
    message.ipAddress = QStringLiteral("127.0.0.1");
    message.port = QStringLiteral("50010");
    message.deviceType = QStringLiteral("PHONE");
    const QByteArray bytes = message.serialize() + terminator;
    streamcuts::Conversation c;
    qsizetype from = 0;
    // Each piece keeps its three-byte separator. The 24-byte marker gives a first piece of 27
    // bytes, and the next search starts at offset 27.
    for (qsizetype at; (at = bytes.indexOf(WLanDiscovery::kSeparator, from)) >= 0; from = at + 3)
        c.addBytes(bytes.mid(from, at + 3 - from));
    // Whatever follows the last separator, such as "\r\n", becomes a piece of its own; with an
    // empty terminator nothing is left and no empty piece is added.
    if (from < bytes.size())
        c.addBytes(bytes.mid(from));
    return c;
}

std::string heardOnce(Heard& heard)
{
    // Gives up after two seconds. The list is then still empty, and the empty string returned
    // fails the comparison.
    vqtest::spinUntil([&] { return !heard.messages.isEmpty(); }, 2000);
    vqtest::spinFor(5); // a second hand-on would come now
    // A message delivered twice comes out as two texts joined by "|", which can't equal the
    // expected single one.
    return heard.messages.join(u'|').toStdString();
}

} // namespace

TEST(WLanTcpCuts, APhonesRequestCutAnywhereReachesTheDelegateWhole)
{
    WLanTcpReceiver receiver(5s);
    Heard heard;
    receiver.setDelegate(&heard);
    // Port 0 lets the system choose a free port, which is read back through localPort() for each
    // connection.
    ASSERT_TRUE(receiver.startWLanTcpReceiverWithPort(0, QHostAddress::LocalHost));
    const streamcuts::Conversation c = phoneText(WLanDiscovery::kEventConnectRequest, "\r\n");
    // The two bytes of "\r\n" are cut off because the delegate is expected to get the text without
    // its line ending.
    const std::string expected = c.bytes.substr(0, c.bytes.size() - 2) + " from 127.0.0.1";
    streamcuts::expectSameOutcome(c, expected, [&](const auto& pieces) {
        // One receiver serves all the runs, so what the previous run recorded has to go first.
        heard.messages.clear();
        const int phone = streamcuts::connectTo(receiver.localPort());
        streamcuts::deliverPieces(phone, pieces, [] { QCoreApplication::processEvents(); });
        const std::string outcome = heardOnce(heard);
        ::close(phone);
        return outcome;
    });
}

TEST(WLanTcpCuts, APhonesAnswerCutAnywhereReachesTheDelegateWhole)
{
    streamcuts::Listener phone;
    Heard heard;
    // No terminator here: the answer ends with its last separator, and the whole text is expected
    // back.
    const streamcuts::Conversation c = phoneText(WLanDiscovery::kEventConnectOk, "");
    streamcuts::expectSameOutcome(c, c.bytes + " from 127.0.0.1", [&](const auto& pieces) {
        heard.messages.clear();
        // Unlike the receiver above, a new sender is made for each run, as each run needs its own
        // outgoing connection.
        WLanTcpSender sender(5s);
        sender.setDelegate(&heard);
        // Connecting has to start before accept, which would otherwise have no connection to wait
        // for.
        sender.startWLanTcpSenderToHostOnPortWithMsg(QStringLiteral("127.0.0.1"), phone.port(), QStringLiteral("hello"));
        const int fd = phone.accept([] { QCoreApplication::processEvents(); });
        streamcuts::deliverPieces(fd, pieces, [] { QCoreApplication::processEvents(); });
        const std::string outcome = heardOnce(heard);
        ::close(fd);
        return outcome;
    });
}
