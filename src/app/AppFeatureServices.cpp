// The settings windows', file-transfer windows' and dashboard neighbours'
// services over the connection controller and the main window controller.
#include "app/AppFeatureServices.h"

#include "CallForwarding/RemoteCallController.h"
#include "MainChannel/CryptoppUtil.h"
#include "PSSWindow/PSSWindowController.h"
#include "Veloquin/Controller/VeloquinMainController.h"
#include "app/AppKeyboardMousePane.h"
#include "app/AppWindowServices.h"
#include "app/StartAtLoginController.h"
#include "common/ZRSystemInfo.h"
#include "file_transfer/ui/FileTransferPopupRegistration.h"
#include "file_transfer/ui/FileTransferUIServices.h"
#include "phone_features/NotificationViewServices.h"
#include "platform/DisplaySleepInhibitor.h"
#include "platform/ImageStore.h"
#include "platform/WifiInfo.h"
#include "settings/SettingsWindowController.h"
#include "settings/ShortCutRecorder.h"
#include "settings/ZRStopWhenChangeResolutionWindowController.h"
#include "ui/changemode/ChangeModeServices.h"
#include "ui/changemode/ZRChangeModePopupControllerWindowController.h"
#include "ui/dashboard/DashBoardViewController.h"
#include "ui/dashboard/DashboardNeighbours.h"
#include "ui/dashboard/popups/MLPopupManager.h"
#include "ui/mainwindow/VeloquinMainWindow.h"
#include "ui/mainwindow/VeloquinMainWindowController.h"

namespace {

const QString kResolutionNotice = QStringLiteral("ZRStopWhenChangeResolutionWindowController");

} // namespace

// ---- Settings ----------------------------------------------------------------

AppSettingsServices::AppSettingsServices(std::shared_ptr<VeloquinMainController> controller,
                                         VeloquinMainWindowController* mainWindow)
    : m_controller(std::move(controller))
    , m_mainWindow(mainWindow)
{
}

std::optional<SettingsConnectionInfo> AppSettingsServices::connectionInfo() const
{
    const ConnectionInfo::Ptr info = m_controller->connectionInfo();
    if (!info)
        return std::nullopt;
    SettingsConnectionInfo settings;
    settings.isWifi = info->connectionType() == VeloquinConnectionTypeWifi;
    settings.srcWfdSupport = info->srcWfdSupport();
    settings.pssType = info->pssType();
    settings.nbrowser = info->nbrowser();
    settings.peerMacAddress = info->peerMacAddress();
    return settings;
}

int AppSettingsServices::mainState() const { return m_controller->mainState(); }

bool AppSettingsServices::isCryptoPPShouldGenerated() const { return m_controller->isCryptoPPShouldGenerated(); }

QVariantList AppSettingsServices::listBlockNotificationApps() const { return m_controller->listBlockNotificationApps(); }

void AppSettingsServices::removeBlockAppWithIndex(int index) { m_controller->removeBlockAppWithIndex(index); }

void AppSettingsServices::postVideoStreamingEnableWithParam(const QString& enable)
{
    m_controller->postVideoStreamingEnableWithParam(enable);
}

void AppSettingsServices::updateReceivedNotification() { m_controller->updateReceivedNotification(); }

QString AppSettingsServices::generatePassKey() const
{
    // The program's main channel works with the shared crypto object.
    return m_controller->mcCommunicator() ? CryptoppUtil::sharedInstance().generatePassKey() : QString();
}

bool AppSettingsServices::isSupportAudioPathChange() const
{
    const std::shared_ptr<MCCommunicator> communicator = m_controller->mcCommunicator();
    return communicator && communicator->isSupportAudioPathChange();
}

QString AppSettingsServices::deviceName() const { return m_mainWindow ? m_mainWindow->deviceName() : QString(); }

bool AppSettingsServices::isSupportContinuePlayVideo() const
{
    return m_mainWindow && m_mainWindow->isSupportContinuePlayVideo();
}

