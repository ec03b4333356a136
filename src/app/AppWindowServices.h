// What the mirroring window, the dashboard and the popups reach around them,
// over the connection controller and the main window controller: the
// mirroring window's services, the dashboard's controller relay and the
// popups' services. Windows that are made on first use (the full-screen
// window) answer "not there" until they exist. Main thread only.
#pragma once

#include "PSSWindow/PSSWindowServices.h"
#include "app/AppViewUtilHosts.h"
#include "ui/dashboard/DashboardServices.h"
#include "ui/mainwindow/MainWindowServices.h"

#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <memory>

class AppFeatureServices;
class VQMirroringWindowServices;
class VeloquinMainController;
class VeloquinMainWindowController;

// The settings' shortcut recorder as the windows ask it: the user's mode
// switch and the reserved quit and preferences shortcuts stay on the computer.
class AppShortcutRecorder final : public VQShortcutRecorder {
public:
    bool isModeSwitchShortcut(const platform::KeyEvent& event) const override;
};

class AppPSSWindowServices : public PSSWindowServices {
public:
    AppPSSWindowServices(std::shared_ptr<VeloquinMainController> controller, VeloquinMainWindowController* mainWindow);

    // Connection controller.
    int mainState() const override;
    void setMainState(int state) override;
    bool isTabletMode() const override;
    bool isOffHooked() const override;
    void setIsOffHooked(bool offHooked) override;
    bool isStartedPSSMode() const override;
    void setIsStartedPSSMode(bool started) override;
    void startPSSController() override;
    void postRequestMessageOpeningApp() override;
    void switchMode() override;
    void setIsAlwaysOnTop(bool onTop) override;
    void setSkinRatio(double ratio) override;
    void setRecentlyShowedWindow(QWidget* window, const QRectF& frame) override;
    void freeRecentlyShowedWindow() override;
    void setIsHorizontalOrientation(bool horizontal) override;
    bool isChangeModePopUp() const override;
    bool isDisconnectPopup() const override;
    bool isExitPopupShowing() const override { return m_isExitPopup; }
    void updatePhoneMirroringButtonState(int state) override;
    // The window's storage button opens the phone's storage browser.
    void didClickBrowseMyMobile() override;
    void pssScreenLoadingAnimation(int state) override;
    bool isHorizontalOrientation() const override;
    bool isPressedCtrl() const override;
    bool isZooming() const override;
    void setIsZooming(bool zooming) override;

    // Main window controller and its dashboard.
    void changeMode() override;
    void changeTrayIconNormal() override;
    void dashboardEnableScreenSaver() override;
    void dashboardDisableScreenSaver() override;
    VeloquinMainWindow* mainWindow() const override;
    void hideMoreDrop() override;
    // Always, without a main window.
    bool isAllowUpdateCursor() const override;

    // The main menu and the shortcut recorder.
    void setMainMenuAlwaysOnTop(bool onTop) override;
    QString currentShortCutString() const override;
    const VQShortcutRecorder* shortcuts() const override { return &m_shortcuts; }
    AppShortcutRecorder& shortcutRecorder() { return m_shortcuts; }

    // The call controller and the incoming-call window.
    void setSupportCallWithPresentationMode(bool enabled) override;
    void setIsPSSSourceWorking(bool working) override;
    bool isCallConnected() const override;

    // The file-drag cursor window.
    bool isDraggingFile() const override;
    void closeFileCursorWindow() override;

    // The full-screen window, when one has been made.
    bool isFullScreenActive() const override;
    bool isFullScreenVisible() const override;
    // Presentation mode is on; the full-screen window shows it as the mirroring window does.
    bool fullScreenPresentationFlag() const override;
    void showFullScreenWindow() override;
    void closeFullScreenWindow() override;
    void redrawFullScreenWindow() override;
    void setFullScreenPresentationButton(int state, const QString& toolTip) override;
    void setFullScreenButtonsEnabled(bool capture, bool others) override;
    void reloadFullScreenWindow() override;
    bool isFullScreenButtonsHidden() const override;
    void showFullScreenButtons() override;
    bool isFullScreenKeyWindow() const override;
    void fullRotateWhenAuto() override;
    void setFullScreenRotateEnabled(bool enabled) override;
    bool isFullScreenRotating() const override;
    void didFullRotate() override;
    QRectF recentlyScreenFrame() const override;
    QRectF recentlyScreenVisibleFrame() const override;

