// Launch, device detection, reopen and quit of the application.
#include "app/ZRAppDelegate.h"

#include "CRM/CRMLogController.h"
#include "Veloquin/Controller/VeloquinMainController.h"
#include "Veloquin/USBAttachWatcher.h"
#include "app/DeviceNotifierThreads.h"
#include "app/LogindSleepMonitor.h"
#include "app/SingleInstanceGuard.h"
#include "app/VQMutexCheck.h"
#include "app/VeloquinSleepWake.h"
#include "app/WifiSignalMonitor.h"
#include "common/LocalExtensions.h"
#include "platform/NotificationCenter.h"
#include "platform/QtLog.h"
#include "platform/UserDefaults.h"

namespace {

// Takes the application from launch to quit by answering its callbacks. Launch first rules out a
// second or conflicting copy, then shows the window and checks for a live update; a failed or
// cancelled update goes on to startVeloquin(). Device, network and sleep notices are wired once,
// in willBeStartDeviceNotify(). A quit is answered at once when the controller is stopped, and
// otherwise after its graceful stop. Many of the parts and services may be null, and their steps
// are then skipped.
const char* const kTag = "ZRAppDelegate";

platform::UserDefaults& defaults() { return platform::UserDefaults::standardUserDefaults(); }

} // namespace

ZRAppDelegate::ZRAppDelegate(Parts parts, QObject* parent)
    : QObject(parent)
    , m_parts(std::move(parts))
    , m_services(m_parts.services)
{
}

ZRAppDelegate::~ZRAppDelegate()
{
    // What can call back into this object is detached first: the observer, the delayed calls, the
    // state watch and then the threads.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    platform::RunLoop::cancelPerforms(this);
    QObject::disconnect(m_terminationWatch);
    if (m_wifiSignal)
        m_wifiSignal->stop();
    if (m_parts.notifierThreads) {
        m_parts.notifierThreads->stopDeviceNotify();
        m_parts.notifierThreads->stopNetworkNotifier();
        m_parts.notifierThreads->join();
    }
    // The controller may have been given another parent since, and that one must stay; only a link
    // to this object would dangle.
    if (m_parts.controller && m_parts.controller->parentOperator() == this)
        m_parts.controller->setParentOperator(nullptr);
    if (m_services.mainWindow)
        m_services.mainWindow->setDelegate(nullptr);
    m_popupManager = nullptr;
}

void ZRAppDelegate::applicationWillFinishLaunching()
{
    VQ_LOG_INFO(kTag) << "applicationWillFinishLaunching";
    // The monitor starts before the launch checks, so a copy that ends in them has a signal thread
    // too, which applicationWillTerminate() or the destructor stops.
    m_wifiSignal = std::make_unique<WifiSignalMonitor>(
        m_parts.wifiSignalSource, [this](int dBm) { checkWifiSignalOfMac(dBm); }, m_timing.wifiSignalInterval);
    m_wifiSignal->start();

    // Both checks come before the crash reporter is started and the window gets its delegate, so a
    // copy that has to end does neither.
    if (m_parts.instanceGuard && !m_parts.instanceGuard->claim()) {
        m_application->terminate();
        return;
    }
    if (m_parts.mutexCheck && m_parts.mutexCheck->anyConflictingApplicationRunning()) {
        m_application->terminate();
        return;
    }
    if (m_services.crashReporter)
        m_services.crashReporter->startCrashReporter();
    m_popupManager = m_services.popupManager;
    if (m_services.mainWindow)
        m_services.mainWindow->setDelegate(this);
}

void ZRAppDelegate::applicationDidFinishLaunching()
{
    VQ_LOG_INFO(kTag) << "applicationDidFinishLaunching";
    m_didFinishLaunching = true;
    if (VQLiveUpdateServices* liveUpdate = m_services.liveUpdate) {
        // The delegate is set before the check begins, so that a failure reported straight away
        // still arrives here.
        liveUpdate->setDelegate(this);
        liveUpdate->checkLiveUpdate();
    }
    // Device choices stored by an earlier run are dropped before the window is shown, so this run
    // does not begin with a device that may no longer be attached.
    defaults().setBool(QStringLiteral("ScanForOtherDevices"), false);
    for (const char* key : {"DEVICE_WILL_BE_IGNORE", "SwitchToUSBDevice", "CurrentDeviceLocationID",
                            "LastestUSBDevice", "CurrentDeviceSerialNumber"})
        defaults().removeObject(QString::fromLatin1(key));
    CRMLogController::sharedInstance().didStartApp();
    if (m_services.mainWindow)
        m_services.mainWindow->showWindow();
}

