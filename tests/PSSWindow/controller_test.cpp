// The mirroring window controller: its states, hot spots, presentation mode,
// capture, tool box, overlay click, pin and the phone app's version check.
#include "PSSWindowFixture.h"

#include "PSSWindow/CapturingView.h"
#include "PSSWindow/KeyboardCapturingWindow.h"
#include "PSSWindow/SourceWorkingView.h"
#include "platform/UserDefaults.h"
#include "platform/WindowLevels.h"
#include "ui/toolkit/DownUpButton.h"
#include "ui/toolkit/ZRButton.h"

#include "QtTestUtil.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

#include <gtest/gtest.h>

using namespace psswindowtest;

namespace {

const QString kRotate = QStringLiteral("VQPSSDeviceRotateEventNotification");

TEST(PSSWindowController, StateThreeIsIgnoredDuringCallForwarding)
{
    ControllerFixture f;
    f.controller->setState(4);
    f.services.calls.clear();
    f.controller->setState(3);
    EXPECT_EQ(f.controller->state(), 4);
    EXPECT_TRUE(f.services.calls.isEmpty());
    EXPECT_TRUE(f.controller->skinContentView()->pssCallForwardView()->isVisibleTo(f.controller->window()));
}

// A ringing call shows the call view with its caller until the call's end
// leaves it for the phone-in-use overlay; the call view then hides, so it
// covers none of the views that follow.
TEST(PSSWindowController, CallForwardingHoldsItsCallerUntilTheCallEnds)
{
    ControllerFixture f;
    SkinContentView* skin = f.controller->skinContentView();
    QWidget* top = f.controller->window();
    QWidget* callView = skin->pssCallForwardView();
    f.controller->setState(2);
    f.controller->showCallForwarding(QStringLiteral("Ada"), QStringLiteral("+15551234567"));
    EXPECT_EQ(f.controller->state(), 4);
    EXPECT_TRUE(callView->isVisibleTo(top));
    EXPECT_EQ(skin->callerNameStr(), QStringLiteral("Ada"));
    EXPECT_EQ(skin->callerNumberStr(), QStringLiteral("+15551234567"));
    EXPECT_TRUE(skin->isUpdateGUICallForwarding());

    f.controller->setState(3);
    EXPECT_EQ(f.controller->state(), 4);
    f.controller->endCallForwarding();
    EXPECT_EQ(f.controller->state(), 3);
    EXPECT_TRUE(skin->sourceWorkingView()->isVisibleTo(top));
    EXPECT_FALSE(callView->isVisibleTo(top));
    f.controller->endCallForwarding();
    EXPECT_EQ(f.controller->state(), 3);

    for (int state : {1, 2, 0}) {
        f.controller->showCallForwarding(QStringLiteral("Ada"), QStringLiteral("+15551234567"));
        f.controller->setState(state);
        EXPECT_FALSE(callView->isVisibleTo(top)) << state;
    }
}

TEST(PSSWindowController, StatesBringTheirViewForward)
{
    ControllerFixture f;
    SkinContentView* skin = f.controller->skinContentView();
    QWidget* top = f.controller->window();
    f.controller->setState(0);
    EXPECT_TRUE(skin->disconnectedView()->isVisibleTo(top));
    f.controller->setState(1);
    EXPECT_TRUE(skin->connectingView()->isVisibleTo(top));
    EXPECT_TRUE(skin->closeButton()->isHidden()); // controls hidden while connecting
    f.controller->setState(2);
    EXPECT_TRUE(skin->dragDropView()->isVisibleTo(top));
    EXPECT_EQ(skin->dragDropView()->parentWidget(), skin->mouseCapturingView());
    EXPECT_FALSE(skin->mouseCapturingView()->disableMode());
    f.controller->setState(3);
    EXPECT_EQ(skin->sourceWorkingView()->parentWidget(), skin->mouseCapturingView());
    EXPECT_EQ(skin->sourceWorkingView()->ownerDelegate(), f.controller.get());
    EXPECT_TRUE(skin->mouseCapturingView()->disableMode());
    EXPECT_FALSE(f.controller->captureButton()->isEnabled());
    EXPECT_FALSE(skin->dragDropView()->isVisibleTo(top));
}

TEST(PSSWindowController, MirroredStateReportsAndUpdatesTheCursorLater)
{
    ControllerFixture f;
    f.services.calls.clear();
    f.controller->setState(2);
    EXPECT_EQ(f.services.calls,
              (QStringList{QStringLiteral("mirroringButton 0"), QStringLiteral("loadingAnimation 0"),
                           QStringLiteral("mirroringButton 1")}));
    EXPECT_FALSE(f.controller->isUpdateCursor());
    EXPECT_TRUE(vqtest::spinUntil([&] { return f.controller->isUpdateCursor(); }));
}

TEST(PSSWindowController, RotateEventOnlyForTheUsersTurn)
{
    struct Case {
        int degree;
        bool automatic;
        bool posts;
    };
    for (const Case c : {Case{0, false, false}, Case{1, true, false}, Case{1, false, true}}) {
        ControllerFixture f;
        f.controller->setRotateState(c.degree, c.automatic);
        NotificationLog log({kRotate});
        f.controller->setState(2);
        ASSERT_EQ(log.names.size(), c.posts ? 1 : 0) << c.degree << c.automatic;
        if (c.posts) {
            EXPECT_EQ(log.infos[0].value(QStringLiteral("object")).toInt(), 1);
        }
    }
}

TEST(PSSWindowController, HotSpotsPostByTransport)
{
    const QStringList names{QStringLiteral("VQPSSHomeButtonDownNotification"),
                            QStringLiteral("VQPSSHomeButtonUpNotification"),
                            QStringLiteral("HOME_BUTTON_DOWN_NEWPSS"),
                            QStringLiteral("HOME_BUTTON_UP_NEWPSS"),
                            QStringLiteral("MENU_BUTTON_DOWN_NEWPSS"),
                            QStringLiteral("BACK_BUTTON_UP_NEWPSS"),
                            QStringLiteral("VQPSSBackButtonDownNotification")};
    struct Case {
        int pssType;
        QStringList expected;
    };
    const Case cases[] = {
        {0, {}},
        {1, {names[0], names[1]}},
        {2, {names[2], names[3]}},
        {7, {}},
    };
    for (const Case& c : cases) {
        ControllerFixture f(phoneConnection(c.pssType));
        NotificationLog log(names);
        // Through the skin's hot spot, as a press and a release.
        emit f.controller->skinContentView()->homeButton()->downAction();
        emit f.controller->skinContentView()->homeButton()->upAction();
        EXPECT_EQ(log.names, c.expected) << c.pssType;
    }
    ControllerFixture f(phoneConnection(2));
    NotificationLog log(names);
    f.controller->menuButtonDidDown();
    f.controller->backButtonDidUp();
    EXPECT_EQ(log.names, (QStringList{names[4], names[5]}));
}

// The message banner shows near the screen's top right; a click on it
// asks the phone to open the message's app and takes the banner away.
TEST(PSSWindowController, MessageBannerOpensItsAppWhenClicked)
{
    ControllerFixture f;
    NotificationLog log({QStringLiteral("SendMsgToOpenApp")});
    f.controller->showMess(QStringLiteral("Ana: lunch?"), QStringLiteral("com.example.chat"));
    QWidget* window = f.controller->messageWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->size(), QSize(380, 70));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_GT(window->geometry().center().x(), screen.center().x());
    EXPECT_LT(window->geometry().center().y(), screen.center().y());
    auto* banner = window->findChild<NotificationView*>();
    ASSERT_TRUE(banner);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 20), banner->mapToGlobal(QPointF(20, 20)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(banner, &press);
    ASSERT_EQ(log.names, QStringList{QStringLiteral("SendMsgToOpenApp")});
    EXPECT_EQ(log.infos.front().value(QStringLiteral("TypeAppOnDevice")).toString(), QStringLiteral("com.example.chat"));
    EXPECT_FALSE(f.controller->messageWindow());
    const QPointer<QWidget> leaving(window);
    EXPECT_TRUE(vqtest::spinUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return leaving.isNull();
    }, 3000)) << "the banner stayed";
}

