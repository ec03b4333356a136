// What the main menu and the status-bar menu ask of the rest of the
// application: the connection controller's state and flags, the windows
// their items act on, and the popups they open. The application fills these
// in; an empty one is skipped (or answers "no", 0, nothing).
#pragma once

#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

namespace menus {

// The phone's instant hotspot as the connected status menu offers it.
struct HotspotItem {
    QString titleKey;
    bool enabled = true;
};

struct Services {
    // Connection controller.
    std::function<int()> mainState;
    std::function<void(int)> setMainState;
    std::function<bool()> isUSBConnection;
    // 0 no mirroring, 1 Wi-Fi Display, 2 framed stream.
    std::function<int()> pssType;
    std::function<bool()> isKMSEnabled;
    std::function<bool()> isChangeModePopUp;
    std::function<bool()> isDisconnectPopup;
    std::function<void()> terminateApp;
    // The quit items ask first: true when the quit question shows (its OK
    // quits), false to quit at once (the user asked not to be asked).
    std::function<bool()> showQuitConfirmation;

    // Main window controller.
    std::function<void()> changeMode;
    std::function<void()> showSettingWC;
    std::function<void()> scanMyDevices;
    std::function<void()> openDashboardWindow;
    std::function<void()> disRegistryNotifications;
    std::function<void(bool)> setIsMessageIconTrayMenuReady;
    // The dashboard's phone-mirroring action.
    std::function<void()> phoneMirroringAction;
    // The FAQ page of the more panel (nothing without an https base).
    std::function<void()> openFAQPage;
    // The hotspot item now, as the dashboard's menu has it; none without a
    // phone or while the phone reports no SIM.
    std::function<std::optional<HotspotItem>()> hotspotItem;
    // The dashboard's hotspot routine (over Wi-Fi: the hotspot question).
    std::function<void()> instantHotspotClick;

    // Popup registry.
    std::function<void()> showAboutPopup;
    std::function<void()> showHelpPopup;
    std::function<void()> showPreferencePopup;
    std::function<void()> showMTPBrowser;
    // The question whether to quit so that the phone can be connected the
    // other way (USB or Wi-Fi); OK quits through the menus' quit.
    std::function<void()> changeConnectUSBWifiMode;

    // Mirroring window and full screen.
    std::function<void()> toggleAlwaysOnTop;
    std::function<void()> minimizeMirroringWindow;
    std::function<void()> maximizeMirroringWindow;
    // Full screen turns when its window shows, else the mirroring window.
    std::function<void()> rotate;
    std::function<void()> capture;
    std::function<void()> togglePresentationMode;

    // The y-up visible frame of the remembered screen; empty: the first screen's.
    std::function<QRectF()> recentlyScreenVisibleFrame;
    // The y-up frame of the main window while it shows; empty otherwise. The
    // balloon keeps off it (its title bar and more button sit at the top).
    std::function<QRectF()> mainWindowFrame;
    // Sharing's indicator toast, shown when sharing starts and closed when it
    // ends or at a disconnection; the incoming-call bubble, closed at a disconnection.
    std::function<void()> showKMSToast;
    std::function<void()> closeKMSToast;
    std::function<void()> closeIncomingCallBubble;
    // The firewall's settings program; none installed: nothing.
    std::function<void()> openFirewallSettings;
};

// The services the program set; the menus read them at every use.
Services& services();

}  // namespace menus
