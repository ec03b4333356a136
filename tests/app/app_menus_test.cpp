// The application's menus over a real connection controller and application
// delegate: the main state of a connection reaching both menus, the quit items
// ending through the delegate, the delegate's menu service, the mirroring
// window's pin reaching the check mark, and a teardown that leaves no service.
#include "AppDoubles.h"
#include "LoopbackConnection.h"
#include "ShownWindows.h"

#include "KMS/ui/KMSIndicatorWindowController.h"
#include "app/AppMenus.h"
#include "app/AppWindowServices.h"
#include "app/ZRAppDelegate.h"
#include "common/LocalExtensions.h"
#include "phone_features/ZRDisconnectionPopupWindowController.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "ui/dashboard/popups/ZRPopUpWindowController.h"
#include "ui/menus/MainMenuController.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/menus/MenuServices.h"
#include "ui/toolkit/ZRButton.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>

#include <algorithm>

namespace {

platform::NotificationCenter& center() { return platform::NotificationCenter::defaultCenter(); }

struct Menus : apptest::LoopbackConnection {
    AppPSSWindowServices windowServices{controller, nullptr};
    std::unique_ptr<AppMenus> menus;

    Menus()
    {
        AppMenus::Parts parts;
        parts.controller = controller;
        parts.windowServices = &windowServices;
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
        for (QAction* item : bar().barMenu()->actions())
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
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    const QString declined = QString::fromLatin1(ZRPopUpWindowController::kDoNotShowQuitPopupKey);
    for (const bool fromTray : {false, true}) {
        for (const bool asked : {true, false}) {
            SCOPED_TRACE(std::string(fromTray ? "status menu" : "main menu") + (asked ? ", asked" : ", not asked"));
            Menus m;
            QuittingApp app(m);
            QAction* quit =
                fromTray ? m.trayItem(QStringLiteral("NAS_QUIT_VELOQUIN")) : m.mainMenu().quitVeloquinMenuItem();
            ASSERT_NE(quit, nullptr);
            defaults.setBool(declined, !asked);
            quit->trigger();
            ZRPopUpWindowController* question = ZRPopUpWindowController::quitConfirmation();
            if (asked) {
                // OK quits through the connection's graceful end.
                ASSERT_NE(question, nullptr);
                EXPECT_TRUE(app.exits.empty());
                emit question->okButton()->clicked(question->okButton());
                EXPECT_TRUE(vqtest::spinUntil([&] { return !app.exits.empty(); }, 10000));
                EXPECT_FALSE(defaults.boolForKey(declined)) << "the box was not ticked";
            } else {
                EXPECT_EQ(question, nullptr);
            }
            defaults.removeObject(declined);
            EXPECT_EQ(app.exits, std::vector<int>{0});

            // The quit took the main menu's observers away and rebuilt the status menu.
            center().post(QStringLiteral("UPDATE_WINDOWMENU"), nullptr, {{QStringLiteral("object"), 2}});
            EXPECT_EQ(m.mainMenu().enablePhoneScreenSharingMenuItem()->text(), QStringLiteral("NAS_PSS_ENABLE"));
            EXPECT_NE(m.trayItem(QStringLiteral("NAS_OPEN_VELO_QUIN")), nullptr);
        }
    }
}

// The connection-change question's windows showing now.
QList<QWidget*> connectionQuestions()
{
    return vqtest::shownWindowsNamed(QStringLiteral("ZRDisconnectionPopupWindowController"));
}

// Both menus' connection-change items ask whether to quit so that the phone
// can be connected the other way; Cancel leaves everything, OK quits.
TEST(AppMenus, ConnectionChangeItemsAskAndOKQuits)
{
    for (const bool fromTray : {false, true}) {
        SCOPED_TRACE(fromTray ? "status menu" : "main menu");
        Menus m;
        QuittingApp app(m);
        m.controller->startWithConnectionInfo(m.info);
        ASSERT_TRUE(m.connected());
        ASSERT_TRUE(vqtest::spinUntil([&] { return m.controller->mainState() == VeloquinMainStateDashboard; }));
        QAction* item = fromTray ? m.trayItem(QStringLiteral("NAS_CHANGE_CONNECTION_METHOD"))
                                 : m.mainMenu().changeConnectMenuItem();
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->isVisible() && item->isEnabled());

        for (const bool ok : {false, true}) {
            item->trigger();
            item->trigger();
            const QList<QWidget*> shown = connectionQuestions();
            ASSERT_EQ(shown.size(), 1) << "one question however often it is asked for";
            QWidget* question = shown.first();
            EXPECT_EQ(question->windowTitle(), localizedString(QStringLiteral("NAS_UPDATE_TITLE")));
            EXPECT_EQ(question->height(), 150) << "the role's taller layout";
            const QList<QLabel*> labels = question->findChildren<QLabel*>();
            ASSERT_FALSE(labels.isEmpty());
            EXPECT_EQ(labels.first()->text(), localizedString(ZRDisconnectionPopupWindowController::kConnectModeQuestionKey));
            EXPECT_TRUE(m.controller->isDisconnectPopup());

            QList<ZRButton*> buttons = question->findChildren<ZRButton*>();
            const QString title = localizedString(ok ? QStringLiteral("NAS_Confirm") : QStringLiteral("NAS_CANCEL"));
            const auto button = std::find_if(buttons.begin(), buttons.end(), [&](ZRButton* b) { return b->title() == title; });
            ASSERT_NE(button, buttons.end());
            emit (*button)->clicked(*button);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(connectionQuestions().isEmpty());
            EXPECT_FALSE(m.controller->isDisconnectPopup());
            if (ok)
                EXPECT_TRUE(vqtest::spinUntil([&] { return app.exits == std::vector<int>{0}; })) << "OK did not quit";
            else
                EXPECT_TRUE(app.exits.empty()) << "Cancel quit";
        }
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
