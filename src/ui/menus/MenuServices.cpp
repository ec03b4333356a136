// The one set of menu services of the process.
#include "ui/menus/MenuServices.h"
#include "platform/Wiring.h"

namespace menus {

// Hands out one process-wide set of callbacks through which the menus reach the rest of the
// application, then passes its slots one by one, each with its name, to the wiring macro. Because
// a reference is returned, the code that fills a slot and the menu that calls it work on the same
// object, and a slot replaced later takes effect at the next call. Each slot is a std::function
// that starts empty; calling an empty one throws std::bad_function_call, so test it first.
Services& services()
{
    // Built on the first call and not at program start, so static initialisers in several source
    // files can use it in whatever order they run.
    static Services instance;
    return instance;
}

}  // namespace menus

// What the program must fill in before any of it is asked.
VQ_WIRED_SLOT("menus::services().mainState", menus::services().mainState);
// The string repeats the expression by hand. When a member of Services is renamed, change both,
// since the compiler cannot notice a stale string.
VQ_WIRED_SLOT("menus::services().setMainState", menus::services().setMainState);
VQ_WIRED_SLOT("menus::services().isUSBConnection", menus::services().isUSBConnection);
VQ_WIRED_SLOT("menus::services().pssType", menus::services().pssType);
VQ_WIRED_SLOT("menus::services().isKMSEnabled", menus::services().isKMSEnabled);
VQ_WIRED_SLOT("menus::services().isChangeModePopUp", menus::services().isChangeModePopUp);
VQ_WIRED_SLOT("menus::services().isDisconnectPopup", menus::services().isDisconnectPopup);
VQ_WIRED_SLOT("menus::services().terminateApp", menus::services().terminateApp);
VQ_WIRED_SLOT("menus::services().showQuitConfirmation", menus::services().showQuitConfirmation);
VQ_WIRED_SLOT("menus::services().changeMode", menus::services().changeMode);
VQ_WIRED_SLOT("menus::services().showSettingWC", menus::services().showSettingWC);
VQ_WIRED_SLOT("menus::services().scanMyDevices", menus::services().scanMyDevices);
VQ_WIRED_SLOT("menus::services().openDashboardWindow", menus::services().openDashboardWindow);
VQ_WIRED_SLOT("menus::services().disRegistryNotifications", menus::services().disRegistryNotifications);
VQ_WIRED_SLOT("menus::services().setIsMessageIconTrayMenuReady", menus::services().setIsMessageIconTrayMenuReady);
VQ_WIRED_SLOT("menus::services().phoneMirroringAction", menus::services().phoneMirroringAction);
VQ_WIRED_SLOT("menus::services().openFAQPage", menus::services().openFAQPage);
// Nothing can be meant in two ways here: the slot itself may be empty, or it may be filled and
// return no item. Check the slot before the call and the optional after it.
VQ_WIRED_SLOT("menus::services().hotspotItem", menus::services().hotspotItem);
VQ_WIRED_SLOT("menus::services().instantHotspotClick", menus::services().instantHotspotClick);
VQ_WIRED_SLOT("menus::services().showAboutPopup", menus::services().showAboutPopup);
VQ_WIRED_SLOT("menus::services().showHelpPopup", menus::services().showHelpPopup);
VQ_WIRED_SLOT("menus::services().showPreferencePopup", menus::services().showPreferencePopup);
VQ_WIRED_SLOT("menus::services().showMTPBrowser", menus::services().showMTPBrowser);
VQ_WIRED_SLOT("menus::services().changeConnectUSBWifiMode", menus::services().changeConnectUSBWifiMode);
VQ_WIRED_SLOT("menus::services().toggleAlwaysOnTop", menus::services().toggleAlwaysOnTop);
VQ_WIRED_SLOT("menus::services().minimizeMirroringWindow", menus::services().minimizeMirroringWindow);
VQ_WIRED_SLOT("menus::services().maximizeMirroringWindow", menus::services().maximizeMirroringWindow);
VQ_WIRED_SLOT("menus::services().rotate", menus::services().rotate);
VQ_WIRED_SLOT("menus::services().capture", menus::services().capture);
VQ_WIRED_SLOT("menus::services().togglePresentationMode", menus::services().togglePresentationMode);
// This rectangle and the next are y-up, while Qt's screen rectangles are y-down. On a single
// screen 1080 high, a Qt rectangle with top 0 and height 1040 has y 40 here.
VQ_WIRED_SLOT("menus::services().recentlyScreenVisibleFrame", menus::services().recentlyScreenVisibleFrame);
VQ_WIRED_SLOT("menus::services().mainWindowFrame", menus::services().mainWindowFrame);
VQ_WIRED_SLOT("menus::services().showKMSToast", menus::services().showKMSToast);
VQ_WIRED_SLOT("menus::services().closeKMSToast", menus::services().closeKMSToast);
VQ_WIRED_SLOT("menus::services().closeIncomingCallBubble", menus::services().closeIncomingCallBubble);
VQ_WIRED_SLOT("menus::services().openFirewallSettings", menus::services().openFirewallSettings);
