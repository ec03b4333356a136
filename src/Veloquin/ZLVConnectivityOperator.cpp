/*
 * Runs the connection library from start-up to clean-up and keeps the attached phones in a map by
 * Suid. exeStart leaves the slow start-up to ConnlibWorker; startAnswered takes the stack on the
 * main thread and starts a timer, whose getDeviceList polls until the library is ready, loads the
 * initial phones and registers for notifications, which completes the start. After that, library
 * callbacks are passed to the main thread, where phones are added, removed or reported to the
 * delegate. exeStop takes all this down in a fixed order, and a counter voids the answers of a
 * start already stopped. m_mutex guards the map and the launcher.
 */
#include "Veloquin/ZLVConnectivityOperator.h"
#include "Veloquin/ConnlibWorker.h"
#include "platform/Wiring.h"

#include "platform/QtLog.h"
#include "platform/UserDefaults.h"

#include <chrono>
#include <cstring>

const QString ZLVConnectivityOperatorErrorDomain = QStringLiteral("ZLVConnectivityOperatorErrorDomain");

namespace {
constexpr const char* kTag = "ZLVConnectivityOperator";
// Appears in the log text only; the probe queue itself is created under another name.
constexpr const char* kProbeQueueLabel = "com.nortavo.Veloquin.NewUSBDeviceAdded";
// Names the delayed probe for both performAfter and cancelPerforms. The two must use the same name
// and object, or a stop would leave the probe pending.
constexpr const char* kProbeSelector = "getNewAddedUSBDeviceInfo";
const QString kSwitchToUSBDevice = QStringLiteral("SwitchToUSBDevice");
const QString kScanForOtherDevices = QStringLiteral("ScanForOtherDevices");
const QString kLastestUSBDevice = QStringLiteral("LastestUSBDevice");
const QString kCurrentDeviceLocationID = QStringLiteral("CurrentDeviceLocationID");
// Longer than the library's 5 s answer time, which bounds the one exchange that may be under way.
constexpr std::chrono::milliseconds kWorkerEndWait{6000};

void logInfo(const QString& text) { platform::log::write(platform::log::Level::Info, kTag, text); }

platform::UserDefaults& defaults() { return platform::UserDefaults::standardUserDefaults(); }

platform::ErrorPtr connectivityError(long code)
{
    // The code is the index into this array and is not checked, so it has to be 0 to 2, and a new
    // code needs its text at the same position.
    static const char* const texts[] = {"ConnlibStartup() failed", "ConnlibStackOpen() failed",
                                        "ConnlibStackRegisterNotification() failed"};
    return platform::makeError(ZLVConnectivityOperatorErrorDomain, code, QString::fromLatin1(texts[code]));
}

// The instance whose stack receives the library's notifications. The library
// calls back under its global lock and clearing a registration takes that lock,
// so once unregistered no call can still be running on this instance.
std::mutex g_targetMutex;
ZLVConnectivityOperator* g_notificationTarget = nullptr;

void notificationHandler(unsigned long category, unsigned long type, const void* param)
{
    // Held during the whole call, so the target cannot be cleared while its handler runs. The
    // handler must therefore not register or unregister, as both take this mutex and it is not
    // recursive.
    std::lock_guard<std::mutex> lock(g_targetMutex);
    if (g_notificationTarget)
        g_notificationTarget->notificationHandlerTypeParam(category, type, param);
}

CONN_NOTIFICATION_PARAM notificationParam(std::uint32_t category, bool doRegister)
{
    CONN_NOTIFICATION_PARAM param{};
    param.Type = CONN_RECORD_TYPE;
    param.Rev = 1;
    param.Size = sizeof(CONN_NOTIFICATION_PARAM);
    // The same record with 0 here clears the registration, so registering and unregistering fill
    // in identical fields otherwise.
    param.bRegister = doRegister ? 1 : 0;
    param.Category = category;
    param.NotiCallback = &notificationHandler;
    return param;
}

void logOffline(const CONN_DEVICE_INFO& info)
{
    logInfo(QStringLiteral("{-ML-} '%1'(DevicePath : %2) Device's status is offline")
                .arg(textFromField(info.ModelName, sizeof(info.ModelName)),
                     textFromField(info.DevicePath, sizeof(info.DevicePath))));
}

ZLVConnectivityEnvironment& defaultEnvironment()
{
    // Created on first use and shared by every operator that has no environment of its own.
    static ZLVConnectivityEnvironment environment;
    return environment;
}
} // namespace

