// Whole pairings over 127.0.0.1: the main window, the pairing front ends and
// a connection controller against the simulated phone's QR call-back, main
// channel (with its pass key and misbehaviour) and discovery side.
#include "ControllerDoubles.h"
#include "FakeConnLib.h"
#include "MainChannelPhoneServer.h"
#include "PairingCallbackPhone.h"
#include "PairingTestUtil.h"
#include "WLanDiscoveryPhone.h"

#include "MainChannel/CryptoppUtil.h"
#include "WLanDiscovery/WLanDiscoverManager.h"
#include "common/LocalExtensions.h"
#include "platform/AttachedWindow.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "ui/mainwindow/VeloquinMainWindow.h"
#include "ui/mainwindow/VeloquinMainWindowController.h"
#include "ui/pairing/AuthenticationWindowController.h"
#include "ui/pairing/DeviceListView.h"
#include "ui/pairing/FirstLauchPortConnection.h"
#include "ui/pairing/FirstLaunchPairingPanel.h"
#include "ui/pairing/PairingFrontEnd.h"
#include "ui/pairing/PermissionHintWindowController.h"
#include "ui/pairing/ScanForOtherDevicesWindowController.h"
#include "ui/pairing/USBConnectFrontEnd.h"
#include "ui/pairing/WlanConnectFrontEnd.h"
#include "ui/toolkit/ZRButton.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QLabel>
#include <QTest>

using phonesim::MainChannelMisbehaviour;
using phonesim::MainChannelPhoneOptions;
using Identity = phonesim::WLanDiscoveryPhone::Identity;

namespace {

// The view title that stands for a made connection: tests wait for it to appear, or check that it
// did not after a refusal.
const QString kDashboard = QStringLiteral("DashBoardViewController");

// Baseline options for the simulated phone. It gets the IV text that CryptoppUtil has as its
// default, because the desktop side runs on a default-constructed CryptoppUtil and both ends must
// start from the same IV. Tests that need a pass key or misbehaviour change a copy before
// startDesktop, which hands the options to the server's constructor.
MainChannelPhoneOptions phoneOptions()
{
    MainChannelPhoneOptions options;
    options.ivText = CryptoppUtil::DefaultIVText;
    return options;
}

// The form in which the defaults store a phone's address: upper-cased, SHA-1 hashed, then base64,
// so 20 digest bytes become 28 characters. Upper-casing comes first so that "a4:5e" and "A4:5E"
// give the same text; the addresses in these tests are written in lower case.
QString hashedMac(const QString& mac)
{
    return QString::fromLatin1(QCryptographicHash::hash(mac.toUpper().toUtf8(), QCryptographicHash::Sha1).toBase64());
}

// Fixture holding both ends of a pairing. The parts refer to each other through raw pointers:
// pairing uses discovery, the window uses pairing, and the controller uses the window and crypto.
// The controller comes from the Harness base and outlives the members declared here, so TearDown
// has to stop it and take the window out of its services before the members go.
struct Pairing : controllertest::Harness, ::testing::Test {
    CryptoppUtil crypto;
    std::unique_ptr<phonesim::MainChannelPhoneServer> phone;
    phonesim::WLanDiscoveryPhone discoveryPhone{QString::fromLatin1(WLanDiscoverManager::kDefaultSharedText)};
    std::unique_ptr<WLanDiscoverManager> discovery;
    std::unique_ptr<PairingFrontEnd> pairing;
    std::unique_ptr<VeloquinMainWindowController> mainWindow;
    // Collects the disconnect notification from the moment the fixture is built. GoogleTest builds
    // a new fixture for each test, so the record starts empty every time, and ended() depends on
    // that.
    controllertest::PostedNotifications notes{{MenuBarShowDisconnectedPopupNotification}};
    // The Wi-Fi network this computer is on, as the platform would name it.
    QString wifiName;

