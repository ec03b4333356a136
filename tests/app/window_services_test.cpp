// The program's services of the mirroring window and the dashboard, over the
// real connection controller: the pin, presentation mode and closing reaching
// the controller, the main menu and the call controller; the shortcuts the
// mirroring window keeps on the computer; the main window's answers; the
// dashboard's relay reading a connection to the simulated phone and ending it;
// and the settings window reading that connection's road.
#include "AppDoubles.h"
#include "LoopbackConnection.h"

#include "CallForwarding/CallForwardingSendRejectMessage.h"
#include "CallForwarding/PSSCallForwardView.h"
#include "CallForwarding/RemoteCallController.h"
#include "PSSWindow/PSSWindowController.h"
#include "PSSWindow/SkinContentView.h"
#include "PSSWindow/SkinProfile.h"
#include "app/AppWindowServices.h"
#include "app/VeloquinSleepWake.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/WindowLevels.h"
#include "settings/STGeneralView.h"
#include "settings/SettingsServices.h"
#include "settings/SettingsWindowController.h"
#include "ui/mainwindow/VeloquinMainWindow.h"
#include "ui/mainwindow/VeloquinMainWindowController.h"
#include "ui/dashboard/DashboardNeighbours.h"
#include "ui/menus/MainMenuController.h"
#include "ui/toolkit/ZRButton.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>

namespace {

// The shared mirroring window over the program's services, showing a phone.
struct ProgramMirroringWindow {
    std::shared_ptr<VeloquinMainController> controller = std::make_shared<VeloquinMainController>();
    AppPSSWindowServices services{controller, nullptr};
    PSSWindowController* window = nullptr;

    ProgramMirroringWindow()
    {
        PSSWindowController::Environment environment;
        environment.services = &services;
        environment.views.videoSurface = [](QWidget* parent) { return std::make_unique<PSSPlainVideoSurface>(parent); };
        PSSWindowController::setEnvironment(environment);
        window = &PSSWindowController::sharedInstance();
        auto info = std::make_shared<ConnectionInfo>();
        info->setPssType(1);
        info->setOrientationType(QStringLiteral("V"));
        info->setHasHardwareKeys(true);
        info->setIsSupportSymmetric(true);
        window->setConnectionInfo(info);
        window->showWindowWithReposition();
    }
    ~ProgramMirroringWindow()
    {
        PSSWindowController::destroySharedInstance();
        PSSWindowController::setEnvironment({});
    }
};

// The connection controller reaches this main window, as in the program,
// until the scope ends: the controller outlives the window.
struct ControllerReaches {
    apptest::LoopbackConnection& c;
    ControllerReaches(apptest::LoopbackConnection& connection, VQMainWindowServices* mainWindow)
        : c(connection)
    {
        set(mainWindow);
    }
    ~ControllerReaches() { set(&c.services); }
    void set(VQMainWindowServices* mainWindow)
    {
        VeloquinMainControllerServices all = c.controller->services();
        all.mainWindow = mainWindow;
        c.controller->setServices(all);
    }
};

// Counts the keys the window hands to the phone.
struct PhoneKeys {
    int count = 0;
    PhoneKeys()
    {
        platform::NotificationCenter::defaultCenter().addObserver(
            this, QString::fromLatin1(platform::kSendKeyDownNotification), [this](const platform::Notification&) { ++count; });
    }
    ~PhoneKeys() { platform::NotificationCenter::defaultCenter().removeObserver(this); }
};

} // namespace

TEST(ProgramMirroringWindowServices, PinReachesTheControllerTheMainMenuAndTheWindowLevel)
{
    ProgramMirroringWindow w;
    MenuBarController::Environment bar;
    bar.checkFireWall = [](auto answer) { answer(false); };
    bar.isSystemTrayAvailable = [] { return false; };
    MainMenuController menu(std::make_unique<MenuBarController>(bar));
    ASSERT_EQ(MainMenuController::sharedInstance(), &menu);

    for (const bool on : {true, false}) {
        w.window->didClickAlwaysOnTopSkinWindow();
        EXPECT_EQ(w.controller->isAlwaysOnTop(), on);
        EXPECT_EQ(menu.alwaysOnTopMenuItem()->isChecked(), on);
        EXPECT_EQ(platform::WindowLevels::sharedInstance().level(w.window->window()),
                  on ? platform::WindowLevel::Floating : platform::WindowLevel::Normal);
    }
}

