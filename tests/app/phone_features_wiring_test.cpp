// The program's wiring of the phone's features: the hotspot hooks over a real
// connection to the simulated phone, the status menu's hotspot item, the
// wake-up reset reaching the hotspot manager, the music strip following the
// dashboard that exists, and the disconnection popup as the main window's
// modal child.
#include "AppDoubles.h"
#include "LoopbackConnection.h"
#include "ShownWindows.h"

#include "app/AppMenus.h"
#include "app/AppPhoneFeatures.h"
#include "app/AppWindowServices.h"
#include "app/VeloquinSleepWake.h"
#include "WLanDiscovery/WLanDiscoverManager.h"
#include "ui/pairing/FirstLauchPortConnection.h"
#include "ui/pairing/PairingFrontEnd.h"
#include "ui/mainwindow/VeloquinMainWindowController.h"
#include "platform/NotificationCenter.h"
#include "common/LocalExtensions.h"
#include "ui/dashboard/DashboardNeighbours.h"
#include "ui/menus/MenuBarController.h"
#include "ui/mainwindow/VeloquinMainWindow.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace {

class SilentPlayer : public MusicPlayerBackend {
public:
    // The failure is reported before load() returns, so a caller must cope with its callback
    // running inside its own call.
    void load(const QUrl&, std::function<void(LoadResult)> done) override { done(LoadResult::Failed); }
    void play() override {}
    void pause() override {}
    void stop() override {}
    void seek(qint64) override {}
    // The volume stays at 1.0 whatever setVolume() was given.
    float volume() const override { return 1.0f; }
    void setVolume(float) override {}
    void setEndOfItemHandler(std::function<void()>) override {}
};

// The hooks are built once, before there is a connection, and then asked before, during and after
// it. Their answers must therefore come from the controller at each call and not from values taken
// when they were built.
TEST(AppPhoneFeatures, HotspotHooksReadTheConnectionAndReachThePhone)
{
    apptest::LoopbackConnection connection;
    connection.useUSB();
    const InstanceHotspotManager::Environment env =
        AppPhoneFeatures::hotspotEnvironment(connection.controller, nullptr, nullptr, nullptr);
    EXPECT_FALSE(env.isUSBConnection()) << "no connection yet";
    EXPECT_EQ(env.deviceName(), QString());

    connection.controller->startWithConnectionInfo(connection.info);
    ASSERT_TRUE(connection.connected());
    EXPECT_TRUE(env.isUSBConnection());
    EXPECT_EQ(env.deviceName(), QStringLiteral("Simulated Phone")) << "the name the phone gave this connection";
    EXPECT_EQ(env.ourMacAddress(), connection.info->ourMacAddress());
    EXPECT_EQ(env.mainState(), connection.controller->mainState());

    // Commands 0, 1 and 2 must together produce one enable, one enable confirmation and one
    // disable message. The wait compares exact counts, so a message sent twice fails it, while the
    // order of arrival is not checked.
    env.controlMobileHotspotWithCommand(0);
    env.controlMobileHotspotWithCommand(1);
    env.controlMobileHotspotWithCommand(2);
    EXPECT_TRUE(vqtest::spinUntil([&] {
        return connection.receivedCount(QStringLiteral("ENABLE_INSTANCEHOTSPOT")) == 1
               && connection.receivedCount(QStringLiteral("ENABLE_INSTANCEHOTSPOT_OK")) == 1
               && connection.receivedCount(QStringLiteral("DISABLE_INSTANCEHOTSPOT")) == 1;
    }));

    // The connection info still exists after the stop, so a false answer here shows that the hook
    // goes by the live connection and not by the stored type.
    connection.controller->stop();
    ASSERT_TRUE(connection.ended());
    EXPECT_FALSE(env.isUSBConnection()) << "the ended connection is not asked";
}