// A dismissed banner slides off for a moment: a click on it then is nobody's,
// neither the next banner's nor a mirroring window's that has gone.
TEST(PSSWindowController, ASlidingBannerAnswersNoMoreClicks)
{
    const auto click = [](QWidget* window) {
        auto* banner = window->findChild<NotificationView*>();
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 20), banner->mapToGlobal(QPointF(20, 20)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(banner, &press);
    };
    auto f = std::make_unique<ControllerFixture>();
    NotificationLog log({QStringLiteral("SendMsgToOpenApp")});
    f->controller->showMess(QStringLiteral("Ana: lunch?"), QStringLiteral("com.example.chat"));
    const QPointer<QWidget> first = f->controller->messageWindow();
    click(first);
    f->controller->showMess(QStringLiteral("Bo: on my way"), QStringLiteral("com.example.sms"));
    QWidget* second = f->controller->messageWindow();
    ASSERT_TRUE(first && second);
    click(first);
    EXPECT_EQ(log.names.size(), 1) << "the sliding banner dismissed the next one";
    EXPECT_EQ(f->controller->messageWindow(), second);

    click(second);
    f.reset();
    const QPointer<QWidget> leaving = second;
    ASSERT_TRUE(leaving) << "slides on after the window went";
    click(leaving);
    EXPECT_EQ(log.names.size(), 2);
    EXPECT_TRUE(vqtest::spinUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return leaving.isNull() && first.isNull();
    }, 3000)) << "a banner stayed";
}