void ZRAppDelegate::willBeStartDeviceNotify()
{
    // A second pass would add the sleep connections again and handle each sleep and wake twice.
    if (m_isStartedScanDevice)
        return;
    // Posted and forwarded on the USB-notifier thread.
    platform::NotificationCenter::defaultCenter().addObserver(
        this, DEVICE_CHANGED, [this](const platform::Notification& note) { deviceChanged(note.userInfo); });
    // The threads start after the observer is in place; a device reported right at their start
    // would otherwise be missed.
    if (m_parts.notifierThreads) {
        m_parts.notifierThreads->startDeviceNotify();
        m_parts.notifierThreads->startNetworkNotifier();
    }
    if (m_parts.sleepMonitor && m_parts.sleepWake) {
        LogindSleepMonitor* monitor = m_parts.sleepMonitor;
        VeloquinSleepWake* sleepWake = m_parts.sleepWake;
        // The inhibitor holds the sleep back, so it is released from the done callback: when the
        // connection has ended or its time has run out, not when the notice arrives.
        connect(monitor, &LogindSleepMonitor::willSleep, this,
                [monitor, sleepWake] { sleepWake->receiveSleepNote([monitor] { monitor->releaseInhibitor(); }); });
        // The sleep released the inhibitor, so each wake takes a new one; without it the next
        // sleep would not wait for the connection to end.
        connect(monitor, &LogindSleepMonitor::didWake, this, [monitor, sleepWake] {
            sleepWake->receiveWakeNote();
            monitor->takeInhibitor();
        });
        monitor->start();
    }
    startVeloquin();
    m_isStartedScanDevice = true;
}

void ZRAppDelegate::startVeloquin()
{
    if (m_services.menus) {
        m_services.menus->onConnectionWorking(false);
        m_services.menus->enableWindowMenuItems(false);
    }
    // A controller that is already working keeps its parent and its stored connection road. From
    // idle, this delegate becomes the parent, and so receives childOperatorDidStopWithError() when
    // the controller stops.
    if (m_parts.controller && m_parts.controller->mainState() == VeloquinMainStateIdle) {
        defaults().setObject(QStringLiteral("ConnectionWindowConnectVia"), QStringLiteral("ConnectionWindowConnectViaUSB"));
        defaults().synchronize();
        m_parts.controller->setParentOperator(this);
    }
    // Bringing the application forward is the main window's own: on X11 an
    // application is activated through its windows.
}

void ZRAppDelegate::deviceChanged(const QVariantMap& userInfo)
{
    if (m_services.mainWindow)
        m_services.mainWindow->deviceChanged(userInfo);
}

void ZRAppDelegate::checkWifiSignalOfMac(int dBm)
{
    if (!m_services.mainWindow)
        return;
    bool usbConnectionUp = false;
    if (m_parts.controller) {
        const ConnectionInfo::Ptr info = m_parts.controller->mConnectionInfo();
        // USB connection info alone is not enough; the connection must also be up. At -60 dBm a
        // USB connection that is up gives the dashboard "app_bar_icon_usb" and the first-launch
        // view an empty name, while one not yet up gives both "app_bar_icon_wifi_03".
        usbConnectionUp = info && info->connectionType() == VeloquinConnectionTypeUSB && m_parts.controller->checkConnect();
    }
    const WifiSignalMonitor::Images images = WifiSignalMonitor::imagesFor(dBm, usbConnectionUp);
    m_services.mainWindow->setDashboardWifiImage(images.dashboard);
    m_services.mainWindow->setFirstLaunchWifiImage(images.firstLaunch);
}

void ZRAppDelegate::liveUpdateControllerDidFail(const QString& errorText)
{
    // The alert is modal and comes after a delay, so startVeloquin() below runs first and a failed
    // update does not hold up the start. The text is captured by value because the reference may
    // be gone by then.
    platform::RunLoop::performAfter(this, "liveUpdateAlert", m_timing.liveUpdateAlertDelay, [this, errorText] {
        if (!m_services.alerts)
            return;
        VQAlert alert;
        alert.messageText = QStringLiteral("Warning!");
        alert.informativeText = errorText;
        alert.buttons = {localizedString(QStringLiteral("NAS_OK"))};
        m_services.alerts->runModal(alert);
    });
    startVeloquin();
}

