// The main menu and the status-bar menu following the main state, their
// titles and enabling by title, and the balloons with their timing.
#include "PSSClient/PSSPipelineRecords.h"
#include "common/LocalExtensions.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "settings/ShortCutRecorder.h"
#include "ui/menus/MainMenuController.h"
#include "ui/menus/MenuServices.h"

#include "QtTestUtil.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace {

// Builds the menus on recorded services and shortened balloon times and drives them through state
// changes and notifications. World fills the global service table with callbacks into its own
// fields, so it has to exist before a menu is built and outlive it. A test sets the state in
// World, calls mainStateChanged() or posts a notification, and reads the items, the balloons or
// the recorded calls. Balloons listens to the notification centre and collects the texts shown;
// the firewall question goes through the environment, which lets a test answer at once, later or
// not at all.
platform::NotificationCenter& center() { return platform::NotificationCenter::defaultCenter(); }

// The connection controller and windows as the menus see them.
struct World {
    // The numbers used throughout are 0 for no phone, 1 for mirroring, 2 for sharing and 3 for the
    // dashboard.
    int mainState = 0;
    bool usb = false;
    int pssType = 1;
    bool kmsEnabled = false;
    bool changeModePopUp = false;
    bool disconnectPopup = false;
    // The phone's hotspot as the dashboard has it; none: no SIM.
    std::optional<menus::HotspotItem> hotspot;
    QStringList calls;
    World()
    {
        auto& s = menus::services();
        // Clears the whole table first, so that no callback set by an earlier test stays in it.
        s = {};
        s.mainState = [this] { return mainState; };
        // Only records the request. mainState keeps its value, so a test that wants the new state
        // to take effect sets it and tells the menus itself.
        s.setMainState = [this](int v) { calls << QStringLiteral("setMainState %1").arg(v); };
        s.isUSBConnection = [this] { return usb; };
        s.pssType = [this] { return pssType; };
        s.isKMSEnabled = [this] { return kmsEnabled; };
        s.isChangeModePopUp = [this] { return changeModePopUp; };
        s.isDisconnectPopup = [this] { return disconnectPopup; };
        s.changeMode = [this] { calls << QStringLiteral("changeMode"); };
        s.phoneMirroringAction = [this] { calls << QStringLiteral("phoneMirroringAction"); };
        s.terminateApp = [this] { calls << QStringLiteral("terminateApp"); };
        s.disRegistryNotifications = [this] { calls << QStringLiteral("disRegistryNotifications"); };
        // A visible area of 1440 by 870 with y upwards; the balloon tests compute their expected
        // anchors from these numbers.
        s.recentlyScreenVisibleFrame = [] { return QRectF(0, 0, 1440, 870); };
        s.hotspotItem = [this] { return hotspot; };
        s.instantHotspotClick = [this] { calls << QStringLiteral("hotspot"); };
    }
    // The callbacks hold a pointer to this object, so the table is emptied before it goes.
    ~World() { menus::services() = {}; }
};

// The items the menu shows, by key; "-" for a rule.
QStringList itemKeys(const QMenu* menu)
{
    QStringList keys;
    for (const QAction* a : menu->actions()) {
        // Hidden actions stay in the menu, so they are filtered out here. The object name carries
        // the untranslated key, which keeps the comparisons independent of the language.
        if (a->isVisible())
            keys << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
    }
    return keys;
}

MenuBarController::Environment quickBalloons(bool firewallBlocks = false)
{
    MenuBarController::Environment env;
    // Answers inside the call, so the result is in place as soon as the controller's constructor
    // returns. Tests of a late answer replace this function.
    env.checkFireWall = [firewallBlocks](auto answer) { answer(firewallBlocks); };
    env.isSystemTrayAvailable = [] { return false; };
    // Times in seconds, cut down so that tests can wait for balloons to appear and close. Waits
    // elsewhere in the tests are chosen to fit these values.
    env.balloonSeconds = 0.3;
    env.hotspotBalloonDelay = 0.05;
    env.connectionAfterFirewallDelay = 0.3;
    return env;
}

// Declare it before the controller to catch a balloon shown during construction, as the launch
// test does.
struct Balloons {
    QStringList texts;
    Balloons()
    {
        center().addObserver(this, QStringLiteral("BalloonToolTipShowNotification"), [this](const platform::Notification& n) {
            // The notification is posted with 0 as well, which is not a balloon being shown and
            // adds no text.
            if (n.userInfo.value(QStringLiteral("BalloonToolTipShowNotification")).toInt() == 0)
                return;
            auto* bar = static_cast<const MenuBarController*>(n.sender);
            // Reads the text from the balloon's view at the moment it is announced, because a
            // later balloon replaces that view.
            texts << bar->balloon()->view()->property("text").toString();
        });
    }
    // The observer's callback holds this pointer, so it has to be removed before the object goes.
    ~Balloons() { center().removeObserver(this); }
};

