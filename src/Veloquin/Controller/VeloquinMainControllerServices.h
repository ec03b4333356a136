// What the connection controller asks of the subsystems around it: the main
// and mirroring windows, notifications and calls, the mirroring and sharing
// controllers it creates when the phone enables them, the HID listener and the
// login item. Each owning subsystem implements its interface; a null one is
// skipped. All are called on the main thread and must outlive the controller.
#pragma once

#include "MainChannel/MCCommunicatorServices.h"
#include "Veloquin/ConnectionInfo.h"
#include "common/ZROperator.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class VQMirroringController;
class VQNotificationRecord;

// The file-download popup in its connecting state, as the mirroring session holds it.
class VQFileDownloadPopup {
public:
    virtual ~VQFileDownloadPopup() = default;
    virtual bool isOpen() const = 0;
    virtual void close() = 0;
};

// The main window, its dashboard, the menus and the popup registry.
class VQMainWindowServices : public MCMainWindowServices {
public:
    // Menus and buttons in their connected (or idle) form.
    virtual void onConnectionWorking(bool working) = 0;
    // Closes every registered popup without delegate callbacks.
    virtual void closeAllPopups() = 0;
    // Back from the dashboard to the first-launch view after a connection ended.
    virtual void closeDashBoardByError() = 0;
    virtual void setIsLoadedIcon(bool loaded) = 0;
    virtual void dashboardHiddenWifiSignal() = 0;
    virtual void dashboardEnableScreenSaver() = 0;
    // The first-mirroring hint, and its end once the request it was for is answered or over.
    virtual void actionTheFirstOpenPSS() = 0;
    virtual void closeTheFirstOpenPSSHint() = 0;
    // The confirmation before switching from sharing to mirroring, as a modal
    // child of the main window; its OK button switches the mode.
    virtual void showChangeModePopup(bool aboveScreenSaver) = 0;

    // What the mirroring session asks of the main window.
    virtual void updatePhoneMirroringButtonState(int state) = 0;
    // The notice that mirroring closed because the phone changed its resolution.
    virtual void showCloseWhenChangeResolutionPopUp() = 0;

    // What the app list, the favourites and the notification relay ask of the
    // main window, its dashboard and the favourite-apps picker.
    virtual bool connectComplete() const = 0;
    virtual bool isLoadedIcon() const = 0;
    // {"NodeMacAddress", "name", "NodeDeviceType", "NodeFriendlyName"}.
    virtual void setRecentlyDeviceInfo(const QVariantMap& record) = 0;
    // The connecting text of the first-launch view; via is "Wifi" or "USB".
    virtual void connectingToDeviceVia(const QString& displayName, const QString& via) = 0;
    // Replaces the dashboard's favourite icons and stores them for the phone.
    virtual void reloadFavoriteApps(const QVariantList& apps) = 0;
    virtual void storeUserCustomize() = 0;
    // The favourite-apps picker's list, read and replaced whole.
    virtual QVariantList favoritesAppList() const = 0;
    virtual void setFavoritesAppList(const QVariantList& apps) = 0;
    // The dashboard's favourite-app list, read and replaced whole.
    virtual QVariantList dashboardIcons() const = 0;
    virtual void setDashboardIcons(const QVariantList& icons) = 0;
    // {"PACKAGENAME", "ACTIVITYNAME", "TYPE"} of the app open on the phone.
    virtual void checkAppIsOnListAll(const QVariantMap& app) = 0;
    virtual void checkThisOpeningAppIsOnDashBoard(const QVariantMap& app) = 0;
    virtual void checkNumberAppOnDashBoard() = 0;
    // The dashboard's notification table shows these records.
    virtual void dashboardSetNotifies(const QList<std::shared_ptr<VQNotificationRecord>>& records) = 0;
    virtual void dashboardSetIsLoaded(bool loaded) = 0;
    // Favourite apps may run; a pending click runs then.
    virtual void dashboardCanRunApp(bool canRun) = 0;
    // The phone's music app record of the dashboard's music view.
    virtual void dashboardSetAppMusic(const QVariantMap& app) = 0;
    virtual void setPlayMusicView(const QVariant& musicData, const QString& state, bool srcWfdSupport) = 0;
    virtual void pssScreenLoadingAnimation(bool animating) = 0;
    // The file-download popup in its connecting state; when the transfer has
    // finished it tells the session. Its Cancel calls didCancel and tells the
    // phone the transfer was cancelled. None: no popup (or another
    // transfer's shows).
    virtual std::shared_ptr<VQFileDownloadPopup> showFileDownloadConnectingPopup(std::function<void()> didCancel) = 0;
    // A critical alert with the given buttons; answers the index of the button pressed.
    virtual int runCriticalAlert(const QString& message, const QString& informativeText, const QStringList& buttons) = 0;
};