    // Records the window with its current frame (the main window's record).
    void setRecentlyShowedWindow(QWidget* window);
    // The quit popup shows.
    void setIsExitPopup(bool showing) { m_isExitPopup = showing; }
    // A file-transfer progress popup shows.
    bool isTranferWorkingPopup() const { return m_isTranferWorkingPopup; }
    void setIsTranferWorkingPopup(bool showing) { m_isTranferWorkingPopup = showing; }
    // The disconnection question shows (either role).
    bool isConnectionModeExitPopup() const { return m_isConnectionModeExitPopup; }
    void setIsConnectionModeExitPopup(bool showing) { m_isConnectionModeExitPopup = showing; }

private:
    std::shared_ptr<VeloquinMainController> m_controller;
    QPointer<VeloquinMainWindowController> m_mainWindow;
    AppShortcutRecorder m_shortcuts;
    bool m_isExitPopup = false;
    bool m_isTranferWorkingPopup = false;
    bool m_isConnectionModeExitPopup = false;
};

class AppDashboardRelay : public DashboardControllerRelay {
public:
    AppDashboardRelay(std::shared_ptr<VeloquinMainController> controller, VQMirroringWindowServices* mirroringWindow);

    void setIsCryptoPPShouldGenerated(bool ready) override;
    QString userFriendlyDisplayName() const override;
    bool isTabletMode() const override;
    QList<std::shared_ptr<VQNotificationRecord>> notifies() const override;
    int mainState() const override;
    void setMainState(int state) override;
    bool isChangeModePopUp() const override;
    void setIsHotspotWorking(bool working) override;
    // The menu's, the hotspot routine's and the battery popover's facts.
    QString connectionType() const override;
    bool isUSBConnection() const override;
    int simState() const override;
    int deviceHotspotStatus() const override;
    bool isHotspotWorking() const override;
    bool transferingFile() const override;
    int getBatteryPercent() const override;
    int wifiSignalQuality() const override;
    QString peerMacAddress() const override;
    void runFileTransferSelectedWithTag(int tag) override;
    void gracefullyStopWithTimeout(double seconds) override;
    void switchMode() override;
    bool isDisconnectPopup() const override;
    void launchAppWithNotify(const VQNotification::Ptr& record) override;
    void clearAllNotification() override;
    void removeNotifyRecord(const VQNotification::Ptr& record) override;
    void setNotifyIsSent(const VQNotification::Ptr& record) override;
    void postMessageViaMCCommunicator(const std::shared_ptr<MCMessage>& message) override;
    bool isFullScreenActive() const override;
    void closeFullScreen() override;
    void initRotate() override;
    void setIsOnDashboard(const QVariantList& icons) override;

private:
    std::shared_ptr<VeloquinMainController> m_controller;
    VQMirroringWindowServices* m_mirroringWindow;
};

// Fills the popups' services from the mirroring window's services and the
// connection controller; emptied with clearPopupServices.
void fillPopupServices(AppPSSWindowServices* windowServices, std::shared_ptr<VeloquinMainController> controller);
void clearPopupServices();

// The dashboard's favourites over the connection controller and the mirroring window.
VeloquinMainWindowFavoritesServices makeFavoritesServices(const std::shared_ptr<VeloquinMainController>& controller);

// The mirroring window, the dashboard and the popups set up for the process,
// with what the menu and tool-button switching reads and switches: made once
// the connection controller and the main window controller exist, released
// (with the mirroring window and every popup closed) before they go.
class AppWindowServicesAssembly {
public:
    AppWindowServicesAssembly(std::shared_ptr<VeloquinMainController> controller,
                              VeloquinMainWindowController* mainWindow);
    ~AppWindowServicesAssembly();
    AppWindowServicesAssembly(const AppWindowServicesAssembly&) = delete;
    AppWindowServicesAssembly& operator=(const AppWindowServicesAssembly&) = delete;

    AppPSSWindowServices& windowServices() { return m_windowServices; }
    // The one mirroring window the connection controller and the main channel hold.
    VQMirroringWindowServices* mirroringWindow() const;
    // The settings, file-transfer and dashboard neighbours' services.
    AppFeatureServices& features() { return *m_features; }

private:
    AppPSSWindowServices m_windowServices;
    std::unique_ptr<VQMirroringWindowServices> m_mirroringWindow;
    AppDashboardRelay m_dashboardRelay;
    AppViewUtilConnectionState m_connectionWorkingState;
    AppViewUtilToolButtons m_toolButtons;
    std::unique_ptr<AppFeatureServices> m_features;
};
