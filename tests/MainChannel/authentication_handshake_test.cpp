// The handshake without a socket: its messages go as JSON text to the
// simulated phone's session and the answers come back the same way.
#include "MainChannel/CryptoppUtil.h"
#include "MainChannel/MCAuthenticationHandshake.h"
#include "MainChannel/MCAuthenticationMessages.h"
#include "MainChannel/MCModeMessages.h"
#include "MainChannelPhoneSession.h"

#include "platform/Log.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <deque>
#include <string>

using phonesim::MainChannelMisbehaviour;
using phonesim::MainChannelPhoneOptions;
using phonesim::MainChannelPhoneSession;

namespace {

const QString kMac = QStringLiteral("A4:5E:60:C1:2B:7F");

// Messages pass through real JSON text both ways, so each side sees the types JSON can carry and
// not the QVariant types the sender used.
QByteArray toJson(const QVariantMap& map) { return QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(); }
// Text that does not parse to a JSON object gives an empty map, not an error.
QVariantMap fromJson(const QByteArray& json) { return QJsonDocument::fromJson(json).object().toVariantMap(); }

// Records and never answers. A test presses the button itself by calling
// popUpDidClosedWithSenderTag(), which lets it choose whether the phone or the computer confirms
// first.
class PopupDouble : public MCPassKeyPopupPresenter {
public:
    int shown = 0;
    int closed = 0;
    QString passKey;
    QString deviceName;
    void showAuthenticationPopUpWithPassKeyAndDeviceName(const QString& key, const QString& name) override
    {
        ++shown;
        passKey = key;
        deviceName = name;
    }
    void willClosePopAuthenticationPopupIfExist() override { ++closed; }
};

// The computer's handshake and the phone's session joined in memory. The
// phone's answers wait in a queue until deliver() hands them over.
class Link : public MCAuthenticationHandshake::Delegate {
public:
    // The handshake receives the crypto object, this link as its delegate and the popup, or null
    // to stand for a computer that cannot show one.
    explicit Link(MainChannelPhoneOptions options, bool withPopup = true)
        : phone(withOptions(std::move(options)))
        , handshake(crypto, this, withPopup ? &popup : nullptr)
    {
    }

    static MainChannelPhoneOptions withOptions(MainChannelPhoneOptions options)
    {
        // Overwrites whatever the caller set: both ends derive their IV from this text and could
        // not read each other if it differed.
        options.ivText = CryptoppUtil::DefaultIVText;
        return options;
    }

    // Runs inside the handshake's own send. The phone answers at once, but its answers are only
    // queued, so the handshake is not re-entered before its send has returned.
    void authenticationHandshakeSendMessage(const std::shared_ptr<MCMessage>& message) override
    {
        const QByteArray json = message->jsonData();
        ASSERT_FALSE(json.isEmpty());
        // Stored as parsed back from the JSON, so the tests look at what went over the wire and
        // not at the message object.
        sent.push_back(fromJson(json));
        for (const QVariantMap& answer : phone.handleEnvelope(fromJson(json)))
            toComputer.push_back(answer);
    }
    void authenticationHandshakeDidComplete() override { ++completions; }
    void authenticationHandshakeDidFail(const platform::ErrorPtr& error) override
    {
        ++failures;
        failure = error;
    }

    // Processing an answer can make the handshake send its next step, which puts new answers in
    // the queue. The loop therefore tests for empty on every round, and one call carries the
    // exchange as far as it goes without a user: the phone's SEQ1 answer brings out SEQ2, whose
    // answer can bring out SEQ3.
    void deliver()
    {
        while (!toComputer.empty()) {
            const QVariantMap answer = toComputer.front();
            toComputer.pop_front();
            auto message = MCMessage::messageWithJSONData(toJson(answer));
            ASSERT_TRUE(message) << toJson(answer).toStdString();
            // True means the message belonged to the handshake, not that it was accepted; a
            // dropped answer gives true as well.
            EXPECT_TRUE(handshake.processAuthenticationMessage(*message));
        }
    }
    // Only queues the phone user's decision. The handshake learns of it at the next deliver().
    void phoneUserAnswers()
    {
        for (const QVariantMap& answer : phone.confirmOnPhone())
            toComputer.push_back(answer);
    }
    // Returns when no answer is left in the queue. With a pass key that is the point where the
    // popup is open and both users still have to decide.
    void run(bool overUSB = true)
    {
        handshake.start(kMac, QStringLiteral("desk"), overUSB);
        deliver();
    }
    QStringList sentSteps() const
    {
        QStringList steps;
        for (const QVariantMap& m : sent)
            steps << m.value("MSG").toString();
        return steps;
    }