std::shared_ptr<ZLVConnectivityOperator> ZLVConnectivityOperator::sharedInstance()
{
    static std::once_flag once;
    static std::shared_ptr<ZLVConnectivityOperator> instance;
    // The instance has to be owned by a shared_ptr: weak_from_this would otherwise be empty, and
    // the start's answer and the notifications posted to the main thread would be dropped.
    std::call_once(once, [] { instance = std::make_shared<ZLVConnectivityOperator>(); });
    return instance;
}

ZLVConnectivityOperator::ZLVConnectivityOperator() = default;

ZLVConnectivityOperator::~ZLVConnectivityOperator()
{
    // Our own exeStop must run while this is still a ZLVConnectivityOperator.
    stop();
    // A phone added while stopped may still have its probe waiting.
    platform::RunLoop::cancelPerforms(this, kProbeSelector);
    // Comes after the cancel, because a delayed probe still pending could create the queue again.
    m_probeQueue.reset();
}

ZLVConnectivityEnvironment& ZLVConnectivityOperator::environment()
{
    return m_environment ? *m_environment : defaultEnvironment();
}

std::shared_ptr<DeviceAppLauncher> ZLVConnectivityOperator::deviceAppLauncher() const
{
    // The caller gets its own reference, so the launcher stays alive through the call even if
    // exeStop takes it out meanwhile. After a stop the result is null until preInitialize runs
    // again.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_deviceAppLauncher;
}

void ZLVConnectivityOperator::preInitialize()
{
    // May be called more than once: an existing launcher is kept. exeStart calls it too, since a
    // stop has removed the launcher and a restart needs a new one.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_deviceAppLauncher)
        return;
    m_deviceAppLauncher = std::make_shared<DeviceAppLauncher>();
    std::weak_ptr<ZROperator> weakSelf = weak_from_this();
    // The operator owns the launcher, so a strong pointer in this query would keep both alive for
    // good. The query takes m_mutex, so the launcher must not be made to ask it while that mutex
    // is held here.
    m_deviceAppLauncher->setAutoConnectedQuery([weakSelf](std::uint32_t locationId) {
        auto self = std::static_pointer_cast<ZLVConnectivityOperator>(weakSelf.lock());
        return self && self->isAutoConnectedCmdSendedWithLocationID(locationId);
    });
}

void ZLVConnectivityOperator::exeStart()
{
    preInitialize();
    // The library's start-up (the daemon's version, mode and device scan)
    // and the stack's opening wait for the daemon's answers, up to 5 s each:
    // they run on the library's worker, and the start goes on here.
    const unsigned start = ++*m_starts;
    // The job holds the counter itself, so it can still read it after the operator is gone.
    const std::shared_ptr<std::atomic<unsigned>> starts = m_starts;
    const std::weak_ptr<ZROperator> weak = weak_from_this();
    ConnlibWorker::shared().post([start, starts, weak] {
        const long started = ConnlibStartup();
        long stack = 0;
        // Stays a success when the stack is not tried at all, so startAnswered has to test started
        // before opened.
        long opened = CONN_STATUS_SUCCESS;
        // A stop meanwhile cleans the library up after this job: no stack for it.
        if ((started == CONN_STATUS_SUCCESS || started == CONN_STATUS_ALREADY_STARTED) && starts->load() == start)
            opened = ConnlibStackOpen(&stack);
        // The answer is handled on the main thread, where the state and the timer belong. The weak
        // pointer lets the operator go while the library is still answering.
        platform::RunLoop::performOnMain([weak, start, started, opened, stack] {
            if (auto self = std::static_pointer_cast<ZLVConnectivityOperator>(weak.lock()))
                self->startAnswered(start, started, opened, stack);
        });
    });
}

