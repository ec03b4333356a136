// The handshake over a loopback TCP connection to the simulated phone: the
// computer's frame codec, message model and crypto against the phone's own.
#include "MainChannel/CryptoppUtil.h"
#include "MainChannel/MCAuthenticationHandshake.h"
#include "MainChannel/MCDeviceMessages.h"
#include "MainChannel/MCModeMessages.h"
#include "MainChannel/MCPacket.h"
#include "MainChannelPhoneServer.h"
#include "QtTestUtil.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimer>

using phonesim::MainChannelMisbehaviour;
using phonesim::MainChannelPhoneOptions;
using phonesim::MainChannelPhoneServer;

namespace {

// The computer's end of the channel, as small as the handshake needs.
class LoopbackComputer : public MCAuthenticationHandshake::Delegate, public MCPassKeyPopupPresenter {
public:
    // The button the user presses once the pass key shows; 0 presses none.
    int popupAnswer = MCAuthenticationHandshake::PopupTagOK;

    // The handshake is driven purely by socket signals, so a test has to keep the event loop
    // turning after connectTo. The start call waits for connected because the messages it produces
    // go through post straight to socket.write.
    LoopbackComputer()
    {
        QObject::connect(&socket, &QTcpSocket::connected, [this] {
            handshake.start(QStringLiteral("A4:5E:60:C1:2B:7F"), QStringLiteral("desk"), true);
        });
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { onReadyRead(); });
        QObject::connect(&socket, &QTcpSocket::disconnected, [this] {
            disconnected = true;
            handshake.connectionDidClose();
        });
    }

    void connectTo(quint16 port) { socket.connectToHost(QHostAddress::LocalHost, port); }

    // Handshake steps and ordinary messages share this one way out, so they share one run of
    // sequence numbers. A payload is enciphered only once authenticated is set, which keeps the
    // handshake's own steps readable to a phone that has no agreed key yet.
    void post(MCMessage& message)
    {
        // The number is stored in the message first because the packet header reads it back
        // through sid(). Counting starts at 1, so three handshake steps take 1 to 3 and the next
        // message gets 4.
        message.setSid(sequenceNumber++);
        QByteArray payload = message.jsonData();
        // The cast on a pointer yields null for any other message type, so only the keep-alive
        // request skips the cipher after authentication.
        if (authenticated && !dynamic_cast<MCCheckConnectRequestMessage*>(&message))
            payload = crypto.aesEncrypitWithData(payload);
        socket.write(MCPacket{message.sid(), payload}.encodedData());
    }

    void authenticationHandshakeSendMessage(const std::shared_ptr<MCMessage>& message) override { post(*message); }
    void authenticationHandshakeDidComplete() override { authenticated = true; }
    // The error is kept for the test to inspect before the socket closes. disconnectFromHost lets
    // data already queued go out first, so a last message written before the failure can still
    // reach the phone.
    void authenticationHandshakeDidFail(const platform::ErrorPtr& error) override
    {
        failure = error;
        socket.disconnectFromHost();
    }
    void showAuthenticationPopUpWithPassKeyAndDeviceName(const QString& passKey, const QString&) override
    {
        shownPassKey = passKey;
        if (popupAnswer != 0) {
            // The answer comes from the event loop 10 ms later, not from inside the handshake's
            // own call to show the pass key. With the socket as context, the timer is dropped if
            // the socket is destroyed first.
            QTimer::singleShot(10, &socket, [this] { handshake.popUpDidClosedWithSenderTag(popupAnswer); });
        }
    }
    void willClosePopAuthenticationPopupIfExist() override {}

