// The toast stepping aside for the call and notification bubbles, and the
// bubbles and the connection controller as the toast asks them.
#include "app/AppSharingToast.h"

#include "CallForwarding/BPIncomingCallWindowController.h"
#include "KMS/ScreenManager/KMSScreenManager.h"
#include "Veloquin/Controller/VeloquinMainController.h"

namespace {

// An adapter without state of its own: each call goes to the process-wide toast, so both bubbles
// share one canShowAffter flag and one visibility.
class BubbleToast final : public SharingToastServices {
public:
    bool isHiddenByUser() const override { return toast().isHiding(); }
    void closeToast() override { toast().closeIndicatorWindow(); }
    bool canShowAffter() const override { return toast().canShowAffter(); }
    void setCanShowAffter(bool canShow) override { toast().setCanShowAffter(canShow); }
    void showToastAgain() override
    {
        // Once the pointer has been on the phone, the toast says where it is now;
        // the process-wide screen manager only carries those visits.
        const KMSScreenManager& visits = KMSScreenManager::sharedInstance();
        // The visit check must come first, since a pointer that never left the computer is also
        // outside the virtual screen. After a visit and a return, didVisitVirtualScreen() is true
        // and checkIfInVirtualScreen() false, which gives the leaving text.
        if (!visits.didVisitVirtualScreen())
            toast().showWindow();
        else if (visits.checkIfInVirtualScreen())
            toast().showIndicatorWindowAfterEnteringPhone();
        else
            toast().showIndicatorWindowAfterLeavingPhone();
    }

private:
    static KMSIndicatorWindowController& toast() { return KMSIndicatorWindowController::sharedInstance(); }
};

} // namespace

AppSharingToast::AppSharingToast(std::shared_ptr<VeloquinMainController> controller,
                                 std::function<void()> showDisconnectPopup)
    : m_controller(controller)
    , m_showDisconnectPopup(std::move(showDisconnectPopup))
{
    // Registered last, when the members are ready to answer. The toast has a single environment
    // slot, so a second instance would displace this one and either destructor would empty the
    // slot.
    KMSIndicatorWindowController::sharedInstance().setEnvironment(this);
}

AppSharingToast::~AppSharingToast()
{
    KMSIndicatorWindowController::sharedInstance().setEnvironment(nullptr);
}

SharingToastServices& AppSharingToast::forBubbles()
{
    // Created on the first call and kept until the process ends, so callers may hold the
    // reference.
    static BubbleToast toast;
    return toast;
}

bool AppSharingToast::isBubbleShowing() const
{
    // The call bubble is shared by the process and is asked without the controller, so it counts
    // even after the controller has gone.
    if (BPIncomingCallWindowController::sharedInstance().isShowingWindow())
        return true;
    // The weak pointer is locked for the length of the question. With the controller gone, the
    // notification bubble counts as not showing.
    const auto controller = m_controller.lock();
    const auto bubble = controller ? controller->popupNotificationWindowController() : nullptr;
    return bubble && bubble->isShowingWindow();
}

bool AppSharingToast::isDisconnectPopup() const
{
    const auto controller = m_controller.lock();
    return controller && controller->isDisconnectPopup();
}

bool AppSharingToast::isChangeModePopUp() const
{
    const auto controller = m_controller.lock();
    return controller && controller->isChangeModePopUp();
}

void AppSharingToast::showDisconnectPopup()
{
    // An empty callback is allowed; the request is then ignored, where calling it would throw.
    if (m_showDisconnectPopup)
        m_showDisconnectPopup();
}
