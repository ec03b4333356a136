// What the main window controller reaches outside the window: the connect
// front end (USB service, Wi-Fi discovery, QR call-back listener), the
// shortcut recorder, and the connection controller's answers. Each owning
// subsystem implements its interfaces whole; a part left empty is skipped.
#pragma once

#include "platform/KeyEvent.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <optional>

class FirstLaunchViewController;

// The ways a connection is started from the first-launch view.
class VQConnectFrontEnd {
public:
    virtual ~VQConnectFrontEnd() = default;
    // The USB connection state becomes waiting (the automatic search starts the first time).
    virtual void setWaitingForUSB() = 0;
    // The connection-library client; only called once the USB support is installed.
    virtual void startUSBService() = 0;
    virtual void startWlanDiscovery() = 0;
    virtual void stopWlanDiscovery() = 0;
    // Discovery stops and the phones it listed are dropped, so that its next
    // start lists the phones present then.
    virtual void forgetWlanDevices() = 0;
    // The listener the phone calls back on after reading the QR code.
    virtual void startQRCallbackListener() = 0;
};

// The settings' shortcut recorder: the registered mode-switch shortcut.
class VQShortcutRecorder {
public:
    virtual ~VQShortcutRecorder() = default;
    virtual bool isModeSwitchShortcut(const platform::KeyEvent& event) const = 0;
};

// The QR and PIN jobs of the first-launch view, run by the pairing subsystem.
class VQFirstLaunchPairing {
public:
    virtual ~VQFirstLaunchPairing() = default;
    // After load: the QR render and the PIN poll start on their own queues.
    virtual void startJobs() = 0;
    // A new first-launch view has laid out its screens; called before its first state.
    virtual void attachToFirstLaunchView(FirstLaunchViewController* view) = 0;
    // At teardown: both stop and their results are dropped.
    virtual void stopJobs() = 0;
    // A state change empties the PIN fields.
    virtual void clearPinFields() = 0;
};

// The pairing front ends' part of the main window controller's operations.
class VQPairingFrontEnd {
public:
    virtual ~VQPairingFrontEnd() = default;
    // "DEVICE_CHANGED" user info, on the USB-notifier thread.
    virtual void deviceChanged(const QVariantMap& userInfo) = 0;
    // Offers to switch to a phone plugged in during a connection; returns when the popup has ended.
    virtual void showScanForOtherDevicesPopup(const QString& friendlyName, const QString& serialNumber,
                                              const QString& modelName, std::uint32_t locationId) = 0;
    virtual void showAuthenticationPopUpWithPassKeyAndDeviceName(const QString& passKey,
                                                                 const QString& deviceName) = 0;
    virtual void willClosePopAuthenticationPopupIfExist() = 0;
    virtual void dismissAuthenticationPopUp() = 0;
    // Ends the current connection so that another phone can be picked.
    virtual void scanMyDevices() = 0;
    // The first-mirroring permission hint, for the phone's platform version and
    // the kind of the favourite the dashboard last reported clicked.
    virtual void actionTheFirstOpenPSS(int deviceAndroidVersion, int selectedApp) = 0;
    virtual void closeTheFirstOpenPSSHint() = 0;
};

struct VeloquinMainWindowControllerServices {
    VQConnectFrontEnd* frontEnd = nullptr;
    VQShortcutRecorder* shortcuts = nullptr;
    VQFirstLaunchPairing* pairing = nullptr;
    VQPairingFrontEnd* pairingFrontEnd = nullptr;
    // The USB support is installed, possibly after offering to install it.
    std::function<bool()> checkDriver;
    // The connection controller's input-trust check, which warns the user
    // when input events cannot be posted; answers whether they can.
    std::function<bool()> checkAccessibility;
    // The connection controller.
    std::function<void(int state)> setMainState;
    std::function<bool()> isChangeModePopUp;
    std::function<bool()> isDisconnectPopup;
    // Records the window and its frame as the most recently shown one.
    std::function<void(QWidget* window)> setRecentlyShowedWindow;
    // A new change-mode confirmation's window, loaded and not yet shown.
    std::function<QWidget*()> makeChangeModePopup;
    // Mirroring was on over USB when the desktop went to sleep and the
    // connection now is over USB: true once, the note being forgotten.
    std::function<bool()> takePssAfterSleeping;
};

// What the dashboard's favourites reach of the connection controller and the
// mirroring window; empty parts are skipped.
struct VeloquinMainWindowFavoritesServices {
    // The phone's favourites the connection controller holds (empty: none yet)
    // and its default favourites, which the dashboard shows until those arrive.
    std::function<QVariantList()> listFavoriteApps;
    std::function<QVariantList()> defaultFavoriteApps;
    // The phone's app list as the main channel keeps it.
    std::function<QVariantList()> phoneAppList;
    // The phone's app list once its icons are in; none (the download started) before.
    std::function<std::optional<QVariantList>()> favouriteAppInfo;
    // Mirroring opens, or comes forward, or goes.
    std::function<void()> handlePSSWindowState;
    std::function<void(const QVariantMap& app)> launchAppWithPackageName;
    std::function<void(int tag)> runFileTransferSelectedWithTag;
    // The mirroring window's side tool box closes; its items follow the opening-app flags.
    std::function<void()> closeToolBox;
    std::function<void()> refreshToolBox;
};
