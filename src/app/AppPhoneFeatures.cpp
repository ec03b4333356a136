// The hotspot manager's, music strip's, battery popover's and disconnection
// popup's hooks into the connection controller and the windows.
#include "app/AppPhoneFeatures.h"

#include "KMS/ui/KMSIndicatorWindowController.h"
#include "Veloquin/ConnectionInfo.h"
#include "Veloquin/Controller/VeloquinMainController.h"
#include "app/AppWindowServices.h"
#include "app/VeloquinSleepWake.h"
#include "common/ZRSystemInfo.h"
#include "phone_features/BatteryPopOverViewController.h"
#include "phone_features/MusicStreamPlayer.h"
#include "phone_features/NetworkManagerWifiBackend.h"
#include "phone_features/VQNotificationsAndCalls.h"
#include "phone_features/ZRDisconnectionPopupWindowController.h"
#include "phone_features/ZRHotspotPopUpWindowController.h"
#include "platform/UserDefaults.h"
#include "ui/dashboard/DashBoardViewController.h"
#include "ui/dashboard/popups/PopupServices.h"
#include "ui/mainwindow/VeloquinMainWindow.h"
#include "ui/mainwindow/VeloquinMainWindowController.h"

#include <QDBusConnection>

namespace {

// The connection controller's main state, 0 once it is gone, and its setter.
std::function<int()> mainStateOf(std::weak_ptr<VeloquinMainController> weak)
{
    // The returned function locks the controller on each call, so whoever stores it does not keep
    // the controller alive.
    return [weak] {
        const auto c = weak.lock();
        return c ? c->mainState() : 0;
    };
}

std::function<void(int)> mainStateSetter(std::weak_ptr<VeloquinMainController> weak)
{
    return [weak](int state) {
        if (const auto c = weak.lock())
            c->setMainState(state);
    };
}

} // namespace

// ---- The music strip -----------------------------------------------------------

DashboardMusicStrip::DashboardMusicStrip(HostFinder host, StripMaker make)
    : m_host(std::move(host)), m_make(std::move(make))
{
}

// The strip goes before the player it plays through.
DashboardMusicStrip::~DashboardMusicStrip() { delete m_strip.data(); }

// Looks the host up on each call, so the strip follows a host that has been replaced. No host
// gives null and leaves an existing strip alone; the same host gives the existing strip; a
// different host gets a new strip, and the old one is deleted.
VeloquinPlayMusicView* DashboardMusicStrip::strip()
{
    QWidget* host = m_host ? m_host() : nullptr;
    if (!host)
        return nullptr;
    // A matching host is not enough: when m_strip is null, that host still needs a strip made for
    // it.
    if (m_strip && m_stripHost == host)
        return m_strip;
    // The old strip goes before its successor is made, so the two never exist side by side. On the
    // first call the pointer is null and the delete does nothing.
    delete m_strip.data();
    m_stripHost = host;
    m_strip = m_make(host);
    if (m_strip) {
        m_strip->show();
        // Hands a new strip the app that was remembered while there was none. If setAppMusic()
        // comes first and setMusicSession() then makes the strip, the strip gets the app here,
        // before the session.
        if (!m_appMusic.isEmpty())
            m_strip->setAppMusic(m_appMusic);
    }
    return m_strip;
}

// Like the other setters that go through strip(), this makes the strip when there is a host.
// Without a host the value is dropped, not kept for a later strip.
void DashboardMusicStrip::setMusicSession(int session)
{
    if (VeloquinPlayMusicView* view = strip())
        view->setMusicSession(session);
}

void DashboardMusicStrip::setPlaybackState(int state)
{
    if (VeloquinPlayMusicView* view = strip())
        view->setPlaybackState(state);
}

void DashboardMusicStrip::setCurrentTime(qint64 seconds)
{
    if (VeloquinPlayMusicView* view = strip())
        view->setCurrentTime(seconds);
}

void DashboardMusicStrip::setupWithMusicData(const QVariantMap& data)
{
    if (VeloquinPlayMusicView* view = strip())
        view->setupWithMusicData(data);
}

