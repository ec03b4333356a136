// What the rest of the application asks of the phone: one message per
// request, written without waiting for an answer.
#include "MainChannel/MCAppMessages.h"
#include "MainChannel/MCCommunicator.h"
#include "MainChannel/MCDeviceMessages.h"
#include "MainChannel/MCModeMessages.h"
#include "platform/UserDefaults.h"

namespace {

// Builds one message object per request, fills in its fields and hands it to postMessage or
// postMessageTag, which number and write it. Nothing here waits or keeps track of a request;
// whatever the phone sends back arrives separately through didReadMessage. Requests about apps and
// notifications pack their values into a single text whose fields are joined by
// MCNotiInfoSeparator, so the position of a field carries its meaning. Some requests also depend
// on the connection type, the stored settings or what the phone supports.
QString joinedNotiInfo(const QStringList& fields) { return fields.join(MCNotiInfoSeparator); }

// The integer value of a dashboard entry's value: a number, or the leading
// integer of a text ("12" and "12 apps" are 12; no digits give 0).
long long integerValue(const QVariant& value)
{
    if (value.typeId() != QMetaType::QString)
        return mcIntegerValue(value);
    const QString text = value.toString().trimmed();
    qsizetype end = 0;
    if (end < text.size() && (text[end] == u'-' || text[end] == u'+'))
        ++end;
    // The limit of 11 characters, sign included, keeps the number well inside a long long, since
    // toLongLong gives 0 on overflow. "123456789012" is cut to 12345678901.
    while (end < text.size() && text[end] >= u'0' && text[end] <= u'9' && end < 11)
        ++end;
    // A sign without digits fails to convert and gives 0; "-7 new" gives -7.
    return text.left(end).toLongLong();
}

} // namespace

void MCCommunicator::enablePSS()
{
    auto request = std::make_shared<MCChangePSSStateRequestMessage>();
    request->setPssState(MCPSSStateConnect);
    request->setPssMode(MCPSSModeNormal);
    // Both stay invalid when no size applies, and the request then goes out without a resolution.
    QVariant width;
    QVariant height;
    const QString type = m_connectionInfo->connectionType();
    if (type == VeloquinConnectionTypeUSB) {
        width = 1080;
        height = 1920;
    } else if (type == VeloquinConnectionTypeWifi) {
        // The size chosen in the settings; none stored counts as the smallest.
        auto& defaults = platform::UserDefaults::standardUserDefaults();
        const QVariant slider = defaults.objectForKey(QStringLiteral("PositionSlider"));
        // A stored 2 gives 768 by 1024. A stored value outside 1 to 3 matches no case below and
        // sends no size, unlike a missing one, which becomes 1.
        const long long position = slider.isValid() ? defaults.integerForKey(QStringLiteral("PositionSlider")) : 1;
        if (position == 3) {
            width = 1080;
            height = 1920;
        } else if (position == 2) {
            width = 768;
            height = 1024;
        } else if (position == 1) {
            width = 540;
            height = 960;
        }
    }
    // Width and height are set together above, so testing one covers both.
    if (width.isValid()) {
        request->setWfdResolutionWidth(width);
        request->setWfdResolutionHeight(height);
    }
    postMessage(request);
}

// Sets no resolution, whatever the connection type.
void MCCommunicator::enablePSSMulti()
{
    auto request = std::make_shared<MCChangePSSStateRequestMessage>();
    request->setPssState(MCPSSStateConnect);
    request->setPssMode(MCPSSModeMultiWindow);
    postMessage(request);
}

void MCCommunicator::replyToSetPSSModeRequest() { postMessage(std::make_shared<MCSetPSSModeResponseMessage>()); }

// The answer reaches the delegate through rule 8 of didReadMessage, and only if it is not 0.
void MCCommunicator::enableKMS()
{
    auto request = std::make_shared<MCChangeKMSStateRequestMessage>();
    request->setKmsState(MCKMSStateConnect);
    postMessage(request);
}

void MCCommunicator::postFinishApp()
{
    // The tag ties the stop of the channel to the moment this message has been written, so the
    // caller must not expect the channel to be stopped when the call returns.
    postMessageTag(std::make_shared<MCFinishAppRequestMessage>(), FinishAppWriteTag);
}

void MCCommunicator::launchAppRequestWithPackage(const QVariantMap& package)
{
    // A missing key becomes an empty field instead of being left out, which keeps the later fields
    // in their places.
    auto text = [&package](const char* key) { return package.value(QString::fromLatin1(key)).toString(); };
    long long type = integerValue(package.value(QStringLiteral("TYPE")));
    // A "TYPE" that is missing, 0 or without leading digits falls back to "NOTITYPE"; with "TYPE"
    // absent and "NOTITYPE" "12" the type is 12.
    if (type == 0)
        type = integerValue(package.value(QStringLiteral("NOTITYPE")));

    QStringList fields;
    // Type 19 has four fields even when some are empty.
    if (type == 19) {
        fields << QStringLiteral("19") << text("PACKAGENAME") << text("THREADKEY") << text("REPLYTEXT");
    } else if (type == 12) {
        fields << QStringLiteral("12") << text("PACKAGENAME") << text("IDENTIFIER");
        // The presence of the key decides, not its content: an empty reply still adds a fourth
        // field.
        if (package.contains(QStringLiteral("REPLYTEXT")))
            fields << text("REPLYTEXT");
    } else {
        // The numbers are written anew from their integer values, so type 7 with a quantity of "3
        // new" gives the fields 7, the package name and 3.
        fields << QString::number(type) << text("PACKAGENAME")
               << QString::number(integerValue(package.value(QStringLiteral("QUANTITY"))));
        if (package.contains(QStringLiteral("DETAIL")))
            fields << text("DETAIL");
    }
    launchAppRequestWithMessage(joinedNotiInfo(fields));
}

