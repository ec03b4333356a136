// The notifications-and-calls services with the calls joined in: the main
// channel's call messages reach the shared call controller, and each
// connection gets its notification bubble.
#pragma once

#include "CallForwarding/BPNotificationsWindowController.h"
#include "phone_features/VQNotificationsAndCalls.h"

class RemoteCallController;

class VQCallsAndNotifications : public VQNotificationsAndCalls {
public:
    // Makes the environment of each connection's bubble.
    using BubbleEnvironmentMaker = std::function<BPNotificationsWindowController::Environment()>;

    VQCallsAndNotifications(VQNotificationsAndCalls::Environment environment, RemoteCallController& calls,
                            BubbleEnvironmentMaker makeBubbleEnvironment);

    void setCallVersion(const QString& version) override;
    void processCallStateMessage(const std::shared_ptr<MCCallStateMessage>& message) override;
    void processCallForwardMessage(const std::shared_ptr<MCCallForwardMessage>& message) override;
    std::shared_ptr<VQNotificationBubbleServices> makeNotificationBubble() override;
    bool isIncomingCall() const override;
    bool callSupportsForward() const override;
    void remoteCallDidStop() override;
    void setIsAcceptCallInPC(bool accept) override;
    void rejectCallWithMessage(const QString& phoneNumber, const QString& text) override;

    // The bubble environment the running application gives: the shared call
    // controller and window, the connection controller, the main window and
    // the sharing toast the bubble takes away while it shows.
    static BPNotificationsWindowController::Environment applicationBubbleEnvironment(
        std::function<void()> changeTrayIconNormal,
        std::function<void(const QVariantMap&)> runSelectedAppWithPackage, SharingToastServices* toast);

private:
    RemoteCallController& m_calls;
    BubbleEnvironmentMaker m_makeBubbleEnvironment;
};