TEST(ProgramMirroringWindowServices, PresentationModeAndClosingReachTheCallAndConnectionControllers)
{
    RemoteCallController& calls = RemoteCallController::sharedInstance();
    {
        ProgramMirroringWindow w;
        w.window->didClickSideBySideButton();
        EXPECT_TRUE(calls.isPresentationMode());
        EXPECT_TRUE(w.services.fullScreenPresentationFlag()) << "the full-screen window shows the same mode";
        w.window->didClickSideBySideButton();
        EXPECT_FALSE(calls.isPresentationMode());
        EXPECT_FALSE(w.services.fullScreenPresentationFlag());

        // The session's end closes the window: in presentation mode that ends
        // it for calls; the off-hook flag clears and the skin's scale is kept.
        w.window->didClickSideBySideButton();
        w.services.setIsOffHooked(true);
        ASSERT_TRUE(w.controller->isOffHooked());
        const double ratio = w.window->skinContentView()->ratio();
        ASSERT_GT(ratio, 0);
        PSSWindowController::destroySharedInstance();
        EXPECT_FALSE(calls.isPresentationMode());
        EXPECT_FALSE(w.controller->isOffHooked());
        EXPECT_DOUBLE_EQ(w.controller->skinRatio(), ratio);
    }
    EXPECT_FALSE(ProgramMirroringWindow().services.fullScreenPresentationFlag()) << "a new window starts without it";
}

TEST(ProgramMirroringWindowServices, TheModeSwitchAndReservedShortcutsStayOnTheComputer)
{
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    for (const char* key : {"ModeChangeKeyCode", "ModeChangeKeyModifier", "ModeChangeVisualizeString",
                            "ModeChangeMenuApplyString"})
        defaults.removeObject(QString::fromLatin1(key));
    ProgramMirroringWindow w;
    QWidget* window = w.window->window();
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool toPhone;
    } cases[] = {
        {Qt::Key_Tab, Qt::ControlModifier, false},  // the mode switch while none is stored
        {Qt::Key_Q, Qt::ControlModifier, false},
        {Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, true},  // another shortcut
        {Qt::Key_A, Qt::ControlModifier, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key | c.modifiers).toString().toStdString());
        PhoneKeys keys;
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
        QCoreApplication::sendEvent(window, &press);
        EXPECT_EQ(keys.count, c.toPhone ? 1 : 0);
    }
    EXPECT_FALSE(w.services.currentShortCutString().isEmpty()) << "the mode button's tool tip names the shortcut";
}

// The program's call view over the mirrored screen: a ringing call given to
// the window shows its reply rows, and a pressed reply carries the caller's
// number the skin keeps.
TEST(ProgramMirroringWindowServices, CallViewRepliesCarryTheRingingCallersNumber)
{
    auto controller = std::make_shared<VeloquinMainController>();
    AppWindowServicesAssembly windows(controller, nullptr);
    PSSWindowController& window = PSSWindowController::sharedInstance();
    auto info = std::make_shared<ConnectionInfo>();
    info->setPssType(2);
    info->setHasHardwareKeys(true);
    window.setConnectionInfo(info);
    window.showWindowWithReposition();

    windows.mirroringWindow()->showCallForwarding(QStringLiteral("Ada"), QStringLiteral("+15551234567"));
    EXPECT_EQ(window.state(), 4);
    auto* view = qobject_cast<PSSCallForwardView*>(window.skinContentView()->pssCallForwardView());
    ASSERT_TRUE(view);
    CallForwardingSendRejectMessage* rows = view->rejectMessageView();
    EXPECT_TRUE(rows->isVisibleTo(window.window()));

    QList<QVariantMap> posted;
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(&posted, QStringLiteral("REJECT_CALL"),
                       [&posted](const platform::Notification& n) { posted << n.userInfo; });
    ZRButton* reply = rows->messageButtons().first();
    emit reply->clicked(reply);
    center.removeObserver(&posted);
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].value(QStringLiteral("PHONE_NUMBER")).toString(), QStringLiteral("+15551234567"));
    EXPECT_EQ(posted[0].value(QStringLiteral("MESSAGE_TEXT")).toString(), reply->title());

    windows.mirroringWindow()->endCallForwarding();
    EXPECT_EQ(window.state(), 3);
    PSSWindowController::destroySharedInstance();
}

