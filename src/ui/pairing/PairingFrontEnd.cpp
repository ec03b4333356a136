// Wiring of the pairing front ends and the connections they start.
#include "ui/pairing/PairingFrontEnd.h"

#include "Veloquin/Controller/VeloquinMainController.h"
#include "Veloquin/ZLVConnectivityOperator.h"
#include "common/ZRSystemInfo.h"
#include "platform/QtLog.h"
#include "platform/UserDefaults.h"
#include "platform/WifiInfo.h"
#include "ui/dashboard/DashboardNeighbours.h"
#include "ui/mainwindow/FirstLaunchViewController.h"
#include "ui/mainwindow/VeloquinMainWindow.h"
#include "ui/mainwindow/VeloquinMainWindowController.h"
#include "ui/pairing/FirstLauchPortConnection.h"
#include "ui/pairing/FirstLaunchPairingPanel.h"
#include "ui/pairing/PermissionHintWindowController.h"
#include "ui/pairing/QRCodeConnectionString.h"
#include "ui/pairing/USBConnectFrontEnd.h"
#include "ui/pairing/WlanConnectFrontEnd.h"
#include "ui/toolkit/SignalWifiFirstLauchView.h"

#include <QPointer>

namespace {

// Joins the USB and Wi-Fi connect front ends, the QR call-back listener, the first-launch panel
// and two popups to the main window and the main controller. The constructor hands the front ends
// lambdas that look up the main window when they run, so setMainWindowController may come later. A
// phone's address comes from the listener or the PIN panel, passes a check for a connection
// already held and ends in startWifiConnection. The panel lives from attachToFirstLaunchView to
// stopJobs, and calls meant for it do nothing outside that span.
const char* const kTag = "PairingFrontEnd";

QRcodeGenerator::Sources platformSources()
{
    QRcodeGenerator::Sources sources;
    sources.hostAddresses = [] { return QRCodeConnectionString::platformHostAddresses(); };
    sources.ssid = [](QObject* context, QRcodeGenerator::SsidAnswer answer) {
        const std::optional<QString> name = ZRSystemInfo::defaultWifiInterfaceName();
        // Without a Wi-Fi interface the empty answer is given at once, before the lambda returns,
        // so the caller is not left waiting. Otherwise the answer is moved into the request
        // together with its context object.
        if (!name)
            return answer(QString());
        platform::WifiInfo(*name).requestSsid(context, std::move(answer));
    };
    return sources;
}

} // namespace

PairingFrontEnd::PairingFrontEnd(Parts parts, QObject* parent)
    : QObject(parent)
    , m_parts(std::move(parts))
{
    // The address source alone decides: when it is unset, the whole struct is replaced, including
    // an ssid source the caller may have set.
    if (!m_parts.qrSources.hostAddresses)
        m_parts.qrSources = platformSources();

    USBConnectFrontEnd::Services usb;
    usb.connectivity = m_parts.connectivity;
    usb.controller = m_parts.controller;
    usb.stopWlanDiscovery = [this] { stopWlanDiscovery(); };
    usb.isSleeping = m_parts.isSleeping;
    usb.stopCallAudio = m_parts.stopCallAudio;
    // The two lambdas below hold the operator weakly, so they add no owner to it. Each locks it
    // for the length of one call and drops the command when the operator is gone.
    const std::weak_ptr<ZLVConnectivityOperator> connectivity = m_parts.connectivity;
    usb.sendStartAppCommand = [connectivity](std::uint32_t location) {
        if (auto op = connectivity.lock())
            op->sendAutoConnectCmdWithLocationID(location);
    };
    usb.markKelvraDevice = [connectivity](const USBDevice::Ptr& device) {
        if (auto op = connectivity.lock())
            op->markKelvraDeviceLater(device);
    };
    // The switch popup's OK takes the dashboard away at once; the connection's
    // stop brings the window back with its start screen.
    usb.closeDashboard = [this] {
        // The window is closed only while a dashboard exists, so a window that shows just the
        // start screen stays open.
        if (m_mainWindow && m_mainWindow->dashboardController())
            m_mainWindow->window()->close();
    };
    m_usb = std::make_unique<USBConnectFrontEnd>(std::move(usb));

    WlanConnectFrontEnd::Services wlan;
    wlan.discovery = m_parts.discovery;
    wlan.controller = m_parts.controller;
    // Asked anew on each call, because the main window may not be set yet or may be gone; an empty
    // map then stands for no recent phone.
    wlan.recentlyDeviceInfo = [this] { return m_mainWindow ? m_mainWindow->recentlyDeviceInfo() : QVariantMap(); };
    wlan.setRecentlyDeviceInfo = [this](const QVariantMap& info) {
        if (m_mainWindow)
            m_mainWindow->setRecentlyDeviceInfo(info);
    };
    wlan.firstLaunch = [this] { return firstLaunch(); };
    wlan.isSleeping = m_parts.isSleeping;
    wlan.hotspot = [] { return dashboard::neighbours().hotspot; };
    wlan.autoConnectDelay = m_parts.autoConnectDelay;
    m_wlan = std::make_unique<WlanConnectFrontEnd>(std::move(wlan));
    // The Wi-Fi front end outlives each panel, so the signal can come while no first-launch view
    // is attached; the list change is then not shown anywhere.
    connect(m_wlan.get(), &WlanConnectFrontEnd::deviceListChanged, this, [this] {
        if (m_panel)
            m_panel->reloadDeviceList();
    });

    m_permissionHint = std::make_unique<PermissionHintWindowController>();
    m_listener = std::make_unique<FirstLauchPortConnection>();
    m_listener->setCallback([this](const QString& ip) { willConnectByQRImage(ip); });
}

