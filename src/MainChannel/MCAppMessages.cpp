// Rules and hand-read fields of the app, notification, clipboard and video messages.
#include "MainChannel/MCAppMessages.h"

#include "platform/QtLog.h"

#include <atomic>

namespace {

// Ties the properties of each message to the "PARAM" entry of its envelope. Messages whose "PARAM"
// is a dictionary return rules that pair a wire key with a property name; those whose "PARAM" is
// plain text add it in dictionary() or read it back through parameterText. The clipboard message
// chooses its rules by a process-wide mode, so the mode has to be right before such a message is
// written or read.
const QString kParamKey = QStringLiteral("PARAM");

std::atomic<int> g_clipboardMode{0};

// QVariant::toString would also turn numbers and booleans into text, so the type is checked first;
// anything but a string gives a null QString.
QString parameterText(const QVariant& parameter)
{
    return parameter.typeId() == QMetaType::QString ? parameter.toString() : QString();
}

} // namespace

const QString MCNotiInfoSeparator = QStringLiteral("/&%");

DictionaryPrototypes MCLauchAppRequestMessage::parametersDictionaryPrototypes()
{
    // The second name must equal the one given to VQ_MC_TEXT_PROPERTY in the header. Here it is
    // "NotiInfo", while the other messages register the property as "notiInfo".
    return {mcTextRule("NotiInfo", "NotiInfo")};
}

std::shared_ptr<MCLauchAppRequestMessage> MCLauchAppRequestMessage::initWithNotifyAndType(const QString& packageName,
                                                                                        const QString& idNotify,
                                                                                        int type)
{
    auto message = std::make_shared<MCLauchAppRequestMessage>();
    // Type 13, package "com.a" and id "7" give "13/&%com.a/&%7".
    message->setNotiInfo(QString::number(type) + MCNotiInfoSeparator + packageName + MCNotiInfoSeparator + idNotify);
    return message;
}

DictionaryPrototypes MCMidLaunchAppRequestMessage::parametersDictionaryPrototypes()
{
    return {mcTextRule("NotiInfo", "notiInfo")};
}

QVariantMap MCListAppRequestMessage::dictionary() const
{
    QVariantMap envelope = MCRequestMessage::dictionary();
    if (!hasOriginalDictionary())
        envelope.insert(kParamKey, QStringLiteral("true"));
    return envelope;
}

DictionaryPrototypes MCListAppNotificationMessage::parametersDictionaryPrototypes()
{
    return {mcTextRule("NotiInfo", "notiInfo")};
}

// Fills the raw text by the rules first, then cuts it into fields. Members that the chosen case
// doesn't name keep their earlier values.
void MCListAppNotificationMessage::setPropertiesWithDictionary(const QVariant& dictionary)
{
    if (classOfValue(dictionary) != &ClassInfo::dictionary())
        MCMessage::setPropertiesWithDictionary(dictionary); // raises the mismatch
    DictionaryCompanion::setPropertiesWithDictionary(dictionary.toMap().value(kParamKey), parametersPrototypes());

    const QStringList fields = notiInfo().split(MCNotiInfoSeparator);
    // A missing or non-numeric type becomes 0 and takes the default case. QStringList::value
    // answers an empty string past the end, so a short text leaves empty fields instead of
    // failing.
    m_typeMsg = fields.value(0).toInt();
    switch (m_typeMsg) {
    case TypeAdded:
        // "14/&%Mail/&%com.a/&%Main/&%x" gives app "Mail", package "com.a", activity "Main" and
        // icon "x".
        m_appName = fields.value(1);
        m_packageName = fields.value(2);
        m_activityName = fields.value(3);
        m_iconApp = fields.value(4);
        break;
    case TypeRemoved:
        // The package sits in field 2 as it does for an added app; field 1 is not read.
        m_packageName = fields.value(2);
        break;
    default:
        m_infoApp = fields.value(1);
        m_iconApp = fields.value(2);
        break;
    }
}