// The mirroring window and its full-screen window.
class VQMirroringWindowServices : public MCMirroringWindowServices {
public:
    virtual bool isDidLoad() const = 0;
    // 0 disconnected, 1 connecting, 2 mirrored video, 3 the phone uses its own screen, 4 call forward.
    virtual int state() const = 0;
    virtual void setState(int state) = 0;
    virtual void makeKeyAndOrderFront() = 0;
    virtual void deminiaturize() = 0;
    virtual void setWindowVisible(bool visible) = 0;
    virtual void closeWindow() = 0;
    virtual void showWindowWithReposition() = 0;
    virtual void setSourceWorkingSate(int state) = 0;
    // A ringing call the desktop can take: the call-forwarding view (state 4)
    // over the mirrored screen, with the caller's name and number.
    virtual void showCallForwarding(const QString& callerName, const QString& callerNumber) = 0;
    // The call stopped ringing: from state 4 to the source-working overlay (3).
    virtual void endCallForwarding() = 0;
    // Shows the mirrored view again unless a call is off hook.
    virtual void didClickSourceWorkingViewButton() = 0;
    // The desktop wants the mirrored screen back.
    virtual void visiablePSSWindowNotification() = 0;
    // The mirrored screen goes away while the phone keeps streaming.
    virtual void invisiablePSSWindowNotification() = 0;
    virtual bool sideBySideEnable() const = 0;
    virtual void didClickSideBySideButton() = 0;
    virtual void pssAutoRotation(bool landscape) = 0;
    virtual bool maximizePSS() const = 0;
    virtual void didCloseTip() = 0;
    virtual bool activateFullScreen() const = 0;
    virtual void setActivateFullScreen(bool active) = 0;
    virtual void closeFullScreenWindow() = 0;

    // What the mirroring session asks of the window.
    virtual void setConnectionInfo(const ConnectionInfo::Ptr& info) = 0;
    virtual bool isPSSWindowVisible() const = 0;
    virtual bool isMiniaturized() const = 0;
    virtual void setContentViewHidden(bool hidden) = 0;
    virtual void orderOut() = 0;
    // Closes the window and releases its controller; the next session makes a new one.
    virtual void destroyInstance() = 0;
    virtual void willCloseQuickInputIfExist() = 0;
    virtual void didShowTipFileTranfer() = 0;
    // Closes the mirroring presentation after the phone changed its resolution.
    virtual void closeSkinWindow() = 0;
    virtual void setSideBySideEnable(bool enable) = 0;
    // The skin view's controls.
    virtual void setToolBarButtonEnabled(bool enabled) = 0;
    virtual void setToolBarButtonToolTip(const QString& toolTip) = 0;
    virtual void setQuickInputButtonEnabled(bool enabled) = 0;
    virtual void hideButtonInSourceWorkingState() = 0;
    virtual void showButton() = 0;
    virtual void setPssViewHidden(bool hidden) = 0;
    // The source-working overlay's state (0 leaves it), redrawn.
    virtual void setSourceWorkingViewState(int state) = 0;
    // The full-screen window.
    virtual bool isFullScreenWindowVisible() const = 0;
    virtual bool fullScreenButtonsHidden() const = 0;
    virtual void shouldHideAllFullButtons(bool hide) = 0;
    virtual void shouldOptimizeRect() = 0;
    virtual void updateFullScreenButtonState(bool enabled) = 0;
    virtual void setFullScreenAcceptsMouseMovedEvents(bool accepts) = 0;
    // The mirrored view is (or is no longer) the source of a drag out of it.
    virtual void setMouseCapturingDragStart(bool started) = 0;
    // Leaves full-screen mode, then runs done.
    virtual void safeCloseFullScreen(std::function<void()> done) = 0;
};

