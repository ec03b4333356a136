// The call controller's view of the running application: the connection
// controller's state, model and main channel, the mirroring window, and hooks
// for the mirroring controls that other parts provide.
#pragma once

#include "CallForwarding/RemoteCallController.h"

class VQMirroringWindowServices;

class ControllerCallEnvironment : public RemoteCallEnvironment {
public:
    struct Hooks {
        VQMirroringWindowServices* mirroringWindow = nullptr;
        // The mirroring session's screen-share state; empty while not mirroring.
        std::function<QString()> pssState;
        std::function<bool()> isFullScreenActive;
        std::function<void()> leaveFullScreen;
        std::function<void(bool)> setFullScreenCallButtonsEnabled;
        std::function<void(bool)> setPresentationMenuItemEnabled;
        std::function<void(bool)> setCaptureMenuItemEnabled;
        // The mirroring controls follow the controller's off-hook flag.
        std::function<void()> changeViewStateOnCall;
    };

    explicit ControllerCallEnvironment(Hooks hooks) : m_hooks(std::move(hooks)) {}

    int mainState() const override;
    QString pssState() const override;
    ConnectionInfo::Ptr connectionInfo() const override;
    bool sendCallForwardingAction(const std::shared_ptr<MCCallForwardMessage>& message) override;
    bool sendMidLaunchAppMessage(const std::shared_ptr<MCMidLaunchAppRequestMessage>& message) override;
    bool isFullScreenActive() const override;
    void leaveFullScreen() override;
    void setFullScreenCallButtonsEnabled(bool enabled) override;
    void setPresentationMenuItemEnabled(bool enabled) override;
    void setCaptureMenuItemEnabled(bool enabled) override;
    void setMirroringSourceWorkingState(int state) override;
    void showMirroringCallForwarding(const QString& callerName, const QString& callerNumber) override;
    void endMirroringCallForwarding() override;
    void setCallOffHook(bool offHook) override;

private:
    Hooks m_hooks;
};
