// Routing of every message the phone sends: by class, in a fixed order, to
// the handshake, the terminal information, the connection controller and the
// services of other subsystems.
#include "MainChannel/MCAppMessages.h"
#include "MainChannel/MCAuthenticationMessages.h"
#include "MainChannel/MCCommunicator.h"
#include "MainChannel/MCDeviceMessages.h"
#include "MainChannel/MCModeMessages.h"
#include "MainChannel/MCTerminalInfoMessages.h"
#include "Veloquin/MirroringPorts.h"
#include "Veloquin/PasteboardManager.h"
#include "platform/QtLog.h"
#include "platform/UserDefaults.h"

// Turns each decoded message of the phone into calls on the handshake, the delegate or a service.
// An answer of the handshake is handed over first and routing still goes on; a phone that serves
// another computer ends the routing early; after that one branch is chosen by the message's class.
// The delegate and the services may be null, so each branch checks the one it needs and otherwise
// drops its part of the work. Texts for the user meet in addNotificationWithText, and the branches
// that end the connection meet in stopPhoneConnectionGracefully.
const QString MCNotificationDetailMessageKey = QStringLiteral("DETAIL_MESSAGE");
const QString MCNotificationDetailInitialKey = QStringLiteral("NOTI_INITIAL");
const QString MCNotificationDetailOneSelfKey = QStringLiteral("ONE_SELF");

namespace {

constexpr const char* kTag = "MC";
const QString kTerminalInfo = QStringLiteral("TerminalInfo");

// Gives null when the message is not a T. An object of a class derived from T matches too, so in a
// chain of these tests a derived class has to come before its base. The result shares ownership,
// which lets a callback keep the message after routing has returned.
template <class T> std::shared_ptr<T> as(const std::shared_ptr<MCMessage>& message)
{
    return std::dynamic_pointer_cast<T>(message);
}

// The phone's "ConnectedOtherDevice" 1: it already serves another computer.
bool isConnectedToOtherDevice(const MCMessage& message)
{
    if (message.messageName() != kTerminalInfo || !message.hasOriginalDictionary())
        return false;
    // A missing "PARAM" gives an empty map and a missing key an invalid variant, so the lookups
    // need no checks in between.
    const QVariant value = message.originalDictionary()
                               .value(QStringLiteral("PARAM"))
                               .toMap()
                               .value(QStringLiteral("ConnectedOtherDevice"));
    return classOfValue(value) == &ClassInfo::number() && value.toDouble() == 1.0;
}

// The integer value of a response's "RESULT" (true counts as 1).
long long integerResult(const MCResponseMessage& response) { return mcIntegerValue(response.result()); }

void logSkipped(const char* service, const char* what)
{
    VQ_LOG_WARN(kTag) << "No " << service << " for " << what;
}

} // namespace

