// The communicator against the simulated phone over 127.0.0.1: set-up through
// the handshake and the enciphered terminal information, frames as TCP cuts
// them, the keep-alive and its watchdog, the graceful stop, reconnection,
// every request to the phone, and the USB road over the library double.
#include "CommunicatorDoubles.h"
#include "EndpointWait.h"
#include "FakeConnLib.h"
#include "FastChannelTiming.h"
#include "MainChannelPhoneServer.h"
#include "QtTestUtil.h"
#include "SocketCuts.h"
#include "StreamCuts.h"

#include "MainChannel/CryptoppUtil.h"
#include "common/ZRSystemInfo.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QTcpServer>
#include <QtEndian>

using mctest::RecordingDelegate;
using mctest::RecordingServices;
using phonesim::MainChannelPhoneOptions;
using phonesim::MainChannelPhoneServer;
using platform::ErrorPtr;

namespace {

// Keeps the error of each stop in order of arrival. A null entry is a stop without an error, which
// is how a graceful stop is told from a lost connection.
struct RecordingParent : ZROperatorParent {
    std::vector<ErrorPtr> stops;
    int starts = 0;
    void childOperatorDidStopWithError(ZROperator*, const ErrorPtr& error) override { stops.push_back(error); }
    void childOperatorDidStart(ZROperator*) override { ++starts; }
};

// Gives the simulated phone CryptoppUtil's own constant rather than a copy of its text, so a
// change of the default reaches both ends together.
MainChannelPhoneOptions phoneOptions()
{
    MainChannelPhoneOptions options;
    options.ivText = CryptoppUtil::DefaultIVText;
    return options;
}

// Looks at MSG alone, whatever the TYPE. An envelope without MSG yields an invalid QVariant and
// does not match.
bool isKeepAlive(const QVariantMap& envelope) { return envelope.value("MSG") == QVariant("CheckConnect"); }

// A communicator over Wi-Fi to the phone at 127.0.0.1 (or over USB, when the
// test gives a device), with a recording parent, delegate and services.
struct Loopback {
    // Delegate and services are constructed from this list, and members are initialised in the
    // order they are declared, so it has to stay above them. Both write to it, which puts their
    // calls in one sequence.
    QStringList log;
    RecordingDelegate delegate{log};
    RecordingServices services{log};
    RecordingParent parent;
    CryptoppUtil crypto;
    // Held by pointer so that a test can swap in a phone with other options or another port before
    // the channel starts.
    std::unique_ptr<MainChannelPhoneServer> phone = std::make_unique<MainChannelPhoneServer>(phoneOptions());
    ConnectionInfo::Ptr info = std::make_shared<ConnectionInfo>();
    std::shared_ptr<MCCommunicator> communicator;

    // With listen false the phone stays closed, for tests that replace it first or want no phone
    // at all.
    explicit Loopback(const MCCommunicator::Timing& timing = mctest::fastChannelTiming(), bool listen = true)
    {
        if (listen) {
            // An ASSERT returns from the function and cannot be used in a constructor, hence
            // EXPECT here.
            EXPECT_TRUE(phone->listen());
        }
        info->setConnectionType(VeloquinConnectionTypeWifi);
        info->setPeerIpAddress(QStringLiteral("127.0.0.1"));
        makeCommunicator(timing);
    }
    // The communicator was handed plain pointers to the delegate, the crypto object and the
    // parent, so it goes first while they still exist.
    ~Loopback() { communicator.reset(); }

    // May be called again, and is after overUSB(): the communicator is constructed from the
    // connection info, so a new one is made once that info says USB.
    void makeCommunicator(const MCCommunicator::Timing& timing)
    {
        communicator = std::make_shared<MCCommunicator>(info, services.all());
        // The services keep a plain pointer to the communicator, so it has to be renewed with each
        // one made here.
        services.communicator = communicator.get();
        communicator->setDelegate(&delegate);
        communicator->setCryptUtil(&crypto);
        communicator->setTiming(timing);
        communicator->setParentOperator(&parent);
    }

    // Over Wi-Fi the phone's port is read at this moment, so the phone must be listening by now.
    // Over USB no port is set, because the forward leads to the phone.
    void start(bool overUSB = false)
    {
        if (!overUSB)
            communicator->setPhonePort(phone->port());
        communicator->startWithTimeout(10);
    }
    bool started()
    {
        // A stop ends the wait too, so a failed set-up is reported at once and not after the whole
        // time-out. Success then needs exactly one start and no stop.
        vqtest::spinUntil([this] { return parent.starts > 0 || !parent.stops.empty(); });
        return parent.starts == 1 && parent.stops.empty();
    }
    // True as soon as one stop is recorded, so tests may read stops[0] after asserting it.
    bool stopped(int timeoutMs = 5000)
    {
        return vqtest::spinUntil([this] { return !parent.stops.empty(); }, timeoutMs);
    }

    // What the phone received, keep-alives left out.
    std::vector<QVariantMap> received() const
    {
        // The order of arrival is kept, which lets tests address messages by index: 0 is SEQ1 and
        // 3 is TerminalInfo. The phone must have had a connection, since session() is null before
        // that.
        std::vector<QVariantMap> list;
        for (const QVariantMap& envelope : phone->session()->received()) {
            if (!isKeepAlive(envelope))
                list.push_back(envelope);
        }
        return list;
    }
    // With nothing received this is an empty map, whose value() calls give invalid variants, so it
    // can be polled early inside a wait.
    QVariantMap lastReceived() const { return received().empty() ? QVariantMap() : received().back(); }