PairingFrontEnd::~PairingFrontEnd()
{
    // Both parts reach back into this object: the panel's services call m_wlan, and the popup was
    // given this as its delegate. Dropping them here ends them while all the other members are
    // still alive.
    m_panel.reset();
    m_authenticationPopup.reset();
}

// The pointer is guarded and owns nothing: it turns null when the controller is destroyed, so its
// users test it each time.
void PairingFrontEnd::setMainWindowController(VeloquinMainWindowController* controller) { m_mainWindow = controller; }

FirstLaunchViewController* PairingFrontEnd::firstLaunch() const
{
    return m_mainWindow ? m_mainWindow->firstLaunchController() : nullptr;
}

// ---- connect front end ----------------------------------------------------------

void PairingFrontEnd::setWaitingForUSB() { m_usb->changeConnectionState(3); }

void PairingFrontEnd::startUSBService() { m_usb->startUSBService(); }

void PairingFrontEnd::startWlanDiscovery() { m_wlan->startWlanDiscovery(); }

void PairingFrontEnd::stopWlanDiscovery() { m_wlan->stopWlanDiscovery(); }

void PairingFrontEnd::forgetWlanDevices()
{
    // Discovery reports a phone only when it is new to it: stopped, it forgets
    // its phones too, and a phone still there is found again at the next start.
    m_wlan->stopWlanDiscovery();
    // Must follow the stop: a search still running could fill the lists again after they were
    // cleared.
    m_wlan->clearDeviceLists();
}

void PairingFrontEnd::startQRCallbackListener() { m_listener->startBroadcast(); }

// ---- first-launch view -------------------------------------------------------------

void PairingFrontEnd::attachToFirstLaunchView(FirstLaunchViewController* view)
{
    FirstLaunchPairingPanel::Services services;
    services.qrSources = m_parts.qrSources;
    services.deviceLists = [this] { return m_wlan->deviceLists(); };
    services.recentlyDeviceInfo = [this] { return m_mainWindow ? m_mainWindow->recentlyDeviceInfo() : QVariantMap(); };
    services.isDashBoardAppear = [this] { return m_mainWindow && m_mainWindow->isDashBoardAppear(); };
    services.didSelectedDevice = [this](int row) { m_wlan->didSelectedDevice(row); };
    services.selectedRecentlyDevice = [this] { m_wlan->sendRequestConnectToRecentlyDevice(); };
    services.willConnectByPinCode = [this](const QString& ip) { willConnectByPinCode(ip); };
    services.pinPollIntervalMs = m_parts.pinPollIntervalMs;
    // On a second attach the new panel is built before the old one is destroyed, so for a moment
    // both exist.
    m_panel = std::make_unique<FirstLaunchPairingPanel>(view, std::move(services));
    // The signal icon's strength popup is for a Wi-Fi network, the one the QR
    // code names: its last answer, which a hover does not wait for again.
    view->wifiSignal->setNetworkNameSource([generator = QPointer<QRcodeGenerator>(m_panel->generator())] {
        return generator ? generator->lastSsid() : QString();
    });
    // Raised once the panel is in place. deviceChanged passes this flag on and may run on another
    // thread, hence the atomic.
    m_firstLaunchShown.store(true);
}

void PairingFrontEnd::startJobs()
{
    if (m_panel)
        m_panel->startJobs();
}

void PairingFrontEnd::stopJobs()
{
    // Called as the first-launch view goes: its parts go with it.
    m_firstLaunchShown.store(false);
    // The panel's own stopJobs is not called: its poll timer and its generator are members and end
    // with it.
    m_panel.reset();
}

void PairingFrontEnd::clearPinFields()
{
    if (m_panel)
        m_panel->firstLaunchStateChanged();
}

// ---- connections ---------------------------------------------------------------------

