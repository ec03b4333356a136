// What the connection-library client asks of the application: the USB
// support check, sleep, the pending switch to USB and the dashboard.
#pragma once

#include "Veloquin/ZLVConnectivityOperator.h"

#include <memory>

class NortavoUSBDriverManager;
class VQAppMainWindowServices;
class VeloquinMainController;
class VeloquinSleepWake;

class AppConnectivityEnvironment : public ZLVConnectivityEnvironment {
public:
    AppConnectivityEnvironment(std::shared_ptr<VeloquinMainController> controller, NortavoUSBDriverManager* driver,
                               VeloquinSleepWake* sleepWake, VQAppMainWindowServices* mainWindow);

    bool isDriverInstalled() override;
    bool isSleeping() override;
    int changeConnectionType() override;
    bool isSwitchToUSB() override;
    bool isDashboardShown() override;
    void showScanForOtherDevicesPopup(const QString& friendlyName, const QString& serialNumber,
                                      const QString& modelName, std::uint32_t locationId) override;

private:
    std::shared_ptr<VeloquinMainController> m_controller;
    NortavoUSBDriverManager* m_driver;
    VeloquinSleepWake* m_sleepWake;
    VQAppMainWindowServices* m_mainWindow;
};