    void SetUp() override
    {
        // The defaults are one shared store, so whatever an earlier test left there would change
        // how this one starts: a saved window frame, an ignored phone or a used-up first-mirroring
        // flag. The keys are cleared before startDesktop builds anything that might read them.
        auto& defaults = platform::UserDefaults::standardUserDefaults();
        for (const char* key : {"VQSettingStartModeList", "SHOW_CHANGE_MODE_POPUP_KMS_MODE", "PHONESIM0001",
                                "RegisterAutoConnectDevice", "DeviceMacAddress", "DEVICE_WILL_BE_IGNORE",
                                "NSWindow Frame VeloquinMainWindow", "SwitchToUSBDevice", "CurrentDeviceInfo",
                                "THEFIRSTOPENPSS"})
            defaults.removeObject(QString::fromLatin1(key));
        defaults.setInteger(QString::fromLatin1(FirstLauchPortConnection::kPortKey), 0);
        defaults.setBool(QStringLiteral("DID_CLICK_SCAN"), true);
        fakeconnlib::reset();
        // Must run before startDesktop, which copies this phone's broadcast and request ports into
        // the discovery environment.
        ASSERT_TRUE(discoveryPhone.start());
    }

    // The phone's main channel, then the desktop with its first-launch view.
    void startDesktop(const MainChannelPhoneOptions& options = phoneOptions(), double autoConnectDelay = 5.0)
    {
        // The phone listens first because its port is read a few lines below for the controller's
        // channel settings.
        phone = std::make_unique<phonesim::MainChannelPhoneServer>(options);
        ASSERT_TRUE(phone->listen());
        auto timing = controllertest::fastControllerTiming(5.0);
        // With so long an interval the ignore flag cannot lapse by itself within a test. When
        // PassKeyCancelRefusesAndIgnoresTheNextArrival sees it drop, the arrival has cleared it
        // and not the clock.
        timing.ignoreDeviceAddInterval = 60; // outlasts any test
        controller->setTiming(timing);
        VeloquinMainController::MainChannelSettings channel;
        channel.phonePort = phone->port();
        channel.timing = mctest::fastChannelTiming();
        channel.crypto = &crypto;
        controller->setMainChannelSettings(channel);

        // Discovery is confined to loopback. Its own ports are 0, which lets the system choose
        // free ones, so parallel runs do not collide; announce() therefore asks the manager for
        // the real receiver port. The phone's two ports are the ones it already holds.
        WLanDiscoveryEnvironment env;
        env.bindAddress = QHostAddress(QHostAddress::LocalHost);
        env.udpSenderPort = 0;
        env.udpReceiverPort = 0;
        env.tcpReceiverPort = 0;
        env.udpBroadcastPort = discoveryPhone.broadcastPort();
        env.phoneTcpPort = discoveryPhone.requestPort();
        // An hour is far longer than a test, so no listed phone ages out and changes the row
        // counts.
        env.ageingInterval = std::chrono::hours(1);
        // A fixed answer with loopback as the sole interface, so the result does not depend on the
        // network of the machine that runs the test.
        env.networkInformations = [] {
            return QList<QVariantMap>{{{"InterfaceName", "lo"}, {"IpAddress", "127.0.0.1"}, {"MacAddress", "00:00:00:00:00:00"}}};
        };
        env.hostName = [] { return QStringLiteral("Test-Desktop"); };
        discovery = std::make_unique<WLanDiscoverManager>(std::move(env));

        PairingFrontEnd::Parts parts;
        parts.controller = controller;
        parts.discovery = discovery.get();
        parts.isSleeping = [] { return false; };
        // The address source makes the QR code point at loopback. The SSID source reads wifiName
        // when it is called and not when it is built, so a test can change the network later by
        // assigning the member.
        parts.qrSources = {[] { return QStringList{QStringLiteral("127.0.0.1")}; }, QRcodeGenerator::knownSsid([this] { return wifiName; })};
        // The default of 5.0 keeps automatic connection out of the way of most tests; the one that
        // checks it passes 0.05.
        parts.autoConnectDelay = autoConnectDelay;
        pairing = std::make_unique<PairingFrontEnd>(parts);

        VeloquinMainWindowControllerServices windowServices;
        // The same front end fills three roles in the window's services, so window and pairing
        // events meet in one object.
        windowServices.frontEnd = pairing.get();
        windowServices.pairing = pairing.get();
        windowServices.pairingFrontEnd = pairing.get();
        windowServices.checkDriver = [] { return false; };
        mainWindow = std::make_unique<VeloquinMainWindowController>(windowServices);
        // A StillTicker ignores the function given to start(), so a cross-fade never advances by
        // timer and view changes do not depend on animation time.
        mainWindow->setCrossFadeTickerFactory([] { return std::make_unique<pairingtest::StillTicker>(); });
        // Window and front end need each other. The window gets the front end through its services
        // at construction, and this call closes the circle once both exist.
        pairing->setMainWindowController(mainWindow.get());

        // Copy, change one entry, set back: the harness's other services stay as they were. This
        // comes before showWindow so that the controller already talks to the real window when the
        // first-launch view appears.
        VeloquinMainControllerServices all = controller->services();
        all.mainWindow = mainWindow.get();
        controller->setServices(all);
        mainWindow->showWindow();
        ASSERT_TRUE(pairing->callbackListener().isListening());
        ASSERT_NE(pairing->panel(), nullptr);
    }

