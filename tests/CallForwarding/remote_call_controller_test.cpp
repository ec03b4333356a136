// The call controller's state machine, version and presentation rules and
// every message it writes, against a recording engine and doubles of the
// windows around it.
#include "CallForwarding/CallForwardingManager.h"
#include "CallTestDoubles.h"
#include "RecordingVoiceEngine.h"
#include "QtTestUtil.h"
#include "platform/Log.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

const QVariantMap kCaller{{"Name", "Ada"}, {"Number", "0123"}, {"Type", "TYPE_NORMAL"}, {"Codec", "SILK"}};

struct Fixture {
    CallLog log;
    std::shared_ptr<RecordingVoiceEngine> engine = std::make_shared<RecordingVoiceEngine>();
    CallForwardingManager manager{engine, countingKeyBytes};
    RemoteCallController controller{manager};
    FakeCallEnvironment environment{log};
    FakeCallWindow window{log};

    Fixture()
    {
        environment.info = std::make_shared<ConnectionInfo>();
        environment.info->setConnectionType(VeloquinConnectionTypeUSB);
        controller.setEnvironment(&environment);
        controller.setWindow(&window);
        controller.setRingtoneFactory([this] { return std::make_unique<FakeRingtone>(log); });
        controller.setCallVersion("40");
    }
    void state(const QString& s, const QVariantMap& object = kCaller)
    {
        controller.processCallStateMessage(*callState(s, object));
    }
    QStringList posts() const { return log.events.filter("post "); }
    QStringList sends() const { return log.events.filter("send "); }
};

} // namespace

TEST(RemoteCallController, VersionAndPresentationChooseTheRingingOverlay)
{
    struct Case {
        QString version;
        bool presentation;
        QString post;
        bool supportsForward;
    };
    for (const Case& c : {Case{"40", false, "post source 1", true}, Case{"40", true, "post source 3", false},
                          Case{"4.0", false, "post source 5", false}, Case{"41", false, "post source 5", false},
                          Case{"040", false, "post source 5", false}}) {
        SCOPED_TRACE(c.version.toStdString() + (c.presentation ? " presenting" : ""));
        Fixture f;
        f.environment.mainStateValue = 1;
        f.controller.setCallVersion(c.version);
        f.controller.setSupportCallWithPresentationMode(c.presentation);
        f.state("Ringing");
        EXPECT_EQ(f.posts(), QStringList{c.post});
        EXPECT_TRUE(f.log.events.contains("presentation item off"));
        EXPECT_TRUE(f.log.events.contains("capture item off"));
        EXPECT_EQ(f.window.lastInfo.supportCallForward(), c.supportsForward);
        EXPECT_TRUE(f.controller.isIncomingCall());
        EXPECT_TRUE(f.controller.isNotOutGoingCall());
    }
}

TEST(RemoteCallController, LeavingPresentationModeAppliesTheVersionRuleAgain)
{
    Fixture f;
    f.controller.setCallVersion("41");
    f.controller.setSupportCallWithPresentationMode(true);
    f.controller.setSupportCallWithPresentationMode(false);
    EXPECT_FALSE(f.controller.isSupportCall());

    f.controller.setCallVersion("40");
    f.controller.setSupportCallWithPresentationMode(true);
    EXPECT_FALSE(f.controller.isSupportCall());
    f.controller.setSupportCallWithPresentationMode(false);
    EXPECT_TRUE(f.controller.isSupportCall());
}

TEST(RemoteCallController, RingingOutsideMirroringOrInFullScreen)
{
    Fixture f;
    f.environment.fullScreen = true;
    f.state("Ringing");
    EXPECT_EQ(f.log.events, QStringList({"leave full screen", "ring play", "window Ringing"}));
    EXPECT_TRUE(f.controller.isPSSSourceWorking());
}

