/*
 * Joins phone calls to the notification services by passing call messages, queries and replies on
 * to the call controller given at construction. Messages arrive as shared pointers and leave as
 * references, so null ones are dropped here. Each new bubble gets an environment built for it by
 * the stored maker. The static function at the end assembles the running application's
 * environment, largely from lambdas that look up the main controller when they run, not when they
 * are made.
 */
#include "CallForwarding/VQCallsAndNotifications.h"

#include "CallForwarding/BPIncomingCallWindowController.h"
#include "CallForwarding/RemoteCallController.h"
#include "MainChannel/MCCommunicator.h"
#include "MainChannel/MCDeviceMessages.h"
#include "Veloquin/Controller/VeloquinMainController.h"

// The controller is held by reference and must outlive this object. The maker may be empty;
// makeNotificationBubble then falls back to a default environment.
VQCallsAndNotifications::VQCallsAndNotifications(VQNotificationsAndCalls::Environment environment,
                                                 RemoteCallController& calls,
                                                 BubbleEnvironmentMaker makeBubbleEnvironment)
    : VQNotificationsAndCalls(std::move(environment)), m_calls(calls),
      m_makeBubbleEnvironment(std::move(makeBubbleEnvironment))
{
}

void VQCallsAndNotifications::setCallVersion(const QString& version)
{
    m_calls.setCallVersion(version);
}

void VQCallsAndNotifications::processCallStateMessage(const std::shared_ptr<MCCallStateMessage>& message)
{
    if (message)
        m_calls.processCallStateMessage(*message);
}

void VQCallsAndNotifications::processCallForwardMessage(const std::shared_ptr<MCCallForwardMessage>& message)
{
    if (message)
        m_calls.processCallForwardMessage(*message);
}

std::shared_ptr<VQNotificationBubbleServices> VQCallsAndNotifications::makeNotificationBubble()
{
    return std::make_shared<BPNotificationsWindowController>(m_makeBubbleEnvironment
                                                                 ? m_makeBubbleEnvironment()
                                                                 : BPNotificationsWindowController::Environment{});
}

bool VQCallsAndNotifications::isIncomingCall() const
{
    return m_calls.isIncomingCall();
}

bool VQCallsAndNotifications::callSupportsForward() const
{
    return m_calls.callInfo().supportCallForward();
}

void VQCallsAndNotifications::remoteCallDidStop()
{
    m_calls.didStop();
}

// The flag belongs to the shared incoming-call window, so this goes to that window directly and
// not through m_calls.
void VQCallsAndNotifications::setIsAcceptCallInPC(bool accept)
{
    BPIncomingCallWindowController::sharedInstance().setIsAcceptCallInPC(accept);
}

void VQCallsAndNotifications::rejectCallWithMessage(const QString& phoneNumber, const QString& text)
{
    m_calls.rejectCallWithMessage(phoneNumber, text);
}

// Being static, this has no m_calls to use and takes the shared controller and window instead. The
// toast is passed on as a raw pointer, so it must stay alive as long as the environment is used.
BPNotificationsWindowController::Environment VQCallsAndNotifications::applicationBubbleEnvironment(
    std::function<void()> changeTrayIconNormal, std::function<void(const QVariantMap&)> runSelectedAppWithPackage,
    SharingToastServices* toast)
{
    BPNotificationsWindowController::Environment env;
    env.neighbours.mainState = [] { return VeloquinMainController::sharedInstance()->mainState(); };
    env.neighbours.toast = toast;
    env.calls = &RemoteCallController::sharedInstance();
    env.incomingCall = &BPIncomingCallWindowController::sharedInstance();
    env.launchAppWithNotify = [](const std::shared_ptr<VQNotificationRecord>& record) {
        if (record)
            VeloquinMainController::sharedInstance()->launchAppWithNotify(*record);
    };
    env.addBlockApp = [](const QVariantMap& entry) { VeloquinMainController::sharedInstance()->addBlockApp(entry); };
    env.isDownloadedFavApps = [] { return VeloquinMainController::sharedInstance()->isDownloadedFavApps(); };
    // Without an app list the caller gets an empty list, so it needs no null check of its own.
    env.listAppInfo = [] {
        const auto appList = VeloquinMainController::sharedInstance()->appList();
        return appList ? appList->listAppInfo() : QVariantList();
    };
    env.runSelectedAppWithPackage = std::move(runSelectedAppWithPackage);
    // The channel is fetched at each call because it can be absent; the text is then dropped, not
    // queued.
    env.launchAppRequestWithMessage = [](const QString& text) {
        if (const auto channel = VeloquinMainController::sharedInstance()->mcCommunicator())
            channel->launchAppRequestWithMessage(text);
    };
    env.changeTrayIconNormal = std::move(changeTrayIconNormal);
    env.removeFromDashboard = [](const std::shared_ptr<VQNotificationRecord>& record) {
        VeloquinMainController::sharedInstance()->removeNotificationFromDashboard(record);
    };
    return env;
}