void AppSettingsServices::setIsAllowUpdateCursor(bool allow)
{
    if (m_mainWindow)
        m_mainWindow->setIsAllowUpdateCursor(allow);
}

void AppSettingsServices::enableScreenSaver()
{
    if (DashBoardViewController* dashboard = m_mainWindow ? m_mainWindow->dashboardController() : nullptr)
        dashboard->enableScreenSaver();
    else
        platform::DisplaySleepInhibitor::sharedInstance().release();
}

void AppSettingsServices::disableScreenSaver()
{
    if (DashBoardViewController* dashboard = m_mainWindow ? m_mainWindow->dashboardController() : nullptr)
        dashboard->disableScreenSaver();
}

void AppSettingsServices::addDragDropViewToDashboard()
{
    if (DashBoardViewController* dashboard = m_mainWindow ? m_mainWindow->dashboardController() : nullptr)
        dashboard->addDragDropViewToDashboard();
}

void AppSettingsServices::removeDragDropViewToDashboard()
{
    if (DashBoardViewController* dashboard = m_mainWindow ? m_mainWindow->dashboardController() : nullptr)
        dashboard->removeDragDropViewToDashboard();
}

void AppSettingsServices::setStartAtLogin(bool enabled) { StartAtLoginController::sharedInstance().setStartAtLogin(enabled); }

std::unique_ptr<SettingsKeyboardMousePane> AppSettingsServices::makeKeyboardMousePane(QWidget* settingsWindow)
{
    return std::make_unique<AppKeyboardMousePane>(settingsWindow);
}

QString AppSettingsServices::chooseFolder(QWidget* parent, const QString& startFolder)
{
    return settings::desktop::chooseFolder(parent, startFolder);
}

void AppSettingsServices::openFolder(const QString& path) { settings::desktop::openFolder(path); }

void AppSettingsServices::showAlert(QWidget* parent, const QString& message, const QString& informativeText)
{
    settings::desktop::showAlert(parent, message, informativeText);
}

// ---- The settings window the dashboard opens ------------------------------------

class AppFeatureServices::SettingsWindow : public DashboardSettingsWindow {
public:
    explicit SettingsWindow(QWidget* mainWindow)
        : m_controller(mainWindow)
    {
    }
    // Loaded on first use, so the main window can hold it as its modal child.
    QWidget* window() const override { return m_controller.window(); }
    // The dashboard asks only while the window is not showing; adding it as
    // the main window's modal child may have shown it already.
    void showSettingsWindow() override
    {
        m_controller.showWindow();
        m_controller.ShowSettingsWindow();
    }
    void closeWindow() override
    {
        if (!m_controller.isWindowLoaded())
            return;
        // The main window leaves its frozen state at once, not when the window is deleted.
        QWidget* window = m_controller.window();
        if (auto* parent = qobject_cast<VeloquinMainWindow*>(window->parentWidget()))
            parent->removeChildModalWindow(window);
        m_controller.close();
        settings::services().setIsAllowUpdateCursor(true);
    }

private:
    mutable SettingsWindowController m_controller;
};

// ---- Installation ----------------------------------------------------------------