    // The model goes over USB through the library double, which answers port
    // 40000 + handle for a forward: the phone listens where the main
    // channel's forward will point. The device, open with handle 20.
    USBDevice::Ptr overUSB()
    {
        // The port has to lie above 40000, or the handle worked out below would not be positive.
        // The system chooses the port, so new phones are tried, up to 50 times, until one fits.
        for (int attempt = 0; attempt < 50 && phone->port() <= 40000; ++attempt) {
            phone = std::make_unique<MainChannelPhoneServer>(phoneOptions());
            EXPECT_TRUE(phone->listen());
        }
        EXPECT_GT(phone->port(), 40000);
        // The inverse of the double's rule: a phone listening on 45123 gets handle 5123, and the
        // double then answers 40000 + 5123 for the forward.
        fakeconnlib::state().nextConnectionHandle = phone->port() - 40000;
        const CONN_DEVICE_INFO record = fakeconnlib::makeDeviceInfo("SUID-1", "PHONESIM-P1", "PHONESIM0001", "14100000");
        USBDevice::Ptr device = USBDevice::initWithDeviceInfo(&record);
        device->setDeviceHandle(20);
        // This changes the shared info only. The communicator made earlier was built for Wi-Fi, so
        // callers make a new one afterwards.
        info->setConnectionType(VeloquinConnectionTypeUSB);
        info->setUsbDevice(device);
        return device;
    }
};

// Always carries PARAM, even if the value given is invalid, unlike a message built without one.
QVariantMap notice(const char* name, const QVariant& param)
{
    return {{"TYPE", "NOTI"}, {"MSG", name}, {"PARAM", param}};
}

} // namespace

TEST(MCCommunicatorLoopback, StartsOneSecondAfterTheEncipheredTerminalInformation)
{
    MCCommunicator::Timing timing = mctest::fastChannelTiming();
    // Only this delay goes back to a full second; the other timings stay fast, so the time
    // measured below is mostly this wait.
    timing.didStartDelay = 1.0;
    Loopback l(timing);
    // A QElapsedTimer is invalid until it is started, so isValid() also tells that TerminalInfo
    // has reached the phone.
    QElapsedTimer sinceAnswer;
    QObject::connect(l.phone.get(), &MainChannelPhoneServer::envelopeReceived, [&](const QVariantMap& envelope) {
        if (envelope.value("MSG") == QVariant("TerminalInfo"))
            sinceAnswer.start(); // the phone answers at once
    });
    l.start();
    ASSERT_TRUE(vqtest::spinUntil([&] { return sinceAnswer.isValid(); }));
    ASSERT_TRUE(vqtest::spinUntil([&] { return l.info->modelName() == "PHONESIM-P1"; }));
    // The phone's answer has been taken in, as the model name shows, yet the channel still counts
    // as setting up: the answer alone does not start it.
    EXPECT_EQ(l.communicator->state(), ZROperatorStateSettingUp);
    ASSERT_TRUE(l.started());
    // The lower bound is 950 and not 1000 to allow for a timer that fires slightly early; the
    // upper one leaves room for a slow machine.
    EXPECT_GE(sinceAnswer.elapsed(), 950);
    EXPECT_LT(sinceAnswer.elapsed(), 2500);
    EXPECT_EQ(l.communicator->state(), ZROperatorStateStarted);

    // The handshake in the clear, then the description of this computer enciphered.
    const std::vector<QVariantMap> received = l.received();
    // Stops the test before the indexes up to 3 are read from a list that is too short.
    ASSERT_GE(received.size(), 4u);
    EXPECT_EQ(received[0].value("MSG"), "SEQ1");
    EXPECT_EQ(received[0].value("PARAM").toMap().value("Type"), "WIFI");
    EXPECT_EQ(received[3].value("MSG"), "TerminalInfo");
    const QVariantMap description = received[3].value("PARAM").toMap();
    // The whole map is compared, so an extra or missing key fails as well. PcVer depends on the
    // machine and is copied from the message itself; the check after this one makes sure it is not
    // empty.
    EXPECT_EQ(description,
              (QVariantMap{{"SinkType", "PC"},
                           {"SinkMAC", CryptoppUtil::generateHashFromMacAddress(l.info->ourMacAddress())},
                           {"SinkName", ZRSystemInfo::hostName()},
                           {"SinkIP", "127.0.0.1"},
                           {"KmsVer", "KMS_3.0"},
                           {"PCTYPE", "MACOS"},
                           {"ConnectedSourceIP", "127.0.0.1"},
                           {"CallForwardVersion", 40},
                           {"SinkEncryptVersion", 1},
                           {"PcVer", description.value("PcVer")}}));
    EXPECT_FALSE(description.value("PcVer").toString().isEmpty());
    EXPECT_EQ(l.info->ourIpAddress(), "127.0.0.1");
    EXPECT_TRUE(l.log.contains("authComplete 1"));
    EXPECT_TRUE(l.log.contains("connectingToDevice VeloquinConnectionTypeWifi"));

    // After the start: keep-alives in the clear, the app-list and music requests enciphered.
    ASSERT_TRUE(vqtest::spinUntil([&] {
        // Two keep-alives show that they repeat. The six other messages are the four of the set-up
        // and the two requests sent after the start.
        int keepAlives = 0;
        for (const QVariantMap& envelope : l.phone->session()->received())
            keepAlives += isKeepAlive(envelope);
        return keepAlives >= 2 && l.received().size() >= 6;
    }));
    const std::vector<QVariantMap> later = l.received();
    EXPECT_EQ(later[4].value("MSG"), "DEVICE_NOTIFICATION_REQUEST_EVENT");
    EXPECT_EQ(later[5].value("MSG"), "MusicMsgFromSink");
    // The first three messages, the handshake, go in the clear, so 6 messages mean 3 enciphered
    // payloads. Keep-alives are left out of the list, so an enciphered one would break the sum.
    EXPECT_EQ(l.phone->encipheredPayloads(), int(later.size()) - 3);
    // The ids cover keep-alives too. One counter serves clear and enciphered frames alike and runs
    // 1, 2, 3 without a gap.
    const std::vector<quint32>& ids = l.phone->receivedSequenceIds();
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(ids[i], i + 1) << "frame " << i;
}

