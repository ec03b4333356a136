// The IDC communicator's send operations: one message each, on the outgoing
// list, at its head, or on the key or wheel queue.
#include "PSSSession/IDCCommunicator.h"

#include "IDC/IDCDeviceEventMessages.h"
#include "IDC/IDCFileShareMessages.h"
#include "IDC/IDCInputMessages.h"
#include "IDC/IDCLinkMessages.h"
#include "IDC/IDCScreenMessages.h"
#include "PSSSession/PSSSessionNotifications.h"
#include "Veloquin/Controller/VeloquinMainControllerServices.h"
#include "common/LocalExtensions.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/QtLog.h"
#include "platform/UserDefaults.h"

namespace {

constexpr const char* kTag = "IDCCommunicator";
// The phone's key that shows or hides its quick panel.
constexpr int kQuickPanelKey = 143;

std::shared_ptr<IDCMessage> baseMessage(const QString& mainCommand, const QString& subCommand,
                                        const QString& commandType, const QString& parameter)
{
    auto message = std::make_shared<IDCMessage>();
    message->setMainCommand(mainCommand);
    message->setSubCommand(subCommand);
    message->setCommandType(commandType);
    message->setParameter(parameter);
    return message;
}

template <typename Key> std::shared_ptr<IDCMessage> keyMessage(int scanCode)
{
    auto message = std::make_shared<Key>();
    message->setScanCode(scanCode);
    return message;
}

} // namespace

std::pair<QString, QString> IDCCommunicator::screenShareDisplaySize(bool overUSB)
{
    const std::pair<QString, QString> large{QStringLiteral("1920"), QStringLiteral("1080")};
    if (overUSB)
        return large;
    const auto& defaults = platform::UserDefaults::standardUserDefaults();
    const QString key = QStringLiteral("PositionSlider");
    switch (defaults.objectForKey(key).isValid() ? defaults.integerForKey(key) : 1) {
    case 3:
        return large;
    case 2:
        return {QStringLiteral("1280"), QStringLiteral("720")};
    case 1:
        return {QStringLiteral("960"), QStringLiteral("540")};
    default:
        // A size the settings never write: the phone chooses.
        return {};
    }
}

void IDCCommunicator::sendScreenShareMessage()
{
    auto message = std::make_shared<IDCEnableScreenShareMessage>();
    message->setPssState(QStringLiteral("1"));
    message->setPssMode(QStringLiteral("0"));
    const auto [height, width] = screenShareDisplaySize(isUSB());
    message->setWfdResolutionHeight(height);
    message->setWfdResolutionWidth(width);
    postMessage(message);
}

void IDCCommunicator::checkDeviceSupportTransferFolder()
{
    postMessage(baseMessage(QStringLiteral("EVENT_SHR"), QStringLiteral("FOLDER_TRANSFER"), IDCCommandTypeRequest,
                            QStringLiteral("PC_PHONE_FT_SUPPORTTED")));
}

void IDCCommunicator::checkSupportCallForward()
{
    auto message = std::make_shared<IDCDeviceCallEventMessage>();
    message->setType(QStringLiteral("ACTION"));
    message->setIncomingNumber(QStringLiteral("CALLFORWARD_CHECK"));
    message->setCallerName(QStringLiteral("REQ"));
    postMessage(message);
}

void IDCCommunicator::deviceScreenOn() { sendStateChange(IDCPSSStateSrcWork); }

void IDCCommunicator::sendStateChange(const QString& state)
{
    auto message = std::make_shared<IDCSinkStateChangeMessage>();
    message->setState(state);
    postMessage(message);
}

void IDCCommunicator::sendKeyDown(int scanCode)
{
    if (m_isEnableKeyEvent && m_keyboardQueue)
        m_keyboardQueue->enqueueMessage(keyMessage<IDCKeyDownMessage>(scanCode));
}

void IDCCommunicator::sendKeyUp(int scanCode)
{
    if (m_isEnableKeyEvent && m_keyboardQueue)
        m_keyboardQueue->enqueueMessage(keyMessage<IDCKeyUpMessage>(scanCode));
}

int IDCCommunicator::mouseButtonKeyCode(const char* settingKey) const
{
    // The button map is stored under the user's localized text of its setting.
    return int(platform::UserDefaults::standardUserDefaults().integerForKey(localizedString(QLatin1String(settingKey))));
}

bool IDCCommunicator::fullScreenButtonsHidden() const
{
    const VQMirroringWindowServices* window = m_services.mirroringWindow;
    return window && window->activateFullScreen() && window->fullScreenButtonsHidden();
}