// The tail shared by the launch menu and the connected menus: two separators and five items. With
// the one item the launch menu puts in front, that makes the six that the enabling test counts.
const QStringList kCommon = {QStringLiteral("-"), QStringLiteral("NAS_SETTINGS"), QStringLiteral("NAS_VELOQUIN_INFO"),
                             QStringLiteral("NAS_HELP"), QStringLiteral("NAS_MORE_FAQ_AND_TIPS"), QStringLiteral("-"),
                             QStringLiteral("NAS_QUIT_VELOQUIN")};

} // namespace

TEST(MainMenu, FollowsTheMainState)
{
    struct Case {
        const char* what;
        int state;
        bool usb;
        int pssType;
        int type;
        bool connectShown;
        bool windowItemsEnabled;
        bool storageShown;
        bool mirroringItemShown;
    };
    // The menu's type is not the state's number: states 0, 3, 1 and 2 give types 0, 1, 2 and 3.
    // The storage item needs both the dashboard and USB, and the mirroring item disappears only
    // when the phone's pssType is 0.
    const Case cases[] = {
        {"launch", 0, false, 1, 0, false, false, false, true},
        {"Wi-Fi dashboard: no storage item", 3, false, 1, 1, true, false, false, true},
        {"USB dashboard: storage item", 3, true, 1, 1, true, false, true, true},
        {"no mirroring on the phone", 3, true, 0, 1, true, false, true, false},
        {"mirroring", 1, false, 1, 2, true, true, false, true},
        {"sharing", 2, false, 1, 3, true, false, false, true},
    };
    for (const Case& c : cases) {
        World world;
        world.usb = c.usb;
        world.pssType = c.pssType;
        // Set before the menu is built, because this test sends no state change: the constructor
        // has to read the state itself.
        world.mainState = c.state;
        MainMenuController menu(std::make_unique<MenuBarController>(quickBalloons()));
        EXPECT_EQ(menu.connectionType(), c.type) << c.what;
        EXPECT_EQ(menu.connectMenu()->menuAction()->isVisible(), c.connectShown) << c.what;
        // The window menu appears together with the connect menu, also where its items are
        // disabled; only mirroring enables them.
        EXPECT_EQ(menu.windowMenu()->menuAction()->isVisible(), c.connectShown) << c.what;
        for (QAction* item : menu.windowItems())
            EXPECT_EQ(item->isEnabled(), c.windowItemsEnabled) << c.what << " " << item->objectName().toStdString();
        EXPECT_EQ(menu.browseDeviceMenuItem()->isVisible(), c.storageShown) << c.what;
        EXPECT_EQ(menu.separatorMenuItem()->isVisible(), c.storageShown) << c.what;
        EXPECT_EQ(menu.enablePhoneScreenSharingMenuItem()->isVisible(), c.mirroringItemShown) << c.what;
    }
}

TEST(MainMenu, MirroringToSharingDisablesTheWindowItemsAndTitlesTheModes)
{
    World world;
    world.mainState = 1;
    MainMenuController menu(std::make_unique<MenuBarController>(quickBalloons()));
    EXPECT_TRUE(menu.rotateSkinWindowOnMenuBar()->isEnabled());
    EXPECT_EQ(menu.enablePhoneScreenSharingMenuItem()->text(), QStringLiteral("Disable Phone Screen Sharing"));

    // The services are changed before the menus are told, since they may ask for these values
    // while they handle the change.
    world.mainState = 2;
    world.kmsEnabled = true;
    // The main menu and the status-bar menu are two controllers, and both are told of the new
    // state.
    menu.mainStateChanged(2);
    menu.menuBarController()->mainStateChanged(2);
    EXPECT_FALSE(menu.rotateSkinWindowOnMenuBar()->isEnabled());
    EXPECT_TRUE(menu.windowMenu()->menuAction()->isVisible());
    EXPECT_EQ(menu.enablePhoneScreenSharingMenuItem()->text(), QStringLiteral("Enable Phone Screen Sharing"));
    // The key stays the same while the title is set by state, so the item can still be found by
    // its key. The next check makes sure the two mode items do not read alike.
    EXPECT_EQ(menu.enableKeyboardAndMouseSharingMenuItem()->objectName(), QStringLiteral("NAS_KMS_ENABLE"));
    EXPECT_NE(menu.enableKeyboardAndMouseSharingMenuItem()->text(),
              menu.enablePhoneScreenSharingMenuItem()->text());

    // The presentation item follows this notification and not the main state; the value 1 means
    // the mode is on, so the item now offers to disable it.
    center().post(QStringLiteral("UPDATE_PRESENTATIONSMODE_STATE"), nullptr, {{QStringLiteral("object"), 1}});
    EXPECT_EQ(menu.enablePresentationModeMenuItem()->text(), localizedString(QStringLiteral("NAS_OPT_DISABLE_PRESENTATION_MODE")));
}