void MCCommunicator::didReadMessage(const std::shared_ptr<MCMessage>& message)
{
    if (!message)
        return;
    // Every message, at the debug level only: the traffic floods the log at the default level.
    VQ_LOG_DEBUG(kTag) << "MainChannel READ: " << message->description();

    // 1: the handshake's answers; routing goes on with rule 2.
    if (as<MCAuthenticationResponseMessageFirstSEQ>(message) || as<MCAuthenticationResponseMessageSecondSEQ>(message)
        || as<MCThirdAuthenResponse>(message)) {
        if (m_handshake)
            m_handshake->processAuthenticationMessage(*message);
        else
            VQ_LOG_WARN(kTag) << "Authentication answer without a handshake dropped";
    }

    // 2
    if (isConnectedToOtherDevice(*message)) {
        // Returning here keeps this terminal information from reaching processTerminalInfo in rule
        // 6, so nothing is set up for a connection that is about to end.
        VQ_LOG_WARN(kTag) << "Device already connected to other PC?Tablet";
        stopPhoneConnectionGracefully();
        return;
    }

    // From here the rules exclude each other: the first class that matches takes the message and
    // the later ones are not tried. A new rule must therefore stand before the rule of any base
    // class it derives from.
    if (auto battery = as<MCShowBatteryRespone>(message)) { // 3
        m_batteryPercent = battery->batteryLevel();
    } else if (as<MCFinishAppByDeviceNotiMessage>(message)) { // 4
        VQ_LOG_INFO(kTag) << "The phone's app was closed";
        stopPhoneConnectionGracefully();
    } else if (auto setMode = as<MCSetPSSModeRequestMessage>(message)) { // 5
        // Any mode other than PSSModeOn is reported as off. No reply is sent from here; that is a
        // separate call, replyToSetPSSModeRequest.
        if (m_delegate)
            m_delegate->mainChannelDidSetPSSIsOn(this, setMode->isPSSMode() == PSSModeOn);
    } else if (auto terminalInfo = as<MCTerminalInfoResponseMessage>(message)) { // 6
        processTerminalInfo(terminalInfo);
    } else if (auto pss = as<MCChangePSSStateResponseMessage>(message)) { // 7
        if (m_delegate) {
            // Any value other than 0 counts as consent, so 1, 2 and true all enable, while 0 is
            // reported as a refusal.
            if (integerResult(*pss) != 0)
                m_delegate->mainChannelDidEnablePSS(this);
            else
                m_delegate->mainChannelDidRefusePSS(this);
        }
    } else if (auto kms = as<MCChangeKMSStateResponseMessage>(message)) { // 8
        // Unlike rule 7, a result of 0 is not passed on, so the delegate hears nothing about it.
        if (integerResult(*kms) != 0 && m_delegate)
            m_delegate->mainChannelDidEnableKMS(this);
    } else if (as<MCCheckConnectResponseMessage>(message)) { // 9
        // With the default timing the limit of 199 ticks of 100 ms is reached after about 20
        // seconds without such an answer. No other rule here resets the count.
        resetRecvMsgCnt();
    } else if (auto hotspot = as<MCEnableMobileHotspotResponse>(message)) { // 10
        // Exactly 1 or true.
        const QVariant result = hotspot->result();
        // Stricter than integerResult: a 2 would pass there but is ignored here, and a missing
        // result reads as 0.0 and is ignored too.
        if (result.typeId() == QMetaType::Bool ? result.toBool() : result.toDouble() == 1.0) {
            if (m_services.notificationsAndCalls)
                m_services.notificationsAndCalls->parseInstanceHotspotInfoWithSSIDAndPWDAndMacDevice(
                    hotspot->hotspotSSID(), hotspot->hotspotPWD(), hotspot->deviceMAC());
            else
                logSkipped("hotspot manager", "the hotspot answer");
        }
    } else if (auto display = as<MCDisplayChangedNotificationMessage>(message)) { // 11
        // Without a display the text stays null and matches neither "V" nor "H", so both receivers
        // below are told false.
        const QString orientation = display->display() ? display->display()->orientation() : QString();
        const bool tablet = m_connectionInfo->isTabletMode();
        // On a tablet the two letters swap their meaning: "H" gives true and "V" gives false.
        const bool vertical
            = (orientation == QLatin1String("V") && !tablet) || (orientation == QLatin1String("H") && tablet);
        if (m_services.mirroringWindow)
            m_services.mirroringWindow->setIsVerticalDisplay(vertical);
        // The delegate gets the phone's own letter without the tablet swap. For "V" on a tablet
        // the window is told false and the delegate true.
        if (m_delegate)
            m_delegate->mainChannelDidChangeScreenOrientation(orientation == QLatin1String("V"));
    } else if (auto appList = as<MCListAppNotificationMessage>(message)) { // 12
        if (m_services.mainWindow)
            m_services.mainWindow->setConnectComplete(true);
        if (m_services.appList) {
            // Over USB the phone's web server is reached through its forward, which
            // the library's worker may still be opening when the first notice comes:
            // the list and its icons are fetched once it is open (over Wi-Fi at once).
            const std::uint64_t generation = m_runGeneration.load();
            // Remembered because the callback may come after this run of the channel has ended; a
            // generation that has changed by then marks the list as outdated.
            m_connectionInfo->connectionInfoForPort(MirroringPorts{}.phoneHttp, this,
                                                    [this, generation, appList](const ServiceInfo&) {
                                                        // The service is checked again at the time of the
                                                        // call, and the captured pointer has kept the
                                                        // message alive until then.
                                                        if (m_runGeneration.load() == generation && m_services.appList)
                                                            m_services.appList->handleListAppNotification(appList);
                                                    });
        } else {
            logSkipped("app list", "the app-list notice");
        }
    } else if (auto status = as<MCInstanceHotspotStatus>(message)) { // 13
        auto* controller = m_services.connectionController;
        // Any SIM status other than 0 or 1 leaves the stored state as it was. The hotspot status
        // is passed on only with a SIM status of 1, and only when it is itself 0 or 1.
        if (status->simStatus() == 0) {
            m_connectionInfo->setSimState(0);
        } else if (status->simStatus() == 1) {
            m_connectionInfo->setSimState(1);
            if ((status->statusHotspot() == 1 || status->statusHotspot() == 0) && controller)
                controller->setDeviceHotspotStatus(status->statusHotspot());
        }
        // Done for every status message, whatever its SIM status.
        if (controller && controller->isHotspotWorking())
            controller->setIsHotspotWorking(false);
    } else if (auto notification = as<MCListNotificationMessage>(message)) { // 14
        QVariantMap detail;
        // The nesting keeps the order of the keys: a notice with a text and a "one self" value but
        // no initial yields only the text.
        if (!notification->notiInfo().isNull()) {
            detail.insert(MCNotificationDetailMessageKey, notification->notiInfo());
            if (notification->notiInitial().isValid()) {
                detail.insert(MCNotificationDetailInitialKey, notification->notiInitial());
                if (!notification->oneSelf().isNull())
                    detail.insert(MCNotificationDetailOneSelfKey, notification->oneSelf());
            }
        }
        // Called even when the map is empty, so the receiver cannot count on the message key being
        // there.
        if (m_delegate)
            m_delegate->addNotificationWithMessage(detail);
    } else if (auto changed = as<MCNotificationChangedMessage>(message)) { // 15
        addNotificationWithText(changed->notiInfo());
    } else if (auto callState = as<MCCallStateMessage>(message)) { // 16
        const QString state = callState->callState();
        if (m_delegate && (state == QLatin1String("Ringing") || state == QLatin1String("Idle"))) {
            // The music view may open a window of its own, in whose loop the channel can end.
            const QPointer<MCCommunicator> alive(this);
            m_delegate->playMusicWithMusicDataAndMusicState(QStringLiteral("8"), QStringLiteral("MusicPlaybackState"));
            // m_services is a member and must not be touched once the channel is gone.
            if (!alive)
                return;
        }
        if (m_services.notificationsAndCalls)
            m_services.notificationsAndCalls->processCallStateMessage(callState);
        else
            logSkipped("call controller", "the call state");
    } else if (auto callForward = as<MCCallForwardMessage>(message)) { // 17
        if (m_services.notificationsAndCalls)
            m_services.notificationsAndCalls->processCallForwardMessage(callForward);
        else
            logSkipped("call controller", "the call-forward message");
    } else if (auto video = as<MCVideoInfoMessage>(message)) { // 18
        // A phone that never gave this value is treated as sharing videos; only a known value
        // other than 1 stops the notice.
        const QVariant isVideo = m_connectionInfo->isVideo();
        auto& defaults = platform::UserDefaults::standardUserDefaults();
        // The stored object is looked up before its boolean value so that a setting never stored
        // counts as on.
        const QVariant continuePlay = defaults.objectForKey(QStringLiteral("CONTINUE_PLAY"));
        if (isVideo.isValid() && mcIntegerValue(isVideo) != 1)
            VQ_LOG_INFO(kTag) << "Video notice ignored: the phone does not share videos";
        else if (continuePlay.isValid() && !defaults.boolForKey(QStringLiteral("CONTINUE_PLAY")))
            VQ_LOG_INFO(kTag) << "Video notice ignored: continuing videos here is off";
        else
            addNotificationWithText(video->notificationText());
    } else if (auto share = as<MCVideoDashboardShareMessage>(message)) { // 19
        if (m_services.appList)
            m_services.appList->playDashboardVideoShare(share);
        else
            logSkipped("app list", "the shared video");
    } else if (as<MCRemoveVideoNotiMessage>(message)) { // 20
        // The removal travels as a notification text of its own, so the delegate has to recognise
        // it by the leading "99".
        addNotificationWithText(
            QStringLiteral("99") + MCNotiInfoSeparator + QStringLiteral("android.veloquin.noti.VIDEO"));
    } else if (auto url = as<MCUrlInfoMessage>(message)) { // 21
        // A missing value lets the address through and 0 blocks it. Without a connection
        // controller nothing is shown, since its consent is needed as well.
        const QVariant nbrowser = m_connectionInfo->nbrowser();
        const bool wanted = m_services.connectionController
            && m_services.connectionController->isReceiveInternetNotification();
        if (wanted && (!nbrowser.isValid() || mcIntegerValue(nbrowser) != 0))
            addNotificationWithText(url->notificationText());
    } else if (auto music = as<MCMusicMsgFromSrc>(message)) { // 22
        if (m_delegate)
            m_delegate->playMusicWithMusicDataAndMusicState(music->musicParamInfo(), music->musicSubMsg());
    } else if (auto clipboard = as<MCMessageClipboardData>(message)) { // 23
        // The class-wide mode was set while this message was read.
        if (MCMessageClipboardData::getNotiTypeValue() != 0) {
            VQ_LOG_INFO(kTag) << "Received Contents from device Clipboard!";
            // Content of another type is logged and then left alone.
            if (clipboard->clipBoardType() == QLatin1String("TXT")) {
                // Absent data would only empty the user's clipboard.
                if (clipboard->clipBoardData().isNull())
                    VQ_LOG_WARN(kTag) << "Clipboard text without data ignored";
                else
                    PasteboardManager::sharedInstance()->writeText(clipboard->clipBoardData());
            }
        } else if (m_services.mirroringWindow) {
            m_services.mirroringWindow->setIsSrcSupportClipboard(mcIsTrue(clipboard->isSupportedClipboard()));
        }
    }
    // Anything else was logged above and goes nowhere.
}

void MCCommunicator::addNotificationWithText(const QString& text)
{
    QVariantMap detail;
    // A null text leaves the map empty, while an empty but non-null text is still inserted. The
    // delegate is called in both cases.
    if (!text.isNull())
        detail.insert(MCNotificationDetailMessageKey, text);
    if (m_delegate)
        m_delegate->addNotificationWithMessage(detail);
}

void MCCommunicator::stopPhoneConnectionGracefully()
{
    // The connection controller is this channel's parent operator.
    if (auto* controller = dynamic_cast<ZROperator*>(parentOperator())) {
        // Stopping the parent ends the whole connection rather than this channel alone. The cast
        // also gives null when there is no parent, which leads to the fallback below.
        controller->gracefullyStopWithTimeout(1.0);
        return;
    }
    VQ_LOG_WARN(kTag) << "No connection controller above the channel; the channel stops itself";
    gracefullyStopWithTimeout(1.0);
}