void ZLVConnectivityOperator::startAnswered(unsigned start, long started, long opened, long stack)
{
    // The counter catches a stop, or a stop and a new start, since the job was posted; the state
    // catches an operator that is no longer setting up.
    if (m_starts->load() != start || state() != ZROperatorStateSettingUp)
        return;
    if (started != CONN_STATUS_SUCCESS && started != CONN_STATUS_ALREADY_STARTED) {
        logInfo(QStringLiteral("ConnlibStartup() returned %1").arg(started));
        stopWithError(connectivityError(StartupFailed));
        return;
    }
    if (opened != CONN_STATUS_SUCCESS) {
        logInfo(QStringLiteral("ConnlibStackOpen() returned %1").arg(opened));
        stopWithError(connectivityError(StackOpenFailed));
        return;
    }
    // Stored before the timer starts, because the scan ends by registering notifications on this
    // stack.
    m_connectivityHandle.store(stack);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Phones of an earlier run are forgotten; the first scan fills the map again.
        m_devicesBySuid.clear();
    }
    startGettingDeviceList();
    // May follow the timer's start, since a tick is delivered only after control returns to the
    // event loop. The operator is still setting up here: didStart waits for the scan and the
    // registration.
    m_isRunning.store(true);
}

void ZLVConnectivityOperator::exeStop()
{
    // A start still waiting for the daemon goes no further.
    ++*m_starts;
    // Cleared first, so a late timer tick or a popup already posted to the main thread finds the
    // operator stopped and does nothing.
    m_isRunning.store(false);
    stopGettingDeviceList();
    // Needs the stack handle, so it must run before the exchange below sets it to 0. The exchange
    // also lets a second stop, such as the destructor's, pass without closing the stack twice.
    unregisterNotifications();
    // The stack's close frees its device handles and forwards and closes its
    // link: what is queued on the worker then fails at once, an exchange under
    // way within the library's answer time, after which the library may go.
    if (const long stack = m_connectivityHandle.exchange(0); stack != 0)
        ConnlibStackClose(stack);
    std::shared_ptr<DeviceAppLauncher> launcher;
    std::map<QString, USBDevice::Ptr> devices;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only taken out under the lock and stopped after it is released: a walk under way may ask
        // isAutoConnectedCmdSendedWithLocationID, which needs m_mutex, and stopping it with the
        // lock held could block both.
        launcher.swap(m_deviceAppLauncher);
        devices.swap(m_devicesBySuid);
    }
    // Nothing of the launcher's walks or the new-phone probe runs on once the
    // operator has stopped: at quit they would outlive the application. The
    // probe, which asks the library, ends before the worker is drained.
    if (launcher)
        launcher->stop();
    launcher.reset();
    // Cancelled before the queue is taken, or the delayed call could create a new queue after the
    // stop.
    platform::RunLoop::cancelPerforms(this, kProbeSelector);
    if (auto probes = std::move(m_probeQueue))
        probes->stop();
    const bool drained = ConnlibWorker::shared().drain(kWorkerEndWait);
    if (!drained)
        logInfo(QStringLiteral("The library's worker still runs: the library is left as it is"));
    // Dropping the last reference to a device closes the forwards it still has, which calls the
    // library, so this comes before the clean-up.
    devices.clear();
    if (drained)
        ConnlibCleanup();
}