TEST(MCCommunicatorLoopback, FramesRunTogetherOrCutIntoPiecesAreReadWhole)
{
    Loopback l;
    l.start();
    ASSERT_TRUE(l.started());

    // Two frames in one write.
    l.phone->sendBytes(l.phone->encodedFrame(notice("Battery_Info", QVariantMap{{"Level", 55}}))
                       + l.phone->encodedFrame(notice("DisplayChanged", QVariantMap{{"Display", QVariantMap{{"Orientation", "V"}}}})));
    // Waits for the effect of the second frame; the first, ahead of it in the same write, must
    // have been handled by then.
    ASSERT_TRUE(vqtest::spinUntil([&] { return l.log.contains("orientation 1"); }));
    EXPECT_EQ(l.communicator->batteryPercent(), 55);

    // One frame a byte at a time: nothing until its last byte. The phone
    // answers no keep-alive meanwhile, so that no frame of its own cuts in.
    l.phone->session()->setAnswersKeepAlive(false);
    const QByteArray frame = l.phone->encodedFrame(notice("Battery_Info", QVariantMap{{"Level", 66}}));
    // Stops one byte short of the end, so the last byte can be sent by itself after the check.
    for (qsizetype i = 0; i + 1 < frame.size(); ++i) {
        l.phone->sendBytes(frame.mid(i, 1));
        // Running the event loop after each byte gives the communicator a chance to read it alone
        // instead of together with the next ones.
        vqtest::spinFor(1);
    }
    // Time for a frame handled too early to show. The level must still be 55, the value of the
    // earlier frame.
    vqtest::spinFor(20);
    EXPECT_EQ(l.communicator->batteryPercent(), 55);
    l.phone->sendBytes(frame.right(1));
    EXPECT_TRUE(vqtest::spinUntil([&] { return l.communicator->batteryPercent() == 66; }));
    // Answers have to resume soon, since a phone that stays silent too long is disconnected by the
    // watchdog.
    l.phone->session()->setAnswersKeepAlive(true);
    EXPECT_EQ(l.communicator->state(), ZROperatorStateStarted);
}

// The same bytes are delivered over one connection in different pieces, and each delivery has to
// give the same text made of log, battery and state.
TEST(MCCommunicatorLoopback, TheSameFramesCutAnywhereAreReadAlike)
{
    Loopback l;
    l.start();
    ASSERT_TRUE(l.started());
    // No frame of the phone's own cuts in while the test writes its bytes.
    l.phone->session()->setAnswersKeepAlive(false);
    streamcuts::Conversation c;
    const QVariantMap frames[] = {
        notice("Battery_Info", QVariantMap{{"Level", 41}}),
        notice("DisplayChanged", QVariantMap{{"Display", QVariantMap{{"Orientation", "H"}}}}),
        notice("MusicMsgFromSrc", QVariantMap{{"MusicSubMsg", "MusicPlaybackState"}, {"MusicParamInfo", 2}}),
        notice("DisplayChanged", QVariantMap{{"Display", QVariantMap{{"Orientation", "V"}}}}),
        notice("Battery_Info", QVariantMap{{"Level", 42}}),
    };
    // Encoded once and reused, so the deliveries differ in where the bytes are cut and not in the
    // bytes.
    for (const QVariantMap& frame : frames)
        c.addBytes(l.phone->encodedFrame(frame));
    // The pieces go to the socket's own descriptor instead of through sendBytes(), so the helper
    // decides where one write ends and the next begins.
    const int phone = streamcuts::connectedSocketAt(l.phone->port());
    ASSERT_GE(phone, 0);
    // One delivery: empty the log, write the pieces, wait for level 42 from the last frame,
    // describe the result, then set the level to 1 for the next round.
    const auto read = [&](const std::vector<std::string_view>& pieces) {
        l.log.clear();
        streamcuts::deliverPieces(phone, pieces, [] { QCoreApplication::processEvents(); });
        vqtest::spinUntil([&] { return l.communicator->batteryPercent() == 42; }, 2000);
        // Level 41 of the first frame leaves no log line and is replaced by 42. The state is
        // included so that a cut which ended the channel would show as a different text.
        const std::string outcome = l.log.join(u'|').toStdString() + "|battery "
            + std::to_string(l.communicator->batteryPercent()) + "|state " + std::to_string(l.communicator->state());
        // Set apart from the next delivery's last frame.
        l.phone->sendBytes(l.phone->encodedFrame(notice("Battery_Info", QVariantMap{{"Level", 1}})));
        // With 42 left in place, the next delivery's wait would return at once and describe a log
        // that is only partly filled.
        vqtest::spinUntil([&] { return l.communicator->batteryPercent() == 1; }, 2000);
        return outcome;
    };
    // Follows the frames in order: H gives the two zeros, the music notice comes between, V gives
    // the two ones, and the second battery notice gives 42.
    streamcuts::expectSameOutcome(
        c, "verticalDisplay 0|orientation 0|music 2 MusicPlaybackState|verticalDisplay 1|orientation 1|battery 42|state 2",
        read);
    l.phone->session()->setAnswersKeepAlive(true);
}

TEST(MCCommunicatorLoopback, OnlyTheKeepAliveMayComeInTheClearOnceAuthenticated)
{
    Loopback l;
    l.start();
    ASSERT_TRUE(l.started());
    // sendFrame() puts the JSON on the wire in the clear. Both notices are ones the channel would
    // act on if enciphered, and the second would end it.
    l.phone->sendFrame(R"({"TYPE":"NOTI","MSG":"Battery_Info","PARAM":{"Level":77}})");
    l.phone->sendFrame(R"({"TYPE":"NOTI","MSG":"FinishApp"})");
    // A message that is dropped gives nothing to wait for, so the test allows a fixed time and
    // then checks that nothing has changed.
    vqtest::spinFor(100);
    EXPECT_EQ(l.communicator->batteryPercent(), 0);
    EXPECT_EQ(l.communicator->state(), ZROperatorStateStarted);

    // The same kind of notice, now enciphered, gets through. The earlier ones were thus dropped
    // for being in the clear, and dropping them did not disturb the reading of later frames.
    l.phone->sendEnvelope(notice("Battery_Info", QVariantMap{{"Level", 78}}));
    EXPECT_TRUE(vqtest::spinUntil([&] { return l.communicator->batteryPercent() == 78; }));
}