void ZRAppDelegate::liveUpdateControllerDidCancelDownloadFile() { startVeloquin(); }

ZRApplicationDelegate::TerminateReply ZRAppDelegate::applicationShouldTerminate()
{
    VQ_LOG_INFO(kTag) << "applicationShouldTerminate";
    if (m_services.menus) {
        m_services.menus->unRegisterNotifications();
        m_services.menus->reloadMenuBar();
    }
    const auto& controller = m_parts.controller;
    // With no connection to end there is nothing to wait for, and the quit goes ahead without a
    // later reply.
    if (!controller || controller->state() == ZROperatorStateStopped)
        return TerminateNow;
    // The stop is reported to this delegate as the controller's parent; the
    // watch answers as well should the controller have been started under another parent.
    QObject::disconnect(m_terminationWatch);
    // Connected before the stop is requested, so that a quick change to the stopped state is not
    // missed. Dropping the earlier watch first keeps a repeated quit request from leaving two
    // watches that would both answer.
    m_terminationWatch = connect(controller.get(), &ZROperator::stateChanged, this, [this](int state) {
        if (state == ZROperatorStateStopped)
            answerPendingTermination();
    });
    controller->gracefullyStopWithTimeout(m_timing.quitGracefulStop);
    return TerminateLater;
}

void ZRAppDelegate::childOperatorDidStopWithError(ZROperator* child, const platform::ErrorPtr& error)
{
    answerPendingTermination();
}

void ZRAppDelegate::answerPendingTermination()
{
    // Either road may arrive first, so the watch is dropped here, where both meet, and does not
    // answer again after the parent's report.
    QObject::disconnect(m_terminationWatch);
    if (m_application)
        m_application->replyToApplicationShouldTerminate(true);
}

void ZRAppDelegate::applicationWillTerminate()
{
    VQ_LOG_INFO(kTag) << "applicationWillTerminate";
    // The notifier threads are only told to stop here; the destructor joins them.
    if (m_parts.notifierThreads) {
        m_parts.notifierThreads->stopDeviceNotify();
        m_parts.notifierThreads->stopNetworkNotifier();
    }
    if (m_wifiSignal)
        m_wifiSignal->stop();
    // A check still waiting for the update service ends with the application.
    if (m_services.liveUpdate)
        m_services.liveUpdate->cancelChecks();
    if (m_parts.stopConnectivityOperator)
        m_parts.stopConnectivityOperator();
    // A process that ends during its launch checks (a second copy) counted no
    // run and must not replace the running copy's usage file.
    if (m_didFinishLaunching)
        CRMLogController::sharedInstance().saveAndReset();
}

bool ZRAppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    VQAppMainWindowServices* window = m_services.mainWindow;
    if (!window)
        return true;
    // A missing controller counts as idle. Idle with a dashboard returns false and leaves the
    // window as it is; in the other cases a hidden window is brought back and the result is true.
    const bool idle = !m_parts.controller || m_parts.controller->mainState() == VeloquinMainStateIdle;
    if (idle && window->hasDashboard())
        return false;
    if (!window->isWindowVisible()) {
        window->makeWindowVisible();
        window->setDashboardCloseButtonToolTip(localizedString(QStringLiteral("NAS_BUTTON_CLOSE")));
    }
    return true;
}

void ZRAppDelegate::controllerSafeTerminate()
{
    if (m_parts.controller)
        m_parts.controller->gracefullyStopWithTimeout(m_timing.quitGracefulStop);
    // The delay runs whether or not the graceful stop has finished, so a stop that takes too long
    // does not keep terminateApp() from being called.
    platform::RunLoop::performAfter(this, "terminateApp", m_timing.safeTerminateDelay, [this] { terminateApp(); });
}

void ZRAppDelegate::terminateApp()
{
    // A file transfer is stopped before termination is requested, and only while the controller
    // still has connection info.
    if (m_parts.controller && m_parts.controller->connectionInfo() && m_parts.fileTransferStop)
        m_parts.fileTransferStop();
    if (m_application)
        m_application->terminate();
}