TEST(RemoteCallController, AcceptOnTheDesktopStartsTheEngineOnceAndSendsStart)
{
    Fixture f;
    f.state("Ringing");
    f.controller.sendAcceptCallMessage();
    f.window.acceptInPC = true;
    f.state("Offhook");
    // The window's call-on-the-desktop view asks again; it must not start twice.
    if (!f.controller.isStartAE())
        f.controller.sendCallForwardingStart();

    EXPECT_EQ(f.engine->calls.filter("NAE_StartFDSR").size(), 1);
    EXPECT_EQ(f.sends(), QStringList({"send ACCEPT", "send START"}));
    EXPECT_EQ(f.log.messages, QStringList({
                                  R"({"MSG":"CallForward","PARAM":{"Action":"ACCEPT",)"
                                  R"("JSONObject":{"Slot":"SLOT_1"}},"TYPE":"REQ"})",
                                  R"({"MSG":"CallForward","PARAM":{"Action":"START","JSONObject":{)"
                                  R"("Codec":"SILK",)"
                                  R"("RecvPort":"13700",)" // the phone receives on 13700
                                  R"("SendPort":"13600",)" // and sends to the desktop's 13600
                                  R"("SinkIp":"127.0.0.1","SrcIp":"127.0.0.1",)" // USB: both loopback
                                  R"("SrtpKey":"abcdefghijklmnopqrstuvwxyz0123"}},"TYPE":"REQ"})",
                              }));
    EXPECT_TRUE(f.controller.isStartAE());
    EXPECT_EQ(f.controller.callChannel(), 0);
    EXPECT_LT(f.log.events.indexOf("send ACCEPT"), f.log.events.indexOf("ring pause"));

    f.log.messages.clear();
    f.state("Idle");
    EXPECT_EQ(f.log.messages, QStringList({R"({"MSG":"CallForward","PARAM":{"Action":"STOP","JSONObject":{}},)"
                                           R"("TYPE":"REQ"})"}));
    EXPECT_LT(f.log.events.indexOf("send STOP"), f.log.events.indexOf("window Idle"));
    f.manager.waitForStop();
    EXPECT_TRUE(f.engine->calls.contains("NAE_DeleteChannel(0)"));
    EXPECT_FALSE(f.controller.isStartAE());
    EXPECT_FALSE(f.window.acceptInPC);
}

TEST(RemoteCallController, WifiStartCarriesBothAddresses)
{
    Fixture f;
    f.environment.info->setConnectionType(VeloquinConnectionTypeWifi);
    f.environment.info->setPeerIpAddress("192.168.1.20");
    f.environment.info->setOurIpAddress("192.168.1.7");
    ASSERT_TRUE(f.controller.sendCallForwardingStart());
    EXPECT_TRUE(f.engine->calls.contains("NAE_SetSendIP(0,192.168.1.20,192.168.1.7)"));
    EXPECT_TRUE(f.log.messages.last().contains(R"("SinkIp":"192.168.1.7","SrcIp":"192.168.1.20")"));
}

TEST(RemoteCallController, AFailedEngineStartSendsNoStart)
{
    Fixture f;
    f.engine->channelResult = -1;
    f.window.acceptInPC = true;
    f.state("Offhook");
    EXPECT_TRUE(f.sends().isEmpty());
    EXPECT_FALSE(f.controller.isStartAE());
    EXPECT_TRUE(f.controller.lastStartFailed());
    EXPECT_LT(f.controller.callChannel(), 0);

    // The user retries from the window once a channel is free.
    f.engine->channelResult = 1;
    EXPECT_TRUE(f.controller.sendCallForwardingStart());
    EXPECT_EQ(f.sends(), QStringList{"send START"});
    EXPECT_FALSE(f.controller.lastStartFailed());

    // The engine stopped from elsewhere (USB removal): the next start makes a new channel.
    f.manager.stopAudioEngineWithChannel(f.controller.callChannel());
    f.engine->channelResult = 3;
    f.controller.sendCallForwardingStop();
    EXPECT_TRUE(f.controller.sendCallForwardingStart());
    EXPECT_EQ(f.controller.callChannel(), 3);
}

// A computer without a speaker: the call stays on the phone and the log says
// which device failed and why, at every try; the call's end forgets it.
TEST(RemoteCallController, AStartWithoutASoundDeviceIsLoggedWithTheDevice)
{
    QStringList lines;
    platform::log::setSink([&](platform::log::Level, std::string_view, std::string_view message) {
        lines << QString::fromUtf8(message.data(), qsizetype(message.size()));
    });
    Fixture f;
    f.engine->startResult = -1;
    f.engine->lastError = 17;
    f.engine->deviceError = "the default playback device did not open (OpenAL context error: invalid value)";
    f.window.acceptInPC = true;
    f.state("Ringing");
    f.state("Offhook");
    EXPECT_FALSE(f.controller.sendCallForwardingStart()); // the user's retry
    platform::log::setSink({});

    EXPECT_EQ(f.sends(), QStringList{});
    EXPECT_EQ(f.controller.missingSoundDevices(), CallForwardingManager::MissingSpeaker);
    EXPECT_EQ(lines.filter("call forwarding: the call stays on the phone: no speaker (the default playback device did "
                           "not open (OpenAL context error: invalid value))")
                  .size(),
              2)
        << lines.join('\n').toStdString();
    f.state("Idle");
    EXPECT_EQ(f.sends(), QStringList{}); // nothing to stop
    EXPECT_EQ(f.controller.missingSoundDevices(), 0);
}