TEST(ProgramMirroringWindowServices, MainWindowAnswersCursorMenuAndModeSwitch)
{
    auto controller = std::make_shared<VeloquinMainController>();
    {
        AppPSSWindowServices alone(controller, nullptr);
        EXPECT_TRUE(alone.isAllowUpdateCursor()) << "without a main window nothing holds the cursor";
        alone.hideMoreDrop();
        alone.changeMode();
        EXPECT_EQ(controller->mainState(), VeloquinMainStateIdle);
    }

    VeloquinMainWindowController mainWindow({});
    mainWindow.showWindow();
    AppWindowServicesAssembly windows(controller, &mainWindow);
    AppPSSWindowServices& services = windows.windowServices();

    // The settings window holds the cursor while the pointer is over it.
    EXPECT_TRUE(services.isAllowUpdateCursor());
    settings::services().setIsAllowUpdateCursor(false);
    EXPECT_FALSE(services.isAllowUpdateCursor());
    settings::services().setIsAllowUpdateCursor(true);

    mainWindow.setShowMoreDrop(true);
    services.hideMoreDrop();
    EXPECT_FALSE(mainWindow.showMoreDrop());

    // Without the confirmation the skin menu's mode item switches at once.
    platform::UserDefaults::standardUserDefaults().setBool(QStringLiteral("SHOW_CHANGE_MODE_POPUP"), false);
    services.changeMode();
    EXPECT_EQ(controller->mainState(), VeloquinMainStateMirroring);
    platform::UserDefaults::standardUserDefaults().removeObject(QStringLiteral("SHOW_CHANGE_MODE_POPUP"));
}

TEST(ProgramDashboardRelay, ReadsTheConnectionOfTheSimulatedPhoneAndEndsIt)
{
    apptest::LoopbackConnection connection;
    AppDashboardRelay relay(connection.controller, nullptr);
    EXPECT_EQ(relay.connectionType(), QString()) << "no connection yet";
    EXPECT_EQ(relay.peerMacAddress(), QString());
    EXPECT_EQ(relay.simState(), 0);

    connection.controller->startWithConnectionInfo(connection.info);
    ASSERT_TRUE(connection.connected());
    EXPECT_EQ(relay.connectionType(), VeloquinConnectionTypeWifi);
    EXPECT_EQ(relay.peerMacAddress(), QStringLiteral("02:00:5E:00:00:01")) << "the phone's Wi-Fi MAC";
    EXPECT_EQ(relay.simState(), 1);
    EXPECT_FALSE(relay.transferingFile());
    EXPECT_FALSE(relay.isDisconnectPopup());

    // The dashboard's scan for other phones ends the connection this way.
    relay.gracefullyStopWithTimeout(1.0);
    EXPECT_TRUE(connection.ended());
    EXPECT_EQ(relay.connectionType(), QString());
}