// The mode-switch shortcut is the key equivalent of the item that switches
// modes now, and follows a changed or removed record when it is announced.
TEST(MainMenu, ModeItemCarriesTheModeSwitchShortcut)
{
    auto& d = platform::UserDefaults::standardUserDefaults();
    // All four parts of a stored shortcut are removed, so the menu starts without a record and has
    // to store the default.
    for (const char* key : {"ModeChangeKeyCode", "ModeChangeKeyModifier", "ModeChangeVisualizeString",
                            "ModeChangeMenuApplyString"})
        d.removeObject(QString::fromLatin1(key));
    World world;
    world.mainState = 1;
    MainMenuController menu(std::make_unique<MenuBarController>(quickBalloons()));
    QAction* toSharing = menu.enableKeyboardAndMouseSharingMenuItem();
    QAction* toMirroring = menu.enablePhoneScreenSharingMenuItem();
    EXPECT_EQ(d.stringForKey(QStringLiteral("ModeChangeMenuApplyString")), QStringLiteral("\t"))
        << "the default is stored when no key equivalent is";
    // The stored tab stands for Ctrl+Tab. While mirroring it sits on the item that leads to
    // sharing, and the other item has none, so the key sequence is not ambiguous between two
    // actions.
    EXPECT_EQ(toSharing->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Tab));
    EXPECT_TRUE(toMirroring->shortcut().isEmpty());

    world.mainState = 2;
    // The change of state alone moves the shortcut from one item to the other, without a notice
    // about shortcuts.
    menu.mainStateChanged(2);
    EXPECT_TRUE(toSharing->shortcut().isEmpty());
    EXPECT_EQ(toMirroring->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Tab));

    // Writes the record only. The menu reads it again when UpdateMenuForShortCutNotification
    // arrives, so code that stores a shortcut has to post that too.
    ShortCutRecorder::storeShortCut(d, ShortCutRecorder::recordForKey(Qt::Key_M, Qt::ControlModifier | Qt::AltModifier, 46));
    EXPECT_EQ(toMirroring->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Tab)) << "nothing changes before the notice";
    center().post(QStringLiteral("UpdateMenuForShortCutNotification"));
    EXPECT_EQ(toMirroring->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_M));

    // Storing nothing leaves the mark UserDeleted in the record. An empty record would be taken
    // for a first start and be filled with the default again.
    ShortCutRecorder::storeShortCut(d, std::nullopt);
    center().post(QStringLiteral("UpdateMenuForShortCutNotification"));
    EXPECT_TRUE(toMirroring->shortcut().isEmpty());
    EXPECT_EQ(d.stringForKey(QStringLiteral("ModeChangeMenuApplyString")), QStringLiteral("UserDeleted"))
        << "a removed shortcut is not replaced by the default";

    world.mainState = 3;
    menu.mainStateChanged(3);
    ShortCutRecorder::getDefaultShortCut(d, false);
    center().post(QStringLiteral("UpdateMenuForShortCutNotification"));
    EXPECT_TRUE(toSharing->shortcut().isEmpty()) << "the dashboard switches no mode";
    EXPECT_TRUE(toMirroring->shortcut().isEmpty());
}

TEST(MainMenu, SharingItemActsByState)
{
    struct Case {
        int state;
        bool changeModePopUp;
        QStringList calls;
        QStringList posted;
    };
    // What the item does depends on the state: while mirroring it goes through changeMode, from
    // sharing it asks for state 3, and from the dashboard for state 2. Only the case with the
    // change-mode popup open posts the notification that closes it.
    const Case cases[] = {
        {1, false, {QStringLiteral("changeMode")}, {}},
        {2, true, {QStringLiteral("setMainState 3")}, {QStringLiteral("CLOSE_CHANGE_MODE_POPUP")}},
        {3, false, {QStringLiteral("setMainState 2")}, {}},
    };
    for (const Case& c : cases) {
        World world;
        world.mainState = c.state;
        world.changeModePopUp = c.changeModePopUp;
        MainMenuController menu(std::make_unique<MenuBarController>(quickBalloons()));
        QStringList posted;
        // The address of the local list serves as the observer's identity, and it is removed again
        // before the list goes out of scope.
        center().addObserver(&posted, QStringLiteral("CLOSE_CHANGE_MODE_POPUP"),
                             [&posted](const platform::Notification& n) { posted << n.name; });
        // trigger() runs the connected slots directly, so the calls are recorded by the next line
        // without a turn of the event loop.
        menu.enableKeyboardAndMouseSharingMenuItem()->trigger();
        center().removeObserver(&posted);
        EXPECT_EQ(world.calls, c.calls) << c.state;
        EXPECT_EQ(posted, c.posted) << c.state;
    }
}

