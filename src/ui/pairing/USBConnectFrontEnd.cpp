// The USB connect front end.
#include "ui/pairing/USBConnectFrontEnd.h"

#include "Veloquin/Controller/VeloquinMainController.h"
#include "platform/QtLog.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"

#include <algorithm>

namespace {

// Connects phones over USB from two inputs. The connectivity operator reports its device list, and
// a list of exactly one phone leads to startUSBConnectionWithDevice, which hands a ConnectionInfo
// to the main controller. Raw plug events enter through deviceChanged, which sends the start-app
// command and keeps a short memory of locations, under a mutex, to drop repeats. A removal also
// closes the switch popup if it offers the phone at that location. startUSBService must set the
// delegate before the operator's answers can arrive here.
const char* const kTag = "USBConnectFrontEnd";
const char* const kCloseSwitchPopup = "closeSwitchPopupFor";
constexpr int kEventAdded = 1;
constexpr int kEventRemoved = 2;

platform::UserDefaults& defaults() { return platform::UserDefaults::standardUserDefaults(); }

} // namespace

USBConnectFrontEnd::USBConnectFrontEnd(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    ScanForOtherDevicesWindowController::Services popup;
    // The popup's callbacks hold the controller weakly and lock it on each call, so they do not
    // prolong its life; once it has gone, they do nothing or report no connection.
    const std::weak_ptr<VeloquinMainController> weakController = m_services.controller;
    popup.savedConnection = [weakController] {
        ScanForOtherDevicesWindowController::SavedConnection saved;
        auto controller = weakController.lock();
        if (!controller)
            return saved;
        ConnectionInfo::Ptr info = controller->connectionInfo();
        // The communicator's saved information takes precedence over the controller's current one;
        // the latter serves when there is no communicator or it has saved nothing.
        if (auto communicator = controller->mcCommunicator(); communicator && communicator->saveConnectionInfo())
            info = communicator->saveConnectionInfo();
        if (info) {
            saved.overWifi = info->connectionType() == VeloquinConnectionTypeWifi;
            saved.serialNumber = info->serialNumber();
        }
        return saved;
    };
    // May be empty; the popup checks it before the call.
    popup.closeDashboard = m_services.closeDashboard;
    popup.setIsSwitchToUSB = [weakController](bool pending) {
        if (auto controller = weakController.lock())
            controller->setIsSwitchToUSB(pending);
    };
    popup.setChangeConnectionType = [weakController](int kind) {
        if (auto controller = weakController.lock())
            controller->setChangeConnectionType(kind);
    };
    popup.gracefullyStopWithTimeout = [weakController](double seconds) {
        if (auto controller = weakController.lock())
            controller->gracefullyStopWithTimeout(seconds);
    };
    m_switchPopup = std::make_unique<ScanForOtherDevicesWindowController>(std::move(popup));
}

USBConnectFrontEnd::~USBConnectFrontEnd()
{
    // Delayed calls capture this and must not run after it has gone. The operator is shared and
    // may outlive this object, so the delegate is cleared too, but only while it is still this
    // one.
    platform::RunLoop::cancelPerforms(this);
    if (m_services.connectivity && m_services.connectivity->delegate() == this)
        m_services.connectivity->setDelegate(nullptr);
}

void USBConnectFrontEnd::startUSBService()
{
    auto& op = m_services.connectivity;
    if (!op)
        return;
    // A running operator is asked for its list again instead of being restarted.
    if (op->isRunning()) {
        op->startGettingDeviceList();
        return;
    }
    // A start still waiting for the daemon's answers goes on: a stop now would
    // wait for the exchange under way.
    if (op->state() == ZROperatorStateSettingUp)
        return;
    op->stop();
    // Set before start, so that connectivityOperatorStarted reaches this object.
    op->setDelegate(this);
    op->start();
}

void USBConnectFrontEnd::changeConnectionState(int state)
{
    m_connectionState = state;
    if (state != 3 || !m_services.connectivity)
        return;
    m_services.connectivity->preInitialize();
    // The automatic search starts once in this object's life, at the first state 3 with an
    // operator present; later ones repeat just the preInitialize above.
    if (m_runFirstTime) {
        m_runFirstTime = false;
        m_services.connectivity->startSearchConnectedDeviceForAutoConnect();
    }
}