void ZLVConnectivityOperator::startGettingDeviceList()
{
    // Without the driver no timer runs, so no scan follows and the start is not completed from
    // here.
    if (!environment().isDriverInstalled()) {
        logInfo(QStringLiteral("{-ML-} Driver is not installed!"));
        return;
    }
    // Created and connected once: a second connect on a restart would run getDeviceList twice for
    // each tick.
    if (!m_gettingDeviceListTimer) {
        m_gettingDeviceListTimer = std::make_unique<QTimer>();
        connect(m_gettingDeviceListTimer.get(), &QTimer::timeout, this, &ZLVConnectivityOperator::getDeviceList);
    }
    m_gettingDeviceListTimer->stop();
    // Every 3 s when switching to a USB phone, otherwise every second. The setting is read here,
    // so a change takes effect at the next start of the timer.
    m_gettingDeviceListTimer->setInterval(defaults().boolForKey(kSwitchToUSBDevice) ? 3000 : 1000);
    m_gettingDeviceListTimer->start();
}

void ZLVConnectivityOperator::stopGettingDeviceList()
{
    if (m_gettingDeviceListTimer)
        m_gettingDeviceListTimer->stop();
}

bool ZLVConnectivityOperator::isGettingDeviceList() const
{
    return m_gettingDeviceListTimer && m_gettingDeviceListTimer->isActive();
}

int ZLVConnectivityOperator::gettingDeviceListIntervalMs() const
{
    return m_gettingDeviceListTimer ? m_gettingDeviceListTimer->interval() : 0;
}

void ZLVConnectivityOperator::getDeviceList()
{
    if (!m_isRunning.load()) // no stack to read for
        return;
    if (environment().isSleeping())
        return;
    CONN_DEVICE_INFO* list = nullptr;
    int count = 0;
    const long status = ConnlibGetDeviceList(&list, &count);
    // The timer keeps running, so the next tick asks again. Any other status, even a failure, ends
    // the polling below.
    if (status == CONN_STATUS_NOT_READY)
        return;
    stopGettingDeviceList();
    if (status != CONN_STATUS_SUCCESS) {
        // A failed scan leaves the outputs undefined: nothing of them is read.
        logInfo(QStringLiteral("getDeviceList> ConnlibGetDeviceList returned %1").arg(status));
        // Cleared so that neither the loops nor the free at the end touch it. The start goes on
        // with no phones, and later ones arrive by notification.
        list = nullptr;
        count = 0;
    } else if (!list || count < 0) {
        // Only the count is reset: a list that came with a negative count is still freed below.
        count = 0;
    }
    logInfo(QStringLiteral("getDeviceList> %1 initial devices").arg(count));

    // Three cases: switching offers the phones by the rules below, a normal start adds those
    // online, and with only ScanForOtherDevices set none of the initial phones is added.
    // Notifications are registered in each case.
    if (defaults().boolForKey(kSwitchToUSBDevice)) {
        logInfo(QStringLiteral("getDeviceList : jump to case SwitchToUSBDevice"));
        for (int i = 0; i < count; ++i) {
            const CONN_DEVICE_INFO& info = list[i];
            if (info.State == 0)
                logOffline(info); // still offered: the user asked to move to this phone
            // Copies the record, so the device stays valid after the list is freed.
            auto device = USBDevice::initWithDeviceInfo(&info);
            // Asked again for each phone. With 1 the phone is sent the auto-connect command but
            // not stored; with 2 it is stored; other values store it unless it is the last one
            // used.
            const int changeType = environment().changeConnectionType();
            if (changeType == 1) {
                sendAutoConnectCmdWithLocationID(device->locationId());
            } else if (changeType == 2) {
                logInfo(QStringLiteral("Add device: %1 without notify").arg(device->modelName()));
                addDeviceShouldNotify(device, false);
            } else {
                // If the stored serial is "A1", a phone "A1" is passed over and "B2" is added.
                // With nothing stored the serial is empty, so any phone that has one is added.
                const QVariantMap last = defaults().dictionaryForKey(kLastestUSBDevice);
                if (device->serialNumber() != last.value(QStringLiteral("SerialNumber")).toString()) {
                    logInfo(QStringLiteral("Add device: %1 without notify").arg(device->modelName()));
                    addDeviceShouldNotify(device, false);
                }
            }
        }
    } else if (!defaults().boolForKey(kScanForOtherDevices)) {
        for (int i = 0; i < count; ++i) {
            const CONN_DEVICE_INFO& info = list[i];
            // An offline phone is left out here and comes in if a later notification reports it
            // online.
            if (info.State == 0) {
                logOffline(info);
                continue;
            }
            auto device = USBDevice::initWithDeviceInfo(&info);
            markKelvraDeviceLater(device);
            addDeviceShouldNotify(device, false);
        }
    }
    if (list)
        ConnlibGetDeviceListFree(list);

    // On failure registerNotifications has already stopped the operator with an error, so neither
    // didStart nor the delegate is called.
    if (!registerNotifications())
        return;
    // didStart belongs to the setting-up state only; a scan in another state would just tell the
    // delegate.
    if (state() == ZROperatorStateSettingUp)
        didStart();
    if (m_delegate)
        m_delegate->connectivityOperatorStarted(this);
}