TEST(StatusMenu, MenusPerType)
{
    World world;
    MenuBarController bar(quickBalloons());
    EXPECT_EQ(bar.iconName(), QStringLiteral("tray_icon_disconnect"));
    EXPECT_EQ(itemKeys(bar.barMenu()), QStringList{QStringLiteral("NAS_OPEN_VELO_QUIN")} + kCommon);

    QList<int> windowMenuTypes;
    // Collects the type sent to the window menu at each rebuild. It is added after construction,
    // so the launch menu is not among the values.
    center().addObserver(&windowMenuTypes, QStringLiteral("UPDATE_WINDOWMENU"), [&](const platform::Notification& n) {
        windowMenuTypes << n.userInfo.value(QStringLiteral("object")).toInt();
    });
    const QStringList connected =
        QStringList{QStringLiteral("NAS_OPEN_DASHBOARD"), QStringLiteral("-"), QStringLiteral("NAS_SCAN_FOR_DEVICES"),
                    QStringLiteral("NAS_CHANGE_CONNECTION_METHOD")} +
        kCommon;
    // Mirroring and the dashboard give the same items, but they are different types: the
    // notifications carry 2 and 3.
    bar.mainStateChanged(1);
    EXPECT_EQ(itemKeys(bar.barMenu()), connected) << "mirroring";
    EXPECT_EQ(bar.iconName(), QStringLiteral("tray_icon_normal"));
    bar.mainStateChanged(3);
    EXPECT_EQ(itemKeys(bar.barMenu()), connected) << "dashboard";
    bar.setUpBarMenuWithConnectionType(MenuBarController::Common);
    EXPECT_EQ(itemKeys(bar.barMenu()), kCommon);
    // Asking for the firewall type while the check answered no shows the common menu, yet the icon
    // and the announced type are those of the firewall.
    bar.setUpBarMenuWithConnectionType(MenuBarController::Firewall);
    EXPECT_EQ(itemKeys(bar.barMenu()), kCommon) << "no firewall menu while the firewall lets us through";
    EXPECT_EQ(bar.iconName(), QStringLiteral("tray_icon_error"));
    center().removeObserver(&windowMenuTypes);
    // In the order of the four rebuilds above: state 1 gives 2, state 3 gives 3, Common gives 1
    // and Firewall gives 4.
    EXPECT_EQ(windowMenuTypes, (QList<int>{2, 3, 1, 4}));

    // Quit hands over to the main window controller, then to the controller.
    bar.barMenu()->actions().last()->trigger();
    // The order matters: the notifications are unregistered before the application is told to end.
    EXPECT_EQ(world.calls, (QStringList{QStringLiteral("disRegistryNotifications"), QStringLiteral("terminateApp")}));

    // The settings window disables every item while it is open.
    center().post(QStringLiteral("DISABLE_STATTUS_ITEM"));
    // Separators are passed over, because their enabled flag says nothing about what a user can
    // choose.
    for (QAction* a : bar.barMenu()->actions())
        EXPECT_FALSE(a->isEnabled() && !a->isSeparator()) << a->objectName().toStdString();
    // The rebuild creates the items anew, so the disabled state has to be remembered by the
    // controller and applied to the new ones.
    bar.mainStateChanged(0);
    EXPECT_FALSE(bar.barMenu()->actions().first()->isEnabled()) << "rebuilt menus stay disabled";
    center().post(QStringLiteral("ENABLE_STATTUS_ITEM"));
    EXPECT_TRUE(bar.barMenu()->actions().first()->isEnabled());
}

// The connected menus offer the phone's hotspot as the dashboard does: only
// with a SIM, titled by its state when the menu opens, and found by its role
// when the switches by title turn the hotspot items off.
TEST(StatusMenu, HotspotItemFollowsThePhone)
{
    World world;
    world.mainState = 3;
    MainMenuController menu(std::make_unique<MenuBarController>(quickBalloons()));
    MenuBarController& bar = *menu.menuBarController();
    // Emits the signal Qt sends before a menu opens. The hotspot item takes its visibility, title
    // and enabling from the service at that moment, so a change in World shows only after this.
    const auto opened = [&] {
        emit bar.barMenu()->aboutToShow();
        return bar.hotspotItem();
    };
    // Without a hotspot the item exists but is hidden, so later code can rely on the pointer in a
    // connected menu.
    ASSERT_TRUE(opened());
    EXPECT_FALSE(bar.hotspotItem()->isVisible()) << "no SIM, no hotspot";

    world.hotspot = menus::HotspotItem{QStringLiteral("NAS_INSTANT_HOTSPOT_ENABLE"), true};
    QAction* item = opened();
    // Only the first five keys are compared, enough to show that the item sits between scanning
    // and changing the connection method.
    EXPECT_EQ(itemKeys(bar.barMenu()).mid(0, 5),
              (QStringList{QStringLiteral("NAS_OPEN_DASHBOARD"), QStringLiteral("-"), QStringLiteral("NAS_SCAN_FOR_DEVICES"),
                           QStringLiteral("NAS_INSTANT_HOTSPOT_ENABLE"), QStringLiteral("NAS_CHANGE_CONNECTION_METHOD")}));
    EXPECT_EQ(item->text(), localizedString(QStringLiteral("NAS_INSTANT_HOTSPOT_ENABLE")));
    EXPECT_TRUE(item->isEnabled());
    item->trigger();
    EXPECT_EQ(world.calls, QStringList{QStringLiteral("hotspot")});

    // Turned off by its role (no SIM, sharing), it stays off when the menu opens again.
    ViewUtil::switchEnableMainmenuSpecialTitle(QStringList{QStringLiteral("Instance Mobile Hotspot")}, false);
    EXPECT_FALSE(item->isEnabled());
    // The title key changes while the item is turned off; opening the menu must bring the new
    // title without turning the item on.
    world.hotspot->titleKey = QStringLiteral("NAS_INSTANT_HOTSPOT_DISABLE");
    opened();
    EXPECT_EQ(item->text(), localizedString(QStringLiteral("NAS_INSTANT_HOTSPOT_DISABLE")));
    EXPECT_FALSE(item->isEnabled());
    // This title differs from the one used to turn the item off, yet it reaches the same item:
    // both names stand for the hotspot's role, whatever text is shown.
    ViewUtil::switchEnableMainmenuSpecialTitle(QStringList{QStringLiteral("Disable Mobile Hotspot")}, true);
    EXPECT_TRUE(item->isEnabled());
    // A switch under way, or a call on the computer over Wi-Fi.
    world.hotspot->enabled = false;
    // Two conditions have to hold at once, the switch by role and the enabled flag of the service.
    // The switch was just turned on, so here the flag alone disables the item.
    EXPECT_FALSE(opened()->isEnabled());

    world.mainState = 0;
    bar.mainStateChanged(0);
    // The rebuilt menu for state 0 has no such item, so a pointer kept from before the rebuild
    // must not be used any more.
    EXPECT_FALSE(bar.hotspotItem()) << "no hotspot without a phone";
}

