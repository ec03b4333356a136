// The session's input mapping against the simulated phone: pointer, zoom and
// buttons reach its UIBC or EventShare server, keys its IDC server.
#include "MirroringSessionProbes.h"
#include "SessionFixture.h"

#include "ControllerDoubles.h"
#include "EventSharePhone.h"
#include "PSSClient/PSSClientOperator.h"
#include "PSSClient/PSSPipelineRecords.h"
#include "PSSSession/PSSController.h"
#include "PSSSession/PSSInputChannelMakers.h"
#include "PSSSession/PSSInputNotifications.h"
#include "ScreenClient.h"
#include "UIBC/EventShareNewPSS/EventShareCommunicator.h"
#include "UIBC/UIBCCommunicator.h"
#include "UIBCPhone.h"
#include "platform/KeyMap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include <QJsonDocument>

#include <linux/input-event-codes.h>

using phonesim::IDCPhoneMirroring;
using psstest::ScreenClient;
using vqtest::spinFor;
using vqtest::spinUntil;
namespace input = PSSInputNotification;

namespace {

// Answers the session's questions about window and keyboard state from plain fields the tests set.
// The two atomics are read from a second thread when a test plays the key tap's capture thread;
// the other fields stay on the main thread.
struct InputDouble : PSSInputServices {
    bool vertical = false;
    std::atomic<bool> mirroringKey{true};
    std::atomic<bool> windowLoaded{false};
    bool zooming = false; // the input view sets it as it posts a zoom
    // Counts each call with false, even when zooming was already off, so tests compare it with a
    // value taken before their gesture.
    int zoomEnds = 0;
    bool isVerticalDisplay() const override { return vertical; }
    int currentRotateDegree() const override { return 0; }
    bool isApplicationActive() const override { return true; }
    bool isMirroringWindowKey() const override { return mirroringKey; }
    bool isMirroringWindowLoaded() const override { return windowLoaded; }
    void setIsPressedCtrl(bool) override {}
    void shouldSendKeyUpMessageWithScanCode(std::int32_t) override {}
    void setIsZooming(bool z) override
    {
        zooming = z;
        if (!z)
            ++zoomEnds;
    }
};

// Records how the session ended. A count instead of a flag lets a test tell one report from two.
struct Parent : ZROperatorParent {
    int stops = 0;
    platform::ErrorPtr error;
    void childOperatorDidStopWithError(ZROperator*, const platform::ErrorPtr& e) override
    {
        ++stops;
        error = e;
    }
};

// Joins a real session to the simulated phone's servers. The session is declared last and is
// therefore released first, before the parent, the input services and the controller to which it
// was given plain pointers.
struct InputSession : psstest::PhoneSide {
    QStringList log;
    controllertest::RecordingServices services{log};
    std::shared_ptr<VeloquinMainController> controller = std::make_shared<VeloquinMainController>();
    phonesim::UIBCPhone uibcPhone;
    phonesim::EventSharePhone eventSharePhone;
    InputDouble inputServices;
    Parent parent;
    PSSInputTiming timing;
    std::shared_ptr<PSSController> session;

    // pssType 1 takes the UIBC path and 2 the EventShare path. The picture is 1080 by 1920, so the
    // ratios 0.5 and 0.5 name the point 540, 960 in the tests below.
    explicit InputSession(int pssType)
    {
        // Both servers listen before a session exists, because begin() hands the EventShare port
        // to the channel makers and enable() announces the UIBC port.
        EXPECT_TRUE(uibcPhone.listen());
        EXPECT_TRUE(eventSharePhone.listen());
        authenticate();
        VeloquinMainControllerServices all;
        all.mainWindow = &services;
        all.mirroringWindow = &services;
        controller->setServices(all);
        info->setPssType(pssType);
        info->setWidthRes(1080);
        info->setHeightRes(1920);
        // Short delays keep the gestures quick. begin() copies timing into the environment, so a
        // test that wants other values sets them before start() or begin().
        timing.gestureDelay = 0.01;
        timing.gestureStepInterval = 0.01;
    }
    ~InputSession()
    {
        // A test that failed early may have no session. The session stops before the controller it
        // points to, and the short spin lets queued events run while the members still exist.
        if (session)
            session->stop();
        controller->stop();
        spinFor(10);
    }