    CryptoppUtil crypto;
    QTcpSocket socket;
    MCPacketReader reader;
    // The handshake works with the same crypto object that post and onReadyRead use, and this
    // object serves as both its delegate and its pop-up presenter. Members are built in
    // declaration order, so crypto must stay above it.
    MCAuthenticationHandshake handshake{crypto, this, this};
    quint32 sequenceNumber = 1;
    bool authenticated = false;
    bool disconnected = false;
    platform::ErrorPtr failure;
    QString shownPassKey;
    std::vector<std::shared_ptr<MCMessage>> received;
    // Counts incoming payloads only; what post enciphers is counted on the phone's side.
    int encipheredPayloads = 0;

private:
    // TCP may split a packet or join several in one read, so bytes gather in the reader and the
    // loop takes out every whole packet. A failed ASSERT here leaves only this function; the test
    // body carries on until its own checks notice.
    void onReadyRead()
    {
        reader.appendData(socket.readAll());
        MCPacket packet;
        while (reader.nextPacket(&packet) == MCPacketReader::Result::Packet) {
            QByteArray json = packet.payload;
            // Nothing here marks a payload as ciphered, so one that does not parse as JSON is
            // taken for ciphertext. Before authentication that is a test failure.
            if (QJsonDocument::fromJson(json).isNull()) {
                ASSERT_TRUE(authenticated) << "ciphertext before authentication";
                ++encipheredPayloads;
                json = crypto.aesDecryptWithData(packet.payload).toUtf8();
            }
            auto message = MCMessage::messageWithJSONData(json);
            ASSERT_TRUE(message);
            // Messages the handshake consumes are not stored, so received holds only session
            // traffic and its indexes start after the handshake.
            if (!handshake.processAuthenticationMessage(*message))
                received.push_back(message);
        }
    }
};

MainChannelPhoneOptions phoneOptions(bool askForPassKey, bool confirms = true,
                                     MainChannelMisbehaviour misbehaviour = MainChannelMisbehaviour::None)
{
    MainChannelPhoneOptions o;
    // Both ends need the same IV text, or neither could read the other's ciphered messages.
    o.ivText = CryptoppUtil::DefaultIVText;
    o.askForPassKey = askForPassKey;
    o.confirms = confirms;
    o.misbehaviour = misbehaviour;
    return o;
}

} // namespace

TEST(MainChannelLoopback, HandshakeCompletesAndTheSessionCarriesCipheredMessages)
{
    for (const bool askForPassKey : {false, true}) {
        SCOPED_TRACE(askForPassKey ? "with pass key" : "without pass key");
        MainChannelPhoneServer phone(phoneOptions(askForPassKey));
        phone.setPhoneConfirmDelayMs(20);
        ASSERT_TRUE(phone.listen());
        LoopbackComputer computer;
        computer.connectTo(phone.port());
        // Waiting for either outcome ends the wait at once on a failure, and the next line can
        // then print the error instead of a bare time-out.
        ASSERT_TRUE(vqtest::spinUntil([&] { return computer.authenticated || computer.failure; }));
        ASSERT_FALSE(computer.failure) << computer.failure->toString().toStdString();
        // The two ends finish separately: the computer may be done while the phone still has its
        // last step to handle.
        ASSERT_TRUE(vqtest::spinUntil([&] { return phone.session() && phone.session()->isAuthenticated(); }));
        if (askForPassKey) {
            EXPECT_EQ(computer.shownPassKey.size(), 6);
            EXPECT_EQ(computer.shownPassKey, phone.session()->passKey());
        } else {
            EXPECT_TRUE(computer.shownPassKey.isEmpty());
        }

        // The keep-alive request stays plain, everything else is ciphered both ways.
        MCCheckConnectRequestMessage keepAlive;
        computer.post(keepAlive);
        MCChangeKMSStateRequestMessage sharing;
        sharing.setKmsState(MCKMSStateConnect);
        computer.post(sharing);
        phone.sendEnvelope({{"TYPE", "NOTI"}, {"MSG", "Battery_Info"}, {"PARAM", QVariantMap{{"Level", 81}}}});
        // The phone's five are three handshake steps, the keep-alive and the sharing request. The
        // computer's three are the battery notice and two answers. Stopping here on a mismatch
        // also protects the indexing below.
        ASSERT_TRUE(vqtest::spinUntil([&] { return phone.session()->received().size() == 5 && computer.received.size() == 3; }));

        EXPECT_EQ(phone.receivedSequenceIds(), (std::vector<quint32>{1, 2, 3, 4, 5}));
        // Of the five messages only the sharing request was ciphered.
        EXPECT_EQ(phone.encipheredPayloads(), 1);
        EXPECT_EQ(phone.session()->received()[4],
                  (QVariantMap{{"TYPE", "REQ"}, {"MSG", "ChangeKMSState"}, {"PARAM", QVariantMap{{"KMS_STATE", 1}}}}));
        // The phone enciphers its notice and the sharing answer; its keep-alive answer travels in the clear.
        EXPECT_EQ(computer.encipheredPayloads, 2);
        EXPECT_TRUE(dynamic_cast<MCChangeKMSStateResponseMessage*>(computer.received[2].get()));
        // The phone's notice was sent before the keep-alive reached it.
        auto* battery = dynamic_cast<MCShowBatteryRespone*>(computer.received[0].get());
        ASSERT_TRUE(battery);
        auto* answer = dynamic_cast<MCCheckConnectResponseMessage*>(computer.received[1].get());
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->isSuccess());
        EXPECT_EQ(battery->batteryLevel(), 81);
    }
}

