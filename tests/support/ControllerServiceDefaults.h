// Test-side bases for doubles of the connection controller's services: every
// answer a double does not care about is the quiet one (nothing done, false,
// none, -1 from an alert), so that a double spells out only what its test
// observes. The program's own implementations have no such fallback. Each
// takes the interface it quiets, so that a double of a wider interface built
// on it (the application's main window) can use it too.
#pragma once

#include "Veloquin/Controller/VeloquinMainControllerServices.h"

namespace vqtest {

// Each class template here derives from its own Interface parameter and overrides that interface's
// functions with inert bodies, so a test double inherits one and overrides only the calls it
// watches. Because the base is the parameter, the templates can be nested over one wider
// interface, each layer silencing its share without adding a second copy of the base. No object
// keeps state: setters forget their argument, getters give constants, and calls may come in any
// order. No template declares a constructor, so Interface must be default-constructible. A
// signature that no longer matches its interface fails to compile only once a test instantiates
// the template.
template <class Interface = VQMainWindowServices>
class QuietMainWindowServices : public Interface {
public:
    void updatePhoneMirroringButtonState(int state) override {}
    void showCloseWhenChangeResolutionPopUp() override {}
    bool connectComplete() const override { return false; }
    bool isLoadedIcon() const override { return false; }
    void setRecentlyDeviceInfo(const QVariantMap& record) override {}
    void connectingToDeviceVia(const QString& displayName, const QString& via) override {}
    void reloadFavoriteApps(const QVariantList& apps) override {}
    void storeUserCustomize() override {}
    QVariantList favoritesAppList() const override { return {}; }
    // The list is not kept: after a call with three apps, favoritesAppList() still returns an
    // empty list. A double that needs the round trip must override both functions, and the same
    // holds for the dashboard icons.
    void setFavoritesAppList(const QVariantList& apps) override {}
    QVariantList dashboardIcons() const override { return {}; }
    void setDashboardIcons(const QVariantList& icons) override {}
    void checkAppIsOnListAll(const QVariantMap& app) override {}
    void checkThisOpeningAppIsOnDashBoard(const QVariantMap& app) override {}
    void checkNumberAppOnDashBoard() override {}
    void dashboardSetNotifies(const QList<std::shared_ptr<VQNotificationRecord>>& records) override {}
    void dashboardSetIsLoaded(bool loaded) override {}
    void dashboardCanRunApp(bool canRun) override {}
    void dashboardSetAppMusic(const QVariantMap& app) override {}
    void setPlayMusicView(const QVariant& musicData, const QString& state, bool srcWfdSupport) override {}
    void pssScreenLoadingAnimation(bool animating) override {}
    // The callback is dropped without ever being called, and the null pointer means no popup
    // exists. A test whose flow goes on from either one must override this.
    std::shared_ptr<VQFileDownloadPopup> showFileDownloadConnectingPopup(std::function<void()>) override { return nullptr; }
    // Valid indexes into buttons start at 0, so -1 can't be mistaken for one of them, even when
    // the list is empty.
    int runCriticalAlert(const QString& message, const QString& informativeText, const QStringList& buttons) override { return -1; }
};

template <class Interface = VQMirroringWindowServices>
class QuietMirroringWindowServices : public Interface {
public:
    void setConnectionInfo(const ConnectionInfo::Ptr& info) override {}
    void showCallForwarding(const QString& callerName, const QString& callerNumber) override {}
    void endCallForwarding() override {}
    bool isPSSWindowVisible() const override { return false; }
    bool isMiniaturized() const override { return false; }
    void setContentViewHidden(bool hidden) override {}
    void orderOut() override {}
    void destroyInstance() override {}
    void willCloseQuickInputIfExist() override {}
    void didShowTipFileTranfer() override {}
    void closeSkinWindow() override {}
    void setSideBySideEnable(bool enable) override {}
    void setToolBarButtonEnabled(bool enabled) override {}
    void setToolBarButtonToolTip(const QString& toolTip) override {}
    void setQuickInputButtonEnabled(bool enabled) override {}
    void hideButtonInSourceWorkingState() override {}
    void showButton() override {}
    void setPssViewHidden(bool hidden) override {}
    void setSourceWorkingViewState(int state) override {}
    bool isFullScreenWindowVisible() const override { return false; }
    // Stays false even after shouldHideAllFullButtons(true), which stores nothing.
    bool fullScreenButtonsHidden() const override { return false; }
    void shouldHideAllFullButtons(bool hide) override {}
    void shouldOptimizeRect() override {}
    void updateFullScreenButtonState(bool enabled) override {}
    void setFullScreenAcceptsMouseMovedEvents(bool accepts) override {}
    void setMouseCapturingDragStart(bool started) override {}
    // The one function here that acts: it runs the continuation at once, before returning, because
    // work the caller put in done would otherwise never happen. The test of done is needed since
    // calling an empty std::function throws std::bad_function_call.
    void safeCloseFullScreen(std::function<void()> done) override { if (done) done(); }
};

template <class Interface = VQNotificationManagerServices>
class QuietNotificationManagerServices : public Interface {
public:
    QList<std::shared_ptr<VQNotificationRecord>> notifyRecords() const override { return {}; }
    // Null agrees with the empty notifyRecords(): with no records there is no latest one. A double
    // that overrides one should keep the other in step.
    std::shared_ptr<VQNotificationRecord> latestNotifyRecord() const override { return nullptr; }
    void clearLatestNotify() override {}
    void removeNotificationRecord(const std::shared_ptr<VQNotificationRecord>& record) override {}
    void addBlockNotifyApp(const QVariantMap& entry) override {}
    void removeBlockNotifyApp(const QVariantMap& entry) override {}
    // The return type is a reference, so the empty list must outlive the call; returning {} would
    // bind it to a temporary that is already gone. The static is const and shared by every object
    // of the same instantiation, and setListBlockNotificationApps() doesn't change it.
    const QVariantList& listBlockNotificationApps() const override { static const QVariantList none; return none; }
    void setListBlockNotificationApps(const QVariantList& entries) override {}
    void loadListBlockNotificationApps(const QString& serialNumber) override {}
};

template <class Interface = VQNotificationBubbleServices>
class QuietNotificationBubbleServices : public Interface {
public:
    void updateBubblePopupViewWitInfo(const std::shared_ptr<VQNotificationRecord>& record) override {}
    std::shared_ptr<VQNotificationRecord> notiInfo() const override { return nullptr; }
    bool isSendOpenClockApp() const override { return false; }
    // The flag is not stored, so isSendOpenClockApp() goes on answering false after a call with
    // true.
    void setIsSendOpenClockApp(bool pending) override {}
    void sendLaunchClockApp() override {}
};

template <class Interface = VQNotificationsAndCallsServices>
class QuietNotificationsAndCallsServices : public Interface {
public:
    void setIsAcceptCallInPC(bool accept) override {}
    void rejectCallWithMessage(const QString& phoneNumber, const QString& text) override {}
    std::shared_ptr<VQNotificationRecord> makeLocalNotification(const VQLocalNotification& record) override { return nullptr; }
};

template <class Interface = PSSControllerDelegate>
class QuietPSSControllerDelegate : public Interface {
public:
    void pssControllerDidReceiveMultiWork(VQMirroringController* controller) override {}
    void pssControllerDidReceiveSourceWork(VQMirroringController* controller) override {}
    void controllerSafeTerminate() override {}
};

template <class Interface = KMSControllerDelegate>
class QuietKMSControllerDelegate : public Interface {
public:
    // The PSS delegate's base has a function of the same signature. A double that inherits both
    // bases side by side can replace the two with a single override.
    void controllerSafeTerminate() override {}
    void changeCapsLockStateToOff() override {}
    void setTransferingFile(bool transfering) override {}
};

template <class Interface = VQMirroringController>
class QuietMirroringController : public Interface {
public:
    void sendQuickPanelAction() override {}
    bool fileTransferStop() override { return false; }
    void idcFileShareFinishMessageWithInfo(const QString& info) override {}
};

template <class Interface = VQSharingController>
class QuietSharingController : public Interface {
public:
    void sendKeyUpMesWithScanCode(int scanCode) override {}
    bool fileTransferStop() override { return false; }
};

template <class Interface = VQNotificationRecord>
class QuietNotificationRecord : public Interface {
public:
    // Returned by reference, so it needs the same kind of static empty list as
    // listBlockNotificationApps().
    const QList<QVariantMap>& subNotifies() const override { static const QList<QVariantMap> none; return none; }
    // An empty optional differs from one holding an empty string: has_value() is false here, and
    // value() would throw.
    std::optional<QString> requestMessageWithTextAndIdentifier(const QString& text, const QString& identifier) const override { return std::nullopt; }
};

} // namespace vqtest
