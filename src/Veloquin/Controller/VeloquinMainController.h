// The connection controller: the root operator of one phone connection (the
// main channel, the pasteboard monitor, the HID listener and, once the phone
// enables them, the mirroring and sharing controllers), the USB device it
// opens and closes, the connected and disconnected notifications, and the
// application's main state with its mode switches. One shared instance serves
// every connection; one run of the operator is one connection.
#pragma once

#include "MainChannel/MCCommunicator.h"
#include "Veloquin/Controller/MCAppListKeeper.h"
#include "Veloquin/Controller/VeloquinMainControllerServices.h"
#include "Veloquin/Controller/WifiQualityProbe.h"
#include "platform/SerialQueue.h"
#include "platform/WindowLevels.h"
#include "Veloquin/ConnectionInfo.h"
#include "common/ZROperator.h"

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class CryptoppUtil;
class QImage;
class QScreen;
class QWidget;

// Posted when the main channel has started (sender: the controller).
extern const QString MenuBarShowConnectedPopupNotification; // "MenuBarShowConnectedPopupNotification"
// Posted at the end of every connection (sender: the controller).
extern const QString MenuBarShowDisconnectedPopupNotification; // "MenuBarShowDisconnectedPopupNotification"
extern const QString MenuBarDeviceNameKey; // "MenuBarDeviceNameKey": the phone's display name
extern const QString MenuBarConnectionMethodKey; // "MenuBarConnectionMethodKey"
extern const QString MenuBarConnectionMethodWifi; // "MenuBarConnectionMethodWifi"
extern const QString MenuBarConnectionMethodUSB; // "MenuBarConnectionMethodUSB"
extern const QString MenuBarConnectionModeKey; // "MenuBarConnectionModeKey"
extern const QString MenuBarConnectionModePSS; // "MenuBarConnectionModePSS"
extern const QString MenuBarConnectionModeKMS; // "MenuBarConnectionModeKMS"
extern const QString MenuBarRegistryDeviceCodeKey; // "RegistryDeviceCode": the phone's serial number
extern const QString MenuBarSrcWfdSupportKey; // "SrcWfdSupport"
// The error the connection ended with, as a platform::ErrorPtr; absent after a clean end.
extern const QString MenuBarErrorKey; // "MenuBarErrorKey"

// Posted after every attempt to save a screen capture (no sender).
extern const QString ScreenCaptureEndNotification; // "ScreenCaptureEnd"
// The folder captures are saved in.
extern const QString CapturedImagePathKey; // "PreferenceSettingsCapturedImagePath"
// The package of the desktop's own clipboard notice in the bubble and the block list.
extern const QString ClipboardNotificationPackage; // "com.veloquin.pc.notification.clipboard"

// The activity of the default favourites' music entry (a registered default).
extern const QString MusicPlayerActivityKey; // "MusicPlayerActivity"

// The start modes a phone is remembered with.
extern const QString VQSettingStartModePSS; // "PSS"
extern const QString VQSettingStartModeKMS; // "KMS"

enum VeloquinMainState : int {
    VeloquinMainStateIdle = 0,
    VeloquinMainStateMirroring = 1,
    VeloquinMainStateSharing = 2,
    VeloquinMainStateDashboard = 3,
};