TEST(PSSWindowController, CheckApkVersionComparesNumbers)
{
    ControllerFixture f;
    const std::pair<QString, bool> cases[] = {
        {QStringLiteral("4.1.1.2"), false}, {QStringLiteral("4.1.1.3"), true}, {QStringLiteral("5"), true},
        {QStringLiteral("10.0"), true},     {QStringLiteral("4.1.1"), false},  {QString(), false},
        {QStringLiteral("4.0.9.9"), false},
    };
    for (const auto& [version, expected] : cases) {
        EXPECT_EQ(f.controller->checkApkVersion(version), expected) << version.toStdString();
        EXPECT_EQ(f.controller->isSupportAddThisApp(), expected);
    }
}

TEST(PSSWindowController, OpeningTheToolBoxAsksForTheOpenApp)
{
    ControllerFixture f;
    f.controller->checkApkVersion(QStringLiteral("5.0"));
    f.services.calls.clear();
    f.controller->openToolBarBox();
    EXPECT_TRUE(f.controller->toolBarToggle());
    EXPECT_TRUE(f.controller->newToolBoxView()->isVisibleTo(f.controller->window()));
    EXPECT_EQ(f.services.calls.count(QStringLiteral("postRequestMessageOpeningApp")), 1);
    f.controller->openToolBarBox();
    EXPECT_FALSE(f.controller->toolBarToggle());
    EXPECT_EQ(f.services.calls.count(QStringLiteral("postRequestMessageOpeningApp")), 1);
    // An old phone app is never asked.
    f.controller->checkApkVersion(QStringLiteral("4.1.1.2"));
    f.controller->openToolBarBox();
    EXPECT_EQ(f.services.calls.count(QStringLiteral("postRequestMessageOpeningApp")), 1);
    // Entering the connecting state closes an open box.
    f.controller->setState(1);
    EXPECT_FALSE(f.controller->toolBarToggle());
}