void USBConnectFrontEnd::startUSBConnectionWithDevice(const USBDevice::Ptr& device)
{
    auto& controller = m_services.controller;
    // A controller that already holds connection information is busy, so a further phone does not
    // disturb its connection, and the settings below keep the earlier phone.
    if (!device || !controller || controller->connectionInfo())
        return;
    defaults().setObject(QStringLiteral("LastestUSBDevice"),
                         QVariantMap{{QStringLiteral("SUID"), device->suid()},
                                     {QStringLiteral("ModelName"), device->modelName()},
                                     {QStringLiteral("SerialNumber"), device->serialNumber()},
                                     {QStringLiteral("DevicePath"), device->devicePath()},
                                     {QStringLiteral("DeviceID"), device->deviceId()},
                                     {QStringLiteral("LocationID"), qulonglong(device->locationId())}});
    device->setIsRunConnect(true);
    auto info = std::make_shared<ConnectionInfo>();
    // The type is set to USB here only if there is no communicator or it has stopped; otherwise
    // the information keeps the type it was constructed with.
    const auto communicator = controller->mcCommunicator();
    if (!communicator || communicator->state() == ZROperatorStateStopped)
        info->setConnectionType(VeloquinConnectionTypeUSB);
    info->setUsbDevice(device);
    if (m_services.markKelvraDevice)
        m_services.markKelvraDevice(device);
    VQ_LOG_INFO(kTag) << "connecting over USB to " << device->modelName();
    controller->startWithConnectionInfo(info);
    changeConnectionState(0);
}

void USBConnectFrontEnd::connectivityOperatorStarted(ZLVConnectivityOperator* op)
{
    // While the user's scan for other phones stands, the list lets in no phone
    // present; one the operator still knows from the connection the scan ended
    // is not taken up again, until it is plugged in again.
    if (defaults().boolForKey(QStringLiteral("ScanForOtherDevices")))
        return;
    // With no phone there is nothing to connect, and with several there is no telling which one is
    // meant, so both cases start nothing.
    const auto devices = op->devices();
    if (devices.size() == 1)
        startUSBConnectionWithDevice(devices.front());
}

void USBConnectFrontEnd::connectivityOperatorDidAddDevice(ZLVConnectivityOperator* op, const USBDevice::Ptr&)
{
    // The whole list decides, not the phone just added: a second phone makes the count 2 and
    // starts nothing.
    const auto devices = op->devices();
    if (devices.size() != 1)
        return;
    if (m_services.stopWlanDiscovery)
        m_services.stopWlanDiscovery();
    startUSBConnectionWithDevice(devices.front());
}

void USBConnectFrontEnd::connectivityOperatorDidRemoveDevice(ZLVConnectivityOperator* op, const USBDevice::Ptr& removed)
{
    // Going from two phones to one leaves a clear choice, so the remaining phone is connected as
    // if it had just been added.
    const auto devices = op->devices();
    if (devices.size() != 1)
        return;
    if (!m_switchPopup->isShowWindow()) {
        if (m_services.stopWlanDiscovery)
            m_services.stopWlanDiscovery();
        // While the switch popup is open its answer decides, so no connection is started behind
        // it; it closes if the phone it offers is the one removed.
        startUSBConnectionWithDevice(devices.front());
    } else if (removed && removed->locationId() == m_switchPopup->locationId()) {
        m_switchPopup->closePopup();
    }
}

// Expired entries are erased before the look, so the list cannot grow with old locations. With the
// 3000 ms default, an entry made at 0 s still counts at 2.9 s and is gone at 3.0 s. The steady
// clock keeps the window unaffected by changes of the wall clock.
bool USBConnectFrontEnd::isAddedLocation(std::uint32_t location)
{
    std::lock_guard<std::mutex> lock(m_locationsMutex);
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(m_addedDevicesLocation, [now](const auto& entry) { return entry.second <= now; });
    return std::any_of(m_addedDevicesLocation.begin(), m_addedDevicesLocation.end(),
                       [location](const auto& entry) { return entry.first == location; });
}

void USBConnectFrontEnd::addDeviceLocationID(std::uint32_t location)
{
    std::lock_guard<std::mutex> lock(m_locationsMutex);
    m_addedDevicesLocation.emplace_back(location, std::chrono::steady_clock::now() + m_services.duplicateWindow);
}

// Forgetting the location at removal lets a phone plugged in again at once count as new, without
// waiting for the window to end.
void USBConnectFrontEnd::removeConnectedLocationID(std::uint32_t location)
{
    std::lock_guard<std::mutex> lock(m_locationsMutex);
    std::erase_if(m_addedDevicesLocation, [location](const auto& entry) { return entry.first == location; });
}

