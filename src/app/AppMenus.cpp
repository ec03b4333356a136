// The menus' services over the application's objects, and the menus' life
// along the connection controller's main state.
#include "app/AppMenus.h"

#include "CallForwarding/BPIncomingCallWindowController.h"
#include "KMS/ui/KMSIndicatorWindowController.h"
#include "PSSWindow/PSSFullScreenWindowController.h"
#include "PSSWindow/PSSWindowController.h"
#include "Veloquin/ConnectionInfo.h"
#include "Veloquin/Controller/VeloquinMainController.h"
#include "app/AppPhoneFeatures.h"
#include "app/ZRAppDelegate.h"
#include "common/ViewUtil.h"
#include "phone_features/ZRDisconnectionPopupWindowController.h"
#include "platform/NotificationCenter.h"
#include "platform/ViewGeometry.h"
#include "ui/about/AboutPopups.h"
#include "ui/dashboard/popups/MLPopupManager.h"
#include "ui/dashboard/popups/ZRPopUpWindowController.h"
#include "ui/mainwindow/VeloquinMainWindow.h"
#include "ui/mainwindow/VeloquinMainWindowController.h"
#include "ui/menus/FirewallCheck.h"
#include "ui/menus/MainMenuController.h"
#include "ui/menus/MenuServices.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace {

// The mirroring window's items act only while its controller exists: a menu
// item must not make one.
template <class F>
void onMirroringWindow(F&& action)
{
    if (PSSWindowController* window = PSSWindowController::existingInstance())
        action(*window);
}

} // namespace

AppMenus::AppMenus(Parts parts)
    : m_parts(std::move(parts))
{
    if (!m_parts.bar.checkFireWall)
        m_parts.bar.checkFireWall = [this](firewall::Answer answer) {
            firewall::checkBlockedOnSystemBus(this, std::move(answer));
        };
    fillServices();
    m_mainMenu = std::make_unique<MainMenuController>(std::make_unique<MenuBarController>(m_parts.bar));
    if (m_parts.controller)
        connect(m_parts.controller.get(), &VeloquinMainController::mainStateChanged, this, &AppMenus::mainStateChanged);
    if (m_parts.mainWindow)
        m_mainMenu->addActionsToWindow(m_parts.mainWindow->window());
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &AppMenus::focusWindowChanged);
    // The mirroring window reports its pin however it was switched.
    platform::NotificationCenter::defaultCenter().addObserver(
        this, QStringLiteral("PSS_AllwaysOnTop"), [this](const platform::Notification& note) {
            m_mainMenu->changeSkinAlwaysOnTopState(note.userInfo.value(QStringLiteral("PSS_AllwaysOnTop")).toBool());
        });
}

AppMenus::~AppMenus()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    QObject::disconnect(qGuiApp, nullptr, this, nullptr);
    if (m_parts.controller)
        m_parts.controller->disconnect(this);
    m_mainMenu.reset();
    // The menus are gone; nothing may reach the objects the services point to.
    menus::services() = {};
}

void AppMenus::setApplicationDelegate(ZRAppDelegate* delegate) { m_delegate = delegate; }

MenuBarController* AppMenus::menuBar() const { return m_mainMenu->menuBarController(); }