TEST(StatusMenu, EnablingByTitle)
{
    World world;
    MenuBarController bar(quickBalloons());
    // Lists what can be chosen now. Separators are left out, so the sizes below count real items
    // only.
    auto enabledKeys = [&] {
        QStringList keys;
        for (QAction* a : bar.barMenu()->actions())
            if (!a->isSeparator() && a->isEnabled())
                keys << a->objectName();
        return keys;
    };
    const QString settings = localizedString(QStringLiteral("NAS_SETTINGS"));
    const QString help = localizedString(QStringLiteral("NAS_HELP"));
    // With a single title the flag goes to the other items: false turns off all but settings.
    bar.updateMenuBarEnable({settings}, false);
    EXPECT_EQ(enabledKeys(), QStringList{QStringLiteral("NAS_SETTINGS")}) << "one title: every other item";
    // With two titles the flag goes to the whole menu. The six are the item for opening the
    // program and the five shared ones.
    bar.updateMenuBarEnable({settings, help}, true);
    EXPECT_EQ(enabledKeys().size(), 6) << "two titles: every item";
    // The special-title variant works the other way round and touches just the items named, so 6 -
    // 1 = 5 are left.
    bar.updateMenuBarEnableSpecialTitle(QStringList{help}, false);
    EXPECT_FALSE(enabledKeys().contains(QStringLiteral("NAS_HELP")));
    EXPECT_EQ(enabledKeys().size(), 5);
    // No list of titles, as opposed to an empty one, means the whole menu.
    bar.updateMenuBarEnableSpecialTitle(std::nullopt, false);
    EXPECT_TRUE(enabledKeys().isEmpty());
}

TEST(StatusMenu, FirewallAtLaunch)
{
    World world;
    // Has to come before the controller: the check answers at once, so the firewall balloon is
    // already shown during construction.
    Balloons balloons;
    MenuBarController bar(quickBalloons(true));
    EXPECT_TRUE(bar.isFirewallOn());
    EXPECT_EQ(bar.menuType(), MenuBarController::Firewall);
    // A blocked launch leaves three entries, the way to solve the problem, a separator and quit;
    // the common items are not offered.
    EXPECT_EQ(itemKeys(bar.barMenu()),
              (QStringList{QStringLiteral("NAS_RESOLVE_ERROR"), QStringLiteral("-"), QStringLiteral("NAS_QUIT_VELOQUIN")}));
    EXPECT_EQ(bar.iconName(), QStringLiteral("tray_icon_error"));
    EXPECT_EQ(balloons.texts, QStringList{localizedString(QStringLiteral("NAS_TRAY_TOOLTIP_FIREWALL"))});
}

