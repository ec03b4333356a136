/*
 * Follows the phone's call states and moves a call's audio to the desktop when it is accepted
 * here. processCallStateMessage() runs ringing(), offhook() or idle(), then refreshes m_callInfo
 * and the call window. Those handlers work the ringtone, the mirroring controls and the posted
 * notifications, and share flags that carry what one state learned into the next; idle() clears
 * them at the end of a call, didStop() when the connection goes. sendCallForwardingStart() brings
 * up the local audio engine before it tells the phone to send, and sendCallForwardingStop() takes
 * both down.
 */
#include "CallForwarding/RemoteCallController.h"
#include "platform/Wiring.h"

#include "CallForwarding/CallForwardingManager.h"
#include "MainChannel/MCAppMessages.h"
#include "MainChannel/MCDeviceMessages.h"
#include "phone_features/NotificationImageFetch.h"
#include "phone_features/VQNotification.h"
#include "phone_features/NotificationDetail.h"
#include "platform/NotificationCenter.h"
#include "platform/QtLog.h"

namespace {

constexpr const char* kTag = "RemoteCall";
// These must match the phone's text exactly, case included; any other state runs no handler.
const QString kRinging = QStringLiteral("Ringing");
const QString kOffhook = QStringLiteral("Offhook");
const QString kIdle = QStringLiteral("Idle");
const QString kSourceWorkState = QStringLiteral("IDCPSSStateSrcWork");
const QString kNormalCallType = QStringLiteral("TYPE_NORMAL");
const QString kSlot = QStringLiteral("SLOT_1");
const QString kLoopback = QStringLiteral("127.0.0.1");

// A null info counts as not Wi-Fi, so a true result also tells callers that they can read its
// addresses.
bool isWifi(const ConnectionInfo::Ptr& info)
{
    return info && info->connectionType() == VeloquinConnectionTypeWifi;
}

// Expects a non-zero value: anything but the two single-device cases, 0 included, reads as both
// missing.
QString missingDevicesText(int missing)
{
    switch (missing) {
    case CallForwardingManager::MissingMicrophone:
        return QStringLiteral("no microphone");
    case CallForwardingManager::MissingSpeaker:
        return QStringLiteral("no speaker");
    default:
        return QStringLiteral("no microphone and no speaker");
    }
}

} // namespace

const QString RemoteCallController::kSupportedCallVersion = QStringLiteral("40");
const QString RemoteCallController::kSourceWorkingNotification = QStringLiteral("PSSChangeToSourceWorkingNotification");
const QString RemoteCallController::kSinkWantToUseNotification = QStringLiteral("PSSSinkWantToUseNotification");

// ControllerCallEnvironment declares no photo fetch of its own, so its requests come through here.
void RemoteCallEnvironment::fetchCallerPhoto(const QString& url, std::function<void(const QImage&)> done)
{
    NotificationImageFetch::queue(url, NotificationImageFetch::Kind::Thumbnail,
                                  {VQNotification::connectionHost(), VQNotification::phoneHttpPort()}, std::move(done));
}

RemoteCallController& RemoteCallController::sharedInstance()
{
    static RemoteCallController controller(CallForwardingManager::sharedInstance());
    return controller;
}

RemoteCallController::RemoteCallController(CallForwardingManager& manager) : m_manager(manager) {}

RemoteCallController::~RemoteCallController() = default;

// Null selects m_noEnvironment, which lets the other methods use m_environment without a check.
// Only the pointer is kept, so the caller must keep the object alive while it is set.
void RemoteCallController::setEnvironment(RemoteCallEnvironment* environment)
{
    m_environment = environment ? environment : &m_noEnvironment;
}

void RemoteCallController::setCallVersion(const QString& version)
{
    m_callVersion = version;
    m_isSupportCall = isVersion40();
}

void RemoteCallController::setSupportCallWithPresentationMode(bool presentationMode)
{
    // The mode also picks the state number that ringing() and offhook() post.
    m_isPresentationMode = presentationMode;
    // Leaving presentation mode restores what the phone's version allows.
    m_isSupportCall = !presentationMode && isVersion40();
}

