// Connecting a phone over USB: the connectivity operator's delegate starts a
// connection when exactly one phone is listed, plugged phones are asked to
// start the companion app (once per 3 s for one location), and the user may
// end the connection to pick another phone.
#pragma once

#include "Veloquin/ZLVConnectivityOperator.h"
#include "ui/pairing/ScanForOtherDevicesWindowController.h"

#include <QVariantMap>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class VeloquinMainController;

class USBConnectFrontEnd : public QObject, public ZLVConnectivityOperatorDelegate {
    Q_OBJECT
public:
    struct Services {
        std::shared_ptr<ZLVConnectivityOperator> connectivity;
        std::shared_ptr<VeloquinMainController> controller;
        std::function<void()> stopWlanDiscovery;
        // Any thread.
        std::function<bool()> isSleeping;
        // The start-app command to the phone at a location, on the caller's thread.
        std::function<void(std::uint32_t)> sendStartAppCommand;
        // Marks the phone as a Kelvra phone once known; the caller does not wait.
        std::function<void(const USBDevice::Ptr&)> markKelvraDevice;
        // The call carried on the desktop stops its audio (main thread); absent without calls.
        std::function<void()> stopCallAudio;
        // What the USB switch popup's OK changes besides the settings.
        std::function<void()> closeDashboard;
        std::chrono::milliseconds duplicateWindow{3000};
    };

    explicit USBConnectFrontEnd(Services services, QObject* parent = nullptr);
    ~USBConnectFrontEnd() override;

    void startUSBService();
    // 3 waits for phones (the automatic search starts the first time); 0 after a start.
    void changeConnectionState(int state);
    void startUSBConnectionWithDevice(const USBDevice::Ptr& device);

    // "DEVICE_CHANGED" on the USB-notifier thread; firstLaunchShown: view 0 shows.
    void deviceChanged(const QVariantMap& userInfo, bool firstLaunchShown);
    // Ends the current connection so that another phone can be picked.
    void scanMyDevices();

    // Shows the switch popup modally; returns when it has ended.
    void showScanForOtherDevicesPopup(const QString& friendlyName, const QString& serialNumber,
                                      const QString& modelName, std::uint32_t locationId);
    ScanForOtherDevicesWindowController& switchPopup() { return *m_switchPopup; }

    // ZLVConnectivityOperatorDelegate (main thread).
    void connectivityOperatorStarted(ZLVConnectivityOperator* op) override;
    void connectivityOperatorDidAddDevice(ZLVConnectivityOperator* op, const USBDevice::Ptr& device) override;
    void connectivityOperatorDidRemoveDevice(ZLVConnectivityOperator* op, const USBDevice::Ptr& device) override;

    int connectionState() const { return m_connectionState; }

private:
    // The 3 s duplicate window, under its lock: expired entries go on every look.
    bool isAddedLocation(std::uint32_t location);
    void addDeviceLocationID(std::uint32_t location);
    void removeConnectedLocationID(std::uint32_t location);
    void closeSwitchPopupFor(std::uint32_t location);

    Services m_services;
    std::unique_ptr<ScanForOtherDevicesWindowController> m_switchPopup;
    int m_connectionState = 0;
    bool m_runFirstTime = true;

    std::mutex m_locationsMutex;
    std::vector<std::pair<std::uint32_t, std::chrono::steady_clock::time_point>> m_addedDevicesLocation;
};