// The dashboard's mirroring button and the favourites bar go through the
// relay: a window that was hidden turned comes back upright, and the next
// turn goes the right way.
TEST(ProgramDashboardRelay, MirroringButtonBringsATurnedWindowUpright)
{
    SkinProfile::setProfilePathForTesting(QStringLiteral(VQ_SHIPPED_SKIN_PROFILE));
    ProgramMirroringWindow w;
    SkinProfile::setProfilePathForTesting({});
    AppDashboardRelay relay(w.controller, nullptr);
    w.window->setState(2);
    w.window->rotateSkinWindow();
    const auto wide = [&] { return w.window->windowFrame().width() > w.window->windowFrame().height(); };
    ASSERT_TRUE(vqtest::spinUntil([&] { return w.window->skinContentView()->rotated() && wide(); }, 5000));
    w.window->setWindowVisible(false); // main state 1 left

    relay.initRotate();
    EXPECT_FALSE(w.window->skinContentView()->rotated()) << "the skin stayed turned";
    EXPECT_FALSE(wide()) << "the window stayed turned";

    w.window->setWindowVisible(true);
    w.window->rotateSkinWindow();
    EXPECT_TRUE(vqtest::spinUntil([&] { return w.window->skinContentView()->rotated() && wide(); }, 5000))
        << "the next turn did not turn the window";
}

// Over Wi-Fi the user chooses the mirrored screen's resolution; over USB it is
// fixed while the phone is connected.
TEST(ProgramSettingsServices, ResolutionFollowsTheConnectionsRoad)
{
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setObject(QStringLiteral("PositionSlider"), QStringLiteral("2"));
    for (const bool overUSB : {false, true}) {
        SCOPED_TRACE(overUSB ? "USB" : "Wi-Fi");
        apptest::LoopbackConnection connection;
        if (overUSB)
            connection.useUSB();
        VeloquinMainWindowController mainWindow({});
        AppWindowServicesAssembly windows(connection.controller, &mainWindow);
        connection.controller->startWithConnectionInfo(connection.info);
        ASSERT_TRUE(connection.connected());

        SettingsWindowController settingsWindow(mainWindow.window());
        settingsWindow.showWindow();
        settingsWindow.ShowSettingsWindow();
        const STGeneralView* general = settingsWindow.outlets().generalView;
        EXPECT_EQ(general->resolutionText->text(), overUSB ? QStringLiteral("1920x1080") : QStringLiteral("1280x720"));
        if (overUSB) {
            EXPECT_FALSE(general->changeMirroredResolutionButton->isEnabled());
        }
        settingsWindow.close();
    }
    defaults.removeObject(QStringLiteral("PositionSlider"));
}

// The settings window opened from the dashboard goes with the connection; the
// main window is no longer frozen behind it, and it opens again on request.
TEST(ProgramSettingsWindow, ALostConnectionClosesIt)
{
    apptest::LoopbackConnection connection;
    VeloquinMainWindowController mainWindow({});
    mainWindow.showWindow();
    AppWindowServicesAssembly windows(connection.controller, &mainWindow);
    ControllerReaches reaches(connection, &mainWindow);

    connection.controller->startWithConnectionInfo(connection.info);
    ASSERT_TRUE(connection.connected());
    mainWindow.morePanelActions().showSettingWC();
    DashboardSettingsWindow* settings = mainWindow.morePanelActions().settingsWindow();
    ASSERT_NE(settings, nullptr);
    const QPointer<QWidget> window = settings->window();
    ASSERT_TRUE(window && window->isVisible());
    EXPECT_TRUE(mainWindow.window()->isDisable());

    connection.controller->stop();
    ASSERT_TRUE(connection.ended());
    EXPECT_TRUE(!window || !window->isVisible());
    EXPECT_FALSE(mainWindow.window()->isDisable());
    EXPECT_EQ(mainWindow.currentViewTitle(), QStringLiteral("FirstLaunchViewController"));

    mainWindow.morePanelActions().showSettingWC();
    EXPECT_TRUE(settings->window()->isVisible());
    settings->closeWindow();
}