void DashboardMusicStrip::removeAlbumClickAction()
{
    if (VeloquinPlayMusicView* view = strip())
        view->removeAlbumClickAction();
}

// Stopping needs no new strip: one that does not exist plays nothing.
void DashboardMusicStrip::stopMusic()
{
    if (m_strip)
        m_strip->stopMusic();
}

// Makes no strip, but keeps the app for the next one. An empty map replaces the kept app too, so a
// strip made afterwards is given none.
void DashboardMusicStrip::setAppMusic(const QVariantMap& app)
{
    m_appMusic = app;
    if (m_strip)
        m_strip->setAppMusic(app);
}

// ---- The environments ------------------------------------------------------------

InstanceHotspotManager::Environment AppPhoneFeatures::hotspotEnvironment(
    const std::shared_ptr<VeloquinMainController>& controller, VeloquinMainWindowController* mainWindow,
    VQMirroringWindowServices* mirroringWindow, WifiBackend* wifi)
{
    // The hooks below end up in the process-wide hotspot manager; a shared pointer in them would
    // keep the controller alive for as long as they stay there.
    const std::weak_ptr<VeloquinMainController> weak = controller;
    InstanceHotspotManager::Environment env;
    env.wifi = wifi;
    env.defaults = &platform::UserDefaults::standardUserDefaults();
    env.isUSBConnection = [weak] {
        const auto c = weak.lock();
        const ConnectionInfo::Ptr info = c ? c->connectionInfo() : nullptr;
        // Without a controller or connection info the answer is false, the same as for a
        // connection of another type.
        return info && info->connectionType() == VeloquinConnectionTypeUSB;
    };
    env.mainState = mainStateOf(weak);
    // mirroringWindow is a plain pointer that may be null but must not dangle: it has to stay
    // valid until the environment is replaced, which the destructor of AppPhoneFeatures does.
    env.isMirroringWindowVisible = [mirroringWindow] { return mirroringWindow && mirroringWindow->isPSSWindowVisible(); };
    env.setMainWindowVisible = [mainWindow = QPointer<VeloquinMainWindowController>(mainWindow)](bool visible) {
        if (!mainWindow)
            return;
        // Showing goes through the window controller, while hiding acts on the widget itself and
        // is skipped when there is none.
        if (visible)
            mainWindow->showWindow();
        else if (QWidget* window = mainWindow->window())
            window->hide();
    };
    env.controlMobileHotspotWithCommand = [weak](int command) {
        if (const auto c = weak.lock())
            c->controlMobileHotspotWithCommand(command);
    };
    env.hostName = [] { return ZRSystemInfo::hostName(); };
    env.ourMacAddress = [weak] {
        const auto c = weak.lock();
        const ConnectionInfo::Ptr info = c ? c->connectionInfo() : nullptr;
        return info ? info->ourMacAddress() : QString();
    };
    env.deviceName = [weak] {
        const auto c = weak.lock();
        const ConnectionInfo::Ptr info = c ? c->connectionInfo() : nullptr;
        return info ? info->userFriendlyDisplayName() : QString();
    };
    return env;
}

// The player and mirroringWindow go in as plain pointers, so both must outlive every strip made
// with this environment. The controller and the main window may go first: the hooks that need them
// then do nothing, and mainState answers 0.
VeloquinPlayMusicView::Environment AppPhoneFeatures::musicEnvironment(
    const std::shared_ptr<VeloquinMainController>& controller, VeloquinMainWindowController* mainWindow,
    VQMirroringWindowServices* mirroringWindow, MusicPlayerBackend* player)
{
    const std::weak_ptr<VeloquinMainController> weak = controller;
    const QPointer<VeloquinMainWindowController> window(mainWindow);
    VeloquinPlayMusicView::Environment env;
    env.player = player;
    env.defaults = &platform::UserDefaults::standardUserDefaults();
    env.controlPlayMusic = [weak](const QString& word) {
        if (const auto c = weak.lock())
            c->controlPlayMusic(word);
    };
    env.setupPlayMusicView = [window](bool open) {
        if (DashBoardViewController* dashboard = window ? window->dashboardController() : nullptr)
            dashboard->setupPlayMusicView(open);
    };
    env.mainState = mainStateOf(weak);
    env.setMainState = mainStateSetter(weak);
    env.mirroringWindowState = [mirroringWindow] { return mirroringWindow ? mirroringWindow->state() : 0; };
    env.launchAppWithPackageName = [weak](const QVariantMap& app) {
        if (const auto c = weak.lock())
            c->launchAppWithPackageName(app);
    };
    return env;
}