    CryptoppUtil crypto;
    PopupDouble popup;
    MainChannelPhoneSession phone;
    // Declared after crypto, popup and phone because it is built with pointers or references to
    // the first two; being destroyed before them, it never outlives what it uses.
    MCAuthenticationHandshake handshake;
    std::vector<QVariantMap> sent;
    std::deque<QVariantMap> toComputer;
    int completions = 0;
    int failures = 0;
    // Stays null until the handshake reports a failure, then holds the latest error.
    platform::ErrorPtr failure;
};

MainChannelPhoneOptions options(bool askForPassKey, bool confirms = true,
                                MainChannelMisbehaviour misbehaviour = MainChannelMisbehaviour::None)
{
    MainChannelPhoneOptions o;
    o.askForPassKey = askForPassKey;
    o.confirms = confirms;
    o.misbehaviour = misbehaviour;
    return o;
}

} // namespace

TEST(MCAuthenticationHandshake, WithoutPassKeyCompletesAtThePhonesAnswer)
{
    for (const bool overUSB : {true, false}) {
        SCOPED_TRACE(overUSB ? "USB" : "Wi-Fi");
        Link link(options(false));
        link.run(overUSB);
        EXPECT_EQ(link.completions, 1);
        EXPECT_EQ(link.failures, 0);
        EXPECT_TRUE(link.handshake.isAuthenticationComplete());
        EXPECT_EQ(link.popup.shown, 0);
        EXPECT_EQ(link.sentSteps(), QStringList({"SEQ1", "SEQ2", "SEQ3"}));

        const QVariantMap hello = link.sent[0].value("PARAM").toMap();
        // Compares the whole map, so an additional field fails the test too. The MAC goes out as
        // its hash, not as the address.
        EXPECT_EQ(hello, (QVariantMap{{"MAC", CryptoppUtil::generateHashFromMacAddress(kMac)},
                                       {"Name", "desk"},
                                       {"Device", "PC"},
                                       {"Type", overUSB ? "USB" : "WIFI"}}));
        EXPECT_EQ(link.sent[2].value("PARAM").toMap().value("Verify"), QVariant(QStringLiteral("true")))
            << "a string, not a JSON boolean";
        EXPECT_TRUE(link.phone.computerProofHeld());

        // Both ends hold the same session key.
        ASSERT_TRUE(link.crypto.isSessionKeyReady());
        const QByteArray request = QByteArrayLiteral(R"({"MSG":"TerminalInfo","TYPE":"REQ"})");
        // The computer encrypts with the key it derived and the phone decrypts with its own. The
        // text comes back only if both derived the same key and use the same IV.
        EXPECT_EQ(link.phone.crypto().decrypt(link.phone.sessionKey(), link.crypto.aesEncrypitWithData(request)),
                  request);
    }
}

TEST(MCAuthenticationHandshake, WithoutPassKeyAnAnswerThatIsNotVerifiedStillCompletes)
{
    // The phone neither asks for a pass key nor confirms. Its refusal is noted in
    // isUserConfirmOnMobile(), yet without a pass key it does not decide the outcome.
    Link link(options(false, false));
    link.run();
    EXPECT_EQ(link.completions, 1);
    EXPECT_EQ(link.failures, 0);
    EXPECT_FALSE(link.handshake.isUserConfirmOnMobile());
    EXPECT_EQ(link.handshake.state(), MCAuthenticationHandshake::State::Complete);
    EXPECT_EQ(link.popup.shown, 0);
}

TEST(MCAuthenticationHandshake, PassKeyConfirmedOnTheComputerFirstCompletesAtThePhonesAnswer)
{
    Link link(options(true));
    link.run();
    ASSERT_EQ(link.popup.shown, 1);
    EXPECT_EQ(link.popup.passKey.size(), 6);
    EXPECT_EQ(link.popup.passKey, link.phone.passKey()) << "both screens show the same pass key";
    EXPECT_EQ(link.popup.passKey, link.handshake.passKeyAuth());
    EXPECT_EQ(link.popup.deviceName, QStringLiteral("Simulated Phone"));

    // The computer's consent is one half. The handshake remembers it and completes only once the
    // phone's answer has been delivered.
    link.handshake.popUpDidClosedWithSenderTag(MCAuthenticationHandshake::PopupTagOK);
    EXPECT_EQ(link.completions, 0) << "the phone has not answered yet";
    EXPECT_TRUE(link.handshake.isUserConfirmOnPC());
    link.phoneUserAnswers();
    link.deliver();
    EXPECT_EQ(link.completions, 1);
    EXPECT_EQ(link.failures, 0);
    EXPECT_EQ(link.popup.closed, 0) << "the popup closed itself with its button";
}