void RemoteCallController::processCallStateMessage(const MCCallStateMessage& message)
{
    const QString state = message.callState();
    // The call view over the mirrored screen lasts only while the call rings.
    if (state == kOffhook || state == kIdle)
        m_environment->endMirroringCallForwarding();
    // The handler runs before the window is updated below, so the window sees its outcome, such as
    // a started or failed audio engine.
    if (state == kRinging)
        ringing();
    else if (state == kOffhook)
        offhook();
    else if (state == kIdle)
        idle();

    // A field the message lacks becomes an empty string, so nothing of the previous caller stays
    // behind. This also happens for a state that has no handler.
    const QVariantMap object = message.jsonObject();
    m_callInfo.setIncomingCallerName(object.value(QStringLiteral("Name")).toString());
    m_callInfo.setIncomingCallNumber(object.value(QStringLiteral("Number")).toString());
    m_callInfo.setCallTypeName(object.value(QStringLiteral("Type")).toString());
    // Both must hold: a call of another type stays on the phone even if the version supports
    // forwarding.
    m_callInfo.setSupportCallForward(m_isSupportCall && m_callInfo.callTypeName() == kNormalCallType);
    // A call the desktop can take shows over the mirrored screen with its
    // caller, whose number a reply from there goes to.
    if (state == kRinging && m_environment->mainState() == 1 && m_callInfo.supportCallForward())
        m_environment->showMirroringCallForwarding(m_callInfo.incomingCallerName(), m_callInfo.incomingCallNumber());
    if (m_window)
        m_window->updatePopupViewWithCallInfoCallState(m_callInfo, state);
}

void RemoteCallController::ringing()
{
    if (m_environment->isFullScreenActive())
        m_environment->leaveFullScreen();
    else
        VQ_LOG_INFO(kTag) << "Receive incoming call!";
    m_isIncomingCall = true;
    // offhook() clears m_isIncomingCall but leaves this flag set until idle(), which is how it
    // tells an answered call from a dialled one.
    m_isNotOutGoingCall = true;
    playNortavoDefaultRinging(true);

    if (m_environment->mainState() != 1) {
        // Marked as working on the phone, so that if mirroring is up by the time the call ends,
        // idle() resets the working state instead of posting the sink request.
        m_isPSSSourceWorking = true;
        return;
    }
    disableMirroringControls();
    // The flag is only raised here, not lowered; idle() clears it after using it.
    if (m_environment->pssState() == kSourceWorkState)
        m_isPSSSourceWorking = true;
    // When isVersion40() is false the state is 5 whatever the mode; otherwise it is 3 in
    // presentation mode and 1 outside it. For dialled calls offhook() uses 6 and 4 in the same
    // way.
    if (!isVersion40())
        postSourceState(5);
    else
        postSourceState(m_isPresentationMode ? 3 : 1);
}

void RemoteCallController::offhook()
{
    m_isIncomingCall = false;
    playNortavoDefaultRinging(false);
    setOffHook(true);

    // A repeated Offhook message must not start the engine twice, hence the m_isStartAE check. The
    // start's result is not used here; m_lastStartFailed keeps it.
    if (m_window && m_window->isAcceptCallInPC()) {
        if (!m_isStartAE)
            sendCallForwardingStart();
    } else if (!m_isPresentationMode) {
        // The call was not accepted on the desktop. The flag keeps the branch below from posting
        // the sink request while the phone is busy with the call.
        m_isPSSSourceWorking = true;
    }

    if (m_environment->mainState() != 1)
        return;
    disableMirroringControls();
    // True when a ringing state came first. An incoming call accepted here, with forwarding
    // supported and the flag above still unset, asks for the sink; one answered on the phone
    // outside presentation mode posts nothing.
    if (m_isNotOutGoingCall) {
        if (!m_isPSSSourceWorking && m_isSupportCall)
            postSinkWantToUse();
    } else if (!isVersion40()) {
        postSourceState(6);
    } else if (m_isPresentationMode) {
        postSourceState(4);
    } else {
        // A dialled call on a supported version outside presentation mode posts no state; only the
        // full-screen call buttons are held, until idle().
        m_environment->setFullScreenCallButtonsEnabled(false);
    }
}