bool ZLVConnectivityOperator::registerNotifications()
{
    {
        // Set before registering, so a notification that comes at once finds its target. The lock
        // is released before the library call: callbacks take it while under the library's own
        // lock, and holding the two in the opposite order could deadlock.
        std::lock_guard<std::mutex> lock(g_targetMutex);
        g_notificationTarget = this;
    }
    const long stack = m_connectivityHandle.load();
    CONN_NOTIFICATION_PARAM device = notificationParam(CONN_NOTI_CATEGORY_DEVICE, true);
    long status = ConnlibStackRegisterNotification(stack, &device);
    if (status == CONN_STATUS_SUCCESS) {
        CONN_NOTIFICATION_PARAM app = notificationParam(CONN_NOTI_CATEGORY_APP, true);
        status = ConnlibStackRegisterNotification(stack, &app);
        // A positive status counts as success for the app category alone; the device registration
        // must return exactly CONN_STATUS_SUCCESS. If that one fails, the app category is not
        // tried.
        if (status > 0)
            status = CONN_STATUS_SUCCESS;
    }
    if (status != CONN_STATUS_SUCCESS) {
        logInfo(QStringLiteral("ConnlibStackRegisterNotification returned %1").arg(status));
        stopWithError(connectivityError(RegisterNotificationFailed));
        return false;
    }
    return true;
}

void ZLVConnectivityOperator::unregisterNotifications()
{
    // Both categories are cleared before g_targetMutex is taken, for the same lock order as in
    // registerNotifications. With no stack there is nothing to clear.
    if (const long stack = m_connectivityHandle.load(); stack != 0) {
        CONN_NOTIFICATION_PARAM device = notificationParam(CONN_NOTI_CATEGORY_DEVICE, false);
        ConnlibStackRegisterNotification(stack, &device);
        CONN_NOTIFICATION_PARAM app = notificationParam(CONN_NOTI_CATEGORY_APP, false);
        ConnlibStackRegisterNotification(stack, &app);
    }
    std::lock_guard<std::mutex> lock(g_targetMutex);
    // Another instance may have registered since and must keep its notifications.
    if (g_notificationTarget == this)
        g_notificationTarget = nullptr;
}

std::vector<USBDevice::Ptr> ZLVConnectivityOperator::devices() const
{
    // Returns a snapshot in Suid order. The list is the caller's own, but the devices in it are
    // shared with the map.
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<USBDevice::Ptr> result;
    for (const auto& entry : m_devicesBySuid)
        result.push_back(entry.second);
    return result;
}

void ZLVConnectivityOperator::storeDevice(const USBDevice::Ptr& device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A phone reported again under the same Suid replaces the earlier object. The new one starts
    // with its flags off and without forwards, while holders of the old one keep it.
    m_devicesBySuid[device->suid()] = device;
}