void AppMenus::fillServices()
{
    menus::Services& s = menus::services();
    s = {};
    if (const auto& controller = m_parts.controller) {
        VeloquinMainController* c = controller.get();
        s.mainState = [c] { return c->mainState(); };
        s.setMainState = [c](int state) { c->setMainState(state); };
        s.isKMSEnabled = [c] { return c->isKMSEnabled(); };
        s.isChangeModePopUp = [c] { return c->isChangeModePopUp(); };
        s.isDisconnectPopup = [c] { return c->isDisconnectPopup(); };
        s.isUSBConnection = [c] {
            const ConnectionInfo::Ptr info = c->connectionInfo();
            return info && info->connectionType() == VeloquinConnectionTypeUSB;
        };
        s.pssType = [c] {
            const ConnectionInfo::Ptr info = c->connectionInfo();
            return info ? int(info->pssType()) : 0;
        };
        s.recentlyScreenVisibleFrame = [c] {
            QScreen* screen = c->isRecentlyShowedWindow() ? c->getRecentlyScreen() : nullptr;
            return screen ? platform::geometry::qtToGlobal(QRectF(screen->availableGeometry())) : QRectF();
        };
    }
    s.terminateApp = [this] {
        if (m_delegate)
            m_delegate->terminateApp();
    };
    // Its OK ends the connection gracefully and quits a second later.
    s.showQuitConfirmation = [this] {
        return ZRPopUpWindowController::showQuitConfirmation([this] {
            if (const auto& disRegister = menus::services().disRegistryNotifications)
                disRegister();
            if (m_delegate)
                m_delegate->controllerSafeTerminate();
        });
    };
    if (m_parts.controller && m_parts.windowServices)
        s.changeConnectUSBWifiMode = [this] { changeConnectUSBWifiMode(); };

    if (VeloquinMainWindowController* window = m_parts.mainWindow) {
        s.changeMode = [window] { window->morePanelActions().changeMode(); };
        s.showSettingWC = [window] { window->morePanelActions().showSettingWC(); };
        s.openFAQPage = [window] { window->morePanelActions().faqsandtipsShow(); };
        s.hotspotItem = [window]() -> std::optional<menus::HotspotItem> {
            const auto item = window->morePanelActions().hotspotItem();
            if (!item)
                return std::nullopt;
            return menus::HotspotItem{item->titleKey, item->enabled};
        };
        s.instantHotspotClick = [window] { window->morePanelActions().enableHotspotClick(); };
        s.disRegistryNotifications = [window] { window->disRegistryNotifications(); };
        s.setIsMessageIconTrayMenuReady = [window](bool ready) { window->setIsMessageIconTrayMenuReady(ready); };
        s.openDashboardWindow = [window] {
            if (!window->isWindowVisible())
                window->makeWindowVisible();
            window->showWindow();
        };
        s.mainWindowFrame = [window] {
            QWidget* w = window->window();
            return w && w->isVisible() && !w->isMinimized() ? platform::geometry::qtToGlobal(QRectF(w->frameGeometry()))
                                                              : QRectF();
        };
        s.phoneMirroringAction = [window] {
            if (DashBoardViewController* dashboard = window->dashboardController())
                dashboard->actionPhoneMirroring();
        };
    }
    if (VQPairingFrontEnd* pairing = m_parts.pairing)
        s.scanMyDevices = [pairing] { pairing->scanMyDevices(); };

    s.showAboutPopup = &about::showAbout;
    s.showHelpPopup = &about::showHelp;
    s.showPreferencePopup = [] { MLPopupManager::sharedInstance().showPreferencePopup(); };
    s.showMTPBrowser = [] { MLPopupManager::sharedInstance().showMTPBrowser(); };

    s.toggleAlwaysOnTop = [] { onMirroringWindow([](PSSWindowController& w) { w.didClickAlwaysOnTopSkinWindow(); }); };
    s.minimizeMirroringWindow = [] { onMirroringWindow([](PSSWindowController& w) { w.minimizeSkinWindow(); }); };
    s.maximizeMirroringWindow = [] { onMirroringWindow([](PSSWindowController& w) { w.maximizeSkinWindow(); }); };
    s.capture = [] { onMirroringWindow([](PSSWindowController& w) { w.didClickCaptureButton(); }); };
    s.togglePresentationMode = [] {
        onMirroringWindow([](PSSWindowController& w) { w.didClickSideBySideButton(); });
    };
    s.rotate = [] {
        PSSFullScreenWindowController* fullScreen = PSSFullScreenWindowController::existingInstance();
        if (fullScreen && fullScreen->isWindowVisible())
            fullScreen->clickFullRotate();
        else
            onMirroringWindow([](PSSWindowController& w) { w.rotateSkinWindow(); });
    };

    if (BPIncomingCallWindowController* call = m_parts.incomingCall) {
        s.closeIncomingCallBubble = [call] {
            if (call->isShowingWindow())
                call->terminateBubblePopup();
        };
    }
    s.openFirewallSettings = [] { firewall::openSettings(); };
    s.showKMSToast = [] { KMSIndicatorWindowController::sharedInstance().showIndicatorWindowWhile(2.0); };
    s.closeKMSToast = [] { KMSIndicatorWindowController::sharedInstance().closeIndicatorWindow(); };
}

void AppMenus::changeConnectUSBWifiMode()
{
    if (m_connectionMethodPopup) {
        m_connectionMethodPopup->showWindow();
        return;
    }
    QPointer<AppMenus> self(this);
    m_connectionMethodPopup = showConnectionMethodPopup(m_parts.controller, *m_parts.windowServices, [self] {
        if (self)
            self->menuBar()->terminateVeloquin();
    });
}

void AppMenus::mainStateChanged(int state)
{
    m_mainMenu->mainStateChanged(state);
    m_mainMenu->menuBarController()->mainStateChanged(state);
}

void AppMenus::focusWindowChanged(QWindow* window)
{
    PSSWindowController* mirroring = PSSWindowController::existingInstance();
    if (window && mirroring && mirroring->window() && mirroring->window()->windowHandle() == window)
        m_mainMenu->addActionsToWindow(mirroring->window());
}

// ---- the application delegate's menu service ------------------------------------------------

void AppMenus::onConnectionWorking(bool working) { ViewUtil::OnConnectionWorking(working); }

void AppMenus::enableWindowMenuItems(bool enable) { m_mainMenu->enableWindowMenuItems(enable); }

void AppMenus::switchEnableMainMenu(bool enable) { ViewUtil::switchEnableMainmenuSpecialTitle(std::nullopt, enable); }

void AppMenus::unRegisterNotifications() { m_mainMenu->unRegisterNotifications(); }

void AppMenus::reloadMenuBar()
{
    MenuBarController* bar = menuBar();
    bar->setUpBarMenuWithConnectionType(bar->menuType());
}
