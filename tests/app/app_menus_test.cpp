// The application's menus over a real connection controller and application
// delegate: the main state of a connection reaching both menus, the quit items
// ending through the delegate, the delegate's menu service, the mirroring
// window's pin reaching the check mark, and a teardown that leaves no service.
#include "AppDoubles.h"
#include "LoopbackConnection.h"

#include "KMS/ui/KMSIndicatorWindowController.h"
#include "app/AppMenus.h"
#include "app/ZRAppDelegate.h"
#include "common/LocalExtensions.h"
#include "platform/NotificationCenter.h"
#include "ui/menus/MainMenuController.h"
#include "ui/menus/MenuServices.h"

#include <gtest/gtest.h>

#include <QMenu>

namespace {

platform::NotificationCenter& center() { return platform::NotificationCenter::defaultCenter(); }

struct Menus : apptest::LoopbackConnection {
    std::unique_ptr<AppMenus> menus;

    Menus()
    {
        AppMenus::Parts parts;
        parts.controller = controller;
        parts.bar.checkFireWall = [](auto answer) { answer(false); };
        parts.bar.isSystemTrayAvailable = [] { return false; };
        menus = std::make_unique<AppMenus>(parts);
    }
    ~Menus() { menus.reset(); }

    MainMenuController& mainMenu() const { return *menus->mainMenu(); }
    MenuBarController& bar() const { return *menus->menuBar(); }
    bool windowItemsEnabled() const
    {
        for (QAction* item : mainMenu().windowItems())
            if (!item->isEnabled())
                return false;
        return true;
    }
    QAction* trayItem(const QString& key) const
    {
        for (QAction* item : bar().menu()->actions())
            if (item->objectName() == key)
                return item;
        return nullptr;
    }
};

// The application object and its delegate, quitting through the menus.
struct QuittingApp {
    std::vector<int> exits;
    std::unique_ptr<ZRAppDelegate> delegate;
    std::unique_ptr<ZRApplication> application;

