// The application's one client of the connection library: starts it with one
// stack, waits for the daemon's first device scan, keeps the USB phones the
// library reports, brings the library's notifications to the main thread, and
// opens and closes a phone's library device for a connection.
#pragma once

#include "Veloquin/DeviceAppLauncher.h"
#include "Veloquin/USBDevice.h"
#include "common/ZROperator.h"
#include "platform/SerialQueue.h"

#include <QString>
#include <QTimer>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class ZLVConnectivityOperator;

extern const QString ZLVConnectivityOperatorErrorDomain;

class ZLVConnectivityOperatorDelegate {
public:
    virtual ~ZLVConnectivityOperatorDelegate() = default;
    virtual void connectivityOperatorStarted(ZLVConnectivityOperator* op) {}
    virtual void connectivityOperatorDidAddDevice(ZLVConnectivityOperator* op, const USBDevice::Ptr& device) = 0;
    virtual void connectivityOperatorDidRemoveDevice(ZLVConnectivityOperator* op, const USBDevice::Ptr& device) {}
};

// What the operator asks of the connection controller, the driver check and the
// main window. Every method runs on the main thread; the defaults stand for an
// installed driver, an awake idle application and no dashboard.
class ZLVConnectivityEnvironment {
public:
    virtual ~ZLVConnectivityEnvironment() = default;
    virtual bool isDriverInstalled() { return true; }
    virtual bool isSleeping() { return false; }
    // 1: ask newly listed phones to start their app; 2: add them silently; else
    // add those other than the last USB phone.
    virtual int changeConnectionType() { return 0; }
    virtual bool isSwitchToUSB() { return false; }
    // A connection is up and the main window shows its dashboard.
    virtual bool isDashboardShown() { return false; }
    // Shows the scan-for-other-devices popup modally for a phone plugged in during a connection.
    virtual void showScanForOtherDevicesPopup(const QString& friendlyName, const QString& serialNumber,
                                              const QString& modelName, std::uint32_t locationId)
    {
    }
};

class ZLVConnectivityOperator : public ZROperator {
    Q_OBJECT
public:
    enum ErrorCode : long {
        StartupFailed = 0,
        StackOpenFailed = 1,
        RegisterNotificationFailed = 2,
    };

    static std::shared_ptr<ZLVConnectivityOperator> sharedInstance();

    ZLVConnectivityOperator();
    ~ZLVConnectivityOperator() override;

    ZLVConnectivityOperatorDelegate* delegate() const { return m_delegate; }
    void setDelegate(ZLVConnectivityOperatorDelegate* delegate) { m_delegate = delegate; }
    void setEnvironment(ZLVConnectivityEnvironment* environment) { m_environment = environment; }
    bool hasEnvironment() const { return m_environment != nullptr; }

    long connectivityHandle() const { return m_connectivityHandle.load(); }
    bool isRunning() const { return m_isRunning.load(); }
    std::shared_ptr<DeviceAppLauncher> deviceAppLauncher() const;

    void preInitialize();
    void startGettingDeviceList();
    void stopGettingDeviceList();
    bool isGettingDeviceList() const;
    int gettingDeviceListIntervalMs() const;

    std::vector<USBDevice::Ptr> devices() const;
    // A device handle for a connection (no exchange with the daemon).
    bool openDevice(const USBDevice::Ptr& device);
    // Returns at once: the connection's forwards and then its device handle are
    // closed on the library's worker (ConnlibWorker), after the opens queued there.
    void closeDevice(const USBDevice::Ptr& device);
    // Any thread.
    bool isAutoConnectedCmdSendedWithLocationID(std::uint32_t locationId) const;

    void startSearchConnectedDeviceForAutoConnect();
    // Runs the launcher on the caller's thread; from the main thread, hands
    // the walk to the launcher's own thread instead.
    void sendAutoConnectCmdWithLocationID(std::optional<std::uint32_t> locationId);
    // Marks the phone as a Kelvra phone once its MTP descriptor says so, read
    // on the launcher's thread; the mark is set on the main thread.
    void markKelvraDeviceLater(const USBDevice::Ptr& device);

    // One tick of the device-list poll.
    void getDeviceList();
    void addDevice(const USBDevice::Ptr& device) { addDeviceShouldNotify(device, true); }
    void addDeviceShouldNotify(const USBDevice::Ptr& device, bool shouldNotify);
    void removeDevice(const USBDevice::Ptr& device);
    // The phone's companion app announced itself.
    void connectUSBDevice(const QString& suid);
    // Reads a newly plugged phone's names over MTP (on the probe queue) and offers it to the user.
    void getNewAddedUSBDeviceInfo(const USBDevice::Ptr& device);

    // The library's notification, on its notifier thread: hands everything to the main thread.
    void notificationHandlerTypeParam(unsigned long category, unsigned long type, const void* param);

protected:
    void exeStart() override;
    void exeStop() override;

private:
    ZLVConnectivityEnvironment& environment();
    // The start's answers from the library's worker, on the main thread.
    void startAnswered(unsigned start, long started, long opened, long stack);
    bool registerNotifications();
    void unregisterNotifications();
    void storeDevice(const USBDevice::Ptr& device);

    ZLVConnectivityOperatorDelegate* m_delegate = nullptr;
    ZLVConnectivityEnvironment* m_environment = nullptr;
    std::atomic<long> m_connectivityHandle{0};
    std::atomic<bool> m_isRunning{false};
    // Counts starts and stops: a start's answers that a stop or a later start
    // overtook are dropped. Shared with the worker's job, which may outlive us.
    std::shared_ptr<std::atomic<unsigned>> m_starts = std::make_shared<std::atomic<unsigned>>(0);
    std::unique_ptr<QTimer> m_gettingDeviceListTimer;
    // The new-phone probes, one after the other; made on the first, ended by exeStop.
    std::unique_ptr<platform::SerialQueue> m_probeQueue;

    mutable std::mutex m_mutex; // guards the launcher and the device map
    std::shared_ptr<DeviceAppLauncher> m_deviceAppLauncher;
    std::map<QString, USBDevice::Ptr> m_devicesBySuid;
};