DictionaryPrototypes MCListNotificationMessage::parametersDictionaryPrototypes()
{
    return {mcTextRule("NotiInfo", "notiInfo"), mcNumberRule("NotiInitial", "notiInitial").makeOptional(),
            mcTextRule("OneSelf", "oneSelf").makeOptional()};
}

DictionaryPrototypes MCNotificationChangedMessage::parametersDictionaryPrototypes()
{
    return {mcTextRule("NotiInfo", "notiInfo")};
}

DictionaryPrototypes MCQuickInputMessage::parametersDictionaryPrototypes()
{
    return {mcTextRule("InputType", "inputType"), mcTextRule("Contents", "contents")};
}

int MCMessageClipboardData::getNotiTypeValue() { return g_clipboardMode.load(); }

void MCMessageClipboardData::setNotiTypeValue(int mode) { g_clipboardMode.store(mode); }

DictionaryPrototypes MCMessageClipboardData::parametersDictionaryPrototypes()
{
    // Evaluated on each call, so the same class maps different keys as the mode changes. Modes 1,
    // 2 and 3 share one set of rules.
    if (getNotiTypeValue() == 0)
        return {mcNumberRule("ClipboardExSupported", "isSupportedClipboard").makeOptional()};
    return {mcTextRule("ClipboardType", "clipBoardType").makeOptional(),
            mcTextRule("ClipboardData", "clipBoardData").makeOptional(),
            mcTextRule("ClipboardUrl", "sURL").makeOptional()};
}

// Looks into "PARAM" before the mapping runs, because the rules depend on the mode set here. The
// capability key wins over a type sent along with it, and an unknown or absent type leaves the
// mode as it was.
void MCMessageClipboardData::setPropertiesWithDictionary(const QVariant& dictionary)
{
    const QVariantMap parameters = dictionary.toMap().value(kParamKey).toMap();
    if (parameters.contains(QStringLiteral("ClipboardExSupported"))) {
        VQ_LOG_INFO("MC") << "Received ClipboardExSupported message!";
        setNotiTypeValue(0);
    } else {
        const QVariant type = parameters.value(QStringLiteral("ClipboardType"));
        if (type == QVariant(QStringLiteral("TXT")))
            setNotiTypeValue(1);
        else if (type == QVariant(QStringLiteral("HTML")))
            setNotiTypeValue(3);
        else if (type == QVariant(QStringLiteral("IMG")))
            setNotiTypeValue(2);
    }
    // Has to come after the mode is set; called earlier, it would map by the rules of the previous
    // clipboard message.
    MCMessage::setPropertiesWithDictionary(dictionary);
}

QString MCUrlInfoMessage::notificationText() const { return parameterText(receivedParameters()); }

QVariantMap MCUrlInfoMessage::dictionary() const
{
    QVariantMap envelope = MCMessage::dictionary();
    if (hasOriginalDictionary())
        return envelope;
    // Only a null address is refused; an empty but non-null one is sent as it is.
    if (m_urlString.isNull()) {
        throw DictionaryMappingException(QStringLiteral("NotFound"),
                                         QStringLiteral("The value for property \"urlString\" is nil for class %1")
                                             .arg(QString::fromLatin1(classInfo().name)));
    }
    envelope.insert(kParamKey, m_urlString);
    return envelope;
}

QString MCVideoInfoMessage::notificationText() const { return parameterText(receivedParameters()); }

QString MCVideoDashboardShareMessage::notificationText() const { return parameterText(receivedParameters()); }

QVariantMap VideoStreamingEnable::dictionary() const
{
    QVariantMap envelope = MCMessage::dictionary();
    // Sent as text, not as a boolean. A message that has an original dictionary keeps the envelope
    // the base class gives.
    if (!hasOriginalDictionary())
        envelope.insert(kParamKey, m_isEnablePlayVideo ? QStringLiteral("true") : QStringLiteral("false"));
    return envelope;
}