TEST(PSSWindowController, CaptureFlashesInEveryStateButAsksOnlyWhenMirrored)
{
    for (const int state : {0, 1, 2, 3}) {
        ControllerFixture f;
        f.controller->setFlashTickerMaker([] { return std::make_unique<ManualTicker>(); });
        f.controller->setState(state);
        NotificationLog log({QStringLiteral("CaptureSCR_Req")});
        f.controller->didClickCaptureButton();
        EXPECT_EQ(log.names.size(), state == 2 ? 1 : 0) << state;
        ASSERT_TRUE(f.controller->boundView());
        EXPECT_TRUE(f.controller->boundView()->isClicked());
        EXPECT_EQ(f.controller->boundView()->frame(), f.controller->skinContentView()->mouseCapturingView()->frame());
    }
}

TEST(PSSWindowController, PresentationModePostsInOrder)
{
    ControllerFixture f;
    NotificationLog log({QStringLiteral("VQPSSMouseUpNotification"), QStringLiteral("UPDATE_PRESENTATIONSMODE_STATE"),
                         QStringLiteral("REMOVE_BLACK_SCREEN_RQ")});
    f.controller->didClickSideBySideButton();
    EXPECT_TRUE(f.controller->sideBySideEnable());
    ASSERT_EQ(log.names, (QStringList{QStringLiteral("VQPSSMouseUpNotification"),
                                      QStringLiteral("UPDATE_PRESENTATIONSMODE_STATE"),
                                      QStringLiteral("REMOVE_BLACK_SCREEN_RQ")}));
    EXPECT_EQ(log.infos[0].value(QStringLiteral("VQPSSMouseXRatioKey")).toDouble(), 0.0);
    EXPECT_EQ(log.infos[0].value(QStringLiteral("VQPSSMouseYRatioKey")).toDouble(), 0.0);
    EXPECT_EQ(log.infos[1].value(QStringLiteral("object")).toBool(), true);
    EXPECT_EQ(log.infos[2].value(QStringLiteral("object")).toString(), QStringLiteral("true"));
    EXPECT_EQ(f.controller->sidebysideButton()->cell()->buttonState(), 3);
    EXPECT_TRUE(f.services.calls.contains(QStringLiteral("setSupportCallWithPresentationMode 1")));

    log.clear();
    f.controller->didClickSideBySideButton();
    EXPECT_FALSE(f.controller->sideBySideEnable());
    ASSERT_EQ(log.names, (QStringList{QStringLiteral("UPDATE_PRESENTATIONSMODE_STATE"),
                                      QStringLiteral("REMOVE_BLACK_SCREEN_RQ")}));
    EXPECT_EQ(log.infos[1].value(QStringLiteral("object")).toString(), QStringLiteral("false"));
}

TEST(PSSWindowController, OverlayClickResumesOnlyFromItsClickStates)
{
    for (int overlay = 0; overlay <= 8; ++overlay) {
        for (const bool started : {false, true}) {
            ControllerFixture f;
            f.services.startedPSSMode = started;
            f.controller->setState(3);
            f.controller->setSourceWorkingSate(overlay);
            NotificationLog log({QStringLiteral("PSSSinkWantToUseNotification")});
            f.services.calls.clear();
            f.controller->HandleMouseDownEvent();
            const bool acts = overlay == 0 || overlay == 2;
            if (!acts) {
                EXPECT_TRUE(log.names.isEmpty() && f.services.calls.isEmpty()) << overlay;
            } else if (started) {
                EXPECT_EQ(log.names.size(), 1);
                EXPECT_EQ(f.services.calls, QStringList{QStringLiteral("setIsPSSSourceWorking 0")});
            } else {
                EXPECT_TRUE(log.names.isEmpty());
                EXPECT_EQ(f.services.calls, (QStringList{QStringLiteral("startPSSController"),
                                                         QStringLiteral("setIsStartedPSSMode 1")}));
            }
        }
    }
}

