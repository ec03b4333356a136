// The connection controller's and the popups' answers to the menu switching,
// and the buttons of the shared mirroring and full-screen windows.
#include "app/AppViewUtilHosts.h"

#include "PSSWindow/PSSFullScreenWindowController.h"
#include "PSSWindow/PSSWindowController.h"
#include "Veloquin/ConnectionInfo.h"
#include "Veloquin/Controller/VeloquinMainController.h"
#include "app/AppWindowServices.h"
#include "ui/toolkit/ZRButton.h"

namespace {

// The pressed look of a switched-on tool.
constexpr ZRButtonState kSelectedState = 3;

// Finds the button anew on each call, as either window may not exist yet or may have gone. Null
// means there is nothing to switch, and callers must check for it.
ZRButton* buttonOf(ViewUtilToolButtons::Button button)
{
    using B = ViewUtilToolButtons;
    // Relies on the order of the enum: the full-screen buttons start at FullRotate and the
    // mirroring window's buttons all come before it. A new value must be placed on the right side
    // of that border.
    if (button >= B::FullRotate) {
        PSSFullScreenWindowController* full = PSSFullScreenWindowController::existingInstance();
        if (!full)
            return nullptr;
        switch (button) {
        case B::FullRotate: return full->fullRotateButton();
        case B::FullCapture: return full->fullCaptureButton();
        case B::FullHome: return full->fullHomeButton();
        case B::FullMenu: return full->fullMenuButton();
        case B::FullBack: return full->fullBackButton();
        // The default stands for the hide button. A full-screen value added without its own case
        // would silently act on this button.
        default: return full->fullHideButton();
        }
    }
    PSSWindowController* window = PSSWindowController::existingInstance();
    if (!window)
        return nullptr;
    switch (button) {
    case B::Mode: return window->modeButton();
    case B::Rotate: return window->rotateButton();
    case B::Capture: return window->captureButton();
    case B::FileBrowser: return window->mtpBrowserButton(); // none when the storage browser is off
    case B::Pin: return window->pinButton();
    // As above, the default is the side-by-side button, so a new mirroring-window value needs its
    // own case.
    default: return window->sidebysideButton();
    }
}

} // namespace

// Both arguments must be non-null, since the answers below use them unchecked. The controller is
// shared and kept alive from here; popups is borrowed and must outlive this object.
AppViewUtilConnectionState::AppViewUtilConnectionState(std::shared_ptr<VeloquinMainController> controller,
                                                       AppPSSWindowServices* popups)
    : m_controller(std::move(controller))
    , m_popups(popups)
{
}

bool AppViewUtilConnectionState::isVeloquinExitPopup() const { return m_popups->isExitPopupShowing(); }
bool AppViewUtilConnectionState::isConnectionModeExitPopup() const { return m_popups->isConnectionModeExitPopup(); }
bool AppViewUtilConnectionState::isTranferWorkingPopup() const { return m_popups->isTranferWorkingPopup(); }
bool AppViewUtilConnectionState::hasConnectionModel() const { return m_controller->connectionInfo() != nullptr; }
bool AppViewUtilConnectionState::isOffHooked() const { return m_controller->isOffHooked(); }

int AppViewUtilConnectionState::simState() const
{
    // A phone that reported no SIM state counts as having none, as on the
    // dashboard; without a phone nothing was reported.
    const ConnectionInfo::Ptr info = m_controller->connectionInfo();
    // toInt() turns an unset or non-numeric value into 0, so a connected phone without a report
    // gives 0, while no connection record gives the base class's default.
    return info ? info->simState().toInt() : ViewUtilConnectionState::simState();
}

int AppViewUtilConnectionState::mainState() const { return m_controller->mainState(); }
QString AppViewUtilConnectionState::desiredMode() const { return m_controller->desiredMode(); }

void AppViewUtilToolButtons::setButtonEnabled(Button button, bool enabled)
{
    // A missing window or button is skipped, and the request is not remembered: a window made
    // later does not get this state from here.
    if (ZRButton* b = buttonOf(button))
        b->setEnabled(enabled);
}

void AppViewUtilToolButtons::showButtonSelected(Button button)
{
    if (ZRButton* b = buttonOf(button)) {
        // The state is set on the button's cell, and update() then queues a repaint so that the
        // new look is drawn.
        b->cell()->setButtonState(kSelectedState);
        b->update();
    }
}

bool AppViewUtilToolButtons::isFullScreenActive() const
{
    const PSSFullScreenWindowController* full = PSSFullScreenWindowController::existingInstance();
    // Existing is not enough: the window may be there without being in full screen, so it is asked
    // as well.
    return full && full->activateFullScreen();
}

bool AppViewUtilToolButtons::isAlwaysOnTop() const
{
    const PSSWindowController* window = PSSWindowController::existingInstance();
    return window && window->alwaysOnTop();
}

bool AppViewUtilToolButtons::isSupportSymmetric() const
{
    const PSSWindowController* window = PSSWindowController::existingInstance();
    // Support is read from the mirroring window's own connection record, not from the controller
    // as in AppViewUtilConnectionState. No window, no record or an unset value each give false.
    const ConnectionInfo::Ptr info = window ? window->connectionInfo() : nullptr;
    return info && info->isSupportSymmetric().toBool();
}