TEST(MCAuthenticationHandshake, PassKeyConfirmedOnThePhoneFirstCompletesAtThePopup)
{
    Link link(options(true));
    link.run();
    link.phoneUserAnswers();
    link.deliver();
    // The mirror image of the previous test: the phone's consent is kept, and the popup's button
    // is what completes the handshake, with no further message.
    EXPECT_TRUE(link.handshake.isUserConfirmOnMobile());
    EXPECT_EQ(link.completions, 0);
    link.handshake.popUpDidClosedWithSenderTag(MCAuthenticationHandshake::PopupTagOK);
    EXPECT_EQ(link.completions, 1);
    link.handshake.popUpDidClosedWithSenderTag(MCAuthenticationHandshake::PopupTagOK);
    EXPECT_EQ(link.completions, 1) << "completes once";
}

TEST(MCAuthenticationHandshake, PassKeyRefusalsEndTheHandshake)
{
    {
        SCOPED_TRACE("refused on the phone while the popup shows");
        Link link(options(true, false));
        link.run();
        link.phoneUserAnswers();
        link.deliver();
        EXPECT_EQ(link.failures, 1);
        EXPECT_EQ(link.failure->code, MCAuthenticationErrorRefusedOnPhone);
        EXPECT_EQ(link.popup.closed, 1) << "the open popup is closed";
        // Pressing OK after the refusal must have no effect, since the handshake has already
        // ended.
        link.handshake.popUpDidClosedWithSenderTag(MCAuthenticationHandshake::PopupTagOK);
        EXPECT_EQ(link.completions, 0);
    }
    {
        SCOPED_TRACE("cancelled on the computer");
        Link link(options(true));
        link.run();
        link.handshake.popUpDidClosedWithSenderTag(MCAuthenticationHandshake::PopupTagCancel);
        EXPECT_EQ(link.failures, 1);
        EXPECT_EQ(link.failure->code, MCAuthenticationErrorRefusedOnComputer);
        // The phone user agrees after the computer cancelled. The late answer must bring neither a
        // completion nor a second failure.
        link.phoneUserAnswers();
        link.deliver();
        EXPECT_EQ(link.completions, 0);
        EXPECT_EQ(link.failures, 1) << "fails once";
    }
    {
        SCOPED_TRACE("no popup to show");
        // Without a presenter nobody can compare the pass keys, so the handshake counts it as a
        // refusal on the computer and stops before SEQ3.
        Link link(options(true), false);
        link.run();
        EXPECT_EQ(link.failures, 1);
        EXPECT_EQ(link.failure->code, MCAuthenticationErrorRefusedOnComputer);
        EXPECT_EQ(link.sentSteps(), QStringList({"SEQ1", "SEQ2"})) << "no proof goes out";
    }
}

TEST(MCAuthenticationHandshake, PopupClosedWithoutAButtonLeavesItWaiting)
{
    Link link(options(true));
    link.run();
    link.phoneUserAnswers();
    link.deliver();
    // The close icon reports no tag: nothing happens.
    EXPECT_EQ(link.handshake.state(), MCAuthenticationHandshake::State::SEQ3Sent);
    // A lost connection closes the open popup but reports neither completion nor failure, so the
    // delegate must not wait for a callback after it.
    link.handshake.connectionDidClose();
    EXPECT_EQ(link.popup.closed, 1);
    EXPECT_EQ(link.completions + link.failures, 0);
}

// All three faults sit in the phone's SEQ2 answer. The handshake must stop there: the sent steps
// end at SEQ2, no popup opens and no session key is ready. A wrong proof has an error of its own,
// while both kinds of bad key count as failed key agreement.
TEST(MCAuthenticationHandshake, BadKeysAndProofsFailWithoutSendingAProof)
{
    struct Case {
        const char* name;
        MainChannelMisbehaviour misbehaviour;
        MCAuthenticationError error;
    };
    const Case cases[] = {
        {"wrong proof", MainChannelMisbehaviour::WrongProof, MCAuthenticationErrorProofMismatch},
        {"wrong key length", MainChannelMisbehaviour::WrongKeyLength, MCAuthenticationErrorKeyAgreement},
        {"key not on the curve", MainChannelMisbehaviour::KeyNotOnCurve, MCAuthenticationErrorKeyAgreement},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Link link(options(true, true, c.misbehaviour));
        link.run();
        EXPECT_EQ(link.failures, 1);
        ASSERT_TRUE(link.failure);
        EXPECT_EQ(link.failure->code, c.error);
        EXPECT_EQ(link.sentSteps(), QStringList({"SEQ1", "SEQ2"}));
        EXPECT_EQ(link.popup.shown, 0);
        EXPECT_FALSE(link.crypto.isSessionKeyReady());
    }
}