// The manager is a local one, not the shared instance, and its state is set by hand. The reset can
// then be seen without a phone: Enabled becomes Off and USB becomes Neither.
TEST(AppPhoneFeatures, WakeUpRestartResetsTheHotspotManager)
{
    apptest::LoopbackConnection connection;
    InstanceHotspotManager manager(InstanceHotspotManager::Environment{});
    manager.setConnectionType(InstanceHotspotManager::USB);
    manager.setHotspotState(InstanceHotspotManager::Enabled);
    // The adapter works on the manager it was given, and the sleep handler gets a plain pointer to
    // the adapter. Declared in this order, each outlives the one that uses it.
    SleepWakeHotspot adapter(manager);
    VeloquinSleepWake sleepWake(connection.controller, nullptr, nullptr);
    sleepWake.setHotspot(&adapter);

    sleepWake.restartVeloquinUSBMode();
    EXPECT_EQ(manager.hotspotState(), InstanceHotspotManager::Off);
    EXPECT_EQ(manager.connectionType(), InstanceHotspotManager::Neither);

    // Passing null detaches the adapter. The state is set to Enabled again first, so that a reset
    // still getting through would show as Off.
    sleepWake.setHotspot(nullptr);
    manager.setHotspotState(InstanceHotspotManager::Enabled);
    sleepWake.restartVeloquinUSBMode();
    EXPECT_EQ(manager.hotspotState(), InstanceHotspotManager::Enabled) << "a released manager is not reached";
}

// The hotspot questions showing now.
qsizetype hotspotQuestions()
{
    // The questions are found by window name among the shown windows. A changed name would count
    // as 0 and satisfy the checks for none, which is why the tests also check for exactly 1 while
    // a question is open.
    return vqtest::shownWindowsNamed(QStringLiteral("ZRHotspotPopUpWindowController")).size();
}

// The dashboard's hotspot item over Wi-Fi asks once however often it is
// picked, and the question goes with its connection: left open, its OK
// would switch this computer's network for a phone that has gone.
TEST(AppPhoneFeatures, TheHotspotQuestionIsOneAndGoesWithItsConnection)
{
    apptest::LoopbackConnection connection;
    AppPhoneFeatures features({connection.controller});
    // This is the process-wide manager, the one the application's features work on. Its type and
    // state are set here by hand and put back to Neither and Off at the end for the tests that
    // follow.
    InstanceHotspotManager& hotspot = InstanceHotspotManager::sharedInstance();
    hotspot.setConnectionType(InstanceHotspotManager::Wifi);
    hotspot.setHotspotState(InstanceHotspotManager::Enabled);
    connection.controller->startWithConnectionInfo(connection.info);
    ASSERT_TRUE(connection.connected());
    connection.controller->setMainState(VeloquinMainStateDashboard);

    // The hook can be empty, so it is checked before it is called. The two calls stand for two
    // picks of the item and must leave one question open.
    ASSERT_TRUE(dashboard::neighbours().showHotspotPopup);
    dashboard::neighbours().showHotspotPopup();
    dashboard::neighbours().showHotspotPopup();
    EXPECT_EQ(hotspotQuestions(), 1);

    connection.controller->stop();
    ASSERT_TRUE(connection.ended());
    // Objects released with deleteLater() can stay pending while no event loop is running, so
    // their deletion is delivered explicitly before counting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(hotspotQuestions(), 0) << "the question outlived its connection";
    // The state is still the Enabled set at the start, so the question closed without acting as if
    // its OK had been pressed.
    EXPECT_EQ(hotspot.hotspotState(), InstanceHotspotManager::Enabled) << "nothing was switched";
    hotspot.setConnectionType(InstanceHotspotManager::Neither);
    hotspot.setHotspotState(InstanceHotspotManager::Off);
}

