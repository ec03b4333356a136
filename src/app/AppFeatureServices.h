// What the settings windows, the file-transfer windows and the dashboard's
// neighbours reach of the application: the connection controller, the main
// window controller and its dashboard. Installed while the process's windows
// exist, emptied before they go. Main thread only.
#pragma once

#include "file_transfer/ui/TransferDelegateBridge.h"
#include "settings/SettingsServices.h"

#include <QPointer>

#include <memory>

class AppPSSWindowServices;
class VeloquinMainController;
class VeloquinMainWindowController;

class AppSettingsServices : public SettingsServices {
public:
    AppSettingsServices(std::shared_ptr<VeloquinMainController> controller, VeloquinMainWindowController* mainWindow);

    std::optional<SettingsConnectionInfo> connectionInfo() const override;
    int mainState() const override;
    bool isCryptoPPShouldGenerated() const override;
    QVariantList listBlockNotificationApps() const override;
    void removeBlockAppWithIndex(int index) override;
    void postVideoStreamingEnableWithParam(const QString& enable) override;
    void updateReceivedNotification() override;
    QString generatePassKey() const override;
    bool isSupportAudioPathChange() const override;
    QString deviceName() const override;
    bool isSupportContinuePlayVideo() const override;
    void setIsAllowUpdateCursor(bool allow) override;
    void enableScreenSaver() override;
    void disableScreenSaver() override;
    void addDragDropViewToDashboard() override;
    void removeDragDropViewToDashboard() override;
    void setStartAtLogin(bool enabled) override;
    std::unique_ptr<SettingsKeyboardMousePane> makeKeyboardMousePane(QWidget* settingsWindow) override;
    // The desktop's own folder dialog, file manager and alert.
    QString chooseFolder(QWidget* parent, const QString& startFolder) override;
    void openFolder(const QString& path) override;
    void showAlert(QWidget* parent, const QString& message, const QString& informativeText) override;

private:
    std::shared_ptr<VeloquinMainController> m_controller;
    QPointer<VeloquinMainWindowController> m_mainWindow;
};

class AppFeatureServices {
public:
    AppFeatureServices(std::shared_ptr<VeloquinMainController> controller, VeloquinMainWindowController* mainWindow,
                       AppPSSWindowServices* windowServices);
    ~AppFeatureServices();
    AppFeatureServices(const AppFeatureServices&) = delete;
    AppFeatureServices& operator=(const AppFeatureServices&) = delete;

    // The registry the mirroring path's downloads show their popups through.
    FileTransferPopupRegistry* transferPopups() { return &m_transferPopups; }

private:
    class SettingsWindow;

    AppSettingsServices m_settingsServices;
    std::unique_ptr<SettingsWindow> m_settingsWindow;
    MLPopupTransferRegistry m_transferPopups;
};
