// Forwards to the shared mirroring window controller.
#include "PSSWindow/PSSMirroringWindowProxy.h"

#include "PSSWindow/PSSWindowController.h"

namespace {

// Passes each call on to the shared mirroring window controller, looked up afresh every time, and
// keeps no state of its own. The two helpers below decide what happens while there is no
// controller: window() makes one, existing() only looks. Const questions use existing() and fall
// back to false or 0. Commands go straight to window(), except those that make sense only for a
// window already there, which test existing() first and otherwise do nothing. A new forwarder has
// to pick one of these three forms.
PSSWindowController& window() { return PSSWindowController::sharedInstance(); }
// Null while there is no controller, so each use has to test it first. The pointer is const, which
// is why guarded commands test existing() but then call through window().
const PSSWindowController* existing() { return PSSWindowController::existingInstance(); }

} // namespace

// The && stops at a null controller, so the answer is false and nothing is made. The other
// yes-or-no questions below work the same way.
bool PSSMirroringWindowProxy::isDidLoad() const { return existing() && existing()->isDidLoad(); }
// With no controller the state reads as 0, which a caller cannot tell apart from a controller
// whose state is 0.
int PSSMirroringWindowProxy::state() const { return existing() ? existing()->state() : 0; }
void PSSMirroringWindowProxy::setState(int state) { window().setState(state); }
void PSSMirroringWindowProxy::makeKeyAndOrderFront() { window().makeKeyAndOrderFront(); }
void PSSMirroringWindowProxy::deminiaturize() { window().deminiaturize(); }
void PSSMirroringWindowProxy::setWindowVisible(bool visible) { window().setWindowVisible(visible); }
void PSSMirroringWindowProxy::closeWindow()
{
    // Without this test, closing a window that was never opened would first build it.
    if (existing())
        window().closeWindow();
}
void PSSMirroringWindowProxy::showWindowWithReposition() { window().showWindowWithReposition(); }
void PSSMirroringWindowProxy::setSourceWorkingSate(int state) { window().setSourceWorkingSate(state); }
// A call shows over a window that exists; it makes none.
void PSSMirroringWindowProxy::showCallForwarding(const QString& callerName, const QString& callerNumber)
{
    if (existing())
        window().showCallForwarding(callerName, callerNumber);
}
void PSSMirroringWindowProxy::endCallForwarding()
{
    // The counterpart of showCallForwarding takes the same test: a call that was never shown has
    // nothing to end.
    if (existing())
        window().endCallForwarding();
}
void PSSMirroringWindowProxy::didClickSourceWorkingViewButton() { window().didClickSourceWorkingViewButton(); }
void PSSMirroringWindowProxy::visiablePSSWindowNotification() { window().visiablePSSWindowNotification(); }
void PSSMirroringWindowProxy::invisiablePSSWindowNotification() { window().invisiablePSSWindowNotification(); }
bool PSSMirroringWindowProxy::sideBySideEnable() const { return existing() && existing()->sideBySideEnable(); }
void PSSMirroringWindowProxy::didClickSideBySideButton() { window().didClickSideBySideButton(); }
void PSSMirroringWindowProxy::pssAutoRotation(bool landscape) { window().pssAutoRotation(landscape); }
bool PSSMirroringWindowProxy::maximizePSS() const { return existing() && existing()->maximizePSS(); }
void PSSMirroringWindowProxy::didCloseTip()
{
    if (existing())
        window().didCloseTip();
}
bool PSSMirroringWindowProxy::activateFullScreen() const { return existing() && existing()->activateFullScreen(); }
// Not guarded, unlike the question above it: setting the flag makes the controller when there is
// none, even to set it to false.
void PSSMirroringWindowProxy::setActivateFullScreen(bool active) { window().setActivateFullScreen(active); }
void PSSMirroringWindowProxy::closeFullScreenWindow()
{
    if (existing())
        window().closeFullScreenWindow();
}
void PSSMirroringWindowProxy::setConnectionInfo(const ConnectionInfo::Ptr& info) { window().setConnectionInfo(info); }
bool PSSMirroringWindowProxy::isPSSWindowVisible() const { return existing() && existing()->isPSSWindowVisible(); }
bool PSSMirroringWindowProxy::isMiniaturized() const { return existing() && existing()->isMiniaturized(); }
void PSSMirroringWindowProxy::setContentViewHidden(bool hidden) { window().setContentViewHidden(hidden); }
void PSSMirroringWindowProxy::orderOut()
{
    if (existing())
        window().orderOut();
}
// Goes to the class itself and past both helpers, so no controller is made just to be destroyed.
// As the proxy holds no pointer, it can go on being used afterwards.
void PSSMirroringWindowProxy::destroyInstance() { PSSWindowController::destroySharedInstance(); }
void PSSMirroringWindowProxy::willCloseQuickInputIfExist()
{
    if (existing())
        window().willCloseQuickInputIfExist();
}
void PSSMirroringWindowProxy::didShowTipFileTranfer() { window().didShowTipFileTranfer(); }
// Unlike closeWindow, this runs as a plain command and makes the controller when there is none.
void PSSMirroringWindowProxy::closeSkinWindow() { window().closeSkinWindow(); }
void PSSMirroringWindowProxy::setSideBySideEnable(bool enable) { window().setSideBySideEnable(enable); }
void PSSMirroringWindowProxy::setToolBarButtonEnabled(bool enabled) { window().setToolBarButtonEnabled(enabled); }
void PSSMirroringWindowProxy::setToolBarButtonToolTip(const QString& toolTip) { window().setToolBarButtonToolTip(toolTip); }
void PSSMirroringWindowProxy::setQuickInputButtonEnabled(bool enabled) { window().setQuickInputButtonEnabled(enabled); }
void PSSMirroringWindowProxy::hideButtonInSourceWorkingState() { window().hideButtonInSourceWorkingState(); }
void PSSMirroringWindowProxy::showButton() { window().showButton(); }
void PSSMirroringWindowProxy::setPssViewHidden(bool hidden) { window().setPssViewHidden(hidden); }
void PSSMirroringWindowProxy::setSourceWorkingViewState(int state) { window().setSourceWorkingViewState(state); }
void PSSMirroringWindowProxy::setIsVerticalDisplay(bool vertical) { window().setIsVerticalDisplay(vertical); }
// It returns an answer but is no const question: it goes through window(), so asking it makes the
// controller when there is none.
bool PSSMirroringWindowProxy::checkApkVersion(const QString& apkVersion) { return window().checkApkVersion(apkVersion); }
void PSSMirroringWindowProxy::setIsSrcSupportClipboard(bool supported) { window().setIsSrcSupportClipboard(supported); }
bool PSSMirroringWindowProxy::isFullScreenWindowVisible() const
{
    return existing() && existing()->isFullScreenWindowVisible();
}
bool PSSMirroringWindowProxy::fullScreenButtonsHidden() const { return existing() && existing()->fullScreenButtonsHidden(); }
void PSSMirroringWindowProxy::shouldHideAllFullButtons(bool hide)
{
    // The full-screen settings from here to setMouseCapturingDragStart are dropped, not stored,
    // when no controller exists; one made later does not learn of them from here.
    if (existing())
        window().shouldHideAllFullButtons(hide);
}
void PSSMirroringWindowProxy::shouldOptimizeRect()
{
    if (existing())
        window().shouldOptimizeRect();
}
void PSSMirroringWindowProxy::updateFullScreenButtonState(bool enabled)
{
    if (existing())
        window().updateFullScreenButtonState(enabled);
}
void PSSMirroringWindowProxy::setFullScreenAcceptsMouseMovedEvents(bool accepts)
{
    if (existing())
        window().setFullScreenAcceptsMouseMovedEvents(accepts);
}
void PSSMirroringWindowProxy::setMouseCapturingDragStart(bool started)
{
    if (existing())
        window().setMouseCapturingDragStart(started);
}
void PSSMirroringWindowProxy::safeCloseFullScreen(std::function<void()> done)
{
    if (existing())
        window().safeCloseFullScreen(std::move(done));
    else if (done)
        done();
}