class VeloquinMainController : public ZROperator,
                               public MCCommunicatorDelegate,
                               public MCConnectionControllerServices,
                               public PSSControllerDelegate,
                               public KMSControllerDelegate {
    Q_OBJECT
public:
    // Intervals of the controller; tests shorten them.
    struct Timing {
        // Set-up limit of the main channel and of the mirroring and sharing controllers.
        double childSetUpTimeout = 30.0;
        double firstOpenPSSHintDelay = 2.0;
        double sharingGracefulStop = 1.0;
        double ignoreDeviceAddInterval = 2.0;
    };

    // The screen-capture folder's file names use the date text of this clock.
    using CaptureDateText = std::function<QString()>;

    // How the main channel reaches the phone; tests point it at the simulated phone.
    struct MainChannelSettings {
        int phonePort = MCCommunicator::MainChannelPort;
        MCCommunicator::Timing timing;
        // The session's cipher; the process-wide one when null.
        CryptoppUtil* crypto = nullptr;
        // The phone's app list of each connection.
        MCAppListKeeper::Settings appList;
    };

    static std::shared_ptr<VeloquinMainController> sharedInstance();

    VeloquinMainController();
    ~VeloquinMainController() override;

    // Set before the first connection.
    void setServices(const VeloquinMainControllerServices& services) { m_services = services; }
    const VeloquinMainControllerServices& services() const { return m_services; }
    void setTiming(const Timing& timing) { m_timing = timing; }
    const Timing& timing() const { return m_timing; }
    void setMainChannelSettings(const MainChannelSettings& settings) { m_mainChannelSettings = settings; }

    // Begins a connection; ignored (and logged) while one runs.
    void startWithConnectionInfo(const ConnectionInfo::Ptr& info);

    // The connection tree.
    ConnectionInfo::Ptr connectionInfo() const { return m_connectionInfo; }
    ConnectionInfo::Ptr mConnectionInfo() const { return m_mConnectionInfo; }
    std::shared_ptr<MCCommunicator> mcCommunicator() const { return m_mcCommunicator; }
    std::shared_ptr<VQMirroringController> pssController() const { return m_pssController; }
    std::shared_ptr<VQSharingController> kmsController() const { return m_kmsController; }
    std::shared_ptr<VQNotificationManagerServices> notifyManager() const { return m_notifyManager; }
    std::shared_ptr<VQNotificationBubbleServices> popupNotificationWindowController() const
    {
        return m_popupNotificationWindowController;
    }
    // The phone's app list of the connection; none between connections.
    std::shared_ptr<MCAppListKeeper> appList() const { return m_appList; }
    QVariantList listFavoriteApps() const { return m_listFavoriteApps; }

    // Notification relay (VeloquinMainControllerNotifications.cpp).
    void addNotificationWithMessage(const QVariantMap& notificationDetail) override;
    QList<std::shared_ptr<VQNotificationRecord>> notifies() const;
    void clearAllNotification();
    void addBlockApp(const QVariantMap& entry);
    QVariantList listBlockNotificationApps() const;
    void removeBlockAppWithIndex(int index);
    void setNotifyIsSent(const std::shared_ptr<VQNotificationRecord>& record) { m_notifyIsSent = record; }
    std::shared_ptr<VQNotificationRecord> notifyIsSent() const { return m_notifyIsSent; }
    // Answers the record the user last acted on, through its notification at index.
    void sendReplyMessageAndIDMessage(const std::optional<QString>& text, int index);
    void sendReplyMessageAndIdentifier(const QString& text, const QString& identifier);
    void showClipBoardNotiPopup();
    // A notice of this computer's own (a received file, the clipboard) in
    // the connection's bubble.
    void showLocalNotification(const VQLocalNotification& notice);
    // Takes one record out of the dashboard's list (a shared address opened
    // from its bubble).
    void removeNotificationFromDashboard(const std::shared_ptr<VQNotificationRecord>& record);
    void connectingToDeviceVia(const std::shared_ptr<MCTerminalInfoResponseMessage>& terminalInfo,
                               const QString& connectionType) override;

    // Favourite apps (VeloquinMainControllerFavorites.cpp).
    // The music entry's activity: the user default "MusicPlayerActivity".
    static QVariantList setDefaultFavoriteApps();
    static void registerFavoriteDefaults();
    void setIsDownloadedFavApps(bool downloaded) override;
    void setIsGotFavAppCustomize(bool got);
    void syncListFavoriteApp() override;
    // The phone's app list, or none (and the icon download started) while icons are missing.
    std::optional<QVariantList> getFavourtieAppInfor();
    void setIsOnDashboard(const QVariantList& apps);

    // Services to windows and controllers (VeloquinMainControllerRelays.cpp).
    void saveCapturedImage(const QImage& image);
    void setCaptureDateText(CaptureDateText dateText) { m_captureDateText = std::move(dateText); }
    void getPacketLostWithPeer(const QString& address);
    int wifiSignalQuality() const { return m_wifiQualityProbe.wifiSignalQuality(); }
    WifiQualityProbe& wifiQualityProbe() { return m_wifiQualityProbe; }
    // Trusted on X11 with XTest; elsewhere the warning shows and the
    // application goes on without input capture. Answers whether it is trusted.
    bool checkAccessibility();
    void setRecentlyShowedWindowFrame(QWidget* window, const QRectF& frame);
    void freeRecentlyShowedWindow();
    bool isRecentlyShowedWindow() const;
    platform::WindowLevel getRecentlyShowedWindowLevel() const;
    QScreen* getRecentlyScreen() const;
    // The y-up origin of a frame of that size centred over the remembered window, else on the main screen.
    QPointF getCenterOrigin(const QRectF& frame);
    // Bit 0x1 centres the window over the remembered one (kept on the screen
    // that holds its centre), 0x10 gives it that window's level.
    void setWindowStyleWithRecentlyShowedWindowStyle(QWidget* window, int style);
    void changeCapsLockStateToOff() override;
    void controllerSafeTerminate() override;
    void setSafeTerminateHandler(std::function<void()> handler) { m_safeTerminate = std::move(handler); }
    int getBatteryPercent() const;
    void playMusicWithMusicDataAndMusicState(const QVariant& musicData, const QString& musicState) override;
    void controlPlayMusic(const QString& command);
    void controlMobileHotspotWithCommand(int command);
    void postQuickInputMsgWithStr(const QString& text);
    void postRequestMessageOpeningApp();
    void postVideoStreamingEnableWithParam(const QString& enable);
    void postMessageViaMCCommunicator(const std::shared_ptr<MCMessage>& message);
    void didClickQuickPanelButton();
    void shoudSendKeyUpMesWithScanCode(int scanCode);
    void setIsTabletMode(int deviceType) override { m_isTabletMode = deviceType; }
    int isTabletMode() const { return m_isTabletMode; }
    int pssPowerMode() const;
    void updatePhoneMirroringButtonState(int state);
    void pssScreenLoadingAnimation(int animating);
    // Asks a running download to stop at quit; answers whether one is being stopped.
    bool fileTransferStop();

    // Run flags.
    bool checkConnect() const { return m_checkConnect; }
    bool isMultiWindowState() const { return m_isMultiWindowState; }
    void setIsMultiWindowState(bool v) { m_isMultiWindowState = v; }
    bool canSwitchMode() const { return m_canSwitchMode; }
    bool isHorizontalOrientation() const { return m_isHorizontalOrientation; }
    void setIsHorizontalOrientation(bool v);
    bool isStartedPSSMode() const { return m_isStartedPSSMode; }
    void setIsStartedPSSMode(bool v) { m_isStartedPSSMode = v; }
    bool isReceivingNotification() const { return m_isReceivingNotification; }
    bool isShowPopupNotification() const { return m_isShowPopupNotification; }
    int deviceHotspotStatus() const { return m_deviceHotspotStatus; }
    int isPermission() const { return m_isPermission; }
    void setIsPermission(int v) { m_isPermission = v; }
    bool isCryptoPPShouldGenerated() const { return m_isCryptoPPShouldGenerated; }
    void setIsCryptoPPShouldGenerated(bool v) { m_isCryptoPPShouldGenerated = v; }
    bool isGotFavAppsCustomize() const { return m_isGotFavAppsCustomize; }
    bool isDownloadedFavApps() const { return m_isDownloadedFavApps; }
    bool isSwitchToUSB() const { return m_isSwitchToUSB.load(); }
    int changeConnectionType() const { return m_changeConnectionType.load(); }
    void setChangeConnectionType(int v) { m_changeConnectionType.store(v); }

    // Shared flags that other parts set and read.
    bool isSupportSelectionPopup() const { return m_isSupportSelectionPopup; }
    bool isChangeModePopUp() const { return m_isChangeModePopUp; }
    void setIsChangeModePopUp(bool v) { m_isChangeModePopUp = v; }
    bool isDisconnectPopup() const { return m_isDisconnectPopup; }
    void setIsDisconnectPopup(bool v) { m_isDisconnectPopup = v; }
    bool transferingFile() const { return m_transferingFile; }
    void setTransferingFile(bool v) override { m_transferingFile = v; }
    bool isAuthComplete() const { return m_isAuthComplete; }
    bool shouldIgnoreDeviceAddEvent() const { return m_shouldIgnoreDeviceAddEvent.load(); }
    void setShouldIgnoreDeviceAddEvent(bool v) { m_shouldIgnoreDeviceAddEvent.store(v); }
    bool isOpenFileBrowser() const { return m_isOpenFileBrowser; }
    void setIsOpenFileBrowser(bool v) { m_isOpenFileBrowser = v; }
    int skinActionTag() const { return m_skinActionTag; }
    // The mirroring window's pin, a call off hook, Control held in the
    // mirroring window, a Control-wheel zoom in flight, the skin's last scale.
    bool isAlwaysOnTop() const { return m_isAlwaysOnTop; }
    void setIsAlwaysOnTop(bool v) { m_isAlwaysOnTop = v; }
    bool isOffHooked() const { return m_isOffHooked; }
    void setIsOffHooked(bool v) { m_isOffHooked = v; }
    bool isPressedCtrl() const { return m_isPressedCtrl; }
    void setIsPressedCtrl(bool v) { m_isPressedCtrl = v; }
    bool isZooming() const { return m_isZooming; }
    void setIsZooming(bool v) { m_isZooming = v; }
    double skinRatio() const { return m_skinRatio; }
    void setSkinRatio(double v) { m_skinRatio = v; }

    // Main state: 0 idle, 1 mirroring, 2 sharing, 3 dashboard only.
    int mainState() const { return m_mainState; }
    // The transition engine; mainStateChanged follows every call, also one that changes nothing.
    void setMainState(int state);
    bool isKMSEnabled() const { return m_isKMSEnabled; }
    // "PSS", "KMS", or empty when idle.
    QString desiredMode() const { return m_desiredMode; }
    QString getDesiredMode() const { return m_desiredMode; }
    void setUpDesiredModeFromUserDefaults();
    void switchMode();
    void handlePSSWindowState();
    void startPSSController();
    void startVeloquinWithKMS(bool enable);
    void showPSSViewWithIncominhCall();
    void theFirtOpenPSSAction();
    // A mirroring request that the phone refused or never answered: its hint
    // goes, mirroring counts as not requested, and mirroring in front gives
    // way to the dashboard.
    void endMirroringRequest(const char* why);
    // The phone answered the request to mirror, either way: its time limit and
    // its permission hint go.
    void mirroringRequestAnswered();
    void launchAppWithPackageName(const QVariantMap& app);
    void launchAppWithNotify(const VQNotificationRecord& record);
    void runFileTransferSelectedWithTag(int tag);
    void requestDashboardVideoShare();

    // Mode controllers.
    void startKMSController();
    void stopKMSController();
    void calcalateCanSwitchMode();

    // "SetSelectionPopup": the phone supports the duplicate-file selection popup.
    void setSelectionPopup() { m_isSupportSelectionPopup = true; }
    // Copies the three notification switches of the user defaults.
    void updateReceivedNotification();

    // Operator tree.
    void childOperatorDidStart(ZROperator* child) override;
    void childOperatorDidStopWithError(ZROperator* child, const platform::ErrorPtr& error) override;

    // MCCommunicatorDelegate.
    void mainChannelDidEnablePSS(MCCommunicator* communicator) override;
    void mainChannelDidRefusePSS(MCCommunicator* communicator) override;
    void mainChannelDidEnableKMS(MCCommunicator* communicator) override;
    void mainChannelDidSetPSSIsOn(MCCommunicator* communicator, bool isOn) override;
    void mainChannelDidChangeScreenOrientation(bool flag) override;

    // MCConnectionControllerServices.
    void setIsAuthComplete(bool complete) override { m_isAuthComplete = complete; }
    void ignoreDeviceAddEvent() override;
    void setIsSwitchToUSB(bool pending) override { m_isSwitchToUSB.store(pending); }
    bool isHotspotWorking() const override { return m_isHotspotWorking; }
    void setIsHotspotWorking(bool working) override { m_isHotspotWorking = working; }
    void setDeviceHotspotStatus(int status) override { m_deviceHotspotStatus = status; }
    bool isReceiveInternetNotification() const override { return m_isReceiveInternetNotification; }
    void setStartAtLogin(bool enabled) override;

    // PSSControllerDelegate.
    void pssControllerDidReceiveMultiWork(VQMirroringController* controller) override;
    void pssControllerDidReceiveSourceWork(VQMirroringController* controller) override {}

signals:
    void mainStateChanged(int state);
    void horizontalOrientationChanged(bool horizontal);

protected:
    void exeStart() override;
    void exeStop() override;
    void didStopWithError(const platform::ErrorPtr& error) override;

private:
    void closeFirstLaunchView();
    void refreshDashboardNotifies();
    void observeCaptures();
    void openChangeModePopupOrSwitch(bool aboveScreenSaver);
    void showMirroringWindow();
    bool isIncomingCall() const;
    int mirroringWindowState() const;

    VeloquinMainControllerServices m_services;
    Timing m_timing;
    MainChannelSettings m_mainChannelSettings;

    // Connection tree.
    ConnectionInfo::Ptr m_connectionInfo;
    ConnectionInfo::Ptr m_mConnectionInfo;
    USBDevice::Ptr m_openedDevice;
    std::shared_ptr<MCCommunicator> m_mcCommunicator;
    std::shared_ptr<VQMirroringController> m_pssController;
    std::shared_ptr<VQSharingController> m_kmsController;
    std::shared_ptr<VQNotificationManagerServices> m_notifyManager;
    std::shared_ptr<VQNotificationBubbleServices> m_popupNotificationWindowController;
    std::shared_ptr<MCAppListKeeper> m_appList;
    QVariantList m_listFavoriteApps;
    std::shared_ptr<VQNotificationRecord> m_notifyIsSent;

    // Services.
    CaptureDateText m_captureDateText;
    WifiQualityProbe m_wifiQualityProbe;
    // Captures are encoded and written one after the other off the main thread.
    platform::SerialQueue m_captures{"vq-captures"};
    struct RecentlyShowedWindow {
        QPointer<QWidget> window;
        QPointF centre; // y-up global
    };
    std::optional<RecentlyShowedWindow> m_recentlyShowedWnd; // lives across connections
    std::function<void()> m_safeTerminate;
    int m_isTabletMode = 0;

    // Run flags.
    bool m_checkConnect = false;
    bool m_isMultiWindowState = false;
    bool m_canSwitchMode = false;
    bool m_isHorizontalOrientation = false;
    bool m_isStartedPSSMode = false;
    bool m_isReceivingNotification = false;
    bool m_isShowPopupNotification = false;
    bool m_isReceiveInternetNotification = false;
    bool m_isHotspotWorking = false;
    int m_deviceHotspotStatus = 0;
    int m_isPermission = 0;
    bool m_isCryptoPPShouldGenerated = false;
    bool m_isGotFavAppsCustomize = false;
    bool m_isDownloadedFavApps = false;
    std::atomic<bool> m_isSwitchToUSB{false};
    std::atomic<int> m_changeConnectionType{0};

    // Shared flags.
    bool m_isSupportSelectionPopup = false;
    bool m_isChangeModePopUp = false;
    bool m_isDisconnectPopup = false;
    bool m_transferingFile = false;
    bool m_isAuthComplete = false;
    std::atomic<bool> m_shouldIgnoreDeviceAddEvent{false};
    bool m_isOpenFileBrowser = false;
    int m_skinActionTag = 0;
    bool m_isAlwaysOnTop = false;
    bool m_isOffHooked = false;
    bool m_isPressedCtrl = false;
    bool m_isZooming = false;
    double m_skinRatio = 0;

    // Main state.
    int m_mainState = VeloquinMainStateIdle;
    bool m_isKMSEnabled = false;
    QString m_desiredMode;
};