    // The order matters. The controller is stopped while everything it uses still exists, then
    // gets the harness's own window service back so that it holds no pointer to the window about
    // to be destroyed. After that each object goes before the one it points to: window, front end,
    // discovery. The short spin lets events still queued run before the fake library is reset.
    void TearDown() override
    {
        controller->stop();
        vqtest::spinUntil([this] { return controller->state() == ZROperatorStateStopped; }, 8000);
        VeloquinMainControllerServices all = controller->services();
        all.mainWindow = &services;
        controller->setServices(all);
        mainWindow.reset();
        pairing.reset();
        discovery.reset();
        vqtest::spinFor(10);
        fakeconnlib::reset();
    }

    // Spins the event loop until the dashboard is the current view, since the connection is made
    // by events and cannot be read off right after a call. False after the timeout.
    bool dashboardShown(int timeoutMs = 8000)
    {
        return vqtest::spinUntil([this] { return mainWindow->currentViewTitle() == kDashboard; }, timeoutMs);
    }
    // True once the controller has stopped and the disconnect notification was posted. The state
    // alone is not enough, as the notification may follow it. The notes are not cleared, so this
    // answers for the first disconnection of a test only.
    bool ended()
    {
        return vqtest::spinUntil([this] {
            return controller->state() == ZROperatorStateStopped && !notes.named(MenuBarShowDisconnectedPopupNotification).empty();
        }, 8000);
    }
    // Does what a phone does after scanning the QR code: it calls the listener on the port that is
    // really bound.
    bool callBack() { return phonesim::callBackComputer(QStringLiteral("127.0.0.1"), pairing->callbackListener().port()); }
    // Sends a join event for the given phone straight to discovery's receiver port. Needs
    // startDesktop first, because discovery does not exist before it.
    void announce(const Identity& identity)
    {
        discoveryPhone.announce(QStringLiteral("EVT_NODE_JOIN"), identity, discovery->udpReceiverPort());
    }
};

// Checks that a call-back during a live connection is counted but neither replaces nor ends that
// connection.
TEST_F(Pairing, CallBackConnectsAndASecondOneLeavesTheConnectionAlone)
{
    startDesktop();
    ASSERT_TRUE(callBack());
    ASSERT_TRUE(dashboardShown());
    const ConnectionInfo::Ptr held = controller->connectionInfo();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->peerIpAddress(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(platform::UserDefaults::standardUserDefaults().stringForKey(QStringLiteral("ConnectionWindowConnectVia")),
              QStringLiteral("ConnectionWindowConnectViaWiFi"));

    ASSERT_TRUE(callBack());
    // Waits until the second call-back has been taken in. Without this the checks below would pass
    // simply because nothing had happened yet.
    ASSERT_TRUE(vqtest::spinUntil([this] { return pairing->callbackListener().callbackCount() == 2; }));
    // The same ConnectionInfo object, not merely an equal one: a new connection would have brought
    // another.
    EXPECT_EQ(controller->connectionInfo(), held);
    EXPECT_NE(controller->state(), ZROperatorStateStopped);
    EXPECT_TRUE(notes.named(MenuBarShowDisconnectedPopupNotification).empty());
    EXPECT_EQ(mainWindow->currentViewTitle(), kDashboard);
}

// A phone that fails the proof must leave no trace: no dashboard, no recent phone, no connection
// info, and a view that is scanning again.
TEST_F(Pairing, FailedProofLeavesNoRecentPhoneAndTheViewScanning)
{
    MainChannelPhoneOptions options = phoneOptions();
    options.misbehaviour = MainChannelMisbehaviour::WrongProof;
    startDesktop(options);
    ASSERT_TRUE(callBack());
    ASSERT_TRUE(ended());
    EXPECT_NE(mainWindow->currentViewTitle(), kDashboard);
    EXPECT_TRUE(mainWindow->recentlyDeviceInfo().isEmpty());
    ASSERT_NE(mainWindow->firstLaunchController(), nullptr);
    EXPECT_EQ(mainWindow->firstLaunchController()->firstLaunchState(), FirstLaunchScanning);
    EXPECT_EQ(controller->connectionInfo(), nullptr);
}

// The desktop user accepts the pass key by clicking OK; the simulated phone confirms its side
// without being told.
TEST_F(Pairing, PassKeyConfirmedWithOK)
{
    MainChannelPhoneOptions options = phoneOptions();
    options.askForPassKey = true;
    startDesktop(options);
    ASSERT_TRUE(callBack());
    ASSERT_TRUE(vqtest::spinUntil([this] { return pairing->authenticationPopup() && pairing->authenticationPopup()->isOpen(); }));
    pairingtest::click(pairing->authenticationPopup()->okButton);
    ASSERT_TRUE(dashboardShown());
    EXPECT_TRUE(controller->isAuthComplete());
}

// The first mirroring's permission hint goes with the connection it was shown for.
TEST_F(Pairing, ALostConnectionClosesThePermissionHint)
{
    startDesktop(phoneOptions());
    ASSERT_TRUE(callBack());
    ASSERT_TRUE(dashboardShown());
    // Arms the hint. SetUp removed the key, so without this line the action below would have no
    // first mirroring to explain.
    platform::UserDefaults::standardUserDefaults().setBool(QStringLiteral("THEFIRSTOPENPSS"), true);
    mainWindow->checkPlatformVersion(QStringLiteral("9"));
    // No favourite clicked yet: mirroring, as the saved mode starts it.
    mainWindow->actionTheFirstOpenPSS();
    ASSERT_TRUE(pairing->permissionHint().isShown());
    controller->stop();
    ASSERT_TRUE(ended());
    EXPECT_FALSE(pairing->permissionHint().isShown());
}

// The hint asks about the app the dashboard last started: adding favourites is none.
TEST_F(Pairing, PermissionHintFollowsTheFavouriteTheDashboardReported)
{
    startDesktop(phoneOptions());
    ASSERT_TRUE(callBack());
    ASSERT_TRUE(dashboardShown());
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setBool(QStringLiteral("THEFIRSTOPENPSS"), true);
    mainWindow->checkPlatformVersion(QStringLiteral("9"));

    mainWindow->favorites().setSelectedApp(FavoriteAppsKeeper::AddFavorites);
    mainWindow->actionTheFirstOpenPSS();
    // Adding favourites starts no app, so no hint appears and the flag stays set, leaving the hint
    // for the first real app.
    EXPECT_FALSE(pairing->permissionHint().isShown());
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("THEFIRSTOPENPSS")));

