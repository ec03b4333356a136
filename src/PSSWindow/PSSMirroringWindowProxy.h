// The mirroring window as the connection controller and the main channel
// hold it for the whole process: each call goes to the current shared window
// controller. Questions asked while none exists get the closed window's
// answers instead of making one; commands make it.
#pragma once

#include "Veloquin/Controller/VeloquinMainControllerServices.h"

// Implements the mirroring window service as a thin layer with no data members, so one object can
// outlive any number of window controllers. The const methods are pure questions and never make a
// controller. Among the others, those that close, hide or adjust something already on screen are
// mostly skipped while no controller exists, and the rest make one; the source file shows which
// form each method takes.
class PSSMirroringWindowProxy : public VQMirroringWindowServices {
public:
    bool isDidLoad() const override;
    // Reads 0 while no controller exists.
    int state() const override;
    void setState(int state) override;
    void makeKeyAndOrderFront() override;
    void deminiaturize() override;
    void setWindowVisible(bool visible) override;
    void closeWindow() override;
    void showWindowWithReposition() override;
    void setSourceWorkingSate(int state) override;
    void showCallForwarding(const QString& callerName, const QString& callerNumber) override;
    void endCallForwarding() override;
    void didClickSourceWorkingViewButton() override;
    void visiablePSSWindowNotification() override;
    void invisiablePSSWindowNotification() override;
    bool sideBySideEnable() const override;
    void didClickSideBySideButton() override;
    void pssAutoRotation(bool landscape) override;
    bool maximizePSS() const override;
    void didCloseTip() override;
    bool activateFullScreen() const override;
    void setActivateFullScreen(bool active) override;
    void closeFullScreenWindow() override;
    void setConnectionInfo(const ConnectionInfo::Ptr& info) override;
    bool isPSSWindowVisible() const override;
    bool isMiniaturized() const override;
    void setContentViewHidden(bool hidden) override;
    void orderOut() override;
    // Ends the shared controller, not this proxy, which stays usable: a later command makes a
    // controller again.
    void destroyInstance() override;
    void willCloseQuickInputIfExist() override;
    void didShowTipFileTranfer() override;
    void closeSkinWindow() override;
    void setSideBySideEnable(bool enable) override;
    void setToolBarButtonEnabled(bool enabled) override;
    void setToolBarButtonToolTip(const QString& toolTip) override;
    void setQuickInputButtonEnabled(bool enabled) override;
    void hideButtonInSourceWorkingState() override;
    void showButton() override;
    void setPssViewHidden(bool hidden) override;
    void setSourceWorkingViewState(int state) override;
    void setIsVerticalDisplay(bool vertical) override;
    // Not const, because the check is handed to the controller as a command and may make it.
    bool checkApkVersion(const QString& apkVersion) override;
    void setIsSrcSupportClipboard(bool supported) override;
    bool isFullScreenWindowVisible() const override;
    bool fullScreenButtonsHidden() const override;
    void shouldHideAllFullButtons(bool hide) override;
    void shouldOptimizeRect() override;
    void updateFullScreenButtonState(bool enabled) override;
    void setFullScreenAcceptsMouseMovedEvents(bool accepts) override;
    void setMouseCapturingDragStart(bool started) override;
    // The callback is run in either case where there is no full screen to wait for because no
    // controller exists: it is then called before this method returns, so callers must be ready
    // for it to run inside their own call.
    void safeCloseFullScreen(std::function<void()> done) override;
};