// The user's start mode applies a moment after the dashboard shows; a
// connection that ends before that leaves nothing behind, and the next
// connection's mirroring request reaches its phone.
TEST(ProgramMainState, AConnectionEndingBeforeItsModeAppliesLeavesMirroringToTheNext)
{
    apptest::LoopbackConnection connection;
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setInteger(QStringLiteral("VELOQUIN_MODE"), 1);
    VeloquinMainWindowControllerServices windowServices;
    windowServices.setMainState = [&connection](int state) { connection.controller->setMainState(state); };
    VeloquinMainWindowController mainWindow(windowServices);
    const double applyModeDelay = 0.3;
    mainWindow.setTiming({applyModeDelay, 60});
    mainWindow.showWindow();
    ControllerReaches reaches(connection, &mainWindow);
    const auto dashboardShown = [&] {
        return vqtest::spinUntil([&] { return mainWindow.currentViewTitle() == QStringLiteral("DashBoardViewController"); });
    };

    connection.controller->startWithConnectionInfo(connection.info);
    ASSERT_TRUE(connection.connected());
    ASSERT_TRUE(dashboardShown());
    connection.controller->stop();
    ASSERT_TRUE(connection.ended());
    vqtest::spinFor(int(applyModeDelay * 1000) + 200);
    EXPECT_EQ(connection.controller->mainState(), VeloquinMainStateIdle) << "the ended connection's mode applied";
    EXPECT_FALSE(connection.controller->isStartedPSSMode());

    connection.notes.posted.clear();
    connection.controller->startWithConnectionInfo(connection.info);
    ASSERT_TRUE(connection.connected());
    ASSERT_TRUE(dashboardShown());
    EXPECT_TRUE(vqtest::spinUntil([&] { return connection.receivedCount(QStringLiteral("ChangePSSState")) == 1; }))
        << "the mirroring request did not reach the phone";
    EXPECT_EQ(connection.controller->mainState(), VeloquinMainStateMirroring);
    defaults.removeObject(QStringLiteral("VELOQUIN_MODE"));
}

// Mirroring over USB when the desktop went to sleep starts again from the
// dashboard of the connection made after the wake, once.
TEST(ProgramSleepWake, MirroringOverUSBResumesFromTheNextDashboard)
{
    apptest::LoopbackConnection connection;
    connection.useUSB();
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setInteger(QStringLiteral("VELOQUIN_MODE"), 1);
    VeloquinSleepWake sleepWake(connection.controller, nullptr, nullptr);
    VeloquinMainWindowControllerServices windowServices;
    windowServices.takePssAfterSleeping = [&sleepWake] { return sleepWake.takePssAfterSleeping(); };
    VeloquinMainWindowController mainWindow(windowServices);
    mainWindow.setTiming({60, 0.05});
    mainWindow.setFavoritesServices(makeFavoritesServices(connection.controller));
    mainWindow.showWindow();
    const auto dashboardShown = [&] {
        return vqtest::spinUntil([&] { return mainWindow.currentViewTitle() == QStringLiteral("DashBoardViewController"); });
    };

    connection.controller->startWithConnectionInfo(connection.info);
    ASSERT_TRUE(connection.connected());
    ASSERT_TRUE(dashboardShown());
    connection.controller->setMainState(VeloquinMainStateMirroring);
    sleepWake.receiveSleepNote();
    ASSERT_TRUE(connection.ended());
    EXPECT_TRUE(sleepWake.isPssAfterSleeping());
    mainWindow.closeDashBoardByError();

    connection.notes.posted.clear();
    // The library double's next forward leads to the phone again.
    fakeconnlib::state().nextConnectionHandle = connection.phone->port() - 40000;
    connection.controller->startWithConnectionInfo(connection.info);
    ASSERT_TRUE(connection.connected());
    ASSERT_TRUE(dashboardShown());
    EXPECT_TRUE(vqtest::spinUntil([&] { return connection.controller->mainState() == VeloquinMainStateMirroring; }));
    EXPECT_FALSE(sleepWake.isPssAfterSleeping()) << "taken once";
    defaults.removeObject(QStringLiteral("VELOQUIN_MODE"));
}
