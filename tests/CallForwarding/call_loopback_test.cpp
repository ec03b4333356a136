// A call over the main channel against the simulated phone on 127.0.0.1: the
// phone's call states drive the call controller and the incoming-call window,
// and the phone receives accept, the call-audio start with its six keys and
// stop; the caller's picture comes from the phone's HTTP server.
#include "CallForwarding/BPIncomingCallWindowController.h"
#include "CallForwarding/CallForwardingManager.h"
#include "CallForwarding/RemoteCallController.h"
#include "CommunicatorDoubles.h"
#include "FastChannelTiming.h"
#include "MainChannelPhoneServer.h"
#include "PhoneCallSide.h"
#include "PhoneHttpServer.h"
#include "QtTestUtil.h"
#include "RecordingVoiceEngine.h"

#include "MainChannel/CryptoppUtil.h"
#include "MainChannel/MCDeviceMessages.h"
#include "phone_features/VQNotification.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QRegularExpression>

namespace {

// The main channel's call messages, handed to the call controller under test.
class CallServices : public mctest::RecordingServices {
public:
    // The log goes to the recording base class, while the overrides below pass call messages to
    // the controller, which must outlive this object.
    CallServices(QStringList& log, RemoteCallController& calls) : RecordingServices(log), m_calls(calls) {}
    void setCallVersion(const QString& version) override { m_calls.setCallVersion(version); }
    void processCallStateMessage(const std::shared_ptr<MCCallStateMessage>& m) override
    {
        m_calls.processCallStateMessage(*m);
    }
    void processCallForwardMessage(const std::shared_ptr<MCCallForwardMessage>& m) override
    {
        m_calls.processCallForwardMessage(*m);
    }

private:
    RemoteCallController& m_calls;
};

// Supplies just the two things this test needs from the desktop, the connection's addresses and a
// way to send. Everything else keeps the base class's behaviour.
class ChannelEnvironment : public RemoteCallEnvironment {
public:
    ConnectionInfo::Ptr info;
    std::shared_ptr<MCCommunicator> communicator;
    ConnectionInfo::Ptr connectionInfo() const override { return info; }
    bool sendCallForwardingAction(const std::shared_ptr<MCCallForwardMessage>& message) override
    {
        // The communicator has to be set before the controller sends anything. The answer is true
        // in any case; whether the message arrived is checked on the phone's side.
        communicator->sendCallForwardingAction(message);
        return true;
    }
};

// Counts the communicator's start reports, which is how the test learns that the connection is up.
struct StartCounter : ZROperatorParent {
    int starts = 0;
    void childOperatorDidStopWithError(ZROperator*, const platform::ErrorPtr&) override {}
    void childOperatorDidStart(ZROperator*) override { ++starts; }
};

// Encodes a plain picture in memory. Its size is what the test later recognises it by, so the
// colour does not matter.
QByteArray pngOf(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// One call from ringing to its end, in the order a real one takes. Each step sends a phone message
// or clicks in the window, then waits for the effect on the other side before going on, since the
// messages travel over real sockets.
TEST(CallLoopback, ACallTakenOnTheComputer)
{
    QStringList serviceLog;
    auto engine = std::make_shared<RecordingVoiceEngine>();
    CallForwardingManager manager(engine);
    RemoteCallController calls(manager);
    CallServices services(serviceLog, calls);
    ChannelEnvironment environment;
    calls.setEnvironment(&environment);
    BPIncomingCallWindowController window(calls, {});
    calls.setWindow(&window);

    phonesim::MainChannelPhoneOptions options;
    // The simulated phone gets the default IV text of CryptoppUtil, the class that also serves the
    // desktop's end, so both sides work with the same one.
    options.ivText = CryptoppUtil::DefaultIVText;
    phonesim::MainChannelPhoneServer phone(options);
    ASSERT_TRUE(phone.listen());
    phonesim::PhoneHttpServer http;
    ASSERT_TRUE(http.listen());
    http.setAnswer("/photo/caller.data", {200, pngOf({24, 18})});

    environment.info = std::make_shared<ConnectionInfo>();
    environment.info->setConnectionType(VeloquinConnectionTypeWifi);
    environment.info->setPeerIpAddress("127.0.0.1");
    CryptoppUtil crypto;
    StartCounter parent;
    MCCommunicatorServices all = services.all();
    environment.communicator = std::make_shared<MCCommunicator>(environment.info, all);
    // The services need the communicator and the communicator needs the services, so this pointer
    // can only be filled in once both exist.
    services.communicator = environment.communicator.get();
    environment.communicator->setCryptUtil(&crypto);
    environment.communicator->setTiming(mctest::fastChannelTiming());
    environment.communicator->setParentOperator(&parent);
    // The simulated phone's port is known only after listen(), and has to be set before the
    // communicator starts.
    environment.communicator->setPhonePort(phone.port());
    environment.communicator->startWithTimeout(10);
    ASSERT_TRUE(vqtest::spinUntil([&] { return parent.starts == 1; }, 8000));
    calls.setCallVersion("40"); // the phone's version comes with its terminal information
    VQNotification::setPhoneHttpPort(http.port());

    phonesim::PhoneCallLog received;
    // Rebuilds the log from all envelopes at each poll. Clearing it first keeps earlier messages
    // from being counted twice, and the filled log stays available for the checks after the wait.
    const auto phoneReceived = [&] {
        received = {};
        for (const QVariantMap& envelope : phone.session()->received())
            received.record(envelope);
        return received.actions();
    };

    phone.sendEnvelope(phonesim::callStateEnvelope("Ringing", {}));
    ASSERT_TRUE(vqtest::spinUntil([&] { return window.shownView() == BPIncomingCallWindowController::IncomingCall; }));
    EXPECT_EQ(window.incomingCallerNameText()->text(), "Ada Lovelace");

    phone.sendEnvelope(phonesim::callerPhotoEnvelope(
        QStringLiteral("http://ipaddr:%1/photo/caller.data").arg(http.port())));
    // The size 24 by 18 shows that the picture shown is the one served over HTTP.
    EXPECT_TRUE(vqtest::spinUntil([&] { return window.callerPicture().size() == QSize(24, 18); }));

    window.didClickAcceptCall();
    // An assertion, not an expectation: last() below needs at least one recorded request.
    ASSERT_TRUE(vqtest::spinUntil([&] { return phoneReceived().contains("ACCEPT"); }));
    EXPECT_EQ(received.requests().last().object, (QVariantMap{{"Slot", "SLOT_1"}}));

    phone.sendEnvelope(phonesim::callStateEnvelope("Offhook", {}));
    ASSERT_TRUE(vqtest::spinUntil([&] { return phoneReceived().contains("START"); }));
    const QVariantMap start = received.requests().last().object;
    EXPECT_EQ(start.keys(), QStringList({"Codec", "RecvPort", "SendPort", "SinkIp", "SrcIp", "SrtpKey"}));
    // The ports are named from the phone's point of view. It receives on 13700, where the desktop
    // sends, and sends from 13600, where the desktop receives.
    EXPECT_EQ(start.value("RecvPort"), "13700");
    EXPECT_EQ(start.value("SendPort"), "13600");
    EXPECT_EQ(start.value("Codec"), "SILK");
    // For the phone, the source is its own address and the sink is the desktop's end of the
    // connection.
    EXPECT_EQ(start.value("SrcIp"), "127.0.0.1");
    EXPECT_EQ(start.value("SinkIp"), environment.info->ourIpAddress());
    EXPECT_TRUE(QRegularExpression("^[a-z0-9]{30}$").match(start.value("SrtpKey").toString()).hasMatch());
    // Both ends must hold the same key: the one sent to the phone is compared with the one the
    // engine was given.
    EXPECT_EQ(start.value("SrtpKey"), engine->lastKey);
    EXPECT_EQ(engine->calls.filter("NAE_StartFDSR").size(), 1);
    EXPECT_EQ(window.shownView(), BPIncomingCallWindowController::CallOnDesktop);

    phone.sendEnvelope(phonesim::callStateEnvelope("Idle", {}));
    ASSERT_TRUE(vqtest::spinUntil([&] { return phoneReceived().contains("STOP"); }));
    // The whole list is compared, so a repeated accept, start or stop would fail here.
    EXPECT_EQ(received.actions(), QStringList({"ACCEPT", "START", "STOP"}));
    // The phone may get its STOP while the engine is still being stopped on another thread, so the
    // call list is read only after this wait.
    manager.waitForStop();
    EXPECT_TRUE(engine->calls.contains("NAE_Terminate()"));
    EXPECT_EQ(window.shownView(), BPIncomingCallWindowController::CallEnded);

    // The window is destroyed before the controller when the test ends, so it is detached first.
    calls.setWindow(nullptr);
    environment.communicator->stop();
    // The communicator was given pointers to crypto and parent, which are declared after the
    // environment and so destroyed before it. Releasing it here ends it while both still exist.
    environment.communicator.reset();
}