// ---- The assembly ----------------------------------------------------------------

AppPhoneFeatures::AppPhoneFeatures(Parts parts)
    : m_parts(std::move(parts))
    , m_wifi(std::make_unique<NetworkManagerWifiBackend>(QDBusConnection::systemBus()))
    , m_player(std::make_unique<MusicStreamPlayer>())
    , m_sleepWakeHotspot(InstanceHotspotManager::sharedInstance())
{
    InstanceHotspotManager& hotspot = InstanceHotspotManager::sharedInstance();
    // Set before the manager is handed to the notifications, sleep/wake and the dashboard below,
    // so whichever uses it first finds its hooks in place.
    hotspot.setEnvironment(hotspotEnvironment(m_parts.controller, m_parts.mainWindow, m_parts.mirroringWindow, m_wifi.get()));
    if (m_parts.notifications)
        m_parts.notifications->setHotspot(&hotspot);
    if (m_parts.sleepWake)
        m_parts.sleepWake->setHotspot(&m_sleepWakeHotspot);

    // The maker below captures this by value, so each strip it makes gets the same hooks and the
    // same player.
    const VeloquinPlayMusicView::Environment music =
        musicEnvironment(m_parts.controller, m_parts.mainWindow, m_parts.mirroringWindow, m_player.get());
    const QPointer<VeloquinMainWindowController> window(m_parts.mainWindow);
    m_musicStrip = std::make_unique<DashboardMusicStrip>(
        [window]() -> QWidget* {
            // Asked again each time a strip is needed, since the dashboard may not exist yet or
            // may have changed. Null here means no host, and the strip is then not made.
            DashBoardViewController* dashboard = window ? window->dashboardController() : nullptr;
            return dashboard ? dashboard->playMusicView : nullptr;
        },
        [music](QWidget* host) { return new VeloquinPlayMusicView(music, host); });

    // These hooks are shared with the dashboard and hold plain pointers and a lambda on this
    // object, so each one set here has to be cleared in the destructor.
    DashboardNeighbours& neighbours = dashboard::neighbours();
    neighbours.hotspot = &hotspot;
    neighbours.musicPlayer = m_musicStrip.get();
    neighbours.showHotspotPopup = [this] { showHotspotPopup(); };
    neighbours.makeBatteryPopoverContent = []() -> QWidget* { return new BatteryPopOverViewController; };
}

// Takes the hooks out in an order that keeps their targets alive: the dashboard's go first, so it
// cannot reach the strip while that is deleted, then the strip, then the hotspot hooks. The player
// and the Wi-Fi backend last through all of it, because members are destroyed only after this
// body.
AppPhoneFeatures::~AppPhoneFeatures()
{
    DashboardNeighbours& neighbours = dashboard::neighbours();
    neighbours.hotspot = nullptr;
    neighbours.musicPlayer = nullptr;
    neighbours.showHotspotPopup = nullptr;
    neighbours.makeBatteryPopoverContent = nullptr;
    // Reset here, not left to member destruction, whose order follows the declarations: the strip
    // plays through m_player and must go before it.
    m_musicStrip.reset();
    // The constructor gave sleepWake the address of a member of this object, which must not stay
    // there once the object is gone.
    if (m_parts.sleepWake)
        m_parts.sleepWake->setHotspot(nullptr);
    if (m_parts.notifications)
        m_parts.notifications->setHotspot(nullptr);
    // The process's manager outlives this assembly: it keeps no hook into it.
    InstanceHotspotManager::sharedInstance().setEnvironment({});
}

