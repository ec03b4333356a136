// The Wi-Fi connect front end.
#include "ui/pairing/WlanConnectFrontEnd.h"

#include "Veloquin/Controller/VeloquinMainController.h"
#include "WLanDiscovery/WLanDiscoverManager.h"
#include "common/LocalExtensions.h"
#include "platform/NotificationCenter.h"
#include "platform/QtLog.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "ui/dashboard/DashboardNeighbours.h"
#include "ui/mainwindow/FirstLaunchViewController.h"
#include "ui/toolkit/TextField.h"

namespace {

// Turns discovery's notifications into a device list, first-launch view states and Wi-Fi
// connections. A found node joins the list or, if it is the recent device, refreshes that record;
// a lost one leaves the list again. Picking a row, the recent device or the automatic timer sends
// a connect request through discovery, and the connection itself starts in willConnectToDevice
// when the connect notification arrives. The hotspot switch calls it directly. The list is guarded
// by m_listMutex, which is released before signals are emitted or the view is changed.
const char* const kTag = "WlanConnectFrontEnd";
const char* const kAutoWifiConnectTimer = "checkWiFiAutoConnection";
// Keys of the node maps that discovery's notifications carry; the MAC address identifies a device
// in the list.
const QString kMac = QStringLiteral("NodeMacAddress");
const QString kIp = QStringLiteral("NodeIpAddress");
const QString kName = QStringLiteral("NodeFriendlyName");

platform::UserDefaults& defaults() { return platform::UserDefaults::standardUserDefaults(); }
platform::NotificationCenter& center() { return platform::NotificationCenter::defaultCenter(); }

} // namespace

WlanConnectFrontEnd::WlanConnectFrontEnd(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // The handlers capture this directly, so the destructor has to remove them.
    center().addObserver(this, QString::fromLatin1(WLanDiscoverManager::kNewDeviceFoundNotification),
                         [this](const platform::Notification& note) { wlanDeviceFound(note.userInfo); });
    center().addObserver(this, QString::fromLatin1(WLanDiscoverManager::kDeviceLostNotification),
                         [this](const platform::Notification& note) { wlanDeviceLost(note.userInfo); });
    center().addObserver(this, QString::fromLatin1(WLanDiscoverManager::kDeviceConnectNotification),
                         [this](const platform::Notification& note) { wlanDeviceConnect(note.userInfo); });
    // The dashboard closing after a lost connection empties the list.
    center().addObserver(this, MenuBarShowDisconnectedPopupNotification,
                         [this](const platform::Notification&) { clearDeviceLists(); });
}

WlanConnectFrontEnd::~WlanConnectFrontEnd()
{
    center().removeObserver(this);
    // A pending automatic connection also captures this and must not fire after destruction.
    platform::RunLoop::cancelPerforms(this);
}

void WlanConnectFrontEnd::startWlanDiscovery()
{
    if (m_services.discovery && !m_services.discovery->isActive())
        m_services.discovery->startDiscoverNetwork();
}

void WlanConnectFrontEnd::stopWlanDiscovery()
{
    if (m_services.discovery && m_services.discovery->isActive())
        m_services.discovery->stopDiscovery();
}

// Returns a copy, so callers can walk it without the lock while the list changes.
QList<QVariantMap> WlanConnectFrontEnd::deviceLists() const
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    return m_deviceLists;
}

void WlanConnectFrontEnd::clearDeviceLists()
{
    {
        // The inner scope frees the lock before the signal. A directly connected slot that calls
        // deviceLists would otherwise lock the same non-recursive mutex twice.
        std::lock_guard<std::mutex> lock(m_listMutex);
        // An empty list gives no signal, as nothing has changed.
        if (m_deviceLists.isEmpty())
            return;
        m_deviceLists.clear();
    }
    emit deviceListChanged();
}

void WlanConnectFrontEnd::setFirstLaunchState(int state)
{
    // The view is looked up on each call and may be absent; the state is then dropped.
    if (FirstLaunchViewController* view = m_services.firstLaunch ? m_services.firstLaunch() : nullptr)
        view->setFirstLaunchState(state);
}

int WlanConnectFrontEnd::firstLaunchState() const
{
    FirstLaunchViewController* view = m_services.firstLaunch ? m_services.firstLaunch() : nullptr;
    return view ? view->firstLaunchState() : FirstLaunchScanning;
}