TEST(StatusMenu, BalloonsForConnectionNotices)
{
    World world;
    {
        // Firewall first, the connection 3 s (here 0.3 s) later; each closes by itself.
        Balloons balloons;
        MenuBarController blocked(quickBalloons(true));
        // Construction has already shown one firewall balloon. It is dropped here so that the list
        // holds only those of the connection.
        balloons.texts.clear();
        center().post(QStringLiteral("MenuBarShowConnectedPopupNotification"), nullptr,
                      {{QStringLiteral("MenuBarDeviceNameKey"), QStringLiteral("Meadow")},
                       {QStringLiteral("MenuBarConnectionMethodKey"), QStringLiteral("MenuBarConnectionMethodWifi")}});
        // Exactly one text straight after the post: the firewall's balloon comes at once and the
        // connection's is still waiting for its delay.
        EXPECT_EQ(balloons.texts, QStringList{localizedString(QStringLiteral("NAS_TRAY_TOOLTIP_FIREWALL"))});
        ASSERT_TRUE(vqtest::spinUntil([&] { return balloons.texts.size() == 2; }, 3000));
        // Over Wi-Fi the text has two parts, the line with the phone's name and a description on a
        // second line that starts with a space.
        EXPECT_EQ(balloons.texts[1], QStringLiteral("%1\n %2")
                                         .arg(localizedString(QStringLiteral("NAS_TRAY_TOOLTIP_WIFI")).arg("Meadow"),
                                              localizedString(QStringLiteral("NAS_TRAY_TOOLTIP_WIFI_DESCRIPTION"))));
        EXPECT_TRUE(blocked.isWiFi());
        ASSERT_TRUE(vqtest::spinUntil([&] { return !blocked.balloon(); }, 3000)) << "closed after 3 s";
    }
    {
        Balloons balloons;
        MenuBarController bar(quickBalloons());
        // A weak link only over Wi-Fi and only above 200 of 256.
        center().post(QStringLiteral("RTCP_Ind"), nullptr, {{QStringLiteral("object"), QVariant::fromValue(Rtcp_Ind{201, 0})}});
        vqtest::spinFor(50);
        EXPECT_TRUE(balloons.texts.isEmpty()) << "not connected";
        center().post(QStringLiteral("MenuBarShowConnectedPopupNotification"), nullptr,
                      {{QStringLiteral("MenuBarDeviceNameKey"), QStringLiteral("Meadow")},
                       {QStringLiteral("MenuBarConnectionMethodKey"), QStringLiteral("MenuBarConnectionMethodWifi")}});
        balloons.texts.clear();
        // The limit itself does not count: 200 stays silent and 201, posted next, gives the
        // warning.
        center().post(QStringLiteral("RTCP_Ind"), nullptr, {{QStringLiteral("object"), QVariant::fromValue(Rtcp_Ind{200, 0})}});
        vqtest::spinFor(50);
        EXPECT_TRUE(balloons.texts.isEmpty()) << "200 is not weak";
        center().post(QStringLiteral("RTCP_Ind"), nullptr, {{QStringLiteral("object"), QVariant::fromValue(Rtcp_Ind{201, 0})}});
        ASSERT_TRUE(vqtest::spinUntil([&] { return !balloons.texts.isEmpty(); }, 2000));
        EXPECT_EQ(balloons.texts, QStringList{localizedString(QStringLiteral("NAS_TRAY_TOOLTIP_WIFI_WEEK"))});

        // A disconnection without a name shows nothing and leaves the toast alone.
        bool toastClosed = false;
        // Replaces one entry in the table that World filled, to see whether the toast is closed;
        // the others stay in force.
        menus::services().closeKMSToast = [&] { toastClosed = true; };
        balloons.texts.clear();
        center().post(QStringLiteral("MenuBarShowDisconnectedPopupNotification"), nullptr, {});
        EXPECT_TRUE(balloons.texts.isEmpty());
        EXPECT_FALSE(toastClosed);
        // The notice without a name still ends the connection; it is only silent.
        EXPECT_FALSE(bar.isConnected());
        center().post(QStringLiteral("MenuBarShowDisconnectedPopupNotification"), nullptr,
                      {{QStringLiteral("MenuBarDeviceNameKey"), QStringLiteral("Meadow")},
                       {QStringLiteral("MenuBarErrorKey"), QStringLiteral("lost")}});
        EXPECT_EQ(balloons.texts, QStringList{localizedString(QStringLiteral("NAS_TRAY_TOOLTIP_DISCONNECT")).arg("Meadow")});
        EXPECT_TRUE(toastClosed);
    }
}