TEST(MCCommunicatorLoopback, APhoneThatStopsAnsweringIsDisconnected601)
{
    MCCommunicator::Timing timing = mctest::fastChannelTiming();
    timing.keepAliveInterval = std::chrono::milliseconds(20);
    // 201 ticks of 3 ms make 603 ms, which leaves room for many keep-alives 20 ms apart before the
    // watchdog runs out.
    timing.watchdogTick = std::chrono::milliseconds(3); // 201 ticks: about 0.6 s
    Loopback l(timing);
    l.start();
    ASSERT_TRUE(l.started());

    // Longer than the 0.6 s of the watchdog, so the channel lives through this only if the answers
    // keep setting it back.
    vqtest::spinFor(1000);
    ASSERT_TRUE(l.parent.stops.empty()) << "answered keep-alives keep the channel";

    QElapsedTimer silence;
    silence.start();
    l.phone->session()->setAnswersKeepAlive(false);
    ASSERT_TRUE(l.stopped());
    // The last answer may have come a little before the silence began.
    EXPECT_GE(silence.elapsed(), 300);
    ASSERT_TRUE(l.parent.stops[0]);
    EXPECT_EQ(l.parent.stops[0]->domain, MCKeepAliveErrorDomain);
    EXPECT_EQ(l.parent.stops[0]->code, MCKeepAliveTimeoutErrorCode);
    EXPECT_EQ(l.communicator->state(), ZROperatorStateStopped);
}

// The stop has two possible ends, the written request and the time-out. The long time-out of 5 s
// against a limit of 2 s tells them apart.
TEST(MCCommunicatorLoopback, AGracefulStopWritesFinishAppAndEndsWhenItIsWritten)
{
    Loopback l;
    l.start();
    ASSERT_TRUE(l.started());
    QElapsedTimer clock;
    clock.start();
    l.communicator->gracefullyStopWithTimeout(5.0);
    ASSERT_TRUE(l.stopped());
    EXPECT_LT(clock.elapsed(), 2000) << "ended by the write, not by the time-out";
    EXPECT_FALSE(l.parent.stops[0]);
    // The channel ends once the request is written, which may be before the phone has read it, so
    // the phone's side needs a wait of its own.
    ASSERT_TRUE(vqtest::spinUntil([&] { return l.lastReceived().value("MSG") == QVariant("FinishApp"); }));
    EXPECT_EQ(l.lastReceived(), (QVariantMap{{"TYPE", "REQ"}, {"MSG", "FinishApp"}}));
}

TEST(MCCommunicatorLoopback, ClosedBeforeAnyFrameWhileSettingUpConnectsAgain)
{
    Loopback l;
    // The first two connections are closed on arrival and the third is left alone, so exactly
    // three are expected.
    int connections = 0;
    QObject::connect(l.phone.get(), &MainChannelPhoneServer::clientConnected, [&] {
        if (++connections <= 2)
            l.phone->disconnectClient();
    });
    l.start();
    ASSERT_TRUE(vqtest::spinUntil([&] { return connections >= 2; }));
    // A connection lost at this stage is no end for the owner: the parent hears of no stop and the
    // state does not change.
    EXPECT_EQ(l.communicator->state(), ZROperatorStateSettingUp);
    EXPECT_TRUE(l.parent.stops.empty());
    ASSERT_TRUE(l.started());
    EXPECT_EQ(connections, 3);
    // Ids run on over the whole start, whatever the dropped connections carried.
    const std::vector<quint32>& ids = l.phone->receivedSequenceIds();
    // The first id need not be 1, as dropped connections may have used some up. What counts is the
    // run: after a 3 must come 4 and 5.
    for (size_t i = 1; i < ids.size(); ++i)
        EXPECT_EQ(ids[i], ids[0] + i);
}