TEST(RemoteCallController, OutgoingCallsWhileMirroring)
{
    struct Case {
        QString version;
        bool presentation;
        QString event;
    };
    for (const Case& c : {Case{"40", true, "post source 4"}, Case{"41", false, "post source 6"},
                          Case{"40", false, "full-screen buttons off"}}) {
        SCOPED_TRACE(c.event.toStdString());
        Fixture f;
        f.environment.mainStateValue = 1;
        f.controller.setCallVersion(c.version);
        f.controller.setSupportCallWithPresentationMode(c.presentation);
        f.state("Offhook");
        EXPECT_TRUE(f.log.events.contains(c.event));
        EXPECT_FALSE(f.controller.isNotOutGoingCall());
    }
}

TEST(RemoteCallController, IncomingCallAnsweredOnThePhoneGivesTheScreenBackWhenFree)
{
    Fixture f;
    f.environment.mainStateValue = 1;
    f.controller.setSupportCallWithPresentationMode(true); // the phone's screen is not taken then
    f.controller.setSupportCallWithPresentationMode(false);
    f.state("Ringing");
    f.controller.setIsPSSSourceWorking(false);
    f.window.acceptInPC = true; // answered on the desktop: the screen stays free
    f.state("Offhook");
    EXPECT_EQ(f.posts(), QStringList({"post source 1", "post sink-want-to-use"}));
}

TEST(RemoteCallController, IdleRules)
{
    {
        SCOPED_TRACE("idle without ringing leaves the ringtone alone");
        Fixture f;
        f.state("Idle");
        EXPECT_TRUE(f.log.events.filter("ring").isEmpty());
    }
    {
        SCOPED_TRACE("mirroring, source working: overlay reset to 0");
        Fixture f;
        f.environment.mainStateValue = 1;
        f.environment.pss = "IDCPSSStateSrcWork";
        f.state("Ringing");
        f.state("Idle");
        EXPECT_TRUE(f.log.events.contains("window source state 0"));
        EXPECT_FALSE(f.log.events.contains("post sink-want-to-use"));
        EXPECT_TRUE(f.log.events.contains("full-screen buttons on"));
        EXPECT_FALSE(f.controller.isPSSSourceWorking());
    }
    {
        SCOPED_TRACE("mirroring, screen free: handed back to the desktop");
        Fixture f;
        f.environment.mainStateValue = 1;
        f.state("Idle");
        EXPECT_EQ(f.posts(), QStringList{"post sink-want-to-use"});
        EXPECT_TRUE(f.log.events.contains("presentation item on"));
    }
}

