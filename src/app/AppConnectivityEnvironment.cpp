// Answers from the driver manager, the sleep state, the connection controller and the main window.
#include "app/AppConnectivityEnvironment.h"

#include "app/AppServices.h"
#include "app/NortavoUSBDriverManager.h"
#include "app/VeloquinSleepWake.h"

AppConnectivityEnvironment::AppConnectivityEnvironment(std::shared_ptr<VeloquinMainController> controller,
                                                       NortavoUSBDriverManager* driver, VeloquinSleepWake* sleepWake,
                                                       VQAppMainWindowServices* mainWindow)
    : m_controller(std::move(controller))
    , m_driver(driver)
    , m_sleepWake(sleepWake)
    , m_mainWindow(mainWindow)
{
}

bool AppConnectivityEnvironment::isDriverInstalled() { return m_driver && m_driver->isDriverInstalled(); }

bool AppConnectivityEnvironment::isSleeping() { return m_sleepWake && m_sleepWake->isSleeping(); }

int AppConnectivityEnvironment::changeConnectionType() { return m_controller->changeConnectionType(); }

bool AppConnectivityEnvironment::isSwitchToUSB() { return m_controller->isSwitchToUSB(); }

bool AppConnectivityEnvironment::isDashboardShown()
{
    return m_mainWindow && m_mainWindow->hasDashboard() && m_controller->checkConnect();
}

void AppConnectivityEnvironment::showScanForOtherDevicesPopup(const QString& friendlyName,
                                                              const QString& serialNumber, const QString& modelName,
                                                              std::uint32_t locationId)
{
    if (m_mainWindow)
        m_mainWindow->showScanForOtherDevicesPopup(friendlyName, serialNumber, modelName, locationId);
}
