// The one set of popup services of the process.
#include "ui/dashboard/popups/PopupServices.h"
#include "platform/Wiring.h"

namespace popups {

Services& services()
{
    // Built on the first call, so code running during static initialisation finds it constructed
    // whatever the file order. The reference is mutable: assigning a member through it fills that
    // service for every caller.
    static Services instance;
    return instance;
}

}  // namespace popups

// What the program must fill in before any of it is asked.
VQ_WIRED_SLOT("popups::services().setWindowStyleWithRecentlyShowedWindow",
              popups::services().setWindowStyleWithRecentlyShowedWindow);
// Each member of Services has its own row here. The name is plain text that the compiler doesn't
// compare with the member, so a rename must change both.
VQ_WIRED_SLOT("popups::services().setIsVeloquinExitPopup", popups::services().setIsVeloquinExitPopup);
VQ_WIRED_SLOT("popups::services().isConnectionModeExitPopup", popups::services().isConnectionModeExitPopup);
VQ_WIRED_SLOT("popups::services().setIsConnectionModeExitPopup", popups::services().setIsConnectionModeExitPopup);
VQ_WIRED_SLOT("popups::services().isTranferWorkingPopup", popups::services().isTranferWorkingPopup);
// showWindow() uses this slot and the next as a pair: it leaves full screen only when both are
// filled and this one answers true.
VQ_WIRED_SLOT("popups::services().isFullScreenWindowVisible", popups::services().isFullScreenWindowVisible);
VQ_WIRED_SLOT("popups::services().leaveFullScreen", popups::services().leaveFullScreen);
VQ_WIRED_SLOT("popups::services().setMirroringModeButtonEnabled", popups::services().setMirroringModeButtonEnabled);
VQ_WIRED_SLOT("popups::services().browsedPhone", popups::services().browsedPhone);
VQ_WIRED_SLOT("popups::services().showSettingWC", popups::services().showSettingWC);