void WlanConnectFrontEnd::finishHotspotSwitch(const QVariantMap& node)
{
    if (!defaults().boolForKey(QStringLiteral("RegisterAutoConnectDeviceHotspotSettings")))
        return;
    InstantHotspotService* hotspot = m_services.hotspot ? m_services.hotspot() : nullptr;
    if (!hotspot)
        return;
    const int state = hotspot->hotspotState();
    if (state != 1 && state != 2)
        return;
    // The node's address is put in upper case before the comparison, so the registered one matches
    // only if it is stored in upper case.
    if (defaults().stringForKey(QStringLiteral("RegisterDeviceMacAddress")) == node.value(kMac).toString().toUpper())
        willConnectToDevice(node);
    hotspot->removeAutoConnectWifiMode();
    // State 1 becomes 3 and state 2 becomes 0; other states have returned above.
    hotspot->setHotspotState(state == 1 ? 3 : 0);
}

void WlanConnectFrontEnd::wlanDeviceFound(const QVariantMap& node)
{
    finishHotspotSwitch(node);
    const QString mac = node.value(kMac).toString();
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        // A node listed with the same MAC and IP address changes nothing and does not restart the
        // timer. A known MAC with a new IP address goes on and replaces its entry below.
        for (const QVariantMap& listed : m_deviceLists) {
            if (listed.value(kMac) == node.value(kMac) && listed.value(kIp) == node.value(kIp))
                return;
        }
    }
    const bool awake = !(m_services.isSleeping && m_services.isSleeping());
    // The timer is set only for the registered device, while awake, and not if that device is
    // marked to be ignored.
    if (defaults().boolForKey(QStringLiteral("RegisterAutoConnectDevice")) && awake
        && mac == defaults().stringForKey(QStringLiteral("DeviceMacAddress"))
        && mac != defaults().stringForKey(QStringLiteral("DEVICE_WILL_BE_IGNORE"))) {
        // Cancelling first leaves one pending check, so repeated finds push it back instead of
        // adding up. By the time it fires, this method has stored the node as the recent device or
        // in the list, where the check looks it up.
        platform::RunLoop::cancelPerforms(this, kAutoWifiConnectTimer);
        platform::RunLoop::performAfter(this, kAutoWifiConnectTimer, m_services.autoConnectDelay,
                                        [this, node] { checkWiFiAutoConnection(node); });
    }
    const QVariantMap recent = m_services.recentlyDeviceInfo ? m_services.recentlyDeviceInfo() : QVariantMap();
    // Without the test for an empty map, a node lacking a MAC address would match an absent recent
    // device, both giving empty strings.
    if (!recent.isEmpty() && recent.value(kMac).toString() == mac) {
        // The stored record is renewed because the node may carry a new IP address, and later
        // connect requests are sent with that record.
        if (m_services.setRecentlyDeviceInfo)
            m_services.setRecentlyDeviceInfo(node);
        m_hasRecentlyDevice = true;
        setFirstLaunchState(FirstLaunchRecentDevice);
        // The recent device has its own view state and is not added to the list.
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        // Removing and appending under one lock keeps each MAC address in the list once; the
        // renewed entry moves to the end.
        m_deviceLists.removeIf([&mac](const QVariantMap& listed) { return listed.value(kMac).toString() == mac; });
        m_deviceLists.append(node);
    }
    emit deviceListChanged();
    const int state = firstLaunchState();
    // A view already showing the recent device or the list is left as it is. Without a view the
    // state reads as scanning and the call has no effect.
    if (state != FirstLaunchRecentDevice && state != FirstLaunchDeviceList)
        setFirstLaunchState(FirstLaunchDeviceList);
}

void WlanConnectFrontEnd::wlanDeviceLost(const QVariantMap& node)
{
    // The IP address is left out of the comparison, so a device is still recognised after its
    // address has changed.
    const auto sameNode = [&node](const QVariantMap& other) {
        return other.value(kName) == node.value(kName) && other.value(kMac) == node.value(kMac);
    };
    const QVariantMap recent = m_services.recentlyDeviceInfo ? m_services.recentlyDeviceInfo() : QVariantMap();
    if (!recent.isEmpty() && sameNode(recent)) {
        // With the recent device gone, the view falls back to the list if it has entries, else to
        // scanning.
        setFirstLaunchState(deviceLists().isEmpty() ? FirstLaunchScanning : FirstLaunchDeviceList);
        return;
    }
    bool empty = false;
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        for (qsizetype i = 0; i < m_deviceLists.size(); ++i) {
            if (sameNode(m_deviceLists.at(i))) {
                m_deviceLists.removeAt(i);
                // One match is enough, as a MAC address is listed once; stopping here also avoids
                // going on with shifted indexes.
                break;
            }
        }
        // Noted under the lock and used after it, so that the view is not called with the mutex
        // held.
        empty = m_deviceLists.isEmpty();
    }
    emit deviceListChanged();
    if (empty)
        setFirstLaunchState(FirstLaunchScanning);
}

