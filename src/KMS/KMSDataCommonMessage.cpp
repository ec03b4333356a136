// Class lookup, body decoding and the result fields of data-common messages.
#include "KMS/KMSDataCommonMessage.h"

#include "platform/QtLog.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

namespace {

constexpr const char* kTag = "KMS";
constexpr qsizetype kLoggedNameLength = 64;

QString loggable(const QVariant& value)
{
    return value.typeId() == QMetaType::QString ? value.toString().left(kLoggedNameLength) : QStringLiteral("<none>");
}

QString textOf(const QVariant& value) { return value.typeId() == QMetaType::QString ? value.toString() : QString(); }

} // namespace

MCMessageClass KMSDataCommonMessage::classForMessageName(const QString& name, const QString& type)
{
    for (const MCMessageClass& cls : registeredClasses()) {
        if (!name.isNull() && cls.messageName == name && cls.type == type)
            return cls;
    }
    static const MCMessageClass request = MCMessageClass::of<KMSDataCommonRequestMessage>();
    static const MCMessageClass response = MCMessageClass::of<KMSDataCommonResponseMessage>();
    static const MCMessageClass notification = MCMessageClass::of<KMSDataCommonNotificationMessage>();
    static const MCMessageClass base = MCMessageClass::of<KMSDataCommonMessage>();
    if (type == MCMessageTypeRequest)
        return request;
    if (type == MCMessageTypeResponse)
        return response;
    if (type == MCMessageTypeNoti)
        return notification;
    return base;
}

MCMessageClass KMSDataCommonMessage::classForDictionary(const QVariantMap& body)
{
    return classForMessageName(textOf(body.value(QStringLiteral("MSG"))), textOf(body.value(QStringLiteral("TYPE"))));
}

std::optional<QVariantMap> KMSDataCommonMessage::dictionaryWithJSONData(const QByteArray& json)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(json);
    QJsonParseError error;
    const QJsonDocument document = decoder.hasError() ? QJsonDocument() : QJsonDocument::fromJson(text.toUtf8(), &error);
    if (decoder.hasError() || error.error != QJsonParseError::NoError || !document.isObject()) {
        VQ_LOG_WARN(kTag) << "Dropped a data-common body that is no UTF-8 JSON object (" << json.size() << " bytes)";
        return std::nullopt;
    }
    return document.object().toVariantMap();
}

KMSDataCommonMessage::Ptr KMSDataCommonMessage::messageWithDictionary(const QVariantMap& body)
{
    const MCMessageClass cls = classForDictionary(body);
    auto message = std::dynamic_pointer_cast<KMSDataCommonMessage>(cls.make());
    try {
        message->initWithDictionary(body);
    } catch (const DictionaryMappingException& e) {
        VQ_LOG_WARN(kTag) << "Dropped " << cls.className << " (MSG " << loggable(body.value(QStringLiteral("MSG")))
                          << ", TYPE " << loggable(body.value(QStringLiteral("TYPE"))) << "): " << e.name() << ": "
                          << e.reason();
        return nullptr;
    }
    return message;
}

QString KMSDataCommonMessage::description() const
{
    return QStringLiteral("<%1: 0x%2>\nMSG: %3, TYPE: %4")
        .arg(QString::fromLatin1(classInfo().name))
        .arg(reinterpret_cast<quintptr>(this), 0, 16)
        .arg(messageName().left(kLoggedNameLength), type().left(kLoggedNameLength));
}

DictionaryPrototypes KMSDataCommonResultFields::resultPrototypes(DictionaryPrototypes list)
{
    list << DictionaryCompanionPrototype::numberPrototypeWithKeyName(QStringLiteral("RESULT"), QStringLiteral("result"));
    return list;
}

void KMSDataCommonResultFields::readReason(const QVariant& body)
{
    const QVariant reason = body.toMap().value(QStringLiteral("REASON"));
    if (!reason.isValid())
        return;
    auto error = std::make_shared<KMSError>();
    error->setPropertiesWithDictionary(reason);
    m_error = error;
}

void KMSDataCommonResultFields::writeReason(QVariantMap& body) const
{
    if (m_error)
        body.insert(QStringLiteral("REASON"), m_error->dictionaryWithDefaultPrototypes());
}

KMSDataCommonResponseMessage::KMSDataCommonResponseMessage()
{
    initWithClassValues(classType(), classMessageName());
    setResult(true);
}

DictionaryPrototypes KMSDataCommonResponseMessage::dictionaryPrototypes()
{
    return resultPrototypes(KMSDataCommonMessage::dictionaryPrototypes());
}

void KMSDataCommonResponseMessage::setPropertiesWithDictionary(const QVariant& dictionary)
{
    KMSDataCommonMessage::setPropertiesWithDictionary(dictionary);
    readReason(dictionary);
}

QVariantMap KMSDataCommonResponseMessage::dictionary() const
{
    QVariantMap body = KMSDataCommonMessage::dictionary();
    if (!hasOriginalDictionary())
        writeReason(body);
    return body;
}