void USBConnectFrontEnd::closeSwitchPopupFor(std::uint32_t location)
{
    // Owned by the front end, so that its destructor cancels it: a removal
    // may come just before the front end goes.
    platform::RunLoop::performAfter(this, kCloseSwitchPopup, 0, [this, location] {
        // Checked when the call runs, not when the removal is reported: by then the popup may be
        // closed or offer a phone at another location.
        if (m_switchPopup->isShowWindow() && m_switchPopup->locationId() == location)
            m_switchPopup->closePopup();
    });
}

void USBConnectFrontEnd::deviceChanged(const QVariantMap& userInfo, bool firstLaunchShown)
{
    // Additions and removals are both dropped here and not kept for later, and the location list
    // stays as it was.
    if (m_services.isSleeping && m_services.isSleeping()) {
        VQ_LOG_INFO(kTag) << "plug event while asleep dropped";
        return;
    }
    bool okLocation = false;
    bool okEvent = false;
    const std::uint32_t location = userInfo.value(QStringLiteral("NOTIFIER_NOTI_LOCATION_ID")).toUInt(&okLocation);
    const int event = userInfo.value(QStringLiteral("NOTIFIER_NOTI_EVENT_TYPE")).toInt(&okEvent);
    // A missing key gives an invalid variant, whose conversion clears the flag; without this check
    // it would pass for location 0 or type 0.
    if (!okLocation || !okEvent) {
        VQ_LOG_WARN(kTag) << "plug event without location or type dropped";
        return;
    }
    const bool inList = isAddedLocation(location);
    if (!inList && firstLaunchShown) {
        if (event == kEventAdded) {
            auto& controller = m_services.controller;
            if (controller && controller->shouldIgnoreDeviceAddEvent()) {
                // The mark holds for one event. The location is not recorded, so the next plug
                // event there is handled as a new one.
                controller->setShouldIgnoreDeviceAddEvent(false);
                VQ_LOG_INFO(kTag) << "plug event ignored once after a refused pass key";
                return;
            }
            if (m_services.sendStartAppCommand)
                m_services.sendStartAppCommand(location);
            // The command runs on this thread, so the window begins when it has returned: a
            // command taking 1 s from the event leaves the location listed until 4 s after it.
            addDeviceLocationID(location);
        } else if (event == kEventRemoved) {
            closeSwitchPopupFor(location);
            removeConnectedLocationID(location);
        }
        return;
    }
    if (event == kEventAdded && !inList) {
        if (m_services.sendStartAppCommand)
            m_services.sendStartAppCommand(location);
    } else if (event == kEventRemoved) {
        // Also reached with the first-launch view showing if the phone goes within its window:
        // plugged in at 0 s and pulled at 1 s, its location is still listed. The audio is stopped
        // on the main thread, while this runs on the notifier's.
        if (m_services.stopCallAudio)
            platform::RunLoop::performOnMain(m_services.stopCallAudio);
        closeSwitchPopupFor(location);
        removeConnectedLocationID(location);
    } else {
        // Reached by an added event inside the window and by types other than added and removed.
        VQ_LOG_INFO(kTag) << "duplicate plug event for location " << location << " dropped";
    }
}

void USBConnectFrontEnd::scanMyDevices()
{
    auto& controller = m_services.controller;
    if (!controller)
        return;
    const ConnectionInfo::Ptr info = controller->connectionInfo();
    // This mark is left only when a Wi-Fi connection is being ended; the one below is set in each
    // case.
    if (info && info->connectionType() == VeloquinConnectionTypeWifi)
        defaults().setBool(QStringLiteral("SCANNING_OTHER_DEVICES"), true);
    // Set before the stop, because connectivityOperatorStarted reads it and would otherwise
    // connect again to the single phone still listed.
    defaults().setBool(QStringLiteral("ScanForOtherDevices"), true);
    controller->gracefullyStopWithTimeout(1.0);
}

void USBConnectFrontEnd::showScanForOtherDevicesPopup(const QString& friendlyName, const QString& serialNumber,
                                                      const QString& modelName, std::uint32_t locationId)
{
    // The open popup keeps its phone: OK writes the name, serial number and model held at that
    // moment, so replacing them now would switch to a phone the question did not name.
    if (m_switchPopup->isShowWindow()) {
        VQ_LOG_INFO(kTag) << "switch popup already open; " << friendlyName << " not offered";
        return;
    }
    m_switchPopup->setUsbDeviceName(friendlyName);
    m_switchPopup->setSerialNumber(serialNumber);
    m_switchPopup->setModelName(modelName);
    m_switchPopup->setLocationId(locationId);
    // The setters come first because showWindow builds the question from them, and showWindow
    // comes before runModal because that returns at once for a popup not shown.
    m_switchPopup->showWindow();
    m_switchPopup->runModal();
}