TEST(MainChannelLoopback, HandshakeFailsWithAClearError)
{
    struct Case {
        const char* name;
        MainChannelPhoneOptions options;
        int popupAnswer;
        MCAuthenticationError error;
        // How many messages the phone has received by the end, which shows how far the handshake
        // got: 2 when the phone's reply is rejected, 3 when either user refuses.
        size_t stepsReceivedByPhone;
    };
    const Case cases[] = {
        {"wrong proof", phoneOptions(false, true, MainChannelMisbehaviour::WrongProof),
         MCAuthenticationHandshake::PopupTagOK, MCAuthenticationErrorProofMismatch, 2},
        {"wrong key length", phoneOptions(false, true, MainChannelMisbehaviour::WrongKeyLength),
         MCAuthenticationHandshake::PopupTagOK, MCAuthenticationErrorKeyAgreement, 2},
        {"key not on the curve", phoneOptions(true, true, MainChannelMisbehaviour::KeyNotOnCurve),
         MCAuthenticationHandshake::PopupTagOK, MCAuthenticationErrorKeyAgreement, 2},
        {"refused with the pass key on the phone", phoneOptions(true, false), MCAuthenticationHandshake::PopupTagOK,
         MCAuthenticationErrorRefusedOnPhone, 3},
        {"cancelled on the computer", phoneOptions(true), MCAuthenticationHandshake::PopupTagCancel,
         MCAuthenticationErrorRefusedOnComputer, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainChannelPhoneServer phone(c.options);
        // The phone counts itself paired once its own user confirms; when the
        // computer's user cancels, the phone's user answers long after, so the
        // cancel always reaches the phone first however busy the machine is.
        const bool cancelledHere = c.popupAnswer == MCAuthenticationHandshake::PopupTagCancel;
        phone.setPhoneConfirmDelayMs(cancelledHere ? 5000 : 20);
        ASSERT_TRUE(phone.listen());
        LoopbackComputer computer;
        computer.popupAnswer = c.popupAnswer;
        computer.connectTo(phone.port());
        ASSERT_TRUE(vqtest::spinUntil([&] { return computer.authenticated || computer.failure; }));
        ASSERT_TRUE(computer.failure);
        EXPECT_EQ(computer.failure->domain, MCAuthenticationErrorDomain);
        EXPECT_EQ(computer.failure->code, c.error);
        EXPECT_FALSE(computer.authenticated);
        // The close follows from the failure callback's disconnectFromHost. Waiting for it before
        // counting gives the computer's last message time to arrive.
        EXPECT_TRUE(vqtest::spinUntil([&] { return !phone.hasClient(); })) << "the connection is closed";
        ASSERT_TRUE(phone.session());
        EXPECT_EQ(phone.session()->received().size(), c.stepsReceivedByPhone);
        EXPECT_FALSE(phone.session()->isAuthenticated());
    }
}

TEST(MainChannelLoopback, SilentPhoneLeavesTheHandshakeWaiting)
{
    MainChannelPhoneServer phone(phoneOptions(false, true, MainChannelMisbehaviour::Silence));
    ASSERT_TRUE(phone.listen());
    LoopbackComputer computer;
    computer.connectTo(phone.port());
    // The session is tested first because it may not exist until the computer has connected. The
    // first message arriving proves that the phone heard the computer and chose not to answer.
    ASSERT_TRUE(vqtest::spinUntil([&] { return phone.session() && !phone.session()->received().empty(); }));
    // The event loop runs on for 100 ms so that an unexpected reply or failure would have time to
    // show.
    vqtest::spinFor(100);
    // The parent's set-up time-out ends a channel that waits this way.
    EXPECT_EQ(computer.handshake.state(), MCAuthenticationHandshake::State::SEQ1Sent);
    EXPECT_FALSE(computer.failure);
    EXPECT_FALSE(computer.authenticated);
}