    mainWindow->favorites().setSelectedApp(FavoriteAppsKeeper::PhoneApp);
    mainWindow->actionTheFirstOpenPSS();
    EXPECT_TRUE(pairing->permissionHint().isShown());
    // Showing the hint uses up the flag, so it is shown once.
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("THEFIRSTOPENPSS")));
    pairing->permissionHint().closeHint();
}

// The start screen's signal icon explains its strength only on a Wi-Fi network.
TEST_F(Pairing, SignalPopupOpensOnAWifiNetworkOnly)
{
    startDesktop();
    FirstLaunchViewController* view = mainWindow->firstLaunchController();
    ASSERT_NE(view, nullptr);
    pairingtest::pointerEnters(view->wifiSignal);
    EXPECT_FALSE(view->isSignalPopupOpen()) << "no Wi-Fi network";
    // Joining a network is a network change: the QR code takes its name.
    wifiName = QStringLiteral("Office");
    // Assigning wifiName alone tells nobody. This notification makes the panel build the QR code
    // again, and the wait below ends when its generator has read the new name.
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("UPDATE_QR_IMAGE"), nullptr, {});
    ASSERT_TRUE(vqtest::spinUntil([&] { return pairing->panel()->generator()->lastSsid() == wifiName; }));
    // The icon's image name decides the strength text: the icon ending in 01 gives "fair" here,
    // the one ending in 04 "very strong" further down.
    view->wifiSignal->setImageName(QStringLiteral("app_bar_icon_wifi_01"));
    pairingtest::pointerEnters(view->wifiSignal);
    ASSERT_TRUE(view->isSignalPopupOpen());
    platform::AttachedWindow* popup = view->signalPopup();
    // Looks the label up at every call, so it still reads the right text if the popup replaces its
    // label.
    const auto text = [&] { return popup->view()->findChild<QLabel*>()->text(); };
    EXPECT_EQ(text(), localizedString(QStringLiteral("NAS_WIFI_SIGNAL_STRENGTH_FAIR")));

    // Entered again with the popup open and the signal grown: the same popup
    // tells the new strength and fits its text.
    view->wifiSignal->setImageName(QStringLiteral("app_bar_icon_wifi_04"));
    // Taken before the second entry, while the popup still fits the shorter text.
    const int fairWidth = popup->width();
    pairingtest::pointerEnters(view->wifiSignal);
    EXPECT_EQ(view->signalPopup(), popup);
    EXPECT_EQ(text(), localizedString(QStringLiteral("NAS_WIFI_SIGNAL_STRENGTH_VERY_STRONG")));
    QLabel* label = popup->view()->findChild<QLabel*>();
    // The view is the label's preferred width plus 18 in all: a label 100 wide gives a view of
    // 118.
    EXPECT_EQ(popup->view()->width(), label->sizeHint().width() + 18);
    EXPECT_GT(popup->width(), fairWidth) << "the longer text did not widen the popup";
    view->hiddenSignalWifi();
}