void WlanConnectFrontEnd::checkWiFiAutoConnection(const QVariantMap& node)
{
    WLanDiscoverManager* discovery = m_services.discovery;
    if (!discovery)
        return;
    const QVariantMap recent = m_services.recentlyDeviceInfo ? m_services.recentlyDeviceInfo() : QVariantMap();
    // The recent device is tried first, since wlanDeviceFound keeps it out of the list. Its stored
    // record is sent, not the node captured when the timer was set.
    if (m_hasRecentlyDevice && recent.value(kMac) == node.value(kMac) && discovery->isActive()) {
        discovery->sendConnectRequest(recent);
        return;
    }
    // Runs over a copy, so a request that leads to a change of the list does not disturb the loop.
    for (const QVariantMap& listed : deviceLists()) {
        // Asked again on each turn, because discovery may have stopped during the delay or after a
        // request.
        if (!discovery->isActive())
            break;
        if (listed.value(kMac) == node.value(kMac))
            discovery->sendConnectRequest(listed);
    }
}

void WlanConnectFrontEnd::wlanDeviceConnect(const QVariantMap& node)
{
    if (FirstLaunchViewController* view = m_services.firstLaunch ? m_services.firstLaunch() : nullptr) {
        // Both arguments are filled in by one call, so a device name containing %2 is shown as it
        // is and not replaced by the second.
        view->deviceNameViaConnectLabel->setText(
            localizedString(QStringLiteral("NAS_CONNECTING_TO_VIA")).arg(node.value(kName).toString(), QStringLiteral("Wifi")));
        view->setFirstLaunchState(FirstLaunchConnecting);
    }
    // The list is emptied before the connection starts, so no other row can be picked meanwhile.
    clearDeviceLists();
    willConnectToDevice(node);
}

void WlanConnectFrontEnd::willConnectToDevice(const QVariantMap& node)
{
    auto& controller = m_services.controller;
    // Without a controller nothing is recorded and discovery keeps running.
    if (!controller)
        return;
    auto info = std::make_shared<ConnectionInfo>();
    info->setPeerIpAddress(node.value(kIp).toString());
    info->setPeerMacAddress(node.value(kMac).toString());
    info->setConnectionType(VeloquinConnectionTypeWifi);
    info->setUserFriendlyDisplayName(node.value(kName).toString());
    VQ_LOG_INFO(kTag) << "connecting over Wi-Fi to " << info->userFriendlyDisplayName();
    controller->startWithConnectionInfo(info);
    // Only a connection picked from discovery measures the link; QR and PIN ones do not.
    if (const ConnectionInfo::Ptr held = controller->connectionInfo();
        held && held->connectionType() == VeloquinConnectionTypeWifi)
        controller->getPacketLostWithPeer(info->peerIpAddress());
    defaults().setObject(QStringLiteral("ConnectionWindowConnectVia"), QStringLiteral("ConnectionWindowConnectViaWiFi"));
    defaults().synchronize();
    // Discovery ends only after the connection has been handed to the controller.
    stopWlanDiscovery();
}

void WlanConnectFrontEnd::didSelectedDevice(int row)
{
    // One copy serves both the range check and the read, so a list that shrinks in between cannot
    // make the row invalid. A row from an outdated display that is now out of range is ignored.
    const QList<QVariantMap> devices = deviceLists();
    if (row < 0 || row >= devices.size() || !m_services.discovery)
        return;
    m_services.discovery->sendConnectRequest(devices.at(row));
}

void WlanConnectFrontEnd::sendRequestConnectToRecentlyDevice()
{
    const QVariantMap recent = m_services.recentlyDeviceInfo ? m_services.recentlyDeviceInfo() : QVariantMap();
    // This only sends the request; the view and the connection follow in wlanDeviceConnect.
    if (!recent.isEmpty() && m_services.discovery)
        m_services.discovery->sendConnectRequest(recent);
}