AppFeatureServices::AppFeatureServices(std::shared_ptr<VeloquinMainController> controller,
                                       VeloquinMainWindowController* mainWindow, AppPSSWindowServices* windowServices)
    : m_settingsServices(controller, mainWindow)
    , m_settingsWindow(std::make_unique<SettingsWindow>(mainWindow ? mainWindow->window() : nullptr))
    , m_transferPopups(MLPopupManager::sharedInstance())
{
    settings::setServices(&m_settingsServices);

    DashboardNeighbours& neighbours = dashboard::neighbours();
    neighbours.makeSettingsWindow = [this]() -> DashboardSettingsWindow* { return m_settingsWindow.get(); };
    neighbours.isStartAE = [] { return RemoteCallController::sharedInstance().isStartAE(); };
    neighbours.wifiSignalDbm = [wifi = std::make_shared<platform::WifiInfo>(
                                    ZRSystemInfo::defaultWifiInterfaceName().value_or(QString()))] {
        return wifi->signalDbm();
    };

    neighbours.makeChangeModePopup = [] { return makeChangeModePopupWindow(); };

    changemode::Services& changeMode = changemode::services();
    changeMode.mainState = [controller] { return controller->mainState(); };
    changeMode.setIsChangeModePopUp = [controller](bool showing) { controller->setIsChangeModePopUp(showing); };
    changeMode.switchMode = [controller] { controller->switchMode(); };
    changeMode.isFullScreenActive = [windowServices] { return windowServices->isFullScreenActive(); };
    changeMode.setCanClickPSS = [mainWindow = QPointer<VeloquinMainWindowController>(mainWindow)](bool can) {
        if (mainWindow)
            mainWindow->favorites().setCanClickPSS(can);
    };
    changeMode.isRegisteredShortCut = [](const platform::KeyEvent& key) {
        return key.keyCode && ShortCutRecorder::isRegisteredShortCut(
                                  *key.keyCode, ShortCutRecorder::getFilteredModifierFromFlags(key.modifiers));
    };

    MLPopupManager& popups = MLPopupManager::sharedInstance();
    popups.registerPopupClass(kResolutionNotice, [] { return new ZRStopWhenChangeResolutionWindowController; });
    filetransferui::registerFileTransferPopups(popups);

    filetransferui::Services& transfer = filetransferui::services();
    transfer.mainState = [controller] { return controller->mainState(); };
    transfer.transferingFile = [controller] { return controller->transferingFile(); };
    transfer.listBlockNotificationApps = [controller] { return controller->listBlockNotificationApps(); };
    transfer.deviceName = [mainWindow = QPointer<VeloquinMainWindowController>(mainWindow)] {
        return mainWindow ? mainWindow->deviceName() : QString();
    };
    transfer.isVeloquinExitPopup = [windowServices] { return windowServices->isExitPopupShowing(); };
    transfer.isConnectionModeExitPopup = [windowServices] { return windowServices->isConnectionModeExitPopup(); };
    transfer.setIsTranferWorkingPopup = [windowServices](bool showing) { windowServices->setIsTranferWorkingPopup(showing); };
    transfer.idcFileShareFinishMessageWithInfo = [controller](const QString& result) {
        if (const auto session = controller->pssController())
            session->idcFileShareFinishMessageWithInfo(result);
    };
    transfer.showReceivedFileNotice = [controller](const filetransferui::ReceivedFileNotice& received) {
        VQLocalNotification notice;
        notice.notiType = received.notiType;
        notice.packageName = received.packageName;
        notice.icon = platform::imageNamed(received.iconImageName);
        notice.appName = received.appName;
        notice.title = received.title;
        notice.description = received.description;
        controller->showLocalNotification(notice);
    };
    transfer.sideBySideEnable = [] {
        const PSSWindowController* window = PSSWindowController::existingInstance();
        return window && window->sideBySideEnable();
    };

    // The dashboard's expanded notifications answer through the connection.
    notificationviews::Services& views = notificationviews::services();
    views.dashboardReleased = [mainWindow = QPointer<VeloquinMainWindowController>(mainWindow)] {
        return !mainWindow || !mainWindow->isDashBoardAppear();
    };
    views.isSupportCall = [] { return RemoteCallController::sharedInstance().isSupportCall(); };
    views.sendReplyMessage = [controller](const std::optional<QString>& text, int index) {
        controller->sendReplyMessageAndIDMessage(text, index);
    };
}

AppFeatureServices::~AppFeatureServices()
{
    notificationviews::services() = {};
    filetransferui::services() = {};
    changemode::services() = {};
    MLPopupManager::sharedInstance().unregisterPopupClass(kResolutionNotice);
    dashboard::neighbours() = {};
    settings::setServices(nullptr);
}