// The status menu's hotspot item is the dashboard's: shown for a phone with a
// SIM, titled by the hotspot's state, and over Wi-Fi it asks first instead of
// switching this computer's network.
TEST(AppPhoneFeatures, TheStatusMenusHotspotItemAsksOverWifi)
{
    apptest::LoopbackConnection connection;
    // The main window is declared before the parts that take its address, so it is destroyed after
    // them.
    VeloquinMainWindowController mainWindow(VeloquinMainWindowControllerServices{});
    AppWindowServicesAssembly windows(connection.controller, &mainWindow);
    AppPhoneFeatures features({connection.controller, &mainWindow});
    AppMenus::Parts parts;
    parts.controller = connection.controller;
    parts.mainWindow = &mainWindow;
    // The firewall and system tray questions get fixed answers, so the menu behaves the same
    // whatever machine runs the test.
    parts.bar.checkFireWall = [](auto answer) { answer(false); };
    parts.bar.isSystemTrayAvailable = [] { return false; };
    AppMenus menus(parts);
    InstanceHotspotManager& hotspot = InstanceHotspotManager::sharedInstance();
    hotspot.setHotspotState(InstanceHotspotManager::Off);

    connection.controller->startWithConnectionInfo(connection.info);
    ASSERT_TRUE(connection.connected());
    connection.controller->setMainState(VeloquinMainStateDashboard);
    MenuBarController& bar = *menus.menuBar();
    // Qt emits this signal just before a menu opens. Emitting it by hand lets the menu bring its
    // items up to date without popping up on screen.
    emit bar.barMenu()->aboutToShow();
    QAction* item = bar.hotspotItem();
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->isVisible()) << "the phone reports a SIM";
    EXPECT_TRUE(item->isEnabled());
    // The manager was set to Off above, so the title offers to enable the hotspot.
    EXPECT_EQ(item->text(), localizedString(QStringLiteral("NAS_INSTANT_HOTSPOT_ENABLE")));

    // Triggering twice checks that the menu item, like the dashboard's, opens one question and
    // leaves the state at Off until it is answered.
    item->trigger();
    item->trigger();
    EXPECT_EQ(hotspotQuestions(), 1);
    EXPECT_EQ(hotspot.hotspotState(), InstanceHotspotManager::Off) << "nothing is switched before the answer";

    connection.controller->stop();
    ASSERT_TRUE(connection.ended());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(hotspotQuestions(), 0);
}

// The dashboard comes and goes with connections; its music area is the host.
TEST(AppPhoneFeatures, MusicStripFollowsTheDashboardThatExists)
{
    SilentPlayer player;
    VeloquinPlayMusicView::Environment env;
    env.player = &player;
    // A QPointer turns null by itself when its widget is destroyed, so the host callback reports
    // no dashboard between the first and the second without being told.
    QPointer<QWidget> host;
    int made = 0;
    // Both callbacks capture by reference: assigning host changes where the next strip goes, and
    // made counts how often a strip was really built.
    DashboardMusicStrip strip([&]() -> QWidget* { return host; },
                              [&](QWidget* parent) {
                                  ++made;
                                  return new VeloquinPlayMusicView(env, parent);
                              });
    const QVariantMap musicApp{{QStringLiteral("PACKAGENAME"), QStringLiteral("org.meadow.music")}};

    // Neither call finds a host, so nothing is built, but the app record must be remembered for
    // the strip made later.
    strip.setAppMusic(musicApp);
    strip.setMusicSession(1);
    EXPECT_EQ(made, 0) << "no dashboard, no strip";

    auto first = std::make_unique<QWidget>();
    host = first.get();
    // The first call builds the strip and the second must reuse it, so made goes from 0 to 1 and
    // stays there.
    strip.setMusicSession(1);
    strip.setMusicSession(1);
    ASSERT_EQ(made, 1) << "one strip per dashboard";
    VeloquinPlayMusicView* view = strip.strip();
    EXPECT_EQ(view->parentWidget(), first.get());
    EXPECT_EQ(view->musicSession(), 1);
    EXPECT_EQ(view->musicAppInfo().value(QStringLiteral("PACKAGENAME")), musicApp.value(QStringLiteral("PACKAGENAME")))
        << "the app record given before the strip existed";

    // Deleting the dashboard also deletes the strip, which is its Qt child. The view pointer taken
    // above dangles from here on and must not be used again.
    first.reset();
    auto second = std::make_unique<QWidget>();
    host = second.get();
    strip.stopMusic();
    EXPECT_EQ(made, 1) << "stopping makes no strip";
    // Setting a playback state needs a strip, so this call builds the second one and made becomes
    // 2. The app record was not given again and must come from what the strip holder kept.
    strip.setPlaybackState(VeloquinPlayMusicView::Paused);
    ASSERT_EQ(made, 2);
    EXPECT_EQ(strip.strip()->parentWidget(), second.get());
    EXPECT_EQ(strip.strip()->musicAppInfo().value(QStringLiteral("PACKAGENAME")),
              musicApp.value(QStringLiteral("PACKAGENAME"))) << "carried over to the next dashboard";
}