// A phone plugged in during a connection, taken with OK: the dashboard goes
// at once, the start screen comes back when the connection has stopped.
TEST_F(Pairing, SwitchToThePluggedPhoneClosesTheDashboardAtOnce)
{
    startDesktop(phoneOptions());
    ASSERT_TRUE(callBack());
    ASSERT_TRUE(dashboardShown());
    // The switch popup is filled and shown by hand, as if another phone had been plugged in at
    // location 7, so no USB device is needed.
    ScanForOtherDevicesWindowController& popup = pairing->usb().switchPopup();
    popup.setUsbDeviceName(QStringLiteral("Other Phone"));
    popup.setLocationId(7);
    popup.showWindow();
    pairingtest::click(popup.okButton);
    // Checked without spinning: the click itself has to hide the window, before the old connection
    // has finished stopping.
    EXPECT_FALSE(mainWindow->window()->isVisible());
    ASSERT_TRUE(ended());
    EXPECT_TRUE(mainWindow->window()->isVisible());
    EXPECT_EQ(mainWindow->currentViewTitle(), QStringLiteral("FirstLaunchViewController"));
}

// Cancel ends the connection and also makes the controller ignore one device arrival; the next one
// clears the flag.
TEST_F(Pairing, PassKeyCancelRefusesAndIgnoresTheNextArrival)
{
    MainChannelPhoneOptions options = phoneOptions();
    options.askForPassKey = true;
    startDesktop(options);
    ASSERT_TRUE(callBack());
    ASSERT_TRUE(vqtest::spinUntil([this] { return pairing->authenticationPopup() && pairing->authenticationPopup()->isOpen(); }));
    pairingtest::click(pairing->authenticationPopup()->CancelButton);
    ASSERT_TRUE(ended());
    EXPECT_NE(mainWindow->currentViewTitle(), kDashboard);
    EXPECT_TRUE(controller->shouldIgnoreDeviceAddEvent());
    // Reports an arrival at location 5. It is swallowed, and the flag drops with it, so a later
    // arrival would count again.
    mainWindow->deviceChanged({{"NOTIFIER_NOTI_LOCATION_ID", 5u}, {"NOTIFIER_NOTI_EVENT_TYPE", 1}});
    EXPECT_FALSE(controller->shouldIgnoreDeviceAddEvent());
}