bool ZLVConnectivityOperator::openDevice(const USBDevice::Ptr& device)
{
    unsigned char suid[CONN_SUID_LENGTH] = {};
    const QByteArray text = device->suid().toUtf8();
    // A shorter Suid is followed by zeros and a longer one is cut to the array. One that fills it
    // has no closing zero, just as textFromField accepts when reading.
    std::memcpy(suid, text.constData(), std::min<std::size_t>(text.size(), sizeof(suid)));
    long handle = 0;
    const long status = ConnlibDeviceOpen(m_connectivityHandle.load(), suid, &handle);
    if (status != CONN_STATUS_SUCCESS) {
        logInfo(QStringLiteral("ConnlibDeviceOpen returned %1").arg(status));
        return false;
    }
    // Gives the device a fresh set of forwards, so none opened on an earlier handle is mixed in.
    // When the open fails, the current set stays.
    device->setDeviceHandle(handle);
    return true;
}

void ZLVConnectivityOperator::closeDevice(const USBDevice::Ptr& device)
{
    // Each forward's close waits for the phone's answer: the connection's set
    // goes to the library's worker, behind the opens still queued there, and
    // its device handle is closed after its forwards.
    std::shared_ptr<USBForwards> forwards = device->takeForwards();
    // The job holds the set and not the device, so the device can be opened again under a new
    // handle while the old forwards are still closing.
    ConnlibWorker::shared().post([forwards] {
        // Called explicitly: left to the set's destructor, the forwards would be closed after
        // their device handle.
        forwards->closeAllConnections();
        if (forwards->deviceHandle() != 0)
            ConnlibDeviceClose(forwards->deviceHandle());
    });
}

bool ZLVConnectivityOperator::isAutoConnectedCmdSendedWithLocationID(std::uint32_t locationId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Searches by location, which is not the map's key, so every entry may be visited. The lock
    // makes this usable from the launcher's threads.
    for (const auto& entry : m_devicesBySuid) {
        if (entry.second->locationId() == locationId && entry.second->isAutoConnectedCmdSended())
            return true;
    }
    return false;
}

void ZLVConnectivityOperator::startSearchConnectedDeviceForAutoConnect()
{
    if (auto launcher = deviceAppLauncher())
        launcher->startSearchConnectedDevice();
}

void ZLVConnectivityOperator::sendAutoConnectCmdWithLocationID(std::optional<std::uint32_t> locationId)
{
    logInfo(QStringLiteral("sendAutoConnectCmdWithLocationID> %1")
                .arg(locationId ? QString::number(*locationId) : QStringLiteral("(null)")));
    // Null once the operator has stopped; the command is then logged and dropped.
    auto launcher = deviceAppLauncher();
    if (!launcher)
        return;
    // The main thread does not wait for a walk: it may queue behind another
    // thread's walk and its exchanges, which wait for the phone's answer.
    if (platform::RunLoop::isMainThread())
        launcher->queueAutoConnectCmdWithLocationID(locationId);
    else
        launcher->sendAutoConnectCmdWithLocationID(locationId);
}

void ZLVConnectivityOperator::markKelvraDeviceLater(const USBDevice::Ptr& device)
{
    auto launcher = deviceAppLauncher();
    if (!launcher)
        return;
    // The check may answer after the phone has gone, so it does not keep the device alive. The
    // mark goes to this very object: if storeDevice has replaced it meanwhile, the new one is not
    // marked.
    launcher->queueKelvraCheck(device->locationId(), [weak = std::weak_ptr<USBDevice>(device)](bool kelvra) {
        platform::RunLoop::performOnMain([weak, kelvra] {
            if (const auto marked = weak.lock())
                marked->setIsKelvraDevice(kelvra);
        });
    });
}