// A switch of the phone's hotspot over Wi-Fi moves this computer onto another
// network and so ends the connection: the phone found there is connected
// again, the switch ends, its outcome is announced and mirroring comes back.
TEST(AppPhoneFeatures, AHotspotSwitchOverWifiEndsWithThePhoneReconnected)
{
    apptest::LoopbackConnection connection;
    // The recorder must exist before the switch ends, or the announcement checked below would be
    // missed.
    controllertest::PostedNotifications notes{{QStringLiteral("EnableHotspot"), QStringLiteral("DisableHotspot")}};
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    // These settings are shared by the process, so each is given a known value or removed before
    // the pairing front end is built.
    defaults.setInteger(QString::fromLatin1(FirstLauchPortConnection::kPortKey), 0);
    defaults.setBool(QStringLiteral("DID_CLICK_SCAN"), true);
    defaults.removeObject(QStringLiteral("VELOQUIN_MODE"));
    PairingFrontEnd::Parts pairingParts;
    pairingParts.controller = connection.controller;
    // Both sources answer with nothing, which keeps the network of the machine running the test
    // out of the pairing view.
    pairingParts.qrSources = {[] { return QStringList(); }, QRcodeGenerator::knownSsid([] { return QString(); })};
    PairingFrontEnd pairing(pairingParts);
    VeloquinMainWindowControllerServices windowServices;
    windowServices.frontEnd = &pairing;
    windowServices.pairing = &pairing;
    windowServices.pairingFrontEnd = &pairing;
    VeloquinMainWindowController mainWindow(windowServices);
    // The window and the pairing front end need each other. The front end is made first and goes
    // in through the window's services, then it is told of the window once that exists.
    pairing.setMainWindowController(&mainWindow);
    mainWindow.setFavoritesServices(makeFavoritesServices(connection.controller));
    mainWindow.showWindow();
    AppPhoneFeatures features({connection.controller, &mainWindow});

    InstanceHotspotManager& hotspot = InstanceHotspotManager::sharedInstance();
    hotspot.setConnectionType(InstanceHotspotManager::Wifi);
    // The manager is put in the middle of a switch: Enabling is the state that finding the phone
    // has to finish, and the client flag records that mirroring is to come back afterwards.
    hotspot.setHotspotState(InstanceHotspotManager::Enabling);
    hotspot.setIsPSSClient(true);
    defaults.setBool(QStringLiteral("RegisterAutoConnectDeviceHotspotSettings"), true);
    // The address is stored in capitals while the discovery below reports it in small letters, so
    // the match must ignore case.
    defaults.setObject(QStringLiteral("RegisterDeviceMacAddress"), QStringLiteral("PHONE-MAC"));

    // The checks right after this call do not wait, so the found device has to be handled within
    // post() itself.
    platform::NotificationCenter::defaultCenter().post(
        QString::fromLatin1(WLanDiscoverManager::kNewDeviceFoundNotification), nullptr,
        {{QStringLiteral("NodeFriendlyName"), QStringLiteral("Simulated Phone")},
         {QStringLiteral("NodeMacAddress"), QStringLiteral("phone-mac")},
         {QStringLiteral("NodeIpAddress"), QStringLiteral("127.0.0.1")},
         {QStringLiteral("NodeDeviceType"), QStringLiteral("MOBILE")}});
    EXPECT_EQ(hotspot.hotspotState(), InstanceHotspotManager::Enabled);
    // Both stored values are used up by the match, so the same phone being found again does not
    // count as the end of another switch.
    EXPECT_FALSE(defaults.hasStoredValue(QStringLiteral("RegisterAutoConnectDeviceHotspotSettings")));
    EXPECT_FALSE(defaults.hasStoredValue(QStringLiteral("RegisterDeviceMacAddress")));
    ASSERT_TRUE(connection.connected()) << "the phone on the new network is connected again";
    ASSERT_TRUE(vqtest::spinUntil([&] { return mainWindow.currentViewTitle() == QStringLiteral("DashBoardViewController"); }));
    // The switch began as Enabling, so its outcome is announced as one enable and no disable.
    EXPECT_EQ(notes.named(QStringLiteral("EnableHotspot")).size(), 1u);
    EXPECT_TRUE(notes.named(QStringLiteral("DisableHotspot")).empty());
    EXPECT_FALSE(hotspot.isPSSClient()) << "mirroring is brought back once";
    EXPECT_EQ(connection.controller->mainState(), VeloquinMainStateMirroring);

    connection.controller->stop();
    ASSERT_TRUE(connection.ended());
    hotspot.setConnectionType(InstanceHotspotManager::Neither);
    hotspot.setHotspotState(InstanceHotspotManager::Off);
}