TEST(PSSWindowController, PinFloatsTheWindow)
{
    ControllerFixture f;
    NotificationLog log({QStringLiteral("PSS_AllwaysOnTop")});
    f.controller->didClickAlwaysOnTopSkinWindow();
    EXPECT_TRUE(f.controller->alwaysOnTop());
    EXPECT_EQ(platform::WindowLevels::sharedInstance().level(f.controller->window()),
              platform::WindowLevel::Floating);
    EXPECT_EQ(f.controller->pinButton()->cell()->buttonState(), 3);
    ASSERT_EQ(log.names.size(), 1);
    EXPECT_TRUE(log.infos[0].value(QStringLiteral("PSS_AllwaysOnTop")).toBool());
    f.controller->didClickAlwaysOnTopSkinWindow();
    EXPECT_EQ(platform::WindowLevels::sharedInstance().level(f.controller->window()), platform::WindowLevel::Normal);
}

TEST(PSSWindowController, DeviceMemoryButtonFollowsTheUserDefault)
{
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    {
        ControllerFixture f;
        EXPECT_NE(f.controller->mtpBrowserButton(), nullptr); // registered default "YES"
    }
    defaults.setObject(PSSWindowController::kMTPBrowserModeKey, QStringLiteral("NO"));
    {
        ControllerFixture f;
        EXPECT_EQ(f.controller->mtpBrowserButton(), nullptr);
        EXPECT_EQ(f.controller->mtpBrowserLineView(), nullptr);
    }
    defaults.removeObject(PSSWindowController::kMTPBrowserModeKey);
}

TEST(PSSWindowController, TransparencyValueSetsTheOpacity)
{
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setObject(QStringLiteral("TRANSPARENCY_VALUE"), 60);
    ControllerFixture f;
    EXPECT_NEAR(f.controller->window()->windowOpacity(), 0.6, 0.01);
    defaults.removeObject(QStringLiteral("TRANSPARENCY_VALUE"));
}

// The window manager's close is the user's close in every state, connecting
// included: the mirroring gives way to the dashboard and the window goes. The
// program's own closes (the connection's end, the session's end) ask nothing.
TEST(PSSWindowController, TheWindowManagersCloseEndsTheMirroring)
{
    const QString toDashboard = QStringLiteral("setMainState 3");
    for (const int state : {1, 2}) {
        ControllerFixture f;
        f.controller->setState(state);
        f.services.calls.clear();
        ASSERT_TRUE(f.controller->window()->isVisible());
        f.controller->window()->close();
        EXPECT_EQ(f.services.calls.count(toDashboard), 1) << state << ": " << f.services.calls.join(u',').toStdString();
        EXPECT_FALSE(f.controller->window()->isVisible()) << state;
    }

    ControllerFixture f;
    f.controller->setState(1);
    f.services.calls.clear();
    f.controller->closeWindow();
    EXPECT_FALSE(f.controller->window()->isVisible());
    PSSWindowController::Environment env;
    env.services = &f.services;
    env.views = plainViews();
    PSSWindowController::setEnvironment(env);
    PSSWindowController::sharedInstance().showWindowWithReposition();
    PSSWindowController::sharedInstance().setState(1);
    PSSWindowController::destroySharedInstance();
    PSSWindowController::setEnvironment({});
    EXPECT_FALSE(f.services.calls.contains(toDashboard)) << f.services.calls.join(u',').toStdString();
}

TEST(PSSWindowController, SharedInstanceIsMadeOnceAndDestroyed)
{
    RecordingServices services;
    PSSWindowController::Environment env;
    env.services = &services;
    env.views = plainViews();
    PSSWindowController::setEnvironment(env);
    PSSWindowController& first = PSSWindowController::sharedInstance();
    EXPECT_EQ(&first, &PSSWindowController::sharedInstance());
    // Made is not yet loaded for the user: nothing was ever shown in it, so
    // choosing mirroring does not bring an empty window to the front.
    EXPECT_FALSE(first.isDidLoad());
    first.showWindowWithReposition();
    EXPECT_TRUE(first.isDidLoad());
    first.destroyInstance();
    EXPECT_EQ(PSSWindowController::existingInstance(), nullptr);
    PSSWindowController::setEnvironment({});
}

} // namespace