    QuittingApp(Menus& menus)
    {
        ZRAppDelegate::Parts parts;
        parts.controller = menus.controller;
        parts.services.menus = menus.menus.get();
        delegate = std::make_unique<ZRAppDelegate>(parts);
        application = std::make_unique<ZRApplication>(delegate.get(), [this](int code) { exits.push_back(code); });
        delegate->setApplication(application.get());
        menus.menus->setApplicationDelegate(delegate.get());
    }
};

TEST(AppMenus, BothMenusFollowTheMainStateOfAConnection)
{
    for (const bool usb : {false, true}) {
        SCOPED_TRACE(usb ? "USB" : "Wi-Fi");
        Menus m;
        if (usb)
            m.useUSB();
        EXPECT_FALSE(m.mainMenu().connectMenu()->menuAction()->isVisible()) << "idle at launch";
        EXPECT_EQ(m.bar().menuType(), MenuBarController::Disconnected);

        m.controller->startWithConnectionInfo(m.info);
        ASSERT_TRUE(m.connected());
        ASSERT_TRUE(vqtest::spinUntil([&] { return m.controller->mainState() == VeloquinMainStateDashboard; }));
        EXPECT_TRUE(m.mainMenu().connectMenu()->menuAction()->isVisible());
        EXPECT_EQ(m.mainMenu().browseDeviceMenuItem()->isVisible(), usb) << "the phone's storage over USB only";
        EXPECT_FALSE(m.windowItemsEnabled());
        EXPECT_EQ(m.bar().menuType(), MenuBarController::Connected);

        m.controller->setMainState(VeloquinMainStateMirroring);
        ASSERT_TRUE(vqtest::spinUntil([&] { return m.controller->mainState() == VeloquinMainStateMirroring; }));
        EXPECT_TRUE(m.windowItemsEnabled());
        EXPECT_EQ(m.bar().menuType(), MenuBarController::Mirroring);
    }
}

// Sharing's toast comes with sharing from the status menu, in its first state,
// and goes when sharing ends.
TEST(AppMenus, TheSharingToastComesAndGoesWithSharing)
{
    Menus m;
    KMSIndicatorWindowController& toast = KMSIndicatorWindowController::sharedInstance();
    toast.closeIndicatorWindow();
    m.controller->startWithConnectionInfo(m.info);
    ASSERT_TRUE(m.connected());
    EXPECT_FALSE(toast.isVisible());

    m.controller->setMainState(VeloquinMainStateSharing);
    EXPECT_TRUE(toast.isVisible());
    EXPECT_EQ(toast.informationText(), localizedString(QStringLiteral("NAS_USE_KMS_ON_MOBILE")));
    EXPECT_EQ(toast.imageName(), QStringLiteral("toast_image_1"));
    m.controller->setMainState(VeloquinMainStateDashboard);
    EXPECT_FALSE(toast.isVisible());
    m.controller->setMainState(VeloquinMainStateSharing);
    EXPECT_TRUE(toast.isVisible());
    m.controller->stop();
    ASSERT_TRUE(m.ended());
    EXPECT_FALSE(toast.isVisible()) << "the connection's end";
}

TEST(AppMenus, QuitItemsEndTheApplicationThroughTheDelegate)
{
    for (const bool fromTray : {false, true}) {
        SCOPED_TRACE(fromTray ? "status menu" : "main menu");
        Menus m;
        QuittingApp app(m);
        QAction* quit = fromTray ? m.trayItem(QStringLiteral("NAS_QUIT_VELOQUIN")) : m.mainMenu().quitVeloquinMenuItem();
        ASSERT_NE(quit, nullptr);
        quit->trigger();
        EXPECT_EQ(app.exits, std::vector<int>{0});

        // The delegate's quit took the main menu's observers away and rebuilt the status menu.
        center().post(QStringLiteral("UPDATE_WINDOWMENU"), nullptr, {{QStringLiteral("object"), 2}});
        EXPECT_EQ(m.mainMenu().enablePhoneScreenSharingMenuItem()->text(), QStringLiteral("NAS_PSS_ENABLE"));
        EXPECT_NE(m.trayItem(QStringLiteral("NAS_OPEN_VELO_QUIN")), nullptr);
    }
}

TEST(AppMenus, TheDelegatesMenuServiceSwitchesBothMenus)
{
    Menus m;
    VQMenuServices& service = *m.menus;
    service.switchEnableMainMenu(false);
    EXPECT_FALSE(m.mainMenu().preferencesMenuItem()->isEnabled());
    EXPECT_FALSE(m.trayItem(QStringLiteral("NAS_SETTINGS"))->isEnabled()) << "forwarded to the status menu";
    service.switchEnableMainMenu(true);
    EXPECT_TRUE(m.mainMenu().quitVeloquinMenuItem()->isEnabled());
    EXPECT_TRUE(m.trayItem(QStringLiteral("NAS_SETTINGS"))->isEnabled());

    service.enableWindowMenuItems(true);
    EXPECT_TRUE(m.windowItemsEnabled());
    service.enableWindowMenuItems(false);
    EXPECT_FALSE(m.windowItemsEnabled());
}

TEST(AppMenus, TheMirroringWindowsPinReachesTheCheckMark)
{
    Menus m;
    for (const bool on : {true, false}) {
        center().post(QStringLiteral("PSS_AllwaysOnTop"), nullptr, {{QStringLiteral("PSS_AllwaysOnTop"), on}});
        EXPECT_EQ(m.mainMenu().alwaysOnTopMenuItem()->isChecked(), on);
    }
}

TEST(AppMenus, TeardownLeavesNoServiceBehind)
{
    Menus m;
    m.menus.reset();
    EXPECT_EQ(MainMenuController::sharedInstance(), nullptr);
    EXPECT_FALSE(menus::services().mainState);
    EXPECT_FALSE(menus::services().terminateApp);
    // The controller's state changes reach nothing once the menus have gone.
    m.controller->setMainState(VeloquinMainStateIdle);
    center().post(QStringLiteral("PSS_AllwaysOnTop"), nullptr, {{QStringLiteral("PSS_AllwaysOnTop"), true}});
}

} // namespace
