// What the connection controller asks of the subsystems around it: the main
// and mirroring windows, notifications and calls, the mirroring and sharing
// controllers it creates when the phone enables them, the HID listener and the
// login item. Each owning subsystem implements its interface; a null one is
// skipped. All are called on the main thread and must outlive the controller.
#pragma once

#include "MainChannel/MCCommunicatorServices.h"
#include "Veloquin/ConnectionInfo.h"
#include "common/ZROperator.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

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
    // Title of the dashboard's sharing enable/disable button.
    virtual void setDashboardKMSButtonTitle(const QString& title) = 0;
    // The first-mirroring hint.
    virtual void actionTheFirstOpenPSS() = 0;
    // The confirmation before switching from sharing to mirroring, as a modal
    // child of the main window; its OK button switches the mode.
    virtual void showChangeModePopup(bool aboveScreenSaver) = 0;

    // What the mirroring session asks of the main window; nothing until it implements them.
    virtual void updatePhoneMirroringButtonState(int state) {}
    // The notice that the desktop's clipboard went to the phone.
    virtual void showClipBoardNotiPopup() {}
    // The notice that mirroring closed because the phone changed its resolution.
    virtual void showCloseWhenChangeResolutionPopUp() {}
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

    // What the mirroring session asks of the window. The bodies do nothing
    // until the window implements them, so that a window without a session
    // need not.
    virtual void setConnectionInfo(const ConnectionInfo::Ptr& info) {}
    virtual bool isPSSWindowVisible() const { return false; }
    virtual bool isMiniaturized() const { return false; }
    virtual void setContentViewHidden(bool hidden) {}
    virtual void orderOut() {}
    // Closes the window and releases its controller; the next session makes a new one.
    virtual void destroyInstance() {}
    virtual void willCloseQuickInputIfExist() {}
    virtual void didShowTipFileTranfer() {}
    // Closes the mirroring presentation after the phone changed its resolution.
    virtual void closeSkinWindow() {}
    virtual void setSideBySideEnable(bool enable) {}
    // The skin view's controls.
    virtual void setToolBarButtonEnabled(bool enabled) {}
    virtual void setToolBarButtonToolTip(const QString& toolTip) {}
    virtual void setQuickInputButtonEnabled(bool enabled) {}
    virtual void hideButtonInSourceWorkingState() {}
    virtual void showButton() {}
    virtual void setPssViewHidden(bool hidden) {}
    // The source-working overlay's state (0 leaves it), redrawn.
    virtual void setSourceWorkingViewState(int state) {}
    // The full-screen window.
    virtual bool isFullScreenWindowVisible() const { return false; }
    virtual bool fullScreenButtonsHidden() const { return false; }
    virtual void shouldHideAllFullButtons(bool hide) {}
    virtual void shouldOptimizeRect() {}
    virtual void updateFullScreenButtonState(bool enabled) {}
    virtual void setFullScreenAcceptsMouseMovedEvents(bool accepts) {}
    // Leaves full-screen mode, then runs done.
    virtual void safeCloseFullScreen(std::function<void()> done)
    {
        if (done)
            done();
    }
};

// The notification records of one connection.
class VQNotificationManagerServices {
public:
    virtual ~VQNotificationManagerServices() = default;
    virtual void handleReceivedMessage(const QVariantMap& notificationDetail) = 0;
};

// The notification bubble of one connection.
class VQNotificationBubbleServices {
public:
    virtual ~VQNotificationBubbleServices() = default;
    virtual bool isShowingWindow() const = 0;
    virtual void terminateBubblePopup() = 0;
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
};

class VQMirroringController;
class VQSharingController;

// What the mirroring controller tells the connection controller.
class PSSControllerDelegate {
public:
    virtual ~PSSControllerDelegate() = default;
    // The phone entered multi-window state.
    virtual void pssControllerDidReceiveMultiWork(VQMirroringController* controller) {}
    // The phone's own screen is in use.
    virtual void pssControllerDidReceiveSourceWork(VQMirroringController* controller) {}
    // The application may now quit.
    virtual void controllerSafeTerminate() {}
};

// What the sharing controller tells the connection controller.
class KMSControllerDelegate {
public:
    virtual ~KMSControllerDelegate() = default;
    virtual void controllerSafeTerminate() {}
    virtual void changeCapsLockStateToOff() {}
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
};

// Keyboard and mouse sharing of a connection, as the connection controller drives it.
class VQSharingController : public ZROperator {
public:
    virtual void setDelegate(KMSControllerDelegate* delegate) = 0;
    virtual void setKmsSupportSelectionPopup(bool supported) = 0;
    // Turns the virtual-screen manager and the sharing indicator on or off.
    virtual void enableScreenManager(bool enable) = 0;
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
};

struct VeloquinMainControllerServices {
    VQMainWindowServices* mainWindow = nullptr;
    VQMirroringWindowServices* mirroringWindow = nullptr;
    VQNotificationsAndCallsServices* notificationsAndCalls = nullptr;
    MCAppListServices* appList = nullptr;
    VQModeControllerFactory* modeControllers = nullptr;
    VQLoginItemServices* loginItem = nullptr;
    // The shared HID listener, started with every connection; it may stop without ending it.
    std::shared_ptr<ZROperator> hidListener;
};