// A call off hook holds the mirroring controls in every main state until that
// call ends or the phone goes; a call that never went off hook releases nothing.
TEST(RemoteCallController, OffHookHoldsUntilTheCallEndsOrThePhoneGoes)
{
    struct Case {
        const char* name;
        int mainState;
        QStringList steps;
        const char* holds;
    };
    const Case cases[] = {
        {"answered while mirroring, then ended", 1, {"Ringing", "Offhook", "Idle"}, "off hook on, off hook off"},
        {"outgoing on the dashboard, then ended", 3, {"Offhook", "Idle"}, "off hook on, off hook off"},
        {"answered, then the phone goes", 1, {"Ringing", "Offhook", "stop"}, "off hook on, off hook off"},
        {"turned down while ringing", 1, {"Ringing", "Idle"}, ""},
        {"the phone goes while ringing", 1, {"Ringing", "stop"}, ""},
        {"ended twice", 1, {"Offhook", "Idle", "Idle", "stop"}, "off hook on, off hook off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.environment.mainStateValue = c.mainState;
        for (const QString& step : c.steps)
            step == "stop" ? f.controller.didStop() : f.state(step);
        EXPECT_EQ(f.log.events.filter("off hook").join(", ").toStdString(), c.holds);
    }
}

TEST(RemoteCallController, CallRecordFollowsEveryStateMessage)
{
    Fixture f;
    f.state("Ringing");
    EXPECT_EQ(f.window.lastInfo.incomingCallerName(), "Ada");
    EXPECT_EQ(f.window.lastInfo.incomingCallNumber(), "0123");
    EXPECT_TRUE(f.window.lastInfo.supportCallForward());

    f.state("Dialing", {{"Type", "TYPE_VIDEO"}}); // unknown state: only the record changes
    EXPECT_TRUE(f.controller.isIncomingCall());
    EXPECT_EQ(f.log.events.last(), "window Dialing");
    EXPECT_EQ(f.window.lastInfo.incomingCallerName(), "");
    EXPECT_EQ(f.window.lastInfo.incomingCallNumber(), "");
    EXPECT_FALSE(f.window.lastInfo.supportCallForward());
}

TEST(RemoteCallController, MessagesToThePhone)
{
    Fixture f;
    f.controller.sendDialCallMessageWithPhoneNumber("0170,555,1");
    f.controller.sendMessageWithPhoneNumberTextContent("0170", "Later");
    f.window.rejectWithMessage = true;
    f.controller.sendMessageWithPhoneNumberTextContent("0171", "Busy");
    f.controller.sendAlarmAcctionMessage(101);
    EXPECT_EQ(f.log.messages,
              QStringList({
                  R"({"MSG":"CallForward","PARAM":{"Action":"DIAL","JSONObject":{"Recipient":"0170"}},"TYPE":"REQ"})",
                  R"({"MSG":"CallForward","PARAM":{"Action":"MESSAGE","JSONObject":{"Message":"Later",)"
                  R"("Recipient":"0170"}},"TYPE":"REQ"})",
                  R"({"MSG":"CallForward","PARAM":{"Action":"MESSAGE","JSONObject":{"Message":"Busy",)"
                  R"("Recipient":"0171"}},"TYPE":"REQ"})",
                  R"({"MSG":"CallForward","PARAM":{"Action":"REJECT","JSONObject":{"Slot":"SLOT_1"}},"TYPE":"REQ"})",
                  R"({"MSG":"DEVICE_LAUNCH_APP_EVENT","PARAM":{"NotiInfo":"101/&%com.nrv.android.app.clockpackage"},)"
                  R"("TYPE":"NOTI"})",
              }));
}

// A call the desktop can take shows over the mirrored screen with its caller
// while it rings; any later state ends that view. A reply from there is a
// text to the caller and the call rejected, whatever the call window does.
TEST(RemoteCallController, CallViewOverTheMirroredScreenWhileATakeableCallRings)
{
    struct Case {
        const char* name;
        int mainState;
        bool presentation;
        QString end;
        QString callView;
    };
    for (const Case& c : {Case{"mirroring, answered", 1, false, "Offhook", "show Ada 0123, end"},
                          Case{"mirroring, missed", 1, false, "Idle", "show Ada 0123, end"},
                          Case{"presenting", 1, true, "Idle", "end"},
                          Case{"dashboard only", 3, false, "Offhook", "end"}}) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.environment.mainStateValue = c.mainState;
        f.controller.setSupportCallWithPresentationMode(c.presentation);
        f.state("Ringing");
        f.state(c.end);
        EXPECT_EQ(f.environment.callView.join(", ").toStdString(), c.callView.toStdString());
    }

    Fixture f;
    f.controller.rejectCallWithMessage("0123", "Busy");
    f.window.rejectWithMessage = true;
    f.controller.rejectCallWithMessage("0124", "Later");
    EXPECT_EQ(f.sends().join(", ").toStdString(), "send MESSAGE, send REJECT, send MESSAGE, send REJECT");
    EXPECT_TRUE(f.log.messages.at(0).contains(R"("Message":"Busy","Recipient":"0123")"));
}