TEST(MCCommunicatorLoopback, NothingToWriteToWhileTheSocketIsDown)
{
    // A port nobody listens on: the channel keeps trying within its set-up time.
    quint16 port;
    {
        // The system picks a free port for the probe. When the block ends the probe closes, which
        // leaves a port number with no listener behind it.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    Loopback l(mctest::fastChannelTiming(), false);
    l.communicator->setPhonePort(port);
    l.communicator->startWithTimeout(10);
    vqtest::spinFor(150);
    // Both requests are made while there is no connection. They must neither end the channel nor
    // be counted.
    l.communicator->postFinishApp();
    l.communicator->enableKMS();
    vqtest::spinFor(100);
    EXPECT_EQ(l.communicator->state(), ZROperatorStateSettingUp);
    EXPECT_TRUE(l.parent.stops.empty());
    // Still the first id: a request that could not be written uses up no number, so the phone will
    // see no gap.
    EXPECT_EQ(l.communicator->sequenceNumber(), 1u);
}

// Unlike a graceful stop, these ends hand the parent an error whose domain and code give the
// reason.
TEST(MCCommunicatorLoopback, EndsWithTheReasonTheConnectionEnded)
{
    struct Case {
        const char* name;
        std::function<void(MainChannelPhoneServer&)> act;
        QString domain;
        long code;
    };
    // The first four bytes hold a payload length one above the limit, most significant byte first,
    // and the rest stay zero. No payload follows, so the refusal has to come from the announced
    // length alone.
    QByteArray tooLong(8, '\0');
    qToBigEndian<quint32>(MCPacket::MaxPayloadLength + 1, tooLong.data());
    const Case cases[] = {
        {"the phone closed the connection", [](MainChannelPhoneServer& phone) { phone.disconnectClient(); },
         MCCommunicatorDisconnectErrorDomain, 0},
        {"a frame longer than the channel accepts",
         [&tooLong](MainChannelPhoneServer& phone) { phone.sendBytes(tooLong); }, MCCommunicatorErrorDomain,
         MCCommunicatorErrorFrameTooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loopback l;
        l.start();
        ASSERT_TRUE(l.started());
        c.act(*l.phone);
        ASSERT_TRUE(l.stopped());
        // The error may be null after a stop, so this comes before the two checks that read
        // through it.
        ASSERT_TRUE(l.parent.stops[0]);
        EXPECT_EQ(l.parent.stops[0]->domain, c.domain);
        EXPECT_EQ(l.parent.stops[0]->code, c.code);
    }
}

// A handler that opens a modal window runs a nested event loop while the
// channel is still reading. Here the phone goes away while that loop runs and
// the owner lets go of the stopped channel in it, as the connection controller
// does; a second frame waits behind the first.
TEST(MCCommunicatorLoopback, AChannelFreedInsideAHandlersNestedLoopReadsNoFurther)
{
    // Its music handler does not return until the nested loop ends, so the communicator's reading
    // code is still on the call stack when the channel is let go.
    struct ModalDelegate : RecordingDelegate {
        using RecordingDelegate::RecordingDelegate;
        // Called on every turn of the nested loop until it answers true.
        std::function<bool()> modalTurn;
        void playMusicWithMusicDataAndMusicState(const QVariant& data, const QString& state) override
        {
            // Recorded before the loop starts, so the log shows that the handler was reached even
            // though the channel is gone when it ends.
            RecordingDelegate::playMusicWithMusicDataAndMusicState(data, state);
            QEventLoop modal;
            QTimer turn;
            // The loop is the context object, so the connection ends with it and no later tick can
            // quit a loop that no longer exists.
            QObject::connect(&turn, &QTimer::timeout, &modal, [&] {
                if (modalTurn())
                    modal.quit();
            });
            turn.start(5);
            // Ends the loop after 5 s if the expected stop never comes, so a failure does not hang
            // the whole run.
            QTimer::singleShot(5000, &modal, &QEventLoop::quit);
            modal.exec();
        }
    };
    struct Case {
        const char* name;
        QVariantMap envelope;
        QString music; // what the music view was handed
    };
    // The first message ends with the music call. A ringing call reaches the music handler first
    // and would go on to the call state, so it also tests that the rest of a message is dropped.
    const Case cases[] = {
        {"the phone's music", notice("MusicMsgFromSrc", QVariantMap{{"MusicSubMsg", "MusicPlaybackState"}, {"MusicParamInfo", 2}}),
         "music 2 MusicPlaybackState"},
        {"a call that rings", {{"TYPE", "REQ"}, {"MSG", "CallState"}, {"PARAM", QVariantMap{{"State", "Ringing"}, {"JSONObject", QVariantMap{}}}}},
         "music 8 MusicPlaybackState"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loopback l;
        ModalDelegate modal(l.log);
        l.communicator->setDelegate(&modal);
        l.start();
        ASSERT_TRUE(l.started());

        // Moves the fixture's reference out, so resetting owner lets go of the channel as its real
        // owner would. l.communicator is null from here on.
        std::shared_ptr<MCCommunicator> owner = std::move(l.communicator);
        const std::weak_ptr<MCCommunicator> watched = owner;
        bool phoneGone = false;
        // Runs on each turn of the nested loop. The first turn closes the phone's side, further
        // turns wait until the parent has the stop, and then the channel is let go and the loop
        // ends.
        modal.modalTurn = [&] {
            if (!phoneGone) {
                phoneGone = true;
                l.phone->disconnectClient();
            }
            if (l.parent.stops.empty())
                return false;
            owner.reset();
            return true;
        };
        // Both frames go in one write, so the second can already be waiting when the handler of
        // the first opens its loop.
        l.phone->sendBytes(l.phone->encodedFrame(c.envelope)
                           + l.phone->encodedFrame(notice("Battery_Info", QVariantMap{{"Level", 40}})));
        // Waits for the expiry instead of demanding it at once, since a reference may still be
        // held while the interrupted read returns.
        ASSERT_TRUE(vqtest::spinUntil([&] { return watched.expired(); }));
        EXPECT_TRUE(l.log.contains(c.music));
        EXPECT_FALSE(l.log.contains("callState Ringing")) << "nothing more of the message once the channel is gone";
        // Exactly one: unwinding from the nested loop must not report the same end a second time.
        ASSERT_EQ(l.parent.stops.size(), 1u);
        ASSERT_TRUE(l.parent.stops[0]);
        EXPECT_EQ(l.parent.stops[0]->domain, MCCommunicatorDisconnectErrorDomain);
        // Whatever the socket still has to deliver finds no channel.
        vqtest::spinFor(50);
    }
}

TEST(MCCommunicatorLoopback, EveryRequestCarriesItsParameters)
{
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    // The stored defaults outlive a test. The first row needs the size to be absent, and the audio
    // notification row needs the stored value true.
    defaults.removeObject("PositionSlider");
    defaults.setBool("AUDIO_PATH_CHANGE_TO_DEVICE", true);
    Loopback l;
    l.start();
    ASSERT_TRUE(l.started());
    // The start sends requests of its own. Arriving later, they would be taken for the answer to
    // the first row.
    ASSERT_TRUE(vqtest::spinUntil([&] { return l.received().size() >= 6; })) << "the automatic requests first";

    using Act = std::function<void(MCCommunicator&)>;
    // Stores the position before asking for mirroring, because the request takes its size from the
    // default. The position is captured by value, as the inner lambda outlives this call.
    auto slider = [&defaults](int position) {
        return [&defaults, position](MCCommunicator& c) {
            defaults.setInteger("PositionSlider", position);
            c.enablePSS();
        };
    };
    // The part common to the mirroring requests, plus the size. Position 1 and no position both
    // give 540 by 960, while position 4 sends no size keys at all.
    auto pss = [](QVariantMap extra) {
        QVariantMap param{{"PSS_STATE", 1}, {"PSS_MODE", 0}};
        param.insert(extra);
        return QVariantMap{{"TYPE", "REQ"}, {"MSG", "ChangePSSState"}, {"PARAM", param}};
    };
    // NotiInfo is one text whose fields are joined by "/&%": type 12, package com.x and identifier
    // com.x.Main become "12/&%com.x/&%com.x.Main".
    auto launch = [](const char* type, const QString& notiInfo) {
        return QVariantMap{{"TYPE", type}, {"MSG", "DEVICE_LAUNCH_APP_EVENT"}, {"PARAM", QVariantMap{{"NotiInfo", notiInfo}}}};
    };
    auto bare = [](const char* type, const char* name) { return QVariantMap{{"TYPE", type}, {"MSG", name}}; };
    auto withParam = [](const char* type, const char* name, const QVariant& param) {
        return QVariantMap{{"TYPE", type}, {"MSG", name}, {"PARAM", param}};
    };
    // Leaves the communicator aside and posts to the shared notification center, so these rows
    // also prove that the channel observes that name.
    auto post = [](const char* name) {
        return [name](MCCommunicator&) { platform::NotificationCenter::defaultCenter().post(name); };
    };
    struct Case {
        const char* name;
        Act act;
        QVariantMap expected;
    };
    // The order matters: the finish request ends the channel and has to come last, and the audio
    // notification row relies on the default that a later row switches off.
    const Case cases[] = {
        {"mirroring, no size stored", [](MCCommunicator& c) { c.enablePSS(); },
         pss({{"WfdResolutionWidth", 540}, {"WfdResolutionHeight", 960}})},
        {"mirroring, size 1", slider(1), pss({{"WfdResolutionWidth", 540}, {"WfdResolutionHeight", 960}})},
        {"mirroring, size 2", slider(2), pss({{"WfdResolutionWidth", 768}, {"WfdResolutionHeight", 1024}})},
        {"mirroring, size 3", slider(3), pss({{"WfdResolutionWidth", 1080}, {"WfdResolutionHeight", 1920}})},
        {"mirroring, size 4", slider(4), pss({})},
        {"mirroring in windows", [](MCCommunicator& c) { c.enablePSSMulti(); },
         withParam("REQ", "ChangePSSState", QVariantMap{{"PSS_STATE", 1}, {"PSS_MODE", 1}})},
        {"answer to the phone's mirroring switch", [](MCCommunicator& c) { c.replyToSetPSSModeRequest(); },
         QVariantMap{{"TYPE", "RESP"}, {"MSG", "SetPSSMode"}, {"RESULT", true}}},
        {"sharing", [](MCCommunicator& c) { c.enableKMS(); },
         withParam("REQ", "ChangeKMSState", QVariantMap{{"KMS_STATE", 1}})},
        {"launch by notification type",
         [](MCCommunicator& c) { c.launchAppRequestWithPackage({{"NOTITYPE", 1}, {"PACKAGENAME", "com.sms"}, {"QUANTITY", 3}}); },
         launch("REQ", "1/&%com.sms/&%3")},
        {"launch with detail and a text quantity",
         [](MCCommunicator& c) {
             // Type and quantity come as texts here and as numbers in the row before, and both
             // forms must give the same layout. The detail is added as a fourth field.
             c.launchAppRequestWithPackage({{"TYPE", "3"}, {"PACKAGENAME", "com.y"}, {"QUANTITY", "2"}, {"DETAIL", "d"}});
         },
         launch("REQ", "3/&%com.y/&%2/&%d")},
        {"launch an app",
         [](MCCommunicator& c) {
             c.launchAppRequestWithPackage({{"TYPE", 12}, {"PACKAGENAME", "com.x"}, {"IDENTIFIER", "com.x.Main"}});
         },
         launch("REQ", "12/&%com.x/&%com.x.Main")},
        {"launch an app with a reply",
         [](MCCommunicator& c) {
             c.launchAppRequestWithPackage(
                 {{"TYPE", 12}, {"PACKAGENAME", "com.x"}, {"IDENTIFIER", "com.x.Main"}, {"REPLYTEXT", "hi"}});
         },
         launch("REQ", "12/&%com.x/&%com.x.Main/&%hi")},
        {"reply in a conversation",
         [](MCCommunicator& c) {
             // For this type the third field is the thread key, where the app launch above has the
             // identifier. The reply text comes last in both.
             c.launchAppRequestWithPackage(
                 {{"TYPE", 19}, {"PACKAGENAME", "com.m"}, {"THREADKEY", "t1"}, {"REPLYTEXT", "ok"}});
         },
         launch("REQ", "19/&%com.m/&%t1/&%ok")},
        {"launch text", [](MCCommunicator& c) { c.launchAppRequestWithMessage("102/&%sms/&%77"); },
         launch("REQ", "102/&%sms/&%77")},
        {"app open on the phone", [](MCCommunicator& c) { c.postOpeningAppMessage(); }, launch("REQ", "20")},
        {"clear all notifications", [](MCCommunicator& c) { c.postClearAllNotificationMessage(); },
         launch("NOTI", "99/&%none/&%all")},
        {"alarm action",
         [](MCCommunicator& c) {
             auto message = std::make_shared<MCMidLaunchAppRequestMessage>();
             message->setNotiInfo("2/&%clock/&%5");
             c.sendMidLaunchAppMessage(message);
         },
         launch("NOTI", "2/&%clock/&%5")},
        {"quick input", [](MCCommunicator& c) { c.postQuickInputMessage("hello"); },
         withParam("NOTI", "QuickInput", QVariantMap{{"InputType", "TEXT"}, {"Contents", "hello"}})},
        {"clipboard text", [](MCCommunicator& c) { c.shouldSendClipboardWithText("copied"); },
         withParam("NOTI", "Clipboard", QVariantMap{{"ClipboardType", "TXT"}, {"ClipboardData", "copied"}, {"ClipboardUrl", ""}})},
        {"music support", [](MCCommunicator& c) { c.postSupportMusic(); },
         withParam("NOTI", "MusicMsgFromSink", QVariantMap{{"MusicSubMsg", "Support_MusicData"}, {"MusicParamInfo", ""}})},
        {"music control", [](MCCommunicator& c) { c.postSupportMusic("music_next"); },
         withParam("NOTI", "MusicMsgFromSink", QVariantMap{{"MusicSubMsg", "MusicControl"}, {"MusicParamInfo", "music_next"}})},
        {"dashboard video", [](MCCommunicator& c) { c.requestDashboardVideoShare(); },
         bare("NOTI", "VideoDashboardRequest")},
        {"continue videos off", [](MCCommunicator& c) { c.postToggleContinuePlayVideoMessageWithParam("false"); },
         withParam("NOTI", "VideoStreamingEnable", "false")},
        {"continue videos on", [](MCCommunicator& c) { c.postToggleContinuePlayVideoMessageWithParam("true"); },
         withParam("NOTI", "VideoStreamingEnable", "true")},
        {"call audio to the phone (notification)", post("AUDIO_PATH_CHANGE_TO_DEVICE"),
         withParam("REQ", "AudioPathChange", true)},
        {"call audio here",
         [&defaults](MCCommunicator& c) {
             // The request has no argument and sends what is stored, so the default is changed
             // first.
             defaults.setBool("AUDIO_PATH_CHANGE_TO_DEVICE", false);
             c.sendAudioPathChange();
         },
         withParam("REQ", "AudioPathChange", false)},
        {"hotspot on", [](MCCommunicator& c) { c.enableMobileHotspot(); }, bare("REQ", "ENABLE_INSTANCEHOTSPOT")},
        {"hotspot confirmed", [](MCCommunicator& c) { c.enableMobileHotspot_OK(); },
         bare("REQ", "ENABLE_INSTANCEHOTSPOT_OK")},
        {"hotspot off", [](MCCommunicator& c) { c.disableMobileHotspot(); }, bare("REQ", "DISABLE_INSTANCEHOTSPOT")},
        {"hotspot state (notification)", post("REQUEST_INSTANCEHOTSPOT_INFO"),
         bare("REQ", "REQUEST_INSTANCEHOTSPOT_INFO")},
        {"call control",
         [](MCCommunicator& c) {
             auto message = std::make_shared<MCCallForwardMessage>();
             message->setAction(CallForwardAction::Dial);
             message->setJsonObject({{"Recipient", "0123"}});
             c.sendCallForwardingAction(message);
         },
         withParam("REQ", "CallForward", QVariantMap{{"Action", "DIAL"}, {"JSONObject", QVariantMap{{"Recipient", "0123"}}}})},
        {"app list", [](MCCommunicator& c) { c.postRequestListAppMessage(); },
         withParam("REQ", "DEVICE_NOTIFICATION_REQUEST_EVENT", "true")},
        {"finish", [](MCCommunicator& c) { c.postFinishApp(); }, bare("REQ", "FinishApp")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The count taken before the act lets the row wait for one more message and then require
        // that it was exactly one.
        const size_t before = l.received().size();
        c.act(*l.communicator);
        ASSERT_TRUE(vqtest::spinUntil([&] { return l.received().size() > before; }));
        EXPECT_EQ(l.received().size(), before + 1);
        EXPECT_EQ(l.lastReceived(), c.expected);
    }
    // Everything after the handshake was enciphered.
    EXPECT_EQ(l.phone->encipheredPayloads(), int(l.received().size()) - 3);
    ASSERT_TRUE(l.stopped()) << "the finish request ends the channel once written";
    EXPECT_FALSE(l.parent.stops[0]);
    // Removed so that later tests in this process do not find a stored size or audio path.
    defaults.removeObject("PositionSlider");
    defaults.removeObject("AUDIO_PATH_CHANGE_TO_DEVICE");
}

TEST(MCCommunicatorLoopback, OverUSBTheChannelRunsThroughItsForwardAndOpensTheOthers)
{
    fakeconnlib::reset();
    Loopback l(mctest::fastChannelTiming(), false);
    const USBDevice::Ptr device = l.overUSB();
    // Emptied so that the address checked below must have been set while the new communicator was
    // made.
    l.services.notificationHost.clear();
    l.makeCommunicator(mctest::fastChannelTiming());
    EXPECT_EQ(l.services.notificationHost, "127.0.0.1");

    // No port was given to the channel, so reaching the phone at all means that it went through
    // the forward.
    l.start(true);
    ASSERT_TRUE(l.started());
    const std::vector<QVariantMap> received = l.received();
    EXPECT_EQ(received[0].value("PARAM").toMap().value("Type"), "USB");
    const QVariantMap description = received[3].value("PARAM").toMap();
    EXPECT_EQ(description.value("ConnectedSourceIP"), description.value("SinkIP"));

    // The channel's own forward, then the eleven of a phone with call-forward version "40".
    ASSERT_TRUE(vqtest::workerDrained());
    const std::vector<USBConnection> forwards = device->openedConnections();
    ASSERT_EQ(forwards.size(), 12u);
    EXPECT_EQ(forwards[0].port(), MCCommunicator::MainChannelPort);
    EXPECT_EQ(forwards[0].type(), USBConnection::SocketConnection);

    l.communicator->enablePSS();
    ASSERT_TRUE(vqtest::spinUntil([&] { return l.lastReceived().value("MSG") == QVariant("ChangePSSState"); }));
    // With no size stored the request over USB carries 1080 by 1920, where the Wi-Fi test expects
    // 540 by 960.
    EXPECT_EQ(l.lastReceived().value("PARAM").toMap(),
              (QVariantMap{{"PSS_STATE", 1}, {"PSS_MODE", 0}, {"WfdResolutionWidth", 1080}, {"WfdResolutionHeight", 1920}}));
    // The channel is let go before the device's forwards are closed and the library double is
    // reset beneath it.
    l.communicator.reset();
    device->closeAllConnections();
    fakeconnlib::reset();
}

// The phone announces its app list as soon as the channel starts, while the
// library's worker may still be opening the forward of the phone's web server:
// the list is handed on (and fetched) only once the worker has answered for it.
TEST(MCCommunicatorLoopback, OverUSBTheAppListWaitsForTheForwardOfThePhonesWebServer)
{
    fakeconnlib::reset();
    Loopback l(mctest::fastChannelTiming(), false);
    const USBDevice::Ptr device = l.overUSB();
    l.makeCommunicator(mctest::fastChannelTiming());
    l.start(true);
    ASSERT_TRUE(l.started());
    // The work of the start is finished first, so that what keeps the list back below is the hold
    // and not some leftover of the start.
    ASSERT_TRUE(vqtest::workerDrained());
    // Counts the log lines, so the final wait for 1 shows that the list was handed on and not
    // merely asked for.
    const auto listed = [&] { return l.log.filter(QStringLiteral("appList 12")).size(); };

    {
        vqtest::WorkerHold hold; // the worker is busy with the forwards the channel opened ahead
        l.phone->sendEnvelope(notice("DEVICE_NOTIFICATION_LAUNCHAPP_LIST",
                                     QVariantMap{{"NotiInfo", "12/&%http://127.0.0.1:6006/info/&%http://127.0.0.1:6006/blob"}}));
        // The main loop runs during this time, so the notice can arrive and be read; only the
        // worker stands still.
        vqtest::spinFor(200);
        EXPECT_EQ(listed(), 0) << "handed on before the forward's answer";
    }
    EXPECT_TRUE(vqtest::spinUntil([&] { return listed() == 1; })) << "handed on once the forward is answered";
    l.communicator.reset();
    device->closeAllConnections();
    fakeconnlib::reset();
}

TEST(MCCommunicatorLoopback, OverUSBAChannelStoppedOrGoneBeforeItsForwardOpenedDoesNotConnect)
{
    // stop() leaves an ended channel in memory, while letting go of it leaves none. The late
    // answer has to do no harm in either case.
    enum class End { Stopped, Gone };
    for (End end : {End::Stopped, End::Gone}) {
        SCOPED_TRACE(end == End::Stopped ? "stopped" : "gone");
        fakeconnlib::reset();
        Loopback l(mctest::fastChannelTiming(), false);
        const USBDevice::Ptr device = l.overUSB(); // a late connect would reach the phone
        l.makeCommunicator(mctest::fastChannelTiming());

        // Taken before the start, so that the request for the forward stays unanswered until the
        // channel has ended.
        vqtest::WorkerHold hold; // the daemon has not answered the forward's open yet
        l.start(true);
        vqtest::spinFor(50); // the start runs on a later turn of the main loop and asks for the forward
        if (end == End::Stopped)
            l.communicator->stop();
        else
            l.communicator.reset();
        // Released only after the end, so the forward's answer comes for a channel that is stopped
        // or no longer there.
        hold.release();
        ASSERT_TRUE(vqtest::workerDrained());
        vqtest::spinFor(100); // the forward's answer reaches the main loop
        // A request already handed to the worker is not taken back. The forward does open, and the
        // test closes it itself below.
        EXPECT_EQ(device->openedConnections().size(), 1u) << "opened, as asked before the end";
        // No session means the phone was never connected to. It was listening where the forward
        // points, so a late connect would have been seen.
        EXPECT_EQ(l.phone->session(), nullptr) << "no connect after the end";
        if (l.communicator)
            EXPECT_EQ(l.communicator->state(), ZROperatorStateStopped);
        device->closeAllConnections();
    }
    fakeconnlib::reset();
}

TEST(MCCommunicatorLoopback, PassKeyConfirmedOnBothScreens)
{
    MainChannelPhoneOptions options = phoneOptions();
    options.askForPassKey = true;
    // Created without listening, because the phone made by the fixture does not ask for a pass key
    // and is replaced before the start.
    Loopback l(mctest::fastChannelTiming(), false);
    l.phone = std::make_unique<MainChannelPhoneServer>(options);
    l.phone->setPhoneConfirmDelayMs(20);
    ASSERT_TRUE(l.phone->listen());
    l.start();
    ASSERT_TRUE(l.started());
    // The user compares two screens, so the key shown here has to be the very one the phone holds.
    EXPECT_EQ(l.services.passKeyShown, l.phone->session()->passKey());

    // Cancelled on this computer: device arrivals are ignored for a moment and the channel ends.
    Loopback refused(mctest::fastChannelTiming(), false);
    refused.phone = std::make_unique<MainChannelPhoneServer>(options);
    refused.phone->setPhoneConfirmDelayMs(20);
    ASSERT_TRUE(refused.phone->listen());
    // Set before the start, so the answer is ready when the pass key window is asked for.
    refused.services.popupAnswer = MCAuthenticationHandshake::PopupTagCancel;
    refused.start();
    ASSERT_TRUE(refused.stopped());
    ASSERT_TRUE(refused.parent.stops[0]);
    EXPECT_EQ(refused.parent.stops[0]->domain, MCAuthenticationErrorDomain);
    // The code tells that the refusal came from this computer, so the owner can tell it from other
    // ends of the handshake.
    EXPECT_EQ(refused.parent.stops[0]->code, MCAuthenticationErrorRefusedOnComputer);
    EXPECT_TRUE(refused.log.contains("ignoreDeviceAddEvent"));
}
