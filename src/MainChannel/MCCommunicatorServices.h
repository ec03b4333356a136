// The services of other subsystems that the main channel calls: the connection
// controller beyond its delegate role, the main window, the mirroring window,
// notifications and calls, and the phone's app list. Each is an interface the
// owning subsystem implements; a null one is skipped with a log line. All are
// called on the main thread and must outlive the communicator.
#pragma once

#include "MainChannel/MCAuthenticationHandshake.h"

#include <QString>

#include <memory>

class MCCallForwardMessage;
class MCCallStateMessage;
class MCListAppNotificationMessage;
class MCVideoDashboardShareMessage;

// The connection controller (and the start-at-login item it applies).
class MCConnectionControllerServices {
public:
    virtual ~MCConnectionControllerServices() = default;
    // Authentication is complete: other channels encrypt from now on.
    virtual void setIsAuthComplete(bool complete) = 0;
    // USB device arrivals are ignored for the next 2 s.
    virtual void ignoreDeviceAddEvent() = 0;
    virtual void setIsSwitchToUSB(bool pending) = 0;
    virtual bool isHotspotWorking() const = 0;
    virtual void setIsHotspotWorking(bool working) = 0;
    virtual void setDeviceHotspotStatus(int status) = 0;
    virtual bool isReceiveInternetNotification() const = 0;
    virtual void setStartAtLogin(bool enabled) = 0;
};

// The main window controller; it also shows and closes the pass-key popup.
class MCMainWindowServices : public MCPassKeyPopupPresenter {
public:
    virtual void stopWlanDiscovery() = 0;
    virtual void setHasDeviceNode(bool hasNode) = 0;
    virtual void setConnectComplete(bool complete) = 0;
    // The main window accepts mouse events again (or not).
    virtual void setIgnoresMouseEvents(bool ignores) = 0;
    virtual void checkPlatformVersion(const QString& platformVersion) = 0;
};

// The mirroring window controller.
class MCMirroringWindowServices {
public:
    virtual ~MCMirroringWindowServices() = default;
    virtual void setIsVerticalDisplay(bool vertical) = 0;
    virtual bool checkApkVersion(const QString& apkVersion) = 0;
    virtual void setIsSrcSupportClipboard(bool supported) = 0;
};

// Notification records, the call controller and the instant-hotspot manager.
class MCNotificationsAndCallsServices {
public:
    virtual ~MCNotificationsAndCallsServices() = default;
    // The host that replaces "ipaddr" in the phone's notification resource addresses.
    virtual void setNotificationConnectionHost(const QString& host) = 0;
    virtual void setCallVersion(const QString& version) = 0;
    virtual void processCallStateMessage(const std::shared_ptr<MCCallStateMessage>& message) = 0;
    virtual void processCallForwardMessage(const std::shared_ptr<MCCallForwardMessage>& message) = 0;
    // The three texts as received, still enciphered.
    virtual void parseInstanceHotspotInfoWithSSIDAndPWDAndMacDevice(const QString& ssid, const QString& password,
                                                                    const QString& macAddress) = 0;
};

// The phone's app list and the videos it shares to the dashboard.
class MCAppListServices {
public:
    virtual ~MCAppListServices() = default;
    virtual void handleListAppNotification(const std::shared_ptr<MCListAppNotificationMessage>& message) = 0;
    virtual void playDashboardVideoShare(const std::shared_ptr<MCVideoDashboardShareMessage>& message) = 0;
};

struct MCCommunicatorServices {
    MCConnectionControllerServices* connectionController = nullptr;
    MCMainWindowServices* mainWindow = nullptr;
    MCMirroringWindowServices* mirroringWindow = nullptr;
    MCNotificationsAndCallsServices* notificationsAndCalls = nullptr;
    MCAppListServices* appList = nullptr;
};