// The connection comes first because the window services are built from its controller. Members
// are destroyed in reverse order, so the controller outlasts them.
struct DisconnectionPopup : ::testing::Test {
    apptest::LoopbackConnection connection;
    VeloquinMainWindow mainWindow;
    AppPSSWindowServices windowServices{connection.controller, nullptr};

    void TearDown() override
    {
        // An open popup is closed and its deletion delivered while the main window still exists. A
        // test that opened none can post this too.
        platform::NotificationCenter::defaultCenter().post(QStringLiteral("CLOSE_DISCONNECT_POPUP"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

TEST_F(DisconnectionPopup, OpensOnceAsModalChildAndClearsTheFlagWhenClosed)
{
    // One call has to change three places: the main window's modal list, the controller's flag and
    // the window services' flag.
    showDisconnectionPopup(connection.controller, windowServices, &mainWindow);
    ASSERT_EQ(mainWindow.modalWindows().size(), 1);
    EXPECT_TRUE(mainWindow.isDisable());
    EXPECT_TRUE(mainWindow.modalWindows().first()->isVisible());
    EXPECT_TRUE(connection.controller->isDisconnectPopup());
    EXPECT_TRUE(windowServices.isConnectionModeExitPopup());

    showDisconnectionPopup(connection.controller, windowServices, &mainWindow);
    EXPECT_EQ(mainWindow.modalWindows().size(), 1) << "one popup at a time";

    // Both flags clear within post(), but the main window is enabled again later, once the popup's
    // deferred deletion has run. The wait therefore delivers those deletions on each poll.
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("CLOSE_DISCONNECT_POPUP"));
    EXPECT_FALSE(connection.controller->isDisconnectPopup());
    EXPECT_FALSE(windowServices.isConnectionModeExitPopup());
    EXPECT_TRUE(vqtest::spinUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !mainWindow.isDisable();
    }));
}

TEST_F(DisconnectionPopup, NoneWhileTheChangeModeQuestionShows)
{
    // The change-mode question is represented by its flag alone, which must be enough to keep the
    // popup from opening and its own flag from being set.
    connection.controller->setIsChangeModePopUp(true);
    showDisconnectionPopup(connection.controller, windowServices, &mainWindow);
    EXPECT_TRUE(mainWindow.modalWindows().isEmpty());
    EXPECT_FALSE(connection.controller->isDisconnectPopup());
}

}  // namespace
