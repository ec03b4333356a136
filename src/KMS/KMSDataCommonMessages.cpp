// Key rules of the data-common message kinds and their registry.
#include "KMS/KMSDataCommonMessages.h"

#include <limits>
#include <mutex>

const QString KMSFeatureFileTransferSupported = QStringLiteral("KMS_FT_SUPPORTED");

namespace {

DictionaryCompanionPrototype textArrayRule(const char* key, const char* property)
{
    return mcTextRule(key, property).makeArray();
}

DictionaryCompanionPrototype fileInfosRule()
{
    return DictionaryCompanionPrototype::prototypeWithKeyName(QStringLiteral("FileInfo"), QStringLiteral("fileInfos"),
                                                              KMSFileInfo::staticClassInfo())
        .makeArray();
}

DictionaryCompanionPrototype transferIdRule() { return mcNumberRule("TransferID", "transferId"); }

QVariantMap mapValue(const QVariant& value, const char* key)
{
    if (classOfValue(value) != &ClassInfo::dictionary())
        throw DictionaryMappingException(QStringLiteral("ClassMismatch"),
                                         QStringLiteral("The value holding \"%1\" is not a dictionary").arg(QString::fromLatin1(key)));
    return value.toMap();
}

} // namespace

namespace {

// The registry: the channel's own received kinds first, then what other areas register.
struct Registry {
    std::mutex mutex;
    std::vector<MCMessageClass> classes = {
        MCMessageClass::of<KMSTerminalInfoRequestMessage>(),
        MCMessageClass::of<KMSTerminalInfoResponseMessage>(),
        MCMessageClass::of<KMSFeatureListRequestMessage>(),
        MCMessageClass::of<KMSFeatureListResponseMessage>(),
        MCMessageClass::of<KMSSinkInfoRequestMessage>(),
        MCMessageClass::of<KMSSinkInfoResponseMessage>(),
        MCMessageClass::of<KMSInitFileTransferRequestMessage>(),
        MCMessageClass::of<KMSInitFileTransferResponseMessage>(),
        MCMessageClass::of<KMSMouseSpeedChangedNotificationMessage>(),
        MCMessageClass::of<KMSDisplayChangedNotificationMessage>(),
        MCMessageClass::of<KMSDragReadyNotificationMessage>(),
        MCMessageClass::of<KMSDragStartNotificationMessage>(),
        MCMessageClass::of<KMSsendMeNextFileNotificationMessage>(),
        MCMessageClass::of<KMSDragDropFileTransferNotificationMessage>(),
        MCMessageClass::of<KMSCanceledOneFileNotificationMessage>(),
        MCMessageClass::of<KMSCanceledAllFilesNotificationMessage>(),
        MCMessageClass::of<KMSDeviceLaunchAppEvent>(),
    };
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

} // namespace

std::vector<MCMessageClass> KMSDataCommonMessage::registeredClasses()
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    return registry().classes;
}

void KMSDataCommonMessage::registerMessageClass(const MCMessageClass& cls)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    for (const MCMessageClass& existing : registry().classes) {
        if (existing.messageName == cls.messageName && existing.type == cls.type)
            return;
    }
    registry().classes.push_back(cls);
}

std::shared_ptr<KMSTerminalInfoRequestMessage> KMSTerminalInfoRequestMessage::standardRequest()
{
    auto request = std::make_shared<KMSTerminalInfoRequestMessage>();
    request->setRequestInfos({QStringLiteral("IMEI"), QStringLiteral("IMSI"), QStringLiteral("ModelName"),
                              QStringLiteral("MouseSpeed"), QStringLiteral("Display")});
    return request;
}

DictionaryPrototypes KMSTerminalInfoRequestMessage::dictionaryPrototypes()
{
    return KMSDataCommonRequestMessage::dictionaryPrototypes() << textArrayRule("PARAM", "requestInfos");
}

DictionaryPrototypes KMSFeatureListRequestMessage::dictionaryPrototypes()
{
    return KMSDataCommonRequestMessage::dictionaryPrototypes() << mcTextRule("PARAM", "param");
}

DictionaryPrototypes KMSFeatureListResponseMessage::parametersDictionaryPrototypes()
{
    return {mcTextRule("Version", "version"), textArrayRule("Feature", "features")};
}

DictionaryPrototypes KMSSinkInfoRequestMessage::dictionaryPrototypes()
{
    return KMSDataCommonRequestMessage::dictionaryPrototypes() << textArrayRule("PARAM", "requestInfos");
}

DictionaryPrototypes KMSSinkInfoResponseMessage::parametersDictionaryPrototypes()
{
    return {mcTextRule("MAC", "macAddress"), mcTextRule("Name", "name"), mcTextRule("IP", "ipAddress"),
            mcTextRule("KmsVer", "kmsVersion"), mcTextRule("Extra", "extra")};
}

std::shared_ptr<KMSSinkInfoResponseMessage> KMSSinkInfoResponseMessage::responseWith(const QString& macAddress,
                                                                                     const QString& name,
                                                                                     const QString& ipAddress)
{
    auto response = std::make_shared<KMSSinkInfoResponseMessage>();
    // Every key is required: an unknown value goes out as an empty text rather than failing the answer.
    response->setMacAddress(macAddress.isNull() ? QStringLiteral("") : macAddress);
    response->setName(name.isNull() ? QStringLiteral("") : name);
    response->setIpAddress(ipAddress.isNull() ? QStringLiteral("") : ipAddress);
    response->setKmsVersion(QStringLiteral("KMS_3.0"));
    response->setExtra(QStringLiteral("PC"));
    return response;
}