    // Started, enabled, and the transport's input channel connected.
    void start()
    {
        begin();
        enable();
    }
    // Started, waiting for the phone's enable answer.
    void begin()
    {
        PSSChildMakers makers;
        // Both kinds of stream client become the same ScreenClient, so either pssType gets a
        // client and the test can concentrate on input.
        makers.sinkClient = makers.framedStreamClient = [](const ConnectionInfo::Ptr& i) -> ZROperator::Ptr {
            return std::make_shared<ScreenClient>(i);
        };
        // The input channels come from the makers under test, directed at the simulated phone's
        // EventShare port.
        addInputChannelMakers(makers, timing, eventSharePhone.port());
        PSSSessionEnvironment environment;
        environment.connectionController = controller.get();
        environment.children = std::make_shared<PSSChildFactory>(makers);
        // The qualification is needed because this struct's own session member hides the one
        // inherited from PhoneSide.
        environment.crypto = PhoneSide::session.crypto;
        environment.idc = settings();
        environment.inputTiming = timing;
        environment.input = &inputServices;
        // A fixed answer keeps the real keyboard's Caps Lock out of the tests.
        environment.isCapsLockTheOnlyModifier = [] { return false; };
        this->session = std::make_shared<PSSController>(info, environment);
        this->session->setParentOperator(&parent);
        this->session->start();
        // A fatal assertion in a helper returns from the helper alone; the calling test runs on
        // and fails further down as well.
        ASSERT_TRUE(spinUntil([&] { return status() == PSSScreenShareStatusEnabling; }));
    }
    void enable()
    {
        mirroring.sendEnableAnswer(IDCPhoneMirroring::Fitting);
        // Waiting for the status is not enough: an input channel is started only for a stream
        // client that exists, so the notices below have to come after it.
        ASSERT_TRUE(spinUntil([&] { return status() == PSSScreenShareStatusEnabled && this->session->pssClientOperator(); }));
        if (info->pssType() == 1) {
            // The announcement carries the port to dial, which is how the session finds the
            // simulated UIBC server.
            PSSNotification::post(PSSNotification::UIBC_Status, nullptr,
                                  QVariant::fromValue(UIBC_Status{{}, {}, {}, uibcPhone.port(), 1}));
            // The communicator is null until the announcement has been handled, so the pointer is
            // checked before its state.
            ASSERT_TRUE(spinUntil([&] {
                const auto u = this->session->uibcCommunicator();
                return u && u->state() == ZROperatorStateStarted;
            }));
        } else {
            // Status 2 makes the session create its EventShare channel; the connection is
            // completed later.
            PSSNotification::post(PSSNotification::Status_Notification, nullptr, QVariant::fromValue(Rtsp_Status{2, 0}));
            // EventShare drops until connected: probe until a message gets through.
            ASSERT_TRUE(spinUntil([&] {
                // Probes that get through stay in inputs(), and their number varies from run to
                // run. This is why touches() skips key events and why some tests remember the
                // list's size before they act.
                post(input::HomeButtonUpNewPSS);
                return spinUntil([&] { return !eventSharePhone.inputs().isEmpty(); }, 50);
            }));
        }
    }
    QString status() const
    {
        return psstest::screenShareStatus(session);
    }
    void post(const QString& name, const QVariantMap& userInfo = {})
    {
        platform::NotificationCenter::defaultCenter().post(name, nullptr, userInfo);
    }
    // x and y are fractions of the picture and may lie outside 0 to 1, as in a drag beyond its
    // edge. They overwrite entries of the same key in extra.
    void pointer(const QString& name, double x, double y, QVariantMap extra = {})
    {
        extra.insert(input::MouseXRatioKey, x);
        extra.insert(input::MouseYRatioKey, y);
        post(name, extra);
    }
    // from is an index into the unfiltered inputs(), key events included, not into the list
    // returned here. Wheel messages pass the filter along with the touches.
    QList<phonesim::EventShareInput> touches(qsizetype from = 0) const
    {
        QList<phonesim::EventShareInput> list;
        for (const auto& in : eventSharePhone.inputs().mid(from)) {
            if (in.json["MSG"] != "KEY_EVENT")
                list << in;
        }
        return list;
    }
};

// A message without PARAM gives an empty object, so a check on one of its fields fails instead of
// crashing.
QJsonObject param(const phonesim::EventShareInput& in)
{
    return in.json["PARAM"].toObject();
}

TEST(PSSControllerInput, FramedStreamPointerSwapsAxesOnAVerticalDisplay)
{
    InputSession s(2);
    s.start();
    // The orientation changes between two posts with no wait in between, so each event has to be
    // mapped with the orientation that holds when it is posted.
    s.inputServices.vertical = true;
    s.pointer(input::MouseDown, 0.5, 0.5);
    s.inputServices.vertical = false;
    s.pointer(input::MouseUp, 0.5, 0.5);
    ASSERT_TRUE(spinUntil([&] { return s.touches().size() == 2; }));
    // On the vertical display 0.5 of 1920 becomes x0 960 and 0.5 of 1080 becomes y0 540. The up,
    // posted after the switch back, has them the other way round.
    EXPECT_EQ(param(s.touches()[0]), QJsonDocument::fromJson(R"({"eventType":0,"pointerCount":1,"id0":0,"x0":960,"y0":540})").object());
    EXPECT_EQ(param(s.touches()[1]), QJsonDocument::fromJson(R"({"eventType":1,"pointerCount":1,"id0":0,"x0":540,"y0":960})").object());
}

// A drag that reaches an edge ends its touch on the phone there, even once
// sharing is disabled; the release that follows, or a touch whose down never
// reached the phone, sends no second up: the phone never gets an up without
// its down.
TEST(PSSControllerInput, ATouchEndsOnceAtTheEdgeEvenWhileSharingIsDisabled)
{
    InputSession s(2);
    s.start();
    // Reads the whole sequence again at each call: 0 is a down, 2 a move and 1 an up.
    const auto eventTypes = [&] {
        QList<int> types;
        for (const auto& touch : s.touches())
            types << param(touch)["eventType"].toInt();
        return types;
    };
    s.pointer(input::MouseDown, 0.5, 0.5);
    // The ratio -0.3 is mapped as 0, so the touch ends at x0 0 with y0 still 0.5 * 1920 = 960. The
    // move itself is sent first, then the up.
    s.pointer(input::MouseMove, -0.3, 0.5); // clamped to the left edge
    s.pointer(input::MouseUp, -0.3, 0.5);   // released outside the picture
    // The wait accepts three or more and the spin adds time, so that a second up from the release
    // would make the list too long.
    ASSERT_TRUE(spinUntil([&] { return s.touches().size() >= 3; }));
    spinFor(50);
    EXPECT_EQ(eventTypes(), (QList<int>{0, 2, 1})); // down, move, one up
    EXPECT_EQ(param(s.touches()[2])["x0"], 0);
    EXPECT_EQ(param(s.touches()[2])["y0"], 960);

    // Held when sharing is disabled: the edge still ends it.
    s.pointer(input::MouseDown, 0.5, 0.5);
    // The down must have arrived before sharing goes off, otherwise there would be no held touch
    // to end.
    ASSERT_TRUE(spinUntil([&] { return s.touches().size() == 4; }));
    s.mirroring.sendSourceState(5);
    ASSERT_TRUE(spinUntil([&] { return s.status() == PSSScreenShareStatusDisabled; }));
    // Exactly 0.0 already counts as the edge. With sharing off no move goes out, so the fifth
    // touch is the up itself.
    s.pointer(input::MouseMove, 0.0, 0.5);
    ASSERT_TRUE(spinUntil([&] { return s.touches().size() == 5; }));
    EXPECT_EQ(param(s.touches()[4])["eventType"], 1);

    // Pressed while disabled: the down is dropped, and so are its ups.
    s.pointer(input::MouseDown, 0.5, 0.5);
    s.pointer(input::MouseMove, 0.0, 0.5);
    s.pointer(input::MouseUp, 0.0, 0.5);
    // Nothing is expected to arrive, so there is nothing to wait for but time. The list still ends
    // with the down and up of the touch before.
    spinFor(100);
    EXPECT_EQ(eventTypes(), (QList<int>{0, 2, 1, 0, 1}));
}

// A press made while the framed stream's input channel still connects goes
// nowhere; the drag that then reaches the edge sends the phone no up for it.
TEST(PSSControllerInput, ATouchPressedBeforeTheInputChannelConnectedGetsNoUp)
{
    InputSession s(2);
    // start() would return only with a connected channel, so the steps of enable() are repeated
    // here by hand, with the press put in before the probing.
    s.begin();
    s.mirroring.sendEnableAnswer(IDCPhoneMirroring::Fitting);
    ASSERT_TRUE(spinUntil([&] { return s.status() == PSSScreenShareStatusEnabled && s.session->pssClientOperator(); }));
    PSSNotification::post(PSSNotification::Status_Notification, nullptr, QVariant::fromValue(Rtsp_Status{2, 0}));
    s.pointer(input::MouseDown, 0.5, 0.5); // the channel is still connecting
    // The first probe to arrive proves that the channel is connected, so the move and release
    // below could reach the phone if the session sent them.
    ASSERT_TRUE(spinUntil([&] {
        s.post(input::HomeButtonUpNewPSS);
        return spinUntil([&] { return !s.eventSharePhone.inputs().isEmpty(); }, 50);
    }));
    s.pointer(input::MouseMove, -0.3, 0.5);
    s.pointer(input::MouseUp, -0.3, 0.5);
    spinFor(150);
    for (const auto& touch : s.touches())
        EXPECT_NE(param(touch)["eventType"], 1) << "an up without its down";
}

TEST(PSSControllerInput, ZoomOverEventShareClosesWithTheWheelAndEndsZooming)
{
    InputSession s(2);
    // Set before start(), which copies the timing.
    s.timing.zoomInterval = 0.02;
    s.start();
    const qsizetype from = s.eventSharePhone.inputs().size();
    // Setting up may already have reported an end of zooming, so the check at the bottom looks for
    // one more than this.
    const int zoomEnds = s.inputServices.zoomEnds;
    s.pointer(input::MouseStartScrollZooming, 0.5, 0.5, {{input::DeltaYKey, 3}});
    // Eleven messages: three that open the gesture, five that move the fingers, and three that
    // close it, the last of them a wheel message.
    ASSERT_TRUE(spinUntil([&] { return s.touches(from).size() == 3 + 5 + 3; }));
    const auto in = s.touches(from);
    EXPECT_EQ(param(in[1])["eventType"], 5);
    // The fingers start 50 to each side of 540, at 590 and 490. By message 7 the right one is at
    // 615, which is 75 from the centre, so a delta of 3 spreads them.
    EXPECT_EQ(param(in[1])["x0"], 590);
    EXPECT_EQ(param(in[1])["x1"], 490);
    EXPECT_EQ(param(in[7])["x0"], 615);
    // The closing wheel message has eventType 7. touches() still lists it because it leaves out
    // key events alone.
    EXPECT_EQ(in[10].json["MSG"], "MOUSE_EVENT");
    EXPECT_EQ(param(in[10])["eventType"], 7);
    EXPECT_EQ(s.inputServices.zoomEnds, zoomEnds + 1);
}

// A zoom gesture that cannot be played to its last touch still ends zooming,
// or Control-wheel would never zoom again in this process.
TEST(PSSControllerInput, AZoomThatCannotFinishEndsZooming)
{
    // A row without a cut has its channel missing or stopped before the gesture is posted; a row
    // with one breaks the channel while the gesture waits in its queue.
    struct Row {
        const char* name;
        int pssType;
        bool channelUp;                          // the transport's input channel connected first
        std::function<void(InputSession&)> cut;  // after the gesture is queued; none: not queued at all
    };
    const Row rows[] = {
        {"no input channel yet", 1, false, {}},
        {"an EventShare channel that has ended", 2, true, {}},
        {"UIBC stopped as sharing goes off", 1, true,
         [](InputSession& s) {
             // Source state 5 turns sharing off, which also drops the UIBC communicator; the wait
             // makes sure it is gone before zooming is checked.
             s.mirroring.sendSourceState(5);
             ASSERT_TRUE(spinUntil([&] { return !s.session->uibcCommunicator(); }));
         }},
        {"EventShare replaced at a status", 2, true,
         [](InputSession& s) {
             // A further status 2 puts a new channel in place of the one whose queue holds the
             // gesture.
             PSSNotification::post(PSSNotification::Status_Notification, nullptr, QVariant::fromValue(Rtsp_Status{2, 0}));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        InputSession s(row.pssType);
        // A minute is far longer than the two-second wait at the end, so zooming cannot end there
        // because the gesture simply played out.
        s.timing.zoomInterval = 60; // the gesture stays queued
        if (row.channelUp) {
            s.start();
        } else {
            // No UIBC announcement is posted on this path, so the stream client runs while the
            // session has no communicator to queue the gesture on.
            s.begin();
            s.mirroring.sendEnableAnswer(IDCPhoneMirroring::Fitting);
            ASSERT_TRUE(spinUntil([&] { return s.session->pssClientOperator() != nullptr; }));
        }
        // This applies to the second row alone: the first is UIBC, the third is UIBC with a cut,
        // and the fourth has a cut.
        if (row.pssType == 2 && !row.cut)
            s.session->eventShareCommunicator()->stop();
        // Set by hand in place of the input view, which does it when it posts a zoom. The
        // session's part is to clear it again.
        s.inputServices.zooming = true;
        s.pointer(input::MouseStartScrollZooming, 0.5, 0.5, {{input::DeltaYKey, 3}});
        if (row.cut) {
            // Proves that the gesture is really pending, so that the end seen below comes from the
            // cut.
            spinFor(50);
            EXPECT_TRUE(s.inputServices.zooming) << "queued and waiting";
            row.cut(s);
        }
        EXPECT_TRUE(spinUntil([&] { return !s.inputServices.zooming; }, 2000));
    }
}

TEST(PSSControllerInput, HomeHeldRepeatsItsDownUntilReleased)
{
    InputSession s(1);
    s.timing.homeRepeatInterval = 0.3;
    s.start();
    s.post(input::HomeButtonDown);
    s.post(input::HomeButtonDown); // a second down while held is ignored
    // With 0.3 seconds between repeats, the four downs come at roughly 0, 0.3, 0.6 and 0.9
    // seconds.
    ASSERT_TRUE(spinUntil([&] { return s.uibcPhone.inputs().size() == 4; }));
    s.post(input::HomeButtonUp);
    ASSERT_TRUE(spinUntil([&] { return s.uibcPhone.inputs().size() == 5; }));
    // 400 ms is longer than one repeat interval, so a timer left running after the release would
    // add a sixth input.
    spinFor(400);
    const auto& in = s.uibcPhone.inputs();
    ASSERT_EQ(in.size(), 5);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(in[i].inputType, 3);
        EXPECT_EQ(in[i].keyCode1, 0xFF1A);
        // Half the interval is demanded, which tolerates late timers. Had the second post been
        // sent too, its down would arrive right behind another and break this gap.
        if (i > 0) {
            EXPECT_GE(in[i].arrivalMs - in[i - 1].arrivalMs, 150) << i;
        }
    }
    EXPECT_EQ(in[4].inputType, 4);
    EXPECT_EQ(in[4].keyCode1, 0xFF1A);
}

TEST(PSSControllerInput, MenuWithoutAMenuKeyLongPressesOrSwitchesApps)
{
    InputSession s(1);
    // The hold is timed in ticks of this interval, so a release posted straight after the down
    // comes before the first tick.
    s.timing.longPressInterval = 0.1;
    s.start();
    // Released at once: recent apps.
    s.post(input::MenuButtonDown);
    s.post(input::MenuButtonUp);
    // The short press sends a single input, an up with the app-switch code; no Menu key goes out
    // before it.
    ASSERT_TRUE(spinUntil([&] { return s.uibcPhone.inputs().size() == 1; }));
    EXPECT_EQ(s.uibcPhone.inputs()[0].inputType, 4);
    EXPECT_EQ(s.uibcPhone.inputs()[0].keyCode1, 0xFF1F);

    // Held for two presses: Menu presses and no app switch.
    s.post(input::MenuButtonDown);
    // Five is the one input from the short press plus a down and an up for each of two Menu
    // presses.
    ASSERT_TRUE(spinUntil([&] { return s.uibcPhone.inputs().size() == 5; }));
    s.post(input::MenuButtonUp);
    // Three more intervals pass, enough for a tick that outlived the release, or an app switch
    // sent by it, to appear as a sixth input.
    spinFor(300);
    const auto& in = s.uibcPhone.inputs();
    ASSERT_EQ(in.size(), 5);
    const int types[] = {3, 4, 3, 4};
    for (int i = 0; i < 4; ++i) {
        // Index 0 belongs to the short press, so the held presses begin at 1.
        EXPECT_EQ(in[1 + i].inputType, types[i]);
        EXPECT_EQ(in[1 + i].keyCode1, 0xFF19);
    }
    // A press every two ticks.
    EXPECT_GE(in[3].arrivalMs - in[1].arrivalMs, 100);
}

TEST(PSSControllerInput, ZoomOverUIBCEndsZoomingWithItsLastTouch)
{
    InputSession s(1);
    s.timing.zoomInterval = 0.02;
    s.start();
    const int zoomEnds = s.inputServices.zoomEnds;
    // A delta of 0 takes the closing direction, opposite to the delta of 3 in the EventShare zoom.
    s.pointer(input::MouseStartScrollZooming, 0.5, 0.5, {{input::DeltaYKey, 0}});
    // Ten inputs here, because over UIBC no wheel message follows the last touch.
    ASSERT_TRUE(spinUntil([&] { return s.uibcPhone.inputs().size() == 3 + 5 + 2; }));
    // The end of zooming is awaited separately, since the phone may see the last touch before the
    // session has reported the end.
    ASSERT_TRUE(spinUntil([&] { return s.inputServices.zoomEnds == zoomEnds + 1; }));
    const auto& in = s.uibcPhone.inputs();
    // Around the centre 540, 960 the fingers begin 75 apart from it on both axes, at 615, 1035 and
    // 465, 885. The last up is at 590, 1010, only 50 away, so they have moved together.
    EXPECT_EQ(in[1].pointers, (QList<phonesim::UIBCPointer>{{1, 615, 1035}, {0, 465, 885}}));
    EXPECT_EQ(in[9].inputType, 1);
    EXPECT_EQ(in[9].pointers, (QList<phonesim::UIBCPointer>{{0, 590, 1010}}));
}

TEST(PSSControllerInput, CapsLockIsForwardedOnlyAfterTheLockKeyState)
{
    InputSession s(1);
    // Stops short of the enable answer, the state in which Caps Lock has to be held back.
    s.begin();
    // Before the first enable answer nothing goes out.
    s.session->hidListenerKeyDownForKeyWithScanCode(KEY_CAPSLOCK);
    EXPECT_FALSE(s.session->isSendCapslockStatus());
    s.enable();
    ASSERT_TRUE(spinUntil([&] { return s.receivedSub("LOCK_KEY_STATE").size() == 1; }));
    s.session->hidListenerKeyDownForKeyWithScanCode(KEY_CAPSLOCK);
    s.session->hidListenerKeyUpForKeyWithScanCode(KEY_CAPSLOCK);
    // The up is sent after the down, so once it is here the down has arrived too. A count of one
    // down shows that the early press was dropped, not kept for later.
    ASSERT_TRUE(spinUntil([&] { return s.receivedSub("KEY_UP").size() == 1; }));
    EXPECT_EQ(s.receivedSub("KEY_DOWN").size(), 1);
    // 58 is the value of KEY_CAPSLOCK in the Linux input codes, so the scan code goes out
    // unchanged.
    EXPECT_TRUE(s.receivedSub("KEY_DOWN").first().endsWith("58"));
}

TEST(PSSControllerInput, ControlHeldWithTheMirroringWindowKeyGoesOverIDC)
{
    InputSession s(1);
    s.start();
    s.services.didLoad = true;
    // With another window key, Control must neither be remembered as pressed nor be sent.
    s.inputServices.mirroringKey = false;
    s.session->hidListenerKeyDownForKeyWithScanCode(KEY_LEFTCTRL);
    EXPECT_FALSE(s.session->isCtrlPressing());
    s.inputServices.mirroringKey = true;
    s.session->hidListenerKeyDownForKeyWithScanCode(KEY_LEFTCTRL);
    EXPECT_TRUE(s.session->isCtrlPressing());
    s.session->hidListenerKeyUpForKeyWithScanCode(KEY_LEFTCTRL);
    EXPECT_FALSE(s.session->isCtrlPressing());
    ASSERT_TRUE(spinUntil([&] { return s.receivedSub("KEY_UP").size() == 1; }));
    // One down for two presses: the press made without the key window did not reach the phone.
    EXPECT_EQ(s.receivedSub("KEY_DOWN").size(), 1);
}

TEST(PSSControllerInput, TheTapClaimsOnlyAPlainSpaceForTheMirroringWindow)
{
    InputSession s(1);
    s.start();
    const auto space = platform::macKeyCodeForQtKey(Qt::Key_Space);
    const auto letter = platform::macKeyCodeForQtKey(Qt::Key_A);
    s.inputServices.windowLoaded = true;
    s.inputServices.mirroringKey = true;
    // The tap asks on its capture thread.
    const auto claims = [&](std::optional<quint16> key, Qt::KeyboardModifiers modifiers) {
        bool claimed = false;
        // join() holds the main thread until the answer is there, so an answer that needed the
        // main event loop would hang here. It also orders the write to claimed before the read.
        std::thread([&] { claimed = s.session->keyboardEventListenerShouldReceiveEvent(key, modifiers); }).join();
        return claimed;
    };
    EXPECT_TRUE(claims(space, Qt::NoModifier));
    EXPECT_FALSE(claims(letter, Qt::NoModifier));
    // One modifier is enough to refuse the space, whichever of the four it is.
    for (Qt::KeyboardModifier m : {Qt::ShiftModifier, Qt::ControlModifier, Qt::MetaModifier, Qt::AltModifier})
        EXPECT_FALSE(claims(space, m)) << m;
    // Another window of the application is key while the mirroring window is loaded.
    s.inputServices.mirroringKey = false;
    EXPECT_FALSE(claims(space, Qt::NoModifier));
    // With no window loaded the space is claimed although mirroringKey is still false. Refusal
    // needs both: a loaded window and another one being key.
    s.inputServices.windowLoaded = false;
    EXPECT_TRUE(claims(space, Qt::NoModifier));
    // The answer is the input services': the mirroring window, a main-thread object, is not read.
    s.services.didLoad = true;
    EXPECT_TRUE(claims(space, Qt::NoModifier));

    s.session->keyboardEventListenerKeyDownForKeyWithScanCode(KEY_SPACE);
    s.session->keyboardEventListenerKeyUpForKeyWithScanCode(KEY_SPACE);
    ASSERT_TRUE(spinUntil([&] { return s.receivedSub("KEY_UP").size() == 1; }));
    // 57 is KEY_SPACE, sent as it came from the tap.
    EXPECT_TRUE(s.receivedSub("KEY_DOWN").first().endsWith("57"));
}

// The phone asks for a drop over IDC: "lock" is an unlock swipe, anything else a click at the drop point.
TEST(PSSControllerInput, UnlockSwipeAndClickOverUIBC)
{
    InputSession s(1);
    s.start();
    s.mirroring.sendMessage(QStringLiteral("EVENT_SHR"), QStringLiteral("DEVICE_AUTODRAGDROP_EVENT"), QStringLiteral("lock"));
    // The swipe is 13 inputs at a height of 0.8 * 1920 = 1536, running from 10 to 1070, which
    // leaves 10 free at either side of the 1080 wide picture.
    ASSERT_TRUE(spinUntil([&] { return s.uibcPhone.inputs().size() == 13; }));
    EXPECT_EQ(s.uibcPhone.inputs()[0].pointers, (QList<phonesim::UIBCPointer>{{0, 10, 1536}}));
    EXPECT_EQ(s.uibcPhone.inputs()[12].inputType, 1);
    EXPECT_EQ(s.uibcPhone.inputs()[12].pointers, (QList<phonesim::UIBCPointer>{{0, 1070, 1536}}));

    // The drop point arrives as text and has to be known before the phone's request. Its y counts
    // from the bottom: 0.5 * 1080 = 540, and (1 - 0.75) * 1920 = 480.
    s.post(input::GetPositionDragEnd, {{input::PositionXKey, "0.500000"}, {input::PositionYKey, "0.750000"}});
    s.mirroring.sendMessage(QStringLiteral("EVENT_SHR"), QStringLiteral("DEVICE_AUTODRAGDROP_EVENT"), QStringLiteral("unlock"));
    // Six inputs after the swipe's 13, so the click begins at index 13 and ends at 18, with x
    // moved by 35 from 540 to 575.
    ASSERT_TRUE(spinUntil([&] { return s.uibcPhone.inputs().size() == 13 + 6; }));
    EXPECT_EQ(s.uibcPhone.inputs()[13].pointers, (QList<phonesim::UIBCPointer>{{0, 540, 480}}));
    EXPECT_EQ(s.uibcPhone.inputs()[18].pointers, (QList<phonesim::UIBCPointer>{{0, 575, 480}}));
}

TEST(PSSControllerInput, UnlockSwipeOverEventShare)
{
    InputSession s(2);
    s.start();
    const qsizetype from = s.eventSharePhone.inputs().size();
    s.mirroring.sendMessage(QStringLiteral("EVENT_SHR"), QStringLiteral("DEVICE_AUTODRAGDROP_EVENT"), QStringLiteral("lock"));
    // Eleven messages here against 13 over UIBC. The start is the same, but the up comes at 964
    // instead of 1070.
    ASSERT_TRUE(spinUntil([&] { return s.touches(from).size() == 11; }));
    EXPECT_EQ(param(s.touches(from)[0])["x0"], 10);
    EXPECT_EQ(param(s.touches(from)[0])["y0"], 1536);
    EXPECT_EQ(param(s.touches(from)[10])["eventType"], 1);
    EXPECT_EQ(param(s.touches(from)[10])["x0"], 964);
}

TEST(PSSControllerInput, WheelGoesOverEventShareUpAndDownAndOverIDCSideways)
{
    InputSession s(2);
    s.timing.wheelInterval = 0.01;
    s.start();
    // The wheel position is scaled by the IDC channel's resolution, not by the 1080 by 1920 used
    // for touches.
    const QSizeF resolution = s.session->idcCommunicator()->resolution();
    const qsizetype from = s.eventSharePhone.inputs().size();
    // The session returns the channel through its base type, and the cast is needed to ask whether
    // wheel messages are allowed yet.
    auto* channel = dynamic_cast<EventShareCommunicator*>(s.session->eventShareCommunicator().get());
    ASSERT_TRUE(channel);
    // A scroll posted before the channel allows wheel messages could be lost, so the test waits
    // for the permission first.
    ASSERT_TRUE(spinUntil([&] { return channel->isAllowSendEventWheelMessage(); }));
    s.pointer(input::ScrollDownNewPSS, 0.25, 0.5);
    ASSERT_TRUE(spinUntil([&] { return s.touches(from).size() == 1; }));
    EXPECT_EQ(param(s.touches(from)[0])["eventType"], 8);
    // Wheel messages carry x and y, not x0 and y0, with the fraction cut off by the conversion to
    // int.
    EXPECT_EQ(param(s.touches(from)[0])["x"], int(0.25 * resolution.width()));
    EXPECT_EQ(param(s.touches(from)[0])["y"], int(0.5 * resolution.height()));

    s.pointer(input::MouseScrollLeft, 0.25, 0.5);
    // The sideways scroll is looked for among the IDC messages, not in the EventShare list.
    ASSERT_TRUE(spinUntil([&] { return s.receivedSub("MOUSE_EVENT").size() == 1; }));
}

TEST(PSSControllerInput, ThePhoneClosingUIBCEndsTheSessionWithTheSocketError)
{
    InputSession s(1);
    s.start();
    // The session can count its side as started before the simulated phone has taken the
    // connection, and there must be one to close.
    ASSERT_TRUE(spinUntil([&] { return s.uibcPhone.isConnected(); }));
    s.uibcPhone.closeConnection();
    ASSERT_TRUE(spinUntil([&] { return s.parent.stops == 1; }));
    ASSERT_TRUE(s.parent.error);
    // The error comes through unchanged: the communicator's own domain with the Qt socket code as
    // its number.
    EXPECT_EQ(s.parent.error->domain, UIBCCommunicatorErrorDomain);
    EXPECT_EQ(s.parent.error->code, long(QAbstractSocket::RemoteHostClosedError));
}

} // namespace
