// The application delegate: the order of work at launch, device detection
// once the first-launch view is in place, the Wi-Fi signal images, the reopen
// rule, and the quit protocol that lets a running connection end politely
// before the process exits.
#pragma once

#include "app/AppServices.h"
#include "app/ZRApplication.h"
#include "common/ZROperator.h"

#include <QObject>

#include <functional>
#include <memory>

class DeviceNotifierThreads;
class LogindSleepMonitor;
class SingleInstanceGuard;
class VQMutexCheck;
class VQWifiSignalSource;
class VeloquinMainController;
class VeloquinSleepWake;
class WifiSignalMonitor;

struct ZRAppServices {
    VQAppMainWindowServices* mainWindow = nullptr;
    VQMenuServices* menus = nullptr;
    VQPopupManagerServices* popupManager = nullptr;
    VQAlertPresenter* alerts = nullptr;
    VQCrashReporterServices* crashReporter = nullptr;
    VQLiveUpdateServices* liveUpdate = nullptr;
};

class ZRAppDelegate : public QObject,
                      public ZRApplicationDelegate,
                      public ZROperatorParent,
                      public LiveUpdateControllerDelegate,
                      public VeloquinMainDelegate {
    Q_OBJECT
public:
    // What the delegate works with; a null part is skipped.
    struct Parts {
        std::shared_ptr<VeloquinMainController> controller;
        ZRAppServices services;
        SingleInstanceGuard* instanceGuard = nullptr;
        VQMutexCheck* mutexCheck = nullptr;
        DeviceNotifierThreads* notifierThreads = nullptr;
        LogindSleepMonitor* sleepMonitor = nullptr;
        VeloquinSleepWake* sleepWake = nullptr;
        VQWifiSignalSource* wifiSignalSource = nullptr;
        // The connection-library client's stop at quit.
        std::function<void()> stopConnectivityOperator;
        // Tells the sharing controller, else the mirroring controller, to stop running transfers.
        std::function<void()> fileTransferStop;
    };
    struct Timing {
        double quitGracefulStop = 3.0;
        double safeTerminateDelay = 1.0;
        double liveUpdateAlertDelay = 0.2;
        double wifiSignalInterval = 1.0;
    };

    explicit ZRAppDelegate(Parts parts, QObject* parent = nullptr);
    ~ZRAppDelegate() override;

    void setApplication(ZRApplication* application) { m_application = application; }
    void setTiming(const Timing& timing) { m_timing = timing; }

    // ZRApplicationDelegate.
    void applicationWillFinishLaunching() override;
    void applicationDidFinishLaunching() override;
    TerminateReply applicationShouldTerminate() override;
    void applicationWillTerminate() override;
    bool applicationShouldHandleReopen(bool hasVisibleWindows) override;

    // VeloquinMainDelegate: once per process.
    void willBeStartDeviceNotify() override;
    bool isStartedScanDevice() const { return m_isStartedScanDevice; }
    // The idle, ready-to-connect state.
    void startVeloquin();

    // LiveUpdateControllerDelegate.
    void liveUpdateControllerDidFail(const QString& errorText) override;
    void liveUpdateControllerDidCancelDownloadFile() override;

    // ZROperatorParent: the root connection controller.
    void childOperatorDidStopWithError(ZROperator* child, const platform::ErrorPtr& error) override;

    // Quit asked by the application's own popups and controllers.
    void controllerSafeTerminate();
    void terminateApp();

    // The images of one Wi-Fi reading, on the main thread.
    void checkWifiSignalOfMac(int dBm);
    WifiSignalMonitor* wifiSignalMonitor() const { return m_wifiSignal.get(); }

private:
    void deviceChanged(const QVariantMap& userInfo);
    void answerPendingTermination();

    Parts m_parts;
    ZRAppServices& m_services;
    Timing m_timing;
    ZRApplication* m_application = nullptr;
    VQPopupManagerServices* m_popupManager = nullptr;
    std::unique_ptr<WifiSignalMonitor> m_wifiSignal;
    bool m_isStartedScanDevice = false;
    bool m_didFinishLaunching = false;
    QMetaObject::Connection m_terminationWatch;
};