TEST(RemoteCallController, CallerPhotoAddressAndLateArrival)
{
    Fixture f;
    auto photo = std::make_shared<MCCallForwardMessage>();
    photo->setAction("PHOTO");
    photo->setJsonObject({{"Uri", "http://ipaddr:6006/photo/ipaddr.data"}});
    f.controller.processCallForwardMessage(*photo);
    EXPECT_EQ(f.controller.callInfo().callerImageUrl(), "http://ipaddr:6006/photo/ipaddr.data");
    EXPECT_EQ(f.environment.fetchedUrl, "http://127.0.0.1:6006/photo/127.0.0.1.data");
    QImage picture(4, 4, QImage::Format_RGB32);
    f.environment.pendingPhoto(picture);
    EXPECT_EQ(f.window.photoUpdates, 1);
    EXPECT_EQ(f.window.lastPhoto.size(), QSize(4, 4));

    f.environment.info->setConnectionType(VeloquinConnectionTypeWifi);
    f.environment.info->setPeerIpAddress("10.1.1.2");
    f.controller.processCallForwardMessage(*photo);
    EXPECT_EQ(f.environment.fetchedUrl, "http://10.1.1.2:6006/photo/10.1.1.2.data");
    f.controller.didStop();
    f.environment.pendingPhoto(picture); // the connection has gone
    EXPECT_EQ(f.window.photoUpdates, 1);

    for (const char* ignored : {"CODEC", "UPDATE", ""}) {
        auto other = std::make_shared<MCCallForwardMessage>();
        other->setAction(ignored);
        f.environment.fetchedUrl.clear();
        f.controller.processCallForwardMessage(*other);
        EXPECT_TRUE(f.environment.fetchedUrl.isEmpty());
    }
}

TEST(RemoteCallController, DidStopSilencesTheCallAndEndsItsAudio)
{
    Fixture f;
    f.state("Ringing");
    f.window.acceptInPC = true;
    ASSERT_TRUE(f.controller.sendCallForwardingStart());
    f.controller.didStop();
    EXPECT_TRUE(f.log.events.contains("ring released"));
    EXPECT_FALSE(f.controller.isIncomingCall());
    EXPECT_FALSE(f.controller.isStartAE());
    EXPECT_FALSE(f.controller.isNotOutGoingCall());
    EXPECT_EQ(f.controller.callChannel(), 0);
    f.manager.waitForStop();
    EXPECT_TRUE(f.engine->calls.contains("NAE_StopFDSR(0)"));
    EXPECT_EQ(f.manager.state(), CallForwardingManager::Stopped);
    EXPECT_EQ(f.controller.callVersion(), "40"); // kept across connections
}

// The engine's stop waits for its threads, a tenth of a second at least and
// longer on a loaded computer. The phone ends the call: the call's end is
// told on the screen and to the phone at once, and the main loop turns while
// the engine stops; a call that starts meanwhile waits until the engine has
// terminated before it initialises it again.
TEST(RemoteCallController, TheMainLoopTurnsWhileTheCallsAudioStops)
{
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false, open = false, passed = false;
    } gate;
    Fixture f;
    f.engine->whileStopping = [&gate] {
        std::unique_lock<std::mutex> lock(gate.mutex);
        gate.entered = true;
        gate.changed.notify_all();
        gate.changed.wait_for(lock, std::chrono::seconds(2), [&] { return gate.open; });
        gate.passed = true;
    };
    const auto passed = [&gate] {
        std::lock_guard<std::mutex> lock(gate.mutex);
        return gate.passed;
    };
    f.state("Ringing");
    f.window.acceptInPC = true;
    f.state("Offhook");
    ASSERT_TRUE(f.controller.isStartAE());

    f.state("Idle");
    EXPECT_FALSE(passed()) << "the call's end waited for the engine to stop";
    EXPECT_EQ(f.manager.state(), CallForwardingManager::Stopping);
    EXPECT_TRUE(f.sends().contains("send STOP"));
    EXPECT_TRUE(f.log.events.contains("window Idle"));
    bool turned = false;
    QTimer::singleShot(0, [&turned] { turned = true; });
    EXPECT_TRUE(vqtest::spinUntil([&] { return turned; }, 1000));
    EXPECT_FALSE(passed()) << "the main loop did not turn while the engine stopped";

    // The next call comes while the engine is still stopping.
    std::thread opener([&gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::lock_guard<std::mutex> lock(gate.mutex);
        gate.open = true;
        gate.changed.notify_all();
    });
    f.state("Ringing");
    f.window.acceptInPC = true;
    f.state("Offhook");
    opener.join();
    EXPECT_TRUE(f.controller.isStartAE());
    const QStringList calls = f.engine->calls;
    EXPECT_EQ(calls.mid(calls.indexOf("NAE_StopFDSR(0)"), 4).join(' '),
              "NAE_StopFDSR(0) NAE_DeleteChannel(0) NAE_Terminate() NAE_Init()");
    EXPECT_EQ(calls.filter("NAE_StartFDSR").size(), 2);
}