// The notification records of one connection.
class VQNotificationManagerServices {
public:
    virtual ~VQNotificationManagerServices() = default;
    virtual void handleReceivedMessage(const QVariantMap& notificationDetail) = 0;

    // The records, newest first.
    virtual QList<std::shared_ptr<VQNotificationRecord>> notifyRecords() const = 0;
    // The record the bubble is to show for the detail just handled; none after a removal.
    virtual std::shared_ptr<VQNotificationRecord> latestNotifyRecord() const = 0;
    virtual void clearLatestNotify() = 0;
    virtual void removeNotificationRecord(const std::shared_ptr<VQNotificationRecord>& record) = 0;
    // The phone's block list: entries with "APP_PACKAGE", "APP_NAME", "APP_ICON".
    virtual void addBlockNotifyApp(const QVariantMap& entry) = 0;
    virtual void removeBlockNotifyApp(const QVariantMap& entry) = 0;
    virtual const QVariantList& listBlockNotificationApps() const = 0;
    virtual void setListBlockNotificationApps(const QVariantList& entries) = 0;
    // Replaces the list with the one stored for the phone ("BLOCKED_" and its serial number).
    virtual void loadListBlockNotificationApps(const QString& serialNumber) = 0;
};

// The notification bubble of one connection.
class VQNotificationBubbleServices {
public:
    virtual ~VQNotificationBubbleServices() = default;
    virtual bool isShowingWindow() const = 0;
    virtual void terminateBubblePopup() = 0;

    virtual void updateBubblePopupViewWitInfo(const std::shared_ptr<VQNotificationRecord>& record) = 0;
    // The record shown now.
    virtual std::shared_ptr<VQNotificationRecord> notiInfo() const = 0;
    // An alarm was clicked: the clock app opens when the alarm's removal arrives.
    virtual bool isSendOpenClockApp() const = 0;
    virtual void setIsSendOpenClockApp(bool pending) = 0;
    virtual void sendLaunchClockApp() = 0;
};

// A record made on the desktop for the bubble (the clipboard notice).
struct VQLocalNotification {
    int notiType = 0;
    QString appName;
    QString title;
    QImage icon;
    QString timer;
    QString packageName;
    QString description;
};

// Notification records, the bubble and the call controller.
class VQNotificationsAndCallsServices : public MCNotificationsAndCallsServices {
public:
    virtual std::shared_ptr<VQNotificationManagerServices> makeNotificationManager() = 0;
    virtual std::shared_ptr<VQNotificationBubbleServices> makeNotificationBubble() = 0;
    virtual bool isIncomingCall() const = 0;
    // The current call can be taken on the desktop.
    virtual bool callSupportsForward() const = 0;
    // The connection has ended: the call state is cleared.
    virtual void remoteCallDidStop() = 0;

    // The user takes the dialled call on the desktop.
    virtual void setIsAcceptCallInPC(bool accept) = 0;
    // The ringing call is turned down with a text to the caller's number.
    virtual void rejectCallWithMessage(const QString& phoneNumber, const QString& text) = 0;
    virtual std::shared_ptr<VQNotificationRecord> makeLocalNotification(const VQLocalNotification& record) = 0;
};

class VQSharingController;