TEST(MCAuthenticationHandshake, AnswersOutOfTurnAreDroppedAndARepeatedFirstAnswerStartsOver)
{
    // A silent phone queues nothing, so the test decides which answer arrives and when.
    Link link(options(false, true, MainChannelMisbehaviour::Silence));
    link.handshake.start(kMac, QStringLiteral("desk"), true);
    // The key and proof are dummies. That is enough because the answer comes while the handshake
    // waits for SEQ1 and is dropped without changing the state.
    const auto secondAnswer =
        MCMessage::messageWithJSONData(R"({"TYPE":"AUTH","MSG":"SEQ2","PARAM":{"PubKey":"k","HMAC":"h"}})");
    const auto thirdAnswer = MCMessage::messageWithJSONData(R"({"TYPE":"AUTH","MSG":"SEQ3","PARAM":{"Verified":1}})");
    const auto firstAnswer =
        MCMessage::messageWithJSONData(R"({"TYPE":"AUTH","MSG":"SEQ1","PARAM":{"HPubKey":"h","UID":"u"}})");
    ASSERT_TRUE(secondAnswer && thirdAnswer && firstAnswer);

    EXPECT_TRUE(link.handshake.processAuthenticationMessage(*secondAnswer));
    EXPECT_TRUE(link.handshake.processAuthenticationMessage(*thirdAnswer));
    EXPECT_EQ(link.handshake.state(), MCAuthenticationHandshake::State::SEQ1Sent);
    EXPECT_EQ(link.completions + link.failures, 0);

    // The first answer is in turn now and brings out SEQ2. The third one is still a step early and
    // leaves the state at SEQ2Sent.
    link.handshake.processAuthenticationMessage(*firstAnswer);
    EXPECT_TRUE(link.handshake.processAuthenticationMessage(*thirdAnswer));
    EXPECT_EQ(link.handshake.state(), MCAuthenticationHandshake::State::SEQ2Sent);
    // The phone may begin again. The handshake sends SEQ2 a second time with a fresh key pair and
    // does not reuse the one it has already sent.
    link.handshake.processAuthenticationMessage(*firstAnswer);
    ASSERT_EQ(link.sentSteps(), QStringList({"SEQ1", "SEQ2", "SEQ2"}));
    EXPECT_NE(link.sent[1].value("PARAM").toMap().value("PubKey"), link.sent[2].value("PARAM").toMap().value("PubKey"))
        << "a new key pair";

    // Other messages are not the handshake's.
    EXPECT_FALSE(link.handshake.processAuthenticationMessage(MCCheckConnectResponseMessage()));
    // An unknown step of type AUTH is still claimed by the handshake, so the caller does not pass
    // it on as another kind of message.
    EXPECT_TRUE(link.handshake.processAuthenticationMessage(
        *MCMessage::messageWithJSONData(R"({"TYPE":"AUTH","MSG":"SEQ9"})")));
}

TEST(MCAuthenticationHandshake, NoSecretReachesTheLog)
{
    std::string log;
    // The sink writes to the local string, so it has to be removed before the test returns. For
    // that reason no ASSERT may stand between here and the reset.
    platform::log::setSink([&](platform::log::Level, std::string_view tag, std::string_view message) {
        log += std::string(tag) + " " + std::string(message) + "\n";
    });
    Link link(options(true));
    link.run();
    link.handshake.popUpDidClosedWithSenderTag(MCAuthenticationHandshake::PopupTagOK);
    link.phoneUserAnswers();
    link.deliver();
    // A second link with a wrong proof, so that the lines of the failure path are searched as
    // well.
    Link failing(options(false, true, MainChannelMisbehaviour::WrongProof));
    failing.run();
    platform::log::setSink({});

    ASSERT_EQ(link.completions, 1);
    // Shows that the sink really received lines; with an empty log the searches below would prove
    // nothing.
    EXPECT_NE(log.find("AUTHENTICATION FAILED!"), std::string::npos);
    // Hex is searched in lower and upper case because either could be printed. Only the first 40
    // characters of the public key are used: they come before its first line break, so a log that
    // splits the text there is still caught.
    const QStringList secrets = {
        link.handshake.passKeyAuth(),
        QString::fromLatin1(link.phone.sessionKey().toHex()),
        QString::fromLatin1(link.phone.sessionKey().toHex().toUpper()),
        QString::fromLatin1(link.phone.crypto().sharedSecret().toHex().toUpper()),
        link.sent[2].value("PARAM").toMap().value("HMAC").toString(),
        link.sent[1].value("PARAM").toMap().value("PubKey").toString().left(40),
        link.crypto.myUid(),
        link.crypto.uidFromDevice(),
    };
    for (const QString& secret : secrets)
        EXPECT_EQ(log.find(secret.toStdString()), std::string::npos) << "logged: " << secret.toStdString();
}