void ZLVConnectivityOperator::addDeviceShouldNotify(const USBDevice::Ptr& device, bool shouldNotify)
{
    logInfo(QStringLiteral("addDevice> %1 notify:%2").arg(device->description()).arg(shouldNotify));
    auto& env = environment();
    // The probe is meant for a phone other than the current one while the dashboard is shown. With
    // a stored location of 418, a path starting "1a2&" gives 418 as well and is not probed. The
    // cast brings the stored number to the same unsigned 32 bits before comparing.
    if (env.isDashboardShown() && !env.isSwitchToUSB()
        && device->locationId() != static_cast<std::uint32_t>(defaults().integerForKey(kCurrentDeviceLocationID))) {
        // Both the delay and the queue end with the operator's stop.
        platform::RunLoop::performAfter(this, kProbeSelector, 0.5, [this, device] {
            // Created at the first probe and again after a stop has taken it away. Being serial,
            // it probes phones added together one after the other.
            if (!m_probeQueue)
                m_probeQueue = std::make_unique<platform::SerialQueue>("NewUSBDeviceAdd");
            // The plain this is valid because both exeStop and the destructor end the queue before
            // the operator goes.
            m_probeQueue->post([this, device] { getNewAddedUSBDeviceInfo(device); });
        });
    }
    // Stored before the delegate hears of it, so that devices() already contains the phone during
    // the call.
    storeDevice(device);
    if (shouldNotify && m_delegate)
        m_delegate->connectivityOperatorDidAddDevice(this, device);
}

void ZLVConnectivityOperator::getNewAddedUSBDeviceInfo(const USBDevice::Ptr& device)
{
    logInfo(QStringLiteral("%1: New USB: %2 device was added").arg(QLatin1String(kProbeQueueLabel), device->modelName()));
    const QString location = QString::number(device->locationId());
    const QString rootPath = device->modelName();
    logInfo(QStringLiteral("init MTPSDKWrapper with location: %1 and rootPath: %2").arg(location, rootPath));
    // The location is passed as decimal text and the model name serves as the root path. Without a
    // wrapper the probe ends silently.
    auto wrapper = DeviceMTPAccess::shared()->initWithLocationIDRootPath(location, rootPath);
    if (!wrapper)
        return;
    const auto* node = wrapper->getCurrentDeviceNode();
    QString friendlyName, serialNumber, modelName;
    // Only the friendly name decides whether the popup appears. The serial number and model name
    // may stay empty if their reads fail.
    const bool named = wrapper->getMTPFriendlyName(node, &friendlyName) == 0 && !friendlyName.isEmpty();
    wrapper->getMTPSerialNumber(node, &serialNumber);
    wrapper->getMTPModelName(node, &modelName);
    logInfo(QStringLiteral("friendlyName: %1").arg(friendlyName));
    logInfo(QStringLiteral("Serial Number: %1").arg(serialNumber));
    logInfo(QStringLiteral("ModelName: %1").arg(modelName));
    if (!named)
        return;
    std::weak_ptr<ZROperator> weakSelf = weak_from_this();
    // Copied out so that the posted popup does not hold on to the device.
    const std::uint32_t locationId = device->locationId();
    // Shown without waiting, so that the operator's stop never waits behind
    // the popup for the probe queue; nothing shows once the operator stopped.
    platform::RunLoop::performOnMain(
        [weakSelf, friendlyName, serialNumber, modelName, locationId] {
            auto self = std::static_pointer_cast<ZLVConnectivityOperator>(weakSelf.lock());
            if (self && self->isRunning())
                self->environment().showScanForOtherDevicesPopup(friendlyName, serialNumber, modelName, locationId);
        },
        false);
}

void ZLVConnectivityOperator::removeDevice(const USBDevice::Ptr& device)
{
    logInfo(QStringLiteral("removeDevice> %1").arg(device->description()));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Erased by Suid, because the device made from a remove notification is a new object and
        // not the stored one. An unknown Suid erases nothing, yet the delegate is still told. It
        // receives the new object, which has no forwards, and should match it with isEqualTo, not
        // by pointer.
        m_devicesBySuid.erase(device->suid());
    }
    if (m_delegate)
        m_delegate->connectivityOperatorDidRemoveDevice(this, device);
    // The gone phone's MTP record is let go off the main thread: the list's
    // lock is held while another phone is opened, whose answers may be late.
    if (auto launcher = deviceAppLauncher())
        launcher->queueDeviceListRefresh();
}