// Expects a text that is already joined and sends it unchanged, with the message type the class
// starts with.
void MCCommunicator::launchAppRequestWithMessage(const QString& notiInfo)
{
    auto request = std::make_shared<MCLauchAppRequestMessage>();
    request->setNotiInfo(notiInfo);
    postMessage(request);
}

void MCCommunicator::postOpeningAppMessage() { launchAppRequestWithMessage(QStringLiteral("20")); }

void MCCommunicator::postClearAllNotificationMessage()
{
    // Uses the class of the launch request but sends it as a notice, which is why the type is set
    // here and launchAppRequestWithMessage is not used.
    auto notice = std::make_shared<MCLauchAppRequestMessage>();
    notice->setType(MCMessageTypeNoti);
    notice->setNotiInfo(joinedNotiInfo({QStringLiteral("99"), QStringLiteral("none"), QStringLiteral("all")}));
    postMessage(notice);
}

void MCCommunicator::sendMidLaunchAppMessage(const std::shared_ptr<MCMidLaunchAppRequestMessage>& message)
{
    postMessage(message);
}

void MCCommunicator::postQuickInputMessage(const QString& text)
{
    auto notice = std::make_shared<MCQuickInputMessage>();
    notice->setInputType(QStringLiteral("TEXT"));
    notice->setContents(text);
    postMessage(notice);
}

void MCCommunicator::shouldSendClipboardWithText(const QString& text)
{
    // The mode selects the content keys when the notice is written.
    MCMessageClipboardData::setNotiTypeValue(1);
    auto notice = std::make_shared<MCMessageClipboardData>();
    notice->setClipBoardType(QStringLiteral("TXT"));
    notice->setClipBoardData(text);
    notice->setSURL(QStringLiteral(""));
    postMessage(notice);
}

// Differs from the overload with a command only in the sub-message and its parameter; both go out
// as notices.
void MCCommunicator::postSupportMusic()
{
    auto notice = std::make_shared<MCMusicMsgFromSink>();
    notice->setType(MCMessageTypeNoti);
    notice->setMusicSubMsg(QStringLiteral("Support_MusicData"));
    notice->setMusicParamInfo(QStringLiteral(""));
    postMessage(notice);
}

void MCCommunicator::postSupportMusic(const QString& command)
{
    auto notice = std::make_shared<MCMusicMsgFromSink>();
    notice->setType(MCMessageTypeNoti);
    notice->setMusicSubMsg(QStringLiteral("MusicControl"));
    notice->setMusicParamInfo(command);
    postMessage(notice);
}

void MCCommunicator::requestDashboardVideoShare() { postMessage(std::make_shared<MCVideoDashboardRequest>()); }

void MCCommunicator::postToggleContinuePlayVideoMessageWithParam(const QString& enable)
{
    auto notice = std::make_shared<VideoStreamingEnable>();
    // Only the exact text "true" switches it on; "TRUE", "1" or a null text switch it off.
    notice->setIsEnablePlayVideo(enable == QLatin1String("true"));
    postMessage(notice);
}

void MCCommunicator::sendAudioPathChange()
{
    auto request = std::make_shared<MCAudioPathChangeMessage>();
    // The stored setting counts only if the phone supports the change. The message is sent either
    // way, so the phone is also told when the answer is false.
    request->setIsChangePath(m_isSupportAudioPathChange
                             && platform::UserDefaults::standardUserDefaults().boolForKey(
                                 QStringLiteral("AUDIO_PATH_CHANGE_TO_DEVICE")));
    postMessage(request);
}

void MCCommunicator::enableMobileHotspot()
{
    // The hotspot requests consist of their name alone, with no parameters set here.
    postMessage(MCRequestMessage::requestWithMessageName(QStringLiteral("ENABLE_INSTANCEHOTSPOT")));
}

void MCCommunicator::enableMobileHotspot_OK()
{
    postMessage(MCRequestMessage::requestWithMessageName(QStringLiteral("ENABLE_INSTANCEHOTSPOT_OK")));
}

void MCCommunicator::disableMobileHotspot()
{
    postMessage(MCRequestMessage::requestWithMessageName(QStringLiteral("DISABLE_INSTANCEHOTSPOT")));
}

void MCCommunicator::requestInstanceHotspotInfo()
{
    // What the phone reports about its hotspot is handled by rules 10 and 13 of didReadMessage.
    postMessage(MCRequestMessage::requestWithMessageName(QStringLiteral("REQUEST_INSTANCEHOTSPOT_INFO")));
}

void MCCommunicator::sendCallForwardingAction(const std::shared_ptr<MCCallForwardMessage>& message)
{
    postMessage(message);
}

void MCCommunicator::postRequestListAppMessage() { postMessage(std::make_shared<MCListAppRequestMessage>()); }