// What the mirroring controller tells the connection controller.
class PSSControllerDelegate {
public:
    virtual ~PSSControllerDelegate() = default;
    // The phone entered multi-window state.
    virtual void pssControllerDidReceiveMultiWork(VQMirroringController* controller) = 0;
    // The phone's own screen is in use.
    virtual void pssControllerDidReceiveSourceWork(VQMirroringController* controller) = 0;
    // The application may now quit.
    virtual void controllerSafeTerminate() = 0;
};

// What the sharing controller tells the connection controller.
class KMSControllerDelegate {
public:
    virtual ~KMSControllerDelegate() = default;
    virtual void controllerSafeTerminate() = 0;
    virtual void changeCapsLockStateToOff() = 0;
    // A file set goes to the phone (true at its start, false at its stop).
    virtual void setTransferingFile(bool transfering) = 0;
};

// The mirroring session of a connection, as the connection controller drives it.
class VQMirroringController : public ZROperator {
public:
    virtual void setDelegate(PSSControllerDelegate* delegate) = 0;
    virtual void setPssSupportSelectionPopup(bool supported) = 0;
    // Orders the mirroring window out while mirroring is in front.
    virtual void outPSSWindow() = 0;
    // 0 opens the phone's file-transfer browser, 1 its transfer history.
    virtual void openFileTransferSkinActionWithTag(int tag) = 0;
    virtual void sendQuickPanelAction() = 0;
    // At quit: answers whether a running download is being stopped.
    virtual bool fileTransferStop() = 0;
    // The download popup's end: "1" completed, "-1" cancelled by the user.
    virtual void idcFileShareFinishMessageWithInfo(const QString& info) = 0;
};

// Keyboard and mouse sharing of a connection, as the connection controller drives it.
class VQSharingController : public ZROperator {
public:
    virtual void setDelegate(KMSControllerDelegate* delegate) = 0;
    virtual void setKmsSupportSelectionPopup(bool supported) = 0;
    // Turns the virtual-screen manager and the sharing indicator on or off.
    virtual void enableScreenManager(bool enable) = 0;
    virtual void sendKeyUpMesWithScanCode(int scanCode) = 0;
    // Stops its file transfers for a quit; true when one was running.
    virtual bool fileTransferStop() = 0;
};

// Makes the mode controllers of a connection.
class VQModeControllerFactory {
public:
    virtual ~VQModeControllerFactory() = default;
    virtual std::shared_ptr<VQMirroringController> makeMirroringController(const ConnectionInfo::Ptr& info) = 0;
    virtual std::shared_ptr<VQSharingController> makeSharingController(const ConnectionInfo::Ptr& info) = 0;
};

// The application's entry among the user's login items.
class VQLoginItemServices {
public:
    virtual ~VQLoginItemServices() = default;
    virtual void setStartAtLogin(bool enabled) = 0;
};

// A dashboard notification record, as a launch from it needs it.
class VQNotificationRecord {
public:
    virtual ~VQNotificationRecord() = default;
    virtual int notiType() const = 0;
    virtual QString packageName() const = 0;
    // The launch-request text of the record.
    virtual QString requestMessage() const = 0;
    // Its notifications, each with "IDENTIFIER" and "MESSAGE_ID".
    virtual const QList<QVariantMap>& subNotifies() const = 0;
    // The reply's launch-request text; none for a missed call.
    virtual std::optional<QString> requestMessageWithTextAndIdentifier(const QString& text,
                                                                       const QString& identifier) const = 0;
};

struct VeloquinMainControllerServices {
    VQMainWindowServices* mainWindow = nullptr;
    VQMirroringWindowServices* mirroringWindow = nullptr;
    VQNotificationsAndCallsServices* notificationsAndCalls = nullptr;
    VQModeControllerFactory* modeControllers = nullptr;
    VQLoginItemServices* loginItem = nullptr;
    // The shared HID listener, started with every connection; it may stop without ending it.
    std::shared_ptr<ZROperator> hidListener;
};
