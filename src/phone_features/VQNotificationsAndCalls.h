// The notifications-and-calls subsystem as the main channel and the connection
// controller reach it: the phone's address for notification resources and one
// notification manager per connection. Calls and the hotspot join it later.
#pragma once

#include "Veloquin/Controller/VeloquinMainControllerServices.h"

#include <functional>

namespace platform {
class UserDefaults;
}

class InstanceHotspotManager;

class VQNotificationsAndCalls : public VQNotificationsAndCallsServices {
public:
    struct Environment {
        platform::UserDefaults* defaults = nullptr;
        std::function<QString()> serialNumber;
        std::function<void()> changeTrayIconMessage;
        // Takes the phone's hotspot answer; none drops it.
        InstanceHotspotManager* hotspot = nullptr;
    };

    explicit VQNotificationsAndCalls(Environment environment);

    // The manager the phone's hotspot answer goes to; none drops it.
    void setHotspot(InstanceHotspotManager* hotspot) { m_environment.hotspot = hotspot; }

    void setNotificationConnectionHost(const QString& host) override;
    std::shared_ptr<VQNotificationManagerServices> makeNotificationManager() override;
    std::shared_ptr<VQNotificationRecord> makeLocalNotification(const VQLocalNotification& record) override;

    void parseInstanceHotspotInfoWithSSIDAndPWDAndMacDevice(const QString& ssid, const QString& password,
                                                            const QString& macAddress) override;

    // Not this subsystem's yet: the call controller and the bubble.
    void setCallVersion(const QString&) override {}
    void processCallStateMessage(const std::shared_ptr<MCCallStateMessage>&) override {}
    void processCallForwardMessage(const std::shared_ptr<MCCallForwardMessage>&) override {}
    std::shared_ptr<VQNotificationBubbleServices> makeNotificationBubble() override { return nullptr; }
    bool isIncomingCall() const override { return false; }
    bool callSupportsForward() const override { return false; }
    void remoteCallDidStop() override {}
    void setIsAcceptCallInPC(bool) override {}
    void rejectCallWithMessage(const QString&, const QString&) override {}

private:
    Environment m_environment;
};