void RemoteCallController::idle()
{
    if (m_isIncomingCall)
        playNortavoDefaultRinging(false);
    m_isIncomingCall = false;
    m_isNotOutGoingCall = false;
    // Stop goes out only for a call whose audio was started here; a call declined or taken on the
    // phone sends none.
    if (m_isStartAE)
        sendCallForwardingStop();
    m_lastStartFailed = false;
    m_missingSoundDevices = 0;

    if (m_environment->mainState() == 1) {
        m_environment->setFullScreenCallButtonsEnabled(true);
        m_environment->setCaptureMenuItemEnabled(true);
        // True for a connected call that could not be forwarded, which therefore ran on the phone.
        const bool callOnPhone = !m_isSupportCall && m_window && m_window->isCallConnected() && !m_isPresentationMode;
        // Example: a forwardable call rings while mirroring with the phone not in its
        // source-working state, and is declined. Both values are false, so the sink request is
        // posted.
        if (m_isPSSSourceWorking || callOnPhone)
            m_environment->setMirroringSourceWorkingState(0);
        else
            postSinkWantToUse();
    }
    // Must come after the test above, which still needs this call's value; left set, it would
    // carry over into the next call.
    m_isPSSSourceWorking = false;
    if (m_window)
        m_window->setIsAcceptCallInPC(false);
    // Done in every main state, so items disabled while mirroring come back even if the state
    // changed during the call.
    m_environment->setPresentationMenuItemEnabled(true);
    m_environment->setCaptureMenuItemEnabled(true);
    // Only a call that went off hook releases the hold: a call turned down
    // while ringing leaves controls held for other reasons alone.
    if (m_isOffHook)
        setOffHook(false);
}

// The local copy lets idle() and didStop() release the hold only if this controller set it.
void RemoteCallController::setOffHook(bool offHook)
{
    m_isOffHook = offHook;
    m_environment->setCallOffHook(offHook);
}

// Used at ringing and again at off-hook, since a dialled call has no ringing state; idle() enables
// both items again.
void RemoteCallController::disableMirroringControls()
{
    m_environment->setPresentationMenuItemEnabled(false);
    m_environment->setCaptureMenuItemEnabled(false);
}

// The state travels as text, so 3 arrives at observers as the string "3".
void RemoteCallController::postSourceState(int state)
{
    platform::NotificationCenter::defaultCenter().post(kSourceWorkingNotification, nullptr,
                                                       {{QStringLiteral("SOURCE_STATE"), QString::number(state)}});
}

void RemoteCallController::postSinkWantToUse()
{
    platform::NotificationCenter::defaultCenter().post(kSinkWantToUseNotification);
}

// Of the phone's actions only a photo has an effect here: its address is recorded and the picture
// fetched for the call window.
void RemoteCallController::processCallForwardMessage(const MCCallForwardMessage& message)
{
    const QString action = message.action();
    VQ_LOG_INFO(kTag) << "Call forward action " << action;
    // The phone's codec and call-record updates change nothing on this side:
    // the audio engine keeps the codec it started with.
    if (action == CallForwardAction::Codec || action == CallForwardAction::Update)
        return;
    if (action != CallForwardAction::Photo) {
        VQ_LOG_WARN(kTag) << "Unknown call forward action from the phone, dropped";
        return;
    }
    const QString uri = message.jsonObject().value(QStringLiteral("Uri")).toString();
    m_callInfo.setCallerImageUrl(uri);
    const ConnectionInfo::Ptr info = m_environment->connectionInfo();
    QString url = uri;
    url.replace(QLatin1String("ipaddr"), isWifi(info) ? info->peerIpAddress() : kLoopback);
    // didStop() replaces m_photoGeneration, which expires this weak pointer, so a picture arriving
    // after the connection ended is dropped. The callback must check it before it touches any
    // member.
    const std::weak_ptr<int> generation = m_photoGeneration;
    m_environment->fetchCallerPhoto(url, [this, generation](const QImage& picture) {
        if (!generation.lock())
            return;
        if (m_window)
            m_window->updateCallerPhoto(picture);
    });
}