// One hotspot question at a time, and it belongs to the connection it was
// asked on: answered after that connection ended, it would switch networks
// and hide the main window for a phone that has gone. The popup deletes
// itself once closed.
void AppPhoneFeatures::showHotspotPopup()
{
    if (m_hotspotPopup) {
        m_hotspotPopup->showWindow();
        return;
    }
    auto* popup = new ZRHotspotPopUpWindowController(&InstanceHotspotManager::sharedInstance());
    m_hotspotPopup = popup;
    if (m_parts.controller) {
        // The popup is the connection's context object, so Qt drops the connection when the popup
        // is deleted and the captured pointer is not used after that. Only the idle state closes
        // the popup; other state changes leave the question open.
        QObject::connect(m_parts.controller.get(), &VeloquinMainController::mainStateChanged, popup,
                         [popup](int state) {
                             if (state == VeloquinMainStateIdle)
                                 popup->close();
                         });
    }
    popup->showWindow();
}

// ---- The disconnection popup -------------------------------------------------------

namespace {

// The connection controller's flags and the windows either role touches.
ZRDisconnectionPopupWindowController::Services disconnectionPopupServices(
    const std::shared_ptr<VeloquinMainController>& controller, AppPSSWindowServices& windowServices)
{
    // The controller is held weakly, but windowServices is captured by reference below, so it must
    // outlive any popup that keeps these services.
    const std::weak_ptr<VeloquinMainController> weak = controller;
    ZRDisconnectionPopupWindowController::Services services;
    services.isDisconnectPopup = [weak] {
        const auto c = weak.lock();
        return c && c->isDisconnectPopup();
    };
    services.setIsDisconnectPopup = [weak](bool showing) {
        if (const auto c = weak.lock())
            c->setIsDisconnectPopup(showing);
    };
    services.isChangeModePopUp = [weak] {
        const auto c = weak.lock();
        return c && c->isChangeModePopUp();
    };
    services.isVeloquinExitPopup = [&windowServices] { return windowServices.isExitPopupShowing(); };
    services.setIsConnectionModeExitPopup = [&windowServices](bool showing) {
        windowServices.setIsConnectionModeExitPopup(showing);
    };
    services.isTranferWorkingPopup = [] {
        // Read from popups::services() on each call, so a hook set or cleared after the popup
        // opened still counts. An unset hook answers false; the mode button's hook below is looked
        // up the same way and does nothing when unset.
        const auto& ask = popups::services().isTranferWorkingPopup;
        return ask && ask();
    };
    services.mainState = mainStateOf(weak);
    services.setMainState = mainStateSetter(weak);
    services.closeIndicatorWindow = [] { KMSIndicatorWindowController::sharedInstance().closeIndicatorWindow(); };
    services.setMirroringModeButtonEnabled = [](bool enabled) {
        if (const auto& set = popups::services().setMirroringModeButtonEnabled)
            set(enabled);
    };
    return services;
}

}  // namespace

void showDisconnectionPopup(const std::shared_ptr<VeloquinMainController>& controller,
                            AppPSSWindowServices& windowServices, VeloquinMainWindow* mainWindow)
{
    const auto services = disconnectionPopupServices(controller, windowServices);
    // May give null, in which case nothing is shown and the main window is left untouched.
    ZRDisconnectionPopupWindowController* popup = ZRDisconnectionPopupWindowController::openForDisconnection(services);
    if (!popup)
        return;
    // Attached before it is shown, so the main window already knows of it when it appears. Without
    // a main window the popup is shown on its own.
    if (mainWindow)
        mainWindow->addModalChildWindow(popup->window());
    popup->showWindow();
}

// Opens the same popup class in its other role, without attaching it to the main window. The
// result is null when no popup was opened, so a caller that keeps it has to check.
ZRDisconnectionPopupWindowController* showConnectionMethodPopup(
    const std::shared_ptr<VeloquinMainController>& controller, AppPSSWindowServices& windowServices,
    std::function<void()> quit)
{
    auto services = disconnectionPopupServices(controller, windowServices);
    // Set for this role only; showDisconnectionPopup() passes its services on without a quit
    // function.
    services.quitApplication = std::move(quit);
    ZRDisconnectionPopupWindowController* popup = ZRDisconnectionPopupWindowController::openForConnectionMethod(services);
    if (popup)
        popup->showWindow();
    return popup;
}