// The phone starts the handshake over while its pass key is shown: the stale
// popup gives way to one with the new key, and the connection goes on, so a
// phone plugged in meanwhile is not ignored.
TEST_F(Pairing, PhoneStartingOverReplacesThePassKeyAndIgnoresNoArrival)
{
    MainChannelPhoneOptions options = phoneOptions();
    options.askForPassKey = true;
    startDesktop(options);
    phone->setPhoneConfirmDelayMs(-1); // the phone's user answers when told
    // Counts the SEQ2 envelopes that reach the phone, one for each handshake: the first, then the
    // one started over.
    int keyRequests = 0;
    // The count lives in this test; the phone lives on into the fixture's end.
    QObject countsHere;
    // The context object ties the connection to this test body. It is declared after the counter,
    // so it is destroyed first and the lambda can no longer run once the counter is gone.
    QObject::connect(phone.get(), &phonesim::MainChannelPhoneServer::envelopeReceived, &countsHere,
                     [&keyRequests](const QVariantMap& envelope) {
                         // The comparison adds 1 for a SEQ2 envelope and 0 for any other.
                         keyRequests += envelope.value(QStringLiteral("MSG")) == QStringLiteral("SEQ2");
                     });
    ASSERT_TRUE(callBack());
    ASSERT_TRUE(vqtest::spinUntil([this] { return pairing->authenticationPopup() && pairing->authenticationPopup()->isOpen(); }));
    const QString firstKey = pairing->authenticationPopup()->passkeyLabel->text();

    // Begins the handshake again from the phone's side with the session's own UID, so the desktop
    // sees the same phone starting over and not a different one.
    phone->sendEnvelope({{"TYPE", "AUTH"},
                         {"MSG", "SEQ1"},
                         {"PARAM", QVariantMap{{"HPubKey", "h"}, {"UID", phone->session()->options().uid},
                                               {"Show", 1}, {"Name", "Simulated Phone"}}}});
    // Both parts are needed: the old popup may still be open when the count is 1, and the count
    // may reach 2 before the new popup opens. The popup is fetched afresh each time because the
    // earlier one is replaced.
    ASSERT_TRUE(vqtest::spinUntil([&] {
        return keyRequests == 2 && pairing->authenticationPopup() && pairing->authenticationPopup()->isOpen();
    }));
    EXPECT_NE(pairing->authenticationPopup()->passkeyLabel->text(), firstKey);
    EXPECT_FALSE(controller->shouldIgnoreDeviceAddEvent());

    // Both users confirm the new key: the connection is made.
    pairingtest::click(pairing->authenticationPopup()->okButton);
    // The phone was set to wait for this call, so the restart above could not be overtaken by a
    // confirmation of the first key.
    phone->confirmOnPhone();
    ASSERT_TRUE(dashboardShown());
    EXPECT_TRUE(controller->isAuthComplete());
    EXPECT_FALSE(controller->shouldIgnoreDeviceAddEvent());
}

// Follows a phone from its announcement to a row in the list, a click on that row, one connection
// request and the dashboard.
TEST_F(Pairing, DiscoveredPhoneIsListedPickedAndConnected)
{
    startDesktop();
    Identity identity;
    identity.name = QStringLiteral("Meadow Sim");
    announce(identity);
    DeviceListView* table = pairing->panel()->deviceListTableView();
    ASSERT_TRUE(vqtest::spinUntil([&] { return table->numberOfRows() == 1; }));
    EXPECT_EQ(mainWindow->firstLaunchController()->firstLaunchState(), FirstLaunchDeviceList);

    // The same phone again adds no row.
    announce(identity);
    vqtest::spinUntil([&] { return discovery->arrNodesInfo().size() == 1; });
    EXPECT_EQ(table->numberOfRows(), 1);

    const int requestsBefore = int(discoveryPhone.requests.size());
    table->window()->show();
    // Half a row height down is the middle of the first row, the only one listed.
    QTest::mouseClick(table, Qt::LeftButton, {}, QPoint(40, int(DeviceListView::kRowHeight / 2)));
    ASSERT_TRUE(vqtest::spinUntil([&] { return discoveryPhone.requests.size() == requestsBefore + 1; }));
    ASSERT_TRUE(dashboardShown());
    // Counted again after the connection is made, to catch a second request sent while connecting.
    EXPECT_EQ(discoveryPhone.requests.size(), requestsBefore + 1);
    EXPECT_EQ(controller->connectionInfo()->peerIpAddress(), identity.ip);
}