// Resets the call state when the connection ends. Unlike sendCallForwardingStop(), it sends the
// phone no Stop message.
void RemoteCallController::didStop()
{
    // A channel still running would keep the microphone and the RTP ports
    // after the phone has gone.
    if (m_manager.state() == CallForwardingManager::Running)
        m_manager.stopAudioEngineWithChannel(m_callChannel);
    // Cleared only after the stop above, which needs the channel number.
    m_callChannel = 0;
    m_isIncomingCall = false;
    m_isStartAE = false;
    m_isNotOutGoingCall = false;
    m_isPSSSourceWorking = false;
    m_lastStartFailed = false;
    m_missingSoundDevices = 0;
    if (m_isOffHook)
        setOffHook(false);
    m_ringtone.reset();
    m_photoGeneration = std::make_shared<int>(0);
}

// A missing main channel is logged and not reported back, so callers cannot tell from here whether
// the action went out.
void RemoteCallController::sendAction(const QString& action, const QVariantMap& object)
{
    auto message = std::make_shared<MCCallForwardMessage>();
    message->setAction(action);
    message->setJsonObject(object);
    if (!m_environment->sendCallForwardingAction(message))
        VQ_LOG_WARN(kTag) << "No main channel for call action " << action;
}

void RemoteCallController::sendAcceptCallMessage()
{
    sendAction(CallForwardAction::Accept, {{QStringLiteral("Slot"), kSlot}});
}

void RemoteCallController::senRejectCallMessage()
{
    sendAction(CallForwardAction::Reject, {{QStringLiteral("Slot"), kSlot}});
}

// Only the part before the first comma is dialled: "5550100,12" gives "5550100", and a number
// without a comma is used whole.
void RemoteCallController::sendDialCallMessageWithPhoneNumber(const QString& number)
{
    sendAction(CallForwardAction::Dial, {{QStringLiteral("Recipient"), number.section(QLatin1Char(','), 0, 0)}});
}

void RemoteCallController::sendMessage(const QString& number, const QString& text)
{
    sendAction(CallForwardAction::Message,
               {{QStringLiteral("Recipient"), number}, {QStringLiteral("Message"), text}});
}

// Rejects the call only if the window is in its reject-with-message state; otherwise the text goes
// out alone. rejectCallWithMessage() rejects in either case and needs no window.
void RemoteCallController::sendMessageWithPhoneNumberTextContent(const QString& number, const QString& text)
{
    sendMessage(number, text);
    if (m_window && m_window->isRejectWithMessage())
        senRejectCallMessage();
}

void RemoteCallController::rejectCallWithMessage(const QString& number, const QString& text)
{
    sendMessage(number, text);
    senRejectCallMessage();
}

