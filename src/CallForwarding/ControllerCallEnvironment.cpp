/*
 * Answers the call controller's questions and carries out its requests by passing them to the
 * shared main controller, the optional hooks or the mirroring window. State, connection and
 * channel are looked up afresh at each call, so nothing here goes stale when the connection
 * changes. Where both a hook and the window could serve, the hook wins and the window is the
 * fallback; with neither, the request does nothing or reads as false.
 */
#include "CallForwarding/ControllerCallEnvironment.h"

#include "MainChannel/MCCommunicator.h"
#include "Veloquin/Controller/VeloquinMainController.h"

int ControllerCallEnvironment::mainState() const
{
    return VeloquinMainController::sharedInstance()->mainState();
}

QString ControllerCallEnvironment::pssState() const
{
    return m_hooks.pssState ? m_hooks.pssState() : QString();
}

ConnectionInfo::Ptr ControllerCallEnvironment::connectionInfo() const
{
    return VeloquinMainController::sharedInstance()->connectionInfo();
}

bool ControllerCallEnvironment::sendCallForwardingAction(const std::shared_ptr<MCCallForwardMessage>& message)
{
    // Holding the shared pointer keeps the channel alive through the send, even if the controller
    // drops it meanwhile.
    const std::shared_ptr<MCCommunicator> channel = VeloquinMainController::sharedInstance()->mcCommunicator();
    if (!channel)
        return false;
    channel->sendCallForwardingAction(message);
    // True means the message was handed to the channel, not that the phone has received it.
    return true;
}

bool ControllerCallEnvironment::sendMidLaunchAppMessage(const std::shared_ptr<MCMidLaunchAppRequestMessage>& message)
{
    const std::shared_ptr<MCCommunicator> channel = VeloquinMainController::sharedInstance()->mcCommunicator();
    if (!channel)
        return false;
    channel->sendMidLaunchAppMessage(message);
    return true;
}

bool ControllerCallEnvironment::isFullScreenActive() const
{
    if (m_hooks.isFullScreenActive)
        return m_hooks.isFullScreenActive();
    return m_hooks.mirroringWindow && m_hooks.mirroringWindow->activateFullScreen();
}

void ControllerCallEnvironment::leaveFullScreen()
{
    if (m_hooks.leaveFullScreen)
        m_hooks.leaveFullScreen();
    else if (m_hooks.mirroringWindow)
        m_hooks.mirroringWindow->safeCloseFullScreen({});
}

void ControllerCallEnvironment::setFullScreenCallButtonsEnabled(bool enabled)
{
    if (m_hooks.setFullScreenCallButtonsEnabled)
        m_hooks.setFullScreenCallButtonsEnabled(enabled);
    else if (m_hooks.mirroringWindow)
        m_hooks.mirroringWindow->updateFullScreenButtonState(enabled);
}

void ControllerCallEnvironment::setPresentationMenuItemEnabled(bool enabled)
{
    if (m_hooks.setPresentationMenuItemEnabled)
        m_hooks.setPresentationMenuItemEnabled(enabled);
}

void ControllerCallEnvironment::setCaptureMenuItemEnabled(bool enabled)
{
    if (m_hooks.setCaptureMenuItemEnabled)
        m_hooks.setCaptureMenuItemEnabled(enabled);
}

void ControllerCallEnvironment::setMirroringSourceWorkingState(int state)
{
    if (m_hooks.mirroringWindow)
        m_hooks.mirroringWindow->setSourceWorkingSate(state);
}

void ControllerCallEnvironment::showMirroringCallForwarding(const QString& callerName, const QString& callerNumber)
{
    if (m_hooks.mirroringWindow)
        m_hooks.mirroringWindow->showCallForwarding(callerName, callerNumber);
}

void ControllerCallEnvironment::setCallOffHook(bool offHook)
{
    // The flag is set before the hook runs, because the mirroring controls read it there to choose
    // their state.
    VeloquinMainController::sharedInstance()->setIsOffHooked(offHook);
    if (m_hooks.changeViewStateOnCall)
        m_hooks.changeViewStateOnCall();
}

void ControllerCallEnvironment::endMirroringCallForwarding()
{
    if (m_hooks.mirroringWindow)
        m_hooks.mirroringWindow->endCallForwarding();
}