void IDCCommunicator::sendMouseRightButtonDown()
{
    if (fullScreenButtonsHidden()) {
        VQ_LOG_INFO(kTag) << "Should do nothing";
        return;
    }
    sendKeyDown(mouseButtonKeyCode("NAS_SETTING_RIGHT_MOUSE"));
}

void IDCCommunicator::sendMouseRightButtonUp()
{
    if (fullScreenButtonsHidden()) {
        // The release brings the full-screen buttons back instead.
        m_services.mirroringWindow->shouldHideAllFullButtons(false);
        m_services.mirroringWindow->shouldOptimizeRect();
        return;
    }
    sendKeyUp(mouseButtonKeyCode("NAS_SETTING_RIGHT_MOUSE"));
}

void IDCCommunicator::sendMouseMiddleButtonDown() { sendKeyDown(mouseButtonKeyCode("NAS_SETTING_MOUSE_WHEEL")); }

void IDCCommunicator::sendMouseMiddleButtonUp() { sendKeyUp(mouseButtonKeyCode("NAS_SETTING_MOUSE_WHEEL")); }

void IDCCommunicator::sendWheelEvent(const QString& eventType, int x, int y)
{
    if (!m_mouseQueue)
        return;
    auto message = std::make_shared<IDCMouseEventMessage>();
    message->setMouseEventType(eventType);
    message->setXPosition(x);
    message->setYPosition(y);
    m_mouseQueue->enqueueMessage(message);
}

void IDCCommunicator::requestActionShowHideQuickPanel()
{
    // Sent whatever the key switch says: the panel is the window's own control.
    postMessage(keyMessage<IDCKeyDownMessage>(kQuickPanelKey));
    postMessage(keyMessage<IDCKeyUpMessage>(kQuickPanelKey));
}

void IDCCommunicator::sendLockKeyStateMessageWithNumLock(const QString& numLock, const QString& capsLock,
                                                         const QString& scrollLock)
{
    VQ_LOG_DEBUG(kTag) << "sendLockKeyStateMessage num " << numLock << " caps " << capsLock << " scroll "
                       << scrollLock;
    auto message = std::make_shared<IDCLockKeyStateMessage>();
    message->setNumLockState(numLock);
    message->setCapsLockState(capsLock);
    message->setScrollLockState(scrollLock);
    postMessage(message);
}

void IDCCommunicator::sendDeviceRotateEventMessage(int degree)
{
    VQ_LOG_INFO(kTag) << "sendDeviceRotateEventMessage : " << degree;
    auto message = std::make_shared<IDCDeviceRotateEventMessage>();
    message->setDegree(degree);
    postMessage(message);
}

void IDCCommunicator::sendRemoveBlackScreenRequest(const QString& parameter)
{
    auto message = std::make_shared<IDCRemoveBlackScreenRequest>();
    message->setParam(parameter);
    postMessage(message);
}

void IDCCommunicator::sendIDCToOpenApp(const QString& appName)
{
    QString parameter;
    if (appName == QLatin1String("Call App"))
        parameter = QStringLiteral("2");
    else if (appName == QLatin1String("Message App"))
        parameter = QStringLiteral("1");
    postMessage(baseMessage(QStringLiteral("EVENT_SHR"), QStringLiteral("DEVICE_VESPRIN_EVENT"), IDCCommandTypeEvent,
                            parameter));
}

void IDCCommunicator::sendScreenCaptureEnd()
{
    // Once per communicator: the phone counts the first capture of a session.
    platform::NotificationCenter::defaultCenter().removeObserver(this, PSSSessionNotification::ScreenCaptureEnd);
    auto message = std::make_shared<IDCDeviceScreenCaptureMessage>();
    message->setFeature(QStringLiteral("VQ08"));
    message->setExtra(QStringLiteral("none"));
    postMessage(message);
}

void IDCCommunicator::sendDragDropMessage() { postMessage(std::make_shared<IDCDragDropMessage>()); }

void IDCCommunicator::sendOpenFileTransferBrowserActionMessage()
{
    postMessage(std::make_shared<IDCOpenVeloquinFileBrowser>());
}

void IDCCommunicator::sendOpenFileTransferHistoryMessage()
{
    postMessage(std::make_shared<IDCOpenFieTransferHistoryMessage>());
}

void IDCCommunicator::sendFileShareFinishMessageWithInfo(const QString& info)
{
    auto message = std::make_shared<IDCFileShareFinishMessage>();
    message->setInfo(info);
    postMessage(message);
}

void IDCCommunicator::postRequestUrl() { postMessage(std::make_shared<IDCShareUrlMessage>()); }

void IDCCommunicator::postAliveCheckMessage() { postMessageInHighPriority(std::make_shared<IDCAliveCheckMessage>()); }