// The firewall answers later: nothing waits for it, and its answer is applied
// when it comes, in the balloons' order, for the connection still there.
TEST(StatusMenu, AFirewallAnswerThatComesLaterIsAppliedWhenItComes)
{
    World world;
    Balloons balloons;
    // Keeps the callbacks unanswered so that the test decides when the firewall replies, which
    // stands in for the asynchronous D-Bus check.
    std::vector<std::function<void(bool)>> asked;
    MenuBarController::Environment env = quickBalloons();
    env.checkFireWall = [&](auto answer) { asked.push_back(std::move(answer)); };
    MenuBarController bar(env);
    ASSERT_EQ(asked.size(), 1u);
    // Until the answer is there the controller shows the ordinary disconnected menu, not a
    // firewall menu on suspicion.
    EXPECT_EQ(bar.menuType(), MenuBarController::Disconnected);
    EXPECT_TRUE(balloons.texts.isEmpty());
    asked[0](true);
    EXPECT_TRUE(bar.isFirewallOn());
    EXPECT_EQ(bar.menuType(), MenuBarController::Firewall);
    EXPECT_EQ(balloons.texts, QStringList{localizedString(QStringLiteral("NAS_TRAY_TOOLTIP_FIREWALL"))});

    const QVariantMap meadow{{QStringLiteral("MenuBarDeviceNameKey"), QStringLiteral("Meadow")},
                             {QStringLiteral("MenuBarConnectionMethodKey"), QStringLiteral("MenuBarConnectionMethodUSB")}};
    // The USB balloon is the single line with the name; unlike Wi-Fi it has no description added.
    const QString connected = localizedString(QStringLiteral("NAS_TRAY_TOOLTIP_USB")).arg("Meadow");
    const QString lost = localizedString(QStringLiteral("NAS_TRAY_TOOLTIP_DISCONNECT")).arg("Meadow");
    const QVariantMap lostMeadow{{QStringLiteral("MenuBarDeviceNameKey"), QStringLiteral("Meadow")},
                                 {QStringLiteral("MenuBarErrorKey"), QStringLiteral("lost")}};
    struct Case {
        const char* what;
        bool blocked;
        bool leftBeforeTheAnswer;
        bool leftBeforeTheConnectionBalloon;
        QStringList balloons;
    };
    const QString firewall = localizedString(QStringLiteral("NAS_TRAY_TOOLTIP_FIREWALL"));
    // A phone that leaves before the answer gets neither the firewall's nor the connection's
    // balloon, only the one for the loss. Leaving after a blocked answer cancels just the
    // connection balloon that was still waiting.
    const Case cases[] = {
        {"open", false, false, false, {connected}},
        {"blocked", true, false, false, {firewall, connected}},
        {"left while the firewall was asked", true, true, false, {lost}},
        {"left before the connection balloon", true, false, true, {firewall, lost}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied per case, so that asked[0] is the question of this connection and not of the
        // launch or an earlier case.
        asked.clear();
        balloons.texts.clear();
        center().post(QStringLiteral("MenuBarShowConnectedPopupNotification"), nullptr, meadow);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_TRUE(balloons.texts.isEmpty()) << "a balloon before the firewall's answer";
        if (c.leftBeforeTheAnswer)
            center().post(QStringLiteral("MenuBarShowDisconnectedPopupNotification"), nullptr, lostMeadow);
        // With an open firewall the connection balloon follows straight from this answer; with a
        // blocked one it starts the 0.3 s delay.
        asked[0](c.blocked);
        if (c.leftBeforeTheConnectionBalloon)
            center().post(QStringLiteral("MenuBarShowDisconnectedPopupNotification"), nullptr, lostMeadow);
        vqtest::spinFor(500);  // past the connection balloon's 0.3 s
        EXPECT_EQ(balloons.texts, c.balloons);
    }
}

// The launch's firewall answer stands for the menu it was asked over: a menu
// built before it comes (a phone connected, even one gone again) stays, and
// no firewall balloon cuts that connection's balloon short.
TEST(StatusMenu, ALateLaunchFirewallAnswerLeavesAMenuBuiltMeanwhile)
{
    const QString firewall = localizedString(QStringLiteral("NAS_TRAY_TOOLTIP_FIREWALL"));
    struct Case {
        const char* what;
        QList<int> statesBeforeTheAnswer;
        int type;
        QStringList balloons;
    };
    // The last case matters most: after states 3 and 0 the menu is of the same type as at launch,
    // yet it must stay. Comparing types is not enough; the controller has to know that the menu
    // was rebuilt.
    const Case cases[] = {
        {"still the launch menu", {}, MenuBarController::Firewall, {firewall}},
        {"mirroring", {1}, MenuBarController::Mirroring, {}},
        {"dashboard", {3}, MenuBarController::Connected, {}},
        {"connected and gone again", {3, 0}, MenuBarController::Disconnected, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World world;
        Balloons balloons;
        std::function<void(bool)> answer;
        MenuBarController::Environment env = quickBalloons();
        env.checkFireWall = [&](auto a) { answer = std::move(a); };
        MenuBarController bar(env);
        for (int state : c.statesBeforeTheAnswer) {
            // The service and the notification have to agree, since the controller may ask for the
            // state while it rebuilds.
            world.mainState = state;
            bar.mainStateChanged(state);
        }
        // Calling an empty std::function would throw, so the test stops here if the constructor
        // asked nothing.
        ASSERT_TRUE(answer);
        answer(true);
        // The answer itself is kept in all four cases; only the menu and the balloon depend on
        // what happened in between.
        EXPECT_TRUE(bar.isFirewallOn());
        EXPECT_EQ(bar.menuType(), c.type);
        EXPECT_EQ(balloons.texts, c.balloons);
    }
}

// A balloon that replaces another (the connection lost right after the
// "connected" one) stays its whole time, and then closes by itself.
TEST(StatusMenu, AReplacingBalloonKeepsItsOwnTime)
{
    World world;
    MenuBarController::Environment env = quickBalloons();
    // Long enough for two waits of 600 ms to fall on either side of its end: the first balloon
    // would close at 1000 ms, the second, shown at about 600, at about 1600. The check at about
    // 1200 lies between the two.
    env.balloonSeconds = 1.0;
    MenuBarController bar(env);
    Balloons balloons;
    center().post(QStringLiteral("MenuBarShowConnectedPopupNotification"), nullptr,
                  {{QStringLiteral("MenuBarDeviceNameKey"), QStringLiteral("Meadow")},
                   {QStringLiteral("MenuBarConnectionMethodKey"), QStringLiteral("MenuBarConnectionMethodWifi")}});
    vqtest::spinFor(600);
    center().post(QStringLiteral("MenuBarShowDisconnectedPopupNotification"), nullptr,
                  {{QStringLiteral("MenuBarDeviceNameKey"), QStringLiteral("Meadow")},
                   {QStringLiteral("MenuBarErrorKey"), QStringLiteral("lost")}});
    ASSERT_EQ(balloons.texts.size(), 2);
    // Past the first balloon's end.
    vqtest::spinFor(600);
    // A closing timer left over from the first balloon would have fired by now and taken the
    // second one with it.
    ASSERT_TRUE(bar.balloon()) << "the connection-lost balloon was closed with the one it replaced";
    EXPECT_EQ(bar.balloon()->view()->property("text").toString(), balloons.texts[1]);
    EXPECT_TRUE(vqtest::spinUntil([&] { return !bar.balloon(); }, 3000)) << "it did not close by itself";
}

TEST(StatusMenu, BalloonHangsBelowTheTopRightOfTheScreen)
{
    World world;
    MenuBarController bar(quickBalloons());
    bar.showPopUpWithString(QStringLiteral("Connected to Meadow over USB."));
    platform::AttachedWindow* balloon = bar.balloon();
    ASSERT_NE(balloon, nullptr);
    EXPECT_EQ(balloon->side(), platform::AttachedWindow::Bottom);
    EXPECT_EQ(balloon->options().distance, 5);
    const double labelWidth = balloon->view()->width();
    // The anchor is the middle of the balloon: half the label's width and a gap of 10 in from the
    // right edge at 1440. The width is read from the label because it depends on the font.
    EXPECT_NEAR(balloon->anchor().x(), 1440 - labelWidth / 2 - 10, 0.5);
    // The top of the visible area, 870, since y grows upwards here.
    EXPECT_NEAR(balloon->anchor().y(), 870, 0.5);
    EXPECT_EQ(platform::WindowLevels::sharedInstance().level(balloon), platform::WindowLevel::Floating);
    // A second balloon replaces the first.
    bar.showPopUpWithString(QStringLiteral("second"));
    EXPECT_NE(bar.balloon(), balloon);
}

TEST(StatusMenu, BalloonKeepsOffTheMainWindowsTitleBar)
{
    const QRectF visible(0, 0, 1440, 870); // y-up
    const QSizeF label(260, 20);
    // The label's width with a margin of 6 on both sides, 272 in all. The function is given the
    // bare label and has to add the margin itself, or the balloon would overlap the window by it.
    const double outer = 260 + 2 * 6;
    // No window, or one away from the corner: the top right corner.
    const QPointF corner(1440 - 130 - 10, 870);
    EXPECT_EQ(MenuBarController::balloonAnchor(label, visible, QRectF(), 5, 6), corner);
    EXPECT_EQ(MenuBarController::balloonAnchor(label, visible, QRectF(100, 100, 344, 451), 5, 6), corner);
    // The dashboard in the top right corner: the balloon hangs beside it, on its left.
    const QRectF dashboard(1440 - 360, 870 - 600, 360, 600);
    const QPointF beside = MenuBarController::balloonAnchor(label, visible, dashboard, 5, 6);
    // The window starts at x = 1080, so the centre is 1080 - 10 - 136 = 934. The right edge is
    // then 934 + 136 = 1070, which leaves the gap of 10.
    EXPECT_EQ(beside, QPointF(dashboard.x() - 10 - outer / 2, 870));
    EXPECT_LE(beside.x() + outer / 2, dashboard.x());
    // A window as wide as the screen: below its title bar.
    const QRectF wide(0, 870 - 600, 1440, 600);
    const QPointF below = MenuBarController::balloonAnchor(label, visible, wide, 5, 6);
    // There is no room on the left, so x stays at the corner's 1300 and the balloon moves down by
    // 48, to y = 822.
    EXPECT_EQ(below, QPointF(corner.x(), 870 - 48));
}

TEST(MainMenu, IsViewUtilsMenuHost)
{
    World world;
    world.mainState = 1;
    MainMenuController menu(std::make_unique<MenuBarController>(quickBalloons()));
    const QString rotate = localizedString(QStringLiteral("NAS_SIDEMENU_ROTATION"));
    // ViewUtil is given no menu here. Building the controller must have registered it as the host,
    // or the call would change nothing.
    ViewUtil::switchEnableMainmenuSpecialTitle(QStringList{rotate}, false);
    EXPECT_FALSE(menu.rotateSkinWindowOnMenuBar()->isEnabled());
    // The capture item belongs to the same menu and was enabled by mirroring, so it shows that a
    // title switches only the item bearing it.
    EXPECT_TRUE(menu.captureMenuItem()->isEnabled());
    ViewUtil::switchEnableMainmenuSpecialTitle(QStringList{rotate}, true);
    EXPECT_TRUE(menu.rotateSkinWindowOnMenuBar()->isEnabled());
    // Forwarded to the status-bar menu: its settings item goes off by title too.
    ViewUtil::switchEnableMainmenuSpecialTitle(QStringList{localizedString(QStringLiteral("NAS_SETTINGS"))}, false);
    for (QAction* a : menu.menuBarController()->barMenu()->actions()) {
        // Items are found by key here although they were switched by translated title, so the
        // check does not depend on the language.
        if (a->objectName() == u"NAS_SETTINGS") {
            EXPECT_FALSE(a->isEnabled());
        }
    }
}