#define VQ_KMS_DEFINE_FILE_INFOS(Class)                                                                          \
    QList<std::shared_ptr<KMSFileInfo>> Class::fileInfos() const                                                 \
    {                                                                                                            \
        QList<std::shared_ptr<KMSFileInfo>> infos;                                                               \
        for (const QVariant& value : valueForKey(QStringLiteral("fileInfos")).toList()) {                        \
            if (auto info = recordFromVariant<KMSFileInfo>(value))                                               \
                infos << info;                                                                                   \
        }                                                                                                        \
        return infos;                                                                                            \
    }                                                                                                            \
    void Class::setFileInfos(const QList<std::shared_ptr<KMSFileInfo>>& infos)                                   \
    {                                                                                                            \
        QVariantList values;                                                                                     \
        for (const auto& info : infos)                                                                           \
            values << recordVariant(info);                                                                       \
        setValueForKey(QStringLiteral("fileInfos"), values);                                                     \
    }

VQ_KMS_DEFINE_FILE_INFOS(KMSInitFileTransferRequestMessage)
VQ_KMS_DEFINE_FILE_INFOS(KMSDragStartNotificationMessage)

DictionaryPrototypes KMSInitFileTransferRequestMessage::parametersDictionaryPrototypes()
{
    return {transferIdRule(), fileInfosRule()};
}

DictionaryPrototypes KMSInitFileTransferResponseMessage::parametersDictionaryPrototypes() { return {transferIdRule()}; }

DictionaryPrototypes KMSMouseSpeedChangedNotificationMessage::parametersDictionaryPrototypes()
{
    return {mcNumberRule("SettingNum", "settingNum")};
}

DictionaryPrototypes KMSDisplayChangedNotificationMessage::parametersDictionaryPrototypes()
{
    return {mcNumberRule("Width", "width"), mcNumberRule("Height", "height")};
}

void KMSDisplayChangedNotificationMessage::setPropertiesWithDictionary(const QVariant& dictionary)
{
    DictionaryCompanion::setPropertiesWithDictionary(dictionary, dictionaryPrototypes());
    const QVariantMap parameters = mapValue(dictionary.toMap().value(QStringLiteral("PARAM")), "Display");
    const QVariantMap display = mapValue(parameters.value(QStringLiteral("Display")), "Resolution");
    DictionaryCompanion::setPropertiesWithDictionary(display.value(QStringLiteral("Resolution")),
                                                     parametersDictionaryPrototypes());
    // The screen takes the size as ints: a number beyond one is refused, not wrapped.
    for (const char* key : {"width", "height"}) {
        const double value = valueForKey(QString::fromLatin1(key)).toDouble();
        if (!(value >= double(std::numeric_limits<int>::min()) && value <= double(std::numeric_limits<int>::max())))
            throw DictionaryMappingException(QStringLiteral("OutOfRange"),
                                             QStringLiteral("The display's %1 is beyond an int").arg(QString::fromLatin1(key)));
    }
}

DictionaryPrototypes KMSKeyboardStateMessage::parametersDictionaryPrototypes()
{
    return {mcNumberRule("CapsLock", "capsLock"), mcNumberRule("ScrollLock", "scrollLock"),
            mcNumberRule("NumLock", "numLock")};
}

void KMSKeyboardStateMessage::setLocks(bool capsLock, bool numLock, bool scrollLock)
{
    setValueForKey(QStringLiteral("capsLock"), capsLock);
    setValueForKey(QStringLiteral("numLock"), numLock);
    setValueForKey(QStringLiteral("scrollLock"), scrollLock);
}

DictionaryPrototypes KMSHookStateEventMessage::parametersDictionaryPrototypes()
{
    return {mcTextRule("IsHooking", "isHooking")};
}

DictionaryPrototypes KMSTypeFileTransferMessage::parametersDictionaryPrototypes()
{
    return {mcTextRule("Sender", "sender")};
}

DictionaryPrototypes KMSDragStartNotificationMessage::parametersDictionaryPrototypes()
{
    return {transferIdRule(), fileInfosRule()};
}

DictionaryPrototypes KMSDragDropFileTransferNotificationMessage::dictionaryPrototypes()
{
    return resultPrototypes(KMSDataCommonNotificationMessage::dictionaryPrototypes());
}

DictionaryPrototypes KMSDragDropFileTransferNotificationMessage::parametersDictionaryPrototypes()
{
    return {transferIdRule()};
}

void KMSDragDropFileTransferNotificationMessage::setPropertiesWithDictionary(const QVariant& dictionary)
{
    KMSDataCommonNotificationMessage::setPropertiesWithDictionary(dictionary);
    readReason(dictionary);
}

QVariantMap KMSDragDropFileTransferNotificationMessage::dictionary() const
{
    QVariantMap body = KMSDataCommonNotificationMessage::dictionary();
    if (!hasOriginalDictionary())
        writeReason(body);
    return body;
}

DictionaryPrototypes KMSsendMeNextFileNotificationMessage::parametersDictionaryPrototypes()
{
    return {transferIdRule(), mcTextRule("Name", "fileName")};
}

DictionaryPrototypes KMSCanceledOneFileNotificationMessage::parametersDictionaryPrototypes()
{
    return {transferIdRule(), mcTextRule("Name", "fileName")};
}

DictionaryPrototypes KMSCanceledAllFilesNotificationMessage::parametersDictionaryPrototypes()
{
    return {transferIdRule()};
}

DictionaryPrototypes KMSDeviceLaunchAppEvent::parametersDictionaryPrototypes()
{
    return {mcNumberRule("NotiType", "notiType"), mcTextRule("PkgName", "pkgName")};
}
