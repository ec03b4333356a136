// What the application delegate reaches outside the application core: the
// main window controller, the menus, the popup registry, alerts, the crash
// reporter and live update, the update popups and the hotspot manager. Each
// owning subsystem implements its interface; a null one is skipped.
#pragma once

#include "Veloquin/Controller/VeloquinMainControllerServices.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>

// The main window controller's delegate: the application delegate.
class VeloquinMainDelegate {
public:
    virtual ~VeloquinMainDelegate() = default;
    // The first-launch view is in place: device detection may start.
    virtual void willBeStartDeviceNotify() = 0;
};

// The main window controller as the application uses it, beyond what the
// connection controller asks of it. Main thread unless said otherwise.
class VQAppMainWindowServices : public VQMainWindowServices {
public:
    virtual void setDelegate(VeloquinMainDelegate* delegate) = 0;
    // Runs the accessibility check, then brings the main window to the front.
    virtual void showWindow() = 0;
    virtual bool isWindowVisible() const = 0;
    virtual void makeWindowVisible() = 0;
    // A dashboard controller exists (it is made at the first connection).
    virtual bool hasDashboard() const = 0;
    virtual void setDashboardCloseButtonToolTip(const QString& toolTip) = 0;
    // Restarts the first-launch view (animation, buttons, device list, automatic
    // connection) while it shows and connects to no phone; nothing otherwise.
    virtual void initializeFirstLaunchView() = 0;
    // The Wi-Fi level images of the dashboard and of the first-launch view;
    // an empty name shows no image.
    virtual void setDashboardWifiImage(const QString& imageName) = 0;
    virtual void setFirstLaunchWifiImage(const QString& imageName) = 0;
    // "DEVICE_CHANGED" user info, on the USB-notifier thread.
    virtual void deviceChanged(const QVariantMap& userInfo) = 0;
    // Offers to switch to a phone plugged in during a connection; returns when the popup has ended.
    virtual void showScanForOtherDevicesPopup(const QString& friendlyName, const QString& serialNumber,
                                              const QString& modelName, std::uint32_t locationId) = 0;
};

// The main menu, the status-bar menu and the switching of menu items while
// something is at work.
class VQMenuServices {
public:
    virtual ~VQMenuServices() = default;
    // YES disables, NO enables again the items an open popup must block.
    virtual void onConnectionWorking(bool working) = 0;
    // The mirroring-window items of the main menu.
    virtual void enableWindowMenuItems(bool enable) = 0;
    // Every main-menu item, with and without special titles.
    virtual void switchEnableMainMenu(bool enable) = 0;
    // Quit: the main menu's observers go, the status menu is rebuilt.
    virtual void unRegisterNotifications() = 0;
    virtual void reloadMenuBar() = 0;
};

// The popup registry; taken at launch so it observes before any window exists.
class VQPopupManagerServices {
public:
    virtual ~VQPopupManagerServices() = default;
    virtual void closeAllPopups() = 0;
};

// A modal alert. Buttons are texts as shown; the answer is the index of the
// button pressed.
struct VQAlert {
    QString windowTitle;
    QString messageText;
    QString informativeText;
    QStringList buttons;
    bool caution = false;
};

class VQAlertPresenter {
public:
    virtual ~VQAlertPresenter() = default;
    virtual int runModal(const VQAlert& alert) = 0;
};

class VQCrashReporterServices {
public:
    virtual ~VQCrashReporterServices() = default;
    // Launches the crash reporter and registers this process with it; the
    // registration goes on on the main loop and nothing waits for it.
    virtual void startCrashReporter() = 0;
};

class LiveUpdateControllerDelegate {
public:
    virtual ~LiveUpdateControllerDelegate() = default;
    virtual void liveUpdateControllerDidFail(const QString& errorText) = 0;
    virtual void liveUpdateControllerDidCancelDownloadFile() = 0;
};

class VQLiveUpdateServices {
public:
    virtual ~VQLiveUpdateServices() = default;
    virtual void setDelegate(LiveUpdateControllerDelegate* delegate) = 0;
    // Starts the check on the main loop and returns; it calls back there.
    virtual void checkLiveUpdate() = 0;
    // Ends a check under way without an answer (at quit).
    virtual void cancelChecks() = 0;
};

// The progress popup of an installation: a bar from 0 to 10.
class VQUpdateProgressPopup {
public:
    virtual ~VQUpdateProgressPopup() = default;
    virtual void showWindowAndStartProgress() = 0;
    virtual void finishProgress() = 0;
    virtual void hideWindow() = 0;
};

// The completion popup, run modally until it ends by itself.
class VQUpdateDonePopup {
public:
    virtual ~VQUpdateDonePopup() = default;
    virtual void runModalForSeconds(double seconds) = 0;
};

// The instant-hotspot manager of notifications and calls.
class VQInstantHotspotServices {
public:
    virtual ~VQInstantHotspotServices() = default;
    virtual void setConnectionType(int type) = 0;
    virtual void setHotspotState(int state) = 0;
};