// Returns true once the engine has a channel and a key and the Start action has been passed on.
// Each failure returns false with m_lastStartFailed set and without sending Start, so the call
// stays on the phone.
bool RemoteCallController::sendCallForwardingStart()
{
    const ConnectionInfo::Ptr info = m_environment->connectionInfo();
    QString sink = kLoopback;
    QString source = kLoopback;
    // The sink is this desktop and the source the phone. Any connection other than Wi-Fi uses the
    // loopback address for both.
    if (isWifi(info)) {
        sink = info->ourIpAddress();
        source = info->peerIpAddress();
    }
    m_missingSoundDevices = 0;
    if (sink.isEmpty() || source.isEmpty()) {
        VQ_LOG_ERROR(kTag) << "call forwarding: the connection has no address";
        m_lastStartFailed = true;
        return false;
    }
    if (!m_manager.isInited())
        m_manager.initNortavoVoiceEngine();
    // Read after the initialisation, which may change it. In any state but Idle or Stopped the
    // engine is left as it is and the channel of the earlier start is used again.
    const int state = m_manager.state();
    const bool starts = state == CallForwardingManager::Idle || state == CallForwardingManager::Stopped;
    if (starts)
        m_callChannel = m_manager.startAudioEngineWithCodecSinkIPRemoteIP(QStringLiteral("SILK"), sink, source);
    VQ_LOG_INFO(kTag) << "call forwarding: call channel = " << m_callChannel;
    // Only negative numbers are errors; channel 0 is valid.
    if (m_callChannel < 0) {
        VQ_LOG_ERROR(kTag) << "[VeloquinMac CallForwarding] StartAudioEngine error (channel = " << m_callChannel
                           << ", errorCode = " << m_manager.getLastError() << ")";
        // Devices are asked about only when this call tried to start the engine; otherwise the
        // count stays at the 0 set above.
        if (starts)
            m_missingSoundDevices = m_manager.missingDevices();
        if (m_missingSoundDevices) {
            const QString why = m_manager.soundDeviceError();
            VQ_LOG_ERROR(kTag) << "call forwarding: the call stays on the phone: "
                               << missingDevicesText(m_missingSoundDevices)
                               << (why.isEmpty() ? QString() : QStringLiteral(" (") + why + QStringLiteral(")"));
        }
    }
    const QString key = m_manager.srtpKey();
    // Telling the phone to move the call to a desktop that plays nothing
    // would leave the caller in silence.
    if (m_callChannel < 0 || key.isEmpty()) {
        m_lastStartFailed = true;
        return false;
    }
    sendAction(CallForwardAction::Start, {{QStringLiteral("RecvPort"), QStringLiteral("13700")},
                                          {QStringLiteral("Codec"), QStringLiteral("SILK")},
                                          {QStringLiteral("SrtpKey"), key},
                                          {QStringLiteral("SinkIp"), sink},
                                          {QStringLiteral("SrcIp"), source},
                                          {QStringLiteral("SendPort"), QStringLiteral("13600")}});
    // From here a repeated Offhook skips the start, and idle() knows that it has to send Stop.
    m_isStartAE = true;
    m_lastStartFailed = false;
    return true;
}

// The Stop action is sent even if the engine is no longer running, so that the phone still learns
// the forwarding is over.
void RemoteCallController::sendCallForwardingStop()
{
    if (m_manager.state() == CallForwardingManager::Running)
        m_manager.stopAudioEngineWithChannel(m_callChannel);
    sendAction(CallForwardAction::Stop, {});
    m_isStartAE = false;
}

void RemoteCallController::sendAlarmAcctionMessage(int code)
{
    auto message = std::make_shared<MCMidLaunchAppRequestMessage>();
    message->setNotiInfo(QString::number(code) + MCNotiInfoSeparator + NotificationDetail::kClockPackage);
    if (!m_environment->sendMidLaunchAppMessage(message))
        VQ_LOG_WARN(kTag) << "No main channel for the alarm action";
}

// Starting always builds a new player, so a repeated Ringing message begins the tone again.
// Stopping only pauses; the player is kept until the next ring or didStop(). With no factory set,
// the call rings silently.
void RemoteCallController::playNortavoDefaultRinging(bool play)
{
    if (!play) {
        if (m_ringtone)
            m_ringtone->pause();
        return;
    }
    m_ringtone.reset();
    if (!m_makeRingtone)
        return;
    m_ringtone = m_makeRingtone();
    if (m_ringtone)
        m_ringtone->play();
}

// Evaluating this condition creates the shared controller if nothing has used it yet.
VQ_WIRED_SLOT("RemoteCallController::environment", RemoteCallController::sharedInstance().hasEnvironment());