void PairingFrontEnd::startWifiConnection(const QString& ip, const char* how)
{
    auto& controller = m_parts.controller;
    // Without a controller nothing is recorded and discovery goes on.
    if (!controller)
        return;
    // Each connection gets a fresh record, shared with the controller. Once the controller holds
    // one, the checks in willConnectByQRImage and willConnectByPinCode turn further requests away.
    auto info = std::make_shared<ConnectionInfo>();
    info->setPeerIpAddress(ip);
    info->setConnectionType(VeloquinConnectionTypeWifi);
    VQ_LOG_INFO(kTag) << "connecting over Wi-Fi by " << how << " to " << ip;
    controller->startWithConnectionInfo(info);
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    // Stored as soon as the start is requested; the outcome of the connection is not awaited.
    defaults.setObject(QStringLiteral("ConnectionWindowConnectVia"), QStringLiteral("ConnectionWindowConnectViaWiFi"));
    defaults.synchronize();
    // Only stops the search. forgetWlanDevices is the call that also clears the device lists.
    stopWlanDiscovery();
}

void PairingFrontEnd::willConnectByQRImage(const QString& ip)
{
    // A connection set up or running keeps its record: the call-back is only noted.
    if (m_parts.controller && m_parts.controller->connectionInfo()) {
        VQ_LOG_INFO(kTag) << "call-back from " << ip << " while a connection is held: ignored";
        return;
    }
    startWifiConnection(ip, "QR code");
}

void PairingFrontEnd::willConnectByPinCode(const QString& ip)
{
    // The check comes before the view's state is touched, so a PIN entered during a held
    // connection leaves the screen as it is.
    if (m_parts.controller && m_parts.controller->connectionInfo()) {
        VQ_LOG_INFO(kTag) << "PIN connection while a connection is held: ignored";
        return;
    }
    // The view changes to its connecting state before the connection is started. A missing view
    // does not hold the connection back.
    if (FirstLaunchViewController* view = firstLaunch())
        view->setFirstLaunchState(FirstLaunchConnectingByPin);
    startWifiConnection(ip, "PIN");
}

// ---- USB -------------------------------------------------------------------------------

void PairingFrontEnd::deviceChanged(const QVariantMap& userInfo)
{
    // The flag is read once and passed by value, so the USB front end works with the state at the
    // moment of the event and need not touch the panel.
    m_usb->deviceChanged(userInfo, m_firstLaunchShown.load());
}

void PairingFrontEnd::showScanForOtherDevicesPopup(const QString& friendlyName, const QString& serialNumber,
                                                   const QString& modelName, std::uint32_t locationId)
{
    m_usb->showScanForOtherDevicesPopup(friendlyName, serialNumber, modelName, locationId);
}

void PairingFrontEnd::scanMyDevices() { m_usb->scanMyDevices(); }

// ---- pass key --------------------------------------------------------------------------

void PairingFrontEnd::showAuthenticationPopUpWithPassKeyAndDeviceName(const QString& passKey, const QString& deviceName)
{
    // Destroys an earlier popup before the next one is built. Assignment alone would construct the
    // new popup first and let two exist together.
    m_authenticationPopup.reset();
    m_authenticationPopup = std::make_unique<AuthenticationWindowController>(this, passKey, deviceName);
    // Without a main window the popup is shown with no window to belong to.
    m_authenticationPopup->showWindow(m_mainWindow ? m_mainWindow->window() : nullptr);
}

void PairingFrontEnd::popUpDidCloseWithTag(int tag)
{
    // Looked up when the answer arrives, not when the popup opens, because the main channel may
    // have ended while the popup was waiting for the user.
    const auto communicator = m_parts.controller ? m_parts.controller->mcCommunicator() : nullptr;
    if (!communicator) {
        VQ_LOG_WARN(kTag) << "pass-key answer without a main channel dropped";
        return;
    }
    communicator->popUpDidClosedWithSenderTag(tag);
}

void PairingFrontEnd::willClosePopAuthenticationPopupIfExist()
{
    // The permission hint speaks of the phone that was just lost.
    if (m_permissionHint->isShown())
        m_permissionHint->closeHint();
    // Comes after the hint is handled, so the hint closes even when no pass-key popup is open.
    if (!m_authenticationPopup || !m_authenticationPopup->isOpen())
        return;
    // The controller is told before the popup closes. dismissAuthenticationPopUp closes the popup
    // without this call, which is the difference between the two.
    if (m_parts.controller)
        m_parts.controller->ignoreDeviceAddEvent();
    m_authenticationPopup->close();
}

void PairingFrontEnd::dismissAuthenticationPopUp()
{
    if (m_authenticationPopup && m_authenticationPopup->isOpen())
        m_authenticationPopup->close();
}

// ---- permission hint --------------------------------------------------------------------

void PairingFrontEnd::actionTheFirstOpenPSS(int deviceAndroidVersion, int selectedApp)
{
    // Whether the hint was shown is not passed on to the caller.
    m_permissionHint->actionTheFirstOpenPSS(deviceAndroidVersion, selectedApp);
}

void PairingFrontEnd::closeTheFirstOpenPSSHint() { m_permissionHint->closeHint(); }