void ZLVConnectivityOperator::connectUSBDevice(const QString& suid)
{
    USBDevice::Ptr device;
    {
        // The lock covers the lookup only, so the delegate can call back into the operator without
        // a deadlock.
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_devicesBySuid.find(suid);
        if (it != m_devicesBySuid.end())
            device = it->second;
    }
    // An app on a phone that is not in the map, or whose run flag is already set, is ignored.
    if (!device || device->isRunConnect())
        return;
    // Set before the delegate is told, since the launcher's query reads this flag. Phones loaded
    // by the first scan were stored without notice, so for them this is the first time the
    // delegate hears of them.
    device->setIsAutoConnectedCmdSended(true);
    if (m_delegate)
        m_delegate->connectivityOperatorDidAddDevice(this, device);
}

void ZLVConnectivityOperator::notificationHandlerTypeParam(unsigned long category, unsigned long type,
                                                           const void* param)
{
    logInfo(QStringLiteral("{-ML-} %1 : %2 (+)").arg(QLatin1String(__func__)).arg(category));
    // The operator may be gone by the time the main thread runs the call, so the call is skipped
    // if this pointer no longer locks.
    std::weak_ptr<ZROperator> weakSelf = weak_from_this();
    auto onMain = [weakSelf](auto call) {
        // Never waits: the library holds its global lock while we are here.
        platform::RunLoop::performOnMain(
            [weakSelf, call] {
                if (auto self = std::static_pointer_cast<ZLVConnectivityOperator>(weakSelf.lock()))
                    call(*self);
            },
            false);
    };

    // Tested before the category, since the branches below cast the record and read from it.
    if (!param) {
        logInfo(QStringLiteral("%1> category:%2, type:%3 without a record").arg(QLatin1String(__func__)).arg(category).arg(type));
    } else if (category == CONN_NOTI_CATEGORY_APP) {
        if (type == CONN_NOTI_TYPE_APP_ATTACHED) {
            const auto* app = static_cast<const CONN_APP_INFO*>(param);
            // Copied now, because the posted call runs later and must not read the library's
            // record then. The device branches build their USBDevice here for the same reason.
            const QString suid = textFromField(app->Suid, sizeof(app->Suid));
            logInfo(QStringLiteral("App Attached:%1").arg(suid));
            onMain([suid](ZLVConnectivityOperator& self) { self.connectUSBDevice(suid); });
        } else {
            logInfo(QStringLiteral("%1> category:%2, type:%3").arg(QLatin1String(__func__)).arg(category).arg(type));
        }
    } else if (category == CONN_NOTI_CATEGORY_DEVICE) {
        const auto* info = static_cast<const CONN_DEVICE_INFO*>(param);
        // An attached phone is taken whatever its State, an added one only when State is not 0. An
        // add with State 0 is just logged as offline.
        if (type == CONN_NOTI_TYPE_DEVICE_ATTACHED
            || (type == CONN_NOTI_TYPE_DEVICE_ADD && info->State != 0)) {
            auto device = USBDevice::initWithDeviceInfo(info);
            onMain([device](ZLVConnectivityOperator& self) { self.addDevice(device); });
        } else if (type == CONN_NOTI_TYPE_DEVICE_ADD) {
            logOffline(*info);
        } else if (type == CONN_NOTI_TYPE_DEVICE_REMOVE) {
            // Serves to carry the Suid to removeDevice, along with the texts for its log.
            auto device = USBDevice::initWithDeviceInfo(info);
            onMain([device](ZLVConnectivityOperator& self) { self.removeDevice(device); });
        }
    }
    logInfo(QStringLiteral("{-ML-} %1 (-)").arg(QLatin1String(__func__)));
}

VQ_WIRED_SLOT("ZLVConnectivityOperator::environment", ZLVConnectivityOperator::sharedInstance()->hasEnvironment());