// The wake-up restart of the first-launch view: a phone listed before is
// listed again only when discovery, started afresh, finds it.
TEST_F(Pairing, ARestartedFirstLaunchViewListsThePhonesFoundAfresh)
{
    startDesktop();
    Identity identity;
    identity.name = QStringLiteral("Meadow Sim");
    announce(identity);
    ASSERT_TRUE(vqtest::spinUntil([&] { return pairing->panel()->deviceListTableView()->numberOfRows() == 1; }));

    // The panel and its table are fetched after the restart, so the checks look at the restarted
    // view and not at the earlier one.
    mainWindow->initializeFirstLaunchView();
    ASSERT_NE(pairing->panel(), nullptr);
    DeviceListView* table = pairing->panel()->deviceListTableView();
    EXPECT_EQ(table->numberOfRows(), 0);
    EXPECT_TRUE(pairing->wlan().deviceLists().isEmpty());
    EXPECT_EQ(mainWindow->firstLaunchController()->firstLaunchState(), FirstLaunchScanning);
    ASSERT_TRUE(discovery->isActive());
    // The phone has to be gone from the table, from the front end's list and from discovery's
    // nodes. If discovery still knew it, announcing it again might not count as a new find.
    EXPECT_TRUE(discovery->arrNodesInfo().isEmpty());

    announce(identity);
    ASSERT_TRUE(vqtest::spinUntil([&] { return table->numberOfRows() == 1; }));
    EXPECT_EQ(mainWindow->firstLaunchController()->firstLaunchState(), FirstLaunchDeviceList);
}

// A phone picked from discovery notes the way it was reached on disk at once,
// as the call-back does, before the connection has done anything.
TEST_F(Pairing, PickedPhoneNotesTheWayOnDiskAtOnce)
{
    startDesktop();
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    // Removes the key and writes that out, so that the line found in the file later can only come
    // from this pick.
    defaults.removeObject(QStringLiteral("ConnectionWindowConnectVia"));
    defaults.synchronize();
    const Identity identity;
    pairing->wlan().willConnectToDevice(pairingtest::node(identity.name, identity.mac, identity.ip));
    // The store's writer has it by now; the disk has it once that write ends.
    defaults.waitUntilWritten();
    // Reads the file itself, because asking the defaults could be answered from memory and would
    // prove nothing about the disk.
    QFile stored(defaults.filePath());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_TRUE(stored.readAll().contains("ConnectionWindowConnectVia=ConnectionWindowConnectViaWiFi"));
    ASSERT_TRUE(dashboardShown());
}

// Automatic connection needs a registered address that is not on the ignore entry. The two phones
// take turns as the registered one to show both outcomes.
TEST_F(Pairing, RegisteredPhoneIsConnectedAutomaticallyUnlessIgnored)
{
    Identity ignored;
    ignored.mac = QStringLiteral("a4:5e:60:c1:22:01");
    ignored.name = QStringLiteral("Left Phone");
    Identity registered;
    registered.mac = QStringLiteral("a4:5e:60:c1:22:02");
    registered.name = QStringLiteral("Own Phone");
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setBool(QStringLiteral("RegisterAutoConnectDevice"), true);
    // The ignored phone is registered as well, so the ignore entry is the only thing that keeps it
    // from being asked.
    defaults.setObject(QStringLiteral("DeviceMacAddress"), hashedMac(ignored.mac));
    defaults.setObject(QStringLiteral("DEVICE_WILL_BE_IGNORE"), hashedMac(ignored.mac));
    // A delay of 0.05 s makes the automatic connection quick. The defaults are set before this
    // call so that they hold from the start.
    startDesktop(phoneOptions(), 0.05);

    // The ignored phone is listed but never asked.
    announce(ignored);
    DeviceListView* table = pairing->panel()->deviceListTableView();
    ASSERT_TRUE(vqtest::spinUntil([&] { return table->numberOfRows() == 1; }));
    // 300 ms is six times the 50 ms delay, so a request to the ignored phone would have arrived by
    // now.
    vqtest::spinFor(300);
    EXPECT_TRUE(discoveryPhone.requests.isEmpty());

    // The registered phone is asked once the delay has passed, and connects.
    defaults.setObject(QStringLiteral("DeviceMacAddress"), hashedMac(registered.mac));
    announce(registered);
    ASSERT_TRUE(vqtest::spinUntil([&] { return !discoveryPhone.requests.isEmpty(); }));
    ASSERT_TRUE(dashboardShown());
    // One request: the registered phone's.
    EXPECT_EQ(discoveryPhone.requests.size(), 1);
}

} // namespace
