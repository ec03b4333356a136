// The one controller of the main window: it shows the first-launch view while
// no phone is connected and the dashboard once a connection is up, restores
// the window's saved size for each, starts the connect front end when the
// first-launch view asks, and turns keys no view took into phone keys.
#pragma once

#include "app/AppServices.h"
#include "ui/mainwindow/FirstLaunchViewController.h"
#include "ui/mainwindow/MainWindowServices.h"
#include "ui/dashboard/DashBoardViewController.h"
#include "ui/dashboard/DashboardNeighbours.h"
#include "ui/dashboard/MorePanelActions.h"
#include "ui/favorites/FavoriteAppsKeeper.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <memory>

class QKeyEvent;
class VeloquinMainWindow;

class VeloquinMainWindowController : public QObject,
                                     public VQAppMainWindowServices,
                                     public FirstLaunchViewControllerHost,
                                     public VeloquinHeaderViewDelegate {
    Q_OBJECT
public:
    struct Timing {
        double applyModeDelay = 2.0;
        // From the dashboard to mirroring resumed after sleep.
        double pssAfterSleepingDelay = 2.0;
    };

    explicit VeloquinMainWindowController(VeloquinMainWindowControllerServices services, QObject* parent = nullptr);
    ~VeloquinMainWindowController() override;

    // The one controller of the process, made on first use; the program hands
    // it its services before it shows the window.
    static VeloquinMainWindowController& sharedInstance();
    // Ends the shared controller and its window; before the application object goes.
    static void releaseSharedInstance();
    void setServices(VeloquinMainWindowControllerServices services) { m_services = std::move(services); }
    const VeloquinMainWindowControllerServices& services() const { return m_services; }
    void setFavoritesServices(VeloquinMainWindowFavoritesServices services)
    {
        m_favoritesServices = std::move(services);
    }
    const VeloquinMainWindowFavoritesServices& favoritesServices() const { return m_favoritesServices; }

    void setTiming(const Timing& timing) { m_timing = timing; }
    // Tests drive the first-launch cross-fade by hand.
    void setCrossFadeTickerFactory(std::function<std::unique_ptr<RepeatingTicker>()> factory);

    VeloquinMainWindow* window() const { return m_window.get(); }
    VeloquinMainWindow* mainWindow() const override { return m_window.get(); }

    // 0 first-launch view, 1 dashboard.
    void changeViewController(int view);
    FirstLaunchViewController* firstLaunchController() const { return m_firstLaunch.get(); }
    DashBoardViewController* dashboardController() const { return m_dashboard.get(); }
    QObject* currentViewController() const { return m_current; }
    QString currentViewTitle() const { return m_currentTitle; }

    // Stops observing the connection-end, icon and resolution notices (at quit).
    void disRegistryNotifications();

    // Key events at the end of the window's responder chain.
    void keyDown(QKeyEvent* event);
    void keyUp(QKeyEvent* event);

    // Views of the main window may set the pointer's cursor; another window
    // of the application clears it while the pointer is over that window.
    bool isAllowUpdateCursor() const { return m_isAllowUpdateCursor; }
    void setIsAllowUpdateCursor(bool allow) { m_isAllowUpdateCursor = allow; }
    // The window asks for the content view's cursor (pointer entering, leaving, moving, pressing).
    void cursorUpdate();

    // Status-icon notices.
    void changeTrayIconMessage();
    void changeTrayIconNormal();
    bool isMessageIconTrayMenuReady() const { return m_isMessageIconTrayMenuReady; }
    void setIsMessageIconTrayMenuReady(bool ready) { m_isMessageIconTrayMenuReady = ready; }

    // Window size and the sub views the dashboard stacks under its content.
    void updateContentView(QWidget* view);
    void addOwnSubView(QWidget* view);
    void removeOwnSubView(QWidget* view);
    void updateSubView(QWidget* view, const QRectF& newFrame, int resizeArea);
    void resizeDragDropSubView(QWidget* dropZone);
    void resizeMusicViewWhenRemoveDragDrop(QWidget* musicView);
    void ShowMoreDrop(bool show);
    bool showMoreDrop() const { return m_showMoreDrop; }
    void setShowMoreDrop(bool show);
    int minSize() const { return m_minSize; }
    void setMinSize(int size) { m_minSize = size; }
    bool isShowDragDropView() const { return m_isShowDragDropView; }
    // State.
    bool connectComplete() const { return m_connectComplete; }
    bool isDashBoardAppear() const { return m_isDashBoardAppear; }
    bool dashboardReleased() const { return m_dashboardReleased; }
    QString serialNumber() const { return m_serialNumber; }
    QString deviceName() const { return m_deviceName; }
    bool hasDeviceNode() const { return m_hasDeviceNode; }
    bool isLoadedIcon() const { return m_isLoadedIcon; }
    bool isSupportContinuePlayVideo() const { return m_isSupportContinuePlayVideo; }
    int deviceAndroidVersion() const { return m_deviceAndroidVersion; }
    void setRecentlyDeviceInfo(const QVariantMap& info) { m_recentlyDeviceInfo = info; }
    // Shows the connecting text and puts the first-launch view in its connecting state.
    void connectingToDeviceVia(const QString& name, const QString& via);

    // The more panels' actions: mode switch, hotspot, sharing, settings, FAQ, received files, music.
    MorePanelActions& morePanelActions() { return *m_morePanel; }
    // The phone's favourite apps: stored per phone, picks, clicks, opening-app checks.
    FavoriteAppsKeeper& favorites() { return *m_favorites; }
    bool isFavoritesPickerVisible() const;

    // FirstLaunchViewControllerHost.
    void willConnectDevice() override;
    void openSettingsClick() override { m_morePanel->showSettingWC(); }
    // About and help come from the popup registry, as from the dashboard's menu.
    void openInformationClick() override;
    void openHelpClick() override;
    void openFAQsandTips() override { m_morePanel->faqsandtipsShow(); }
    void openIncomingFile() override { m_morePanel->openIncomingFile(); }
    void setPlayMusicView(const QVariant& musicData, const QString& state, bool srcWfdSupport) override
    {
        m_morePanel->setPlayMusicView(musicData, state, srcWfdSupport);
    }
    void dashboardSetAppMusic(const QVariantMap& app) override
    {
        if (DashboardMusicPlayer* player = dashboard::neighbours().musicPlayer)
            player->setAppMusic(app);
    }
    int recentlyState() const override { return m_recentlyState; }
    QVariantMap recentlyDeviceInfo() const override { return m_recentlyDeviceInfo; }

    // The user is dragging the dashboard window by its header, or moving or
    // resizing it by its edges.
    bool isDashboardDragging() const
    {
        return m_isDashboardDragging || (m_dashboard && m_dashboard->isTrackingMouse());
    }
    // Ends that drag where the pointer is (it reached the phone's screen) and
    // puts the window back into its allowed area.
    void shouldDropDashboard();

    // VeloquinHeaderViewDelegate: the dashboard's header moves the main window.
    void setIsDashboardDragging(bool dragging) override;
    QRectF windowFrame() const override;
    void moveWindowByDragWithDeltaPoint(const QPointF& delta, const QRectF& originalWindowFrame) override;
    QRectF flexibleFrame(const QRectF& frame) const override;
    void setWindowFrame(const QRectF& frame) override;

    // VQAppMainWindowServices.
    void setDelegate(VeloquinMainDelegate* delegate) override { m_delegate = delegate; }
    void showWindow() override;
    bool isWindowVisible() const override;
    void makeWindowVisible() override;
    bool hasDashboard() const override { return m_dashboard != nullptr; }
    void setDashboardCloseButtonToolTip(const QString& toolTip) override;
    void initializeFirstLaunchView() override;
    void setDashboardWifiImage(const QString& imageName) override;
    void setFirstLaunchWifiImage(const QString& imageName) override;
    void deviceChanged(const QVariantMap& userInfo) override;
    void showScanForOtherDevicesPopup(const QString& friendlyName, const QString& serialNumber,
                                      const QString& modelName, std::uint32_t locationId) override;

    // VQMainWindowServices.
    void onConnectionWorking(bool working) override;
    // A finished connection leaves no popup open.
    void closeAllPopups() override;
    void closeDashBoardByError() override;
    void setIsLoadedIcon(bool loaded) override { m_isLoadedIcon = loaded; }
    void dashboardHiddenWifiSignal() override
    {
        if (m_dashboard)
            m_dashboard->HiddenWifiSignal();
    }
    void dashboardEnableScreenSaver() override
    {
        if (m_dashboard)
            m_dashboard->enableScreenSaver();
    }
    // Keeps the display awake through the dashboard; nothing without one.
    void dashboardDisableScreenSaver()
    {
        if (m_dashboard)
            m_dashboard->disableScreenSaver();
    }
    void actionTheFirstOpenPSS() override;
    void closeTheFirstOpenPSSHint() override;
    void showChangeModePopup(bool aboveScreenSaver) override;
    // Centres a window over the main window, whole on its screen.
    void placeOverMainWindow(QWidget* window) const;
    void showAuthenticationPopUpWithPassKeyAndDeviceName(const QString& passKey, const QString& deviceName) override;
    void willClosePopAuthenticationPopupIfExist() override;
    void dismissAuthenticationPopUp() override;
    void stopWlanDiscovery() override;
    void setHasDeviceNode(bool hasNode) override { m_hasDeviceNode = hasNode; }
    void setConnectComplete(bool complete) override { m_connectComplete = complete; }
    void setIgnoresMouseEvents(bool ignores) override;
    void checkPlatformVersion(const QString& platformVersion) override;
    void reloadFavoriteApps(const QVariantList& apps) override { m_favorites->reloadFavoriteApps(apps); }
    void storeUserCustomize() override { m_favorites->storeUserCustomize(); }
    // The open favourites picker's offered list.
    QVariantList favoritesAppList() const override
    {
        const FavouritesAppWindowController* picker = m_favorites->favoritesAppPopup();
        return picker ? picker->listApp() : QVariantList();
    }
    void setFavoritesAppList(const QVariantList& apps) override
    {
        if (FavouritesAppWindowController* picker = m_favorites->favoritesAppPopup())
            picker->setListApp(apps);
    }
    QVariantList dashboardIcons() const override;
    void setDashboardIcons(const QVariantList& icons) override;
    void checkAppIsOnListAll(const QVariantMap& app) override { m_favorites->checkAppIsOnListAll(app); }
    void checkThisOpeningAppIsOnDashBoard(const QVariantMap& app) override
    {
        m_favorites->checkThisOpeningAppIsOnDashBoard(app);
    }
    void checkNumberAppOnDashBoard() override { m_favorites->checkNumberAppOnDashBoard(); }
    void dashboardSetIsLoaded(bool loaded) override;
    void dashboardSetNotifies(const QList<std::shared_ptr<VQNotificationRecord>>& records) override;
    void updatePhoneMirroringButtonState(int state) override;
    void pssScreenLoadingAnimation(bool animating) override;
    void showCloseWhenChangeResolutionPopUp() override;
    std::shared_ptr<VQFileDownloadPopup> showFileDownloadConnectingPopup(std::function<void()> didCancel) override;
    int runCriticalAlert(const QString& message, const QString& informativeText, const QStringList& buttons) override;
    void dashboardCanRunApp(bool canRun) override;

private:
    void windowDidLoad();
    void showDashboardForConnection(const QVariantMap& userInfo);
    // The connection controller's favourites, else its defaults, on a new dashboard.
    void showHeldFavorites();
    // A dashboard for this window, its header dragging the window.
    void makeDashboard();
    // Mirroring that was on when the desktop slept starts again from the dashboard.
    void enablePssAfterSleeping();
    // The dashboard after a hotspot switch over Wi-Fi ended the last
    // connection: its outcome is announced, mirroring shows again if it did.
    void finishHotspotSwitchOverWifi();
    void postKey(QKeyEvent* event, bool down);
    void applyHeightChange(double change, bool animate);
    void removeCurrentView();
    // The list hidden while the window's bottom lay below the screen comes back once it no longer does.
    void showNotificationListOnScreen();

    VeloquinMainWindowControllerServices m_services;
    VeloquinMainWindowFavoritesServices m_favoritesServices;
    std::unique_ptr<FavoriteAppsHost> m_favoritesHost;
    std::unique_ptr<FavoriteAppsKeeper> m_favorites;
    Timing m_timing;
    std::function<std::unique_ptr<RepeatingTicker>()> m_tickerFactory;
    std::unique_ptr<VeloquinMainWindow> m_window;
    std::unique_ptr<MorePanelActions> m_morePanel;
    std::unique_ptr<FirstLaunchViewController> m_firstLaunch;
    std::unique_ptr<DashBoardViewController> m_dashboard;
    QPointer<QObject> m_current;
    QString m_currentTitle;
    QPointer<QWidget> m_contentView;
    VeloquinMainDelegate* m_delegate = nullptr;

    bool m_isAccessibilityChecked = false;
    bool m_connectComplete = false;
    bool m_isDashBoardAppear = false;
    bool m_dashboardReleased = false;
    QString m_serialNumber;
    QString m_deviceName;
    QString m_lastName;
    QVariantMap m_recentlyDeviceInfo;
    bool m_hasDeviceNode = false;
    int m_recentlyState = FirstLaunchScanning;
    bool m_isLoadedIcon = false;
    bool m_isMessageIconTrayMenuReady = false;
    bool m_isAllowUpdateCursor = false;
    bool m_isShowDragDropView = true;
    bool m_showMoreDrop = false;
    bool m_notificationListHiddenLow = false;
    bool m_isDashboardDragging = false;
    int m_minSize = 0;
    bool m_isSupportContinuePlayVideo = false;
    int m_deviceAndroidVersion = 0;
};
