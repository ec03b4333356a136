// Envelope mapping, class lookup and the decoding of received envelopes.
#include "MainChannel/MCMessage.h"

#include "platform/QtLog.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

constexpr const char* kTag = "MC";
// Names come from the peer and can be of any length, so log lines and descriptions cut them to
// this many characters.
constexpr qsizetype kLoggedNameLength = 64;

const QString kParamKey = QStringLiteral("PARAM");
const QString kReasonKey = QStringLiteral("REASON");

// A peer's name or type as it may appear in a log line: text only, bounded.
QString loggable(const QVariant& value)
{
    // Covers a missing value as well as a number, list or object.
    if (value.typeId() != QMetaType::QString)
        return QStringLiteral("<none>");
    return value.toString().left(kLoggedNameLength);
}

} // namespace

const QString MCMessageTypeRequest = QStringLiteral("REQ");
const QString MCMessageTypeResponse = QStringLiteral("RESP");
const QString MCMessageTypeNoti = QStringLiteral("NOTI");
const QString MCMessageTypeAuth = QStringLiteral("AUTH");

// The rules for the top level of the envelope. Subclasses extend or trim this list, and the same
// list serves both reading and writing.
DictionaryPrototypes MCMessage::dictionaryPrototypes()
{
    DictionaryPrototypes list = DictionaryCompanion::dictionaryPrototypes();
    list << DictionaryCompanionPrototype::prototypeWithKeyName(QStringLiteral("TYPE"), QStringLiteral("type"),
                                                               ClassInfo::string())
         << DictionaryCompanionPrototype::prototypeWithKeyName(QStringLiteral("MSG"), QStringLiteral("messageName"),
                                                               ClassInfo::string());
    return list;
}

void MCMessage::setType(const QString& type) { setValueForKey(QStringLiteral("type"), mcTextValue(type)); }

void MCMessage::setMessageName(const QString& name)
{
    setValueForKey(QStringLiteral("messageName"), mcTextValue(name));
}

void MCMessage::initWithClassValues(const QString& type, const QString& messageName)
{
    setType(type);
    setMessageName(messageName);
}

// Fills the message from a received envelope and keeps the envelope itself. From then on
// dictionary() returns that copy, so keys without a rule survive, but properties changed
// afterwards do not show up in the output.
void MCMessage::initWithDictionary(const QVariantMap& dictionary)
{
    setPropertiesWithDictionary(dictionary);
    // Stored only after the mapping has succeeded; if it throws, the message does not count as
    // received.
    m_originalDictionary = dictionary;
    // A separate flag, so that an empty received envelope still differs from a message built here.
    m_hasOriginalDictionary = true;
}

// Maps in two passes, first the top level and then the object under "PARAM", each with its own
// rules. Subclasses override this and call it first when they have fields to read by hand.
void MCMessage::setPropertiesWithDictionary(const QVariant& dictionary)
{
    DictionaryCompanion::setPropertiesWithDictionary(dictionary, classInfo().dictionaryPrototypes());
    const DictionaryPrototypes parameters = parametersPrototypes();
    // A class without parameter rules skips "PARAM" entirely, so its content cannot cause a
    // mismatch; it stays available through receivedParameters().
    if (!parameters.isEmpty())
        DictionaryCompanion::setPropertiesWithDictionary(dictionary.toMap().value(kParamKey), parameters);
}

// Throws DictionaryMappingException when a property cannot be written by its rule; jsonData()
// catches that.
QVariantMap MCMessage::dictionary() const
{
    if (m_hasOriginalDictionary)
        return m_originalDictionary;
    QVariantMap envelope = dictionaryWithPrototypes(classInfo().dictionaryPrototypes());
    const DictionaryPrototypes parameters = parametersPrototypes();
    // Without parameter rules the envelope gets no "PARAM" key at all, not an empty object.
    if (!parameters.isEmpty())
        envelope.insert(kParamKey, dictionaryWithPrototypes(parameters));
    return envelope;
}

// Invalid for a message built here, because the stored envelope is then empty.
QVariant MCMessage::receivedParameters() const { return m_originalDictionary.value(kParamKey); }

QString MCMessage::description() const
{
    // The name and type are filled in by one arg call. With separate calls, a peer's name
    // containing "%5" would itself be replaced by the type.
    return QStringLiteral("<%1: 0x%2>\nsid: %3\nMSG: %4, TYPE: %5")
        .arg(QString::fromLatin1(classInfo().name))
        .arg(reinterpret_cast<quintptr>(this), 0, 16)
        .arg(m_sid)
        .arg(messageName().left(kLoggedNameLength), type().left(kLoggedNameLength));
}

// Finds the class to decode with. A registered class must match both name and type, and the first
// match wins; otherwise the type alone picks the plain request, the plain response or the generic
// message. So a registered "NOTI" name arriving as "REQ" is read as a plain request, unless that
// pair is registered too.
const MCMessageClass& MCMessage::classForMessageName(const QString& name, const QString& type)
{
    for (const MCMessageClass& cls : registeredClasses()) {
        // Qt treats a null and an empty text as equal, so the null checks are needed to keep a
        // nameless envelope from matching by accident.
        if (!cls.messageName.isNull() && !name.isNull() && cls.messageName == name && cls.type == type)
            return cls;
    }
    // The fallbacks are static because a reference to them is returned and has to outlive the
    // call.
    static const MCMessageClass request = MCMessageClass::of<MCRequestMessage>();
    static const MCMessageClass response = MCMessageClass::of<MCResponseMessage>();
    static const MCMessageClass generic = MCMessageClass::of<MCMessage>();
    if (type == MCMessageTypeRequest)
        return request;
    if (type == MCMessageTypeResponse)
        return response;
    return generic;
}

const MCMessageClass& MCMessage::classForDictionary(const QVariantMap& envelope)
{
    const QVariant name = envelope.value(QStringLiteral("MSG"));
    const QVariant type = envelope.value(QStringLiteral("TYPE"));
    // A name or type that is not text counts as absent here, which leads to a fallback class;
    // judging the wrong value is left to the mapping.
    return classForMessageName(name.typeId() == QMetaType::QString ? name.toString() : QString(),
                               type.typeId() == QMetaType::QString ? type.toString() : QString());
}

// Creates the matching object and lets its own mapping override fill it. Returns null on a mapping
// mismatch, so callers have to check the result.
std::shared_ptr<MCMessage> MCMessage::messageWithDictionary(const QVariantMap& envelope)
{
    const MCMessageClass& cls = classForDictionary(envelope);
    std::shared_ptr<MCMessage> message = cls.make();
    try {
        message->initWithDictionary(envelope);
    } catch (const DictionaryMappingException& e) {
        // Reasons name keys and classes, never values.
        VQ_LOG_WARN(kTag) << "Dropped " << cls.className << " (MSG " << loggable(envelope.value(QStringLiteral("MSG")))
                          << ", TYPE " << loggable(envelope.value(QStringLiteral("TYPE"))) << "): " << e.name() << ": "
                          << e.reason();
        // The object may be partly filled by now, so it is thrown away and not handed out.
        return nullptr;
    }
    return message;
}

std::shared_ptr<MCMessage> MCMessage::messageWithJSONData(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Empty input fails as a parse error, and a valid array at the top level is refused too. Only
    // the size is logged, not the content.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        VQ_LOG_WARN(kTag) << "Dropped a payload that is no JSON object (" << json.size() << " bytes)";
        return nullptr;
    }
    return messageWithDictionary(document.object().toVariantMap());
}

// An empty result means the message could not be written. It cannot be confused with a real one,
// since even an empty object is written as two braces.
QByteArray MCMessage::jsonData() const
{
    try {
        return QJsonDocument(QJsonObject::fromVariantMap(dictionary())).toJson(QJsonDocument::Compact);
    } catch (const DictionaryMappingException& e) {
        VQ_LOG_ERROR(kTag) << classInfo().name << " (MSG " << messageName().left(kLoggedNameLength)
                           << ") cannot be written: " << e.name() << ": " << e.reason();
        return {};
    }
}

// For requests that need nothing but a name and have no class of their own.
std::shared_ptr<MCRequestMessage> MCRequestMessage::requestWithMessageName(const QString& name)
{
    auto request = std::make_shared<MCRequestMessage>();
    request->setMessageName(name);
    return request;
}

DictionaryPrototypes MCError::dictionaryPrototypes()
{
    DictionaryPrototypes list = DictionaryCompanion::dictionaryPrototypes();
    list << DictionaryCompanionPrototype::numberPrototypeWithKeyName(QStringLiteral("code"), QStringLiteral("code"))
         << DictionaryCompanionPrototype::prototypeWithKeyName(QStringLiteral("message"), QStringLiteral("message"),
                                                               ClassInfo::string());
    return list;
}

// A new response reports success until the caller sets the result otherwise.
MCResponseMessage::MCResponseMessage()
{
    // While a subclass is being constructed, these are still the type and name of the plain
    // response.
    initWithClassValues(classType(), classMessageName());
    setResult(true);
}

DictionaryPrototypes MCResponseMessage::dictionaryPrototypes()
{
    DictionaryPrototypes list = MCMessage::dictionaryPrototypes();
    list << DictionaryCompanionPrototype::numberPrototypeWithKeyName(QStringLiteral("RESULT"), QStringLiteral("result"));
    return list;
}

// Looks at "RESULT" alone; a "REASON" in the same envelope does not change the answer.
bool MCResponseMessage::isSuccess() const { return mcIsTrue(result()); }

// Adds the optional error to the normal mapping. A "REASON" that does not fit its rules throws,
// which drops the whole response and not just the error.
void MCResponseMessage::setPropertiesWithDictionary(const QVariant& dictionary)
{
    MCMessage::setPropertiesWithDictionary(dictionary);
    const QVariant reason = dictionary.toMap().value(kReasonKey);
    // Only a missing key ends here; a JSON null is a valid variant and goes on to the mapping.
    if (!reason.isValid())
        return;
    auto error = std::make_shared<MCError>();
    error->setPropertiesWithDictionary(reason);
    // Assigned after the mapping, so a failed one leaves no half-read error behind.
    m_error = error;
}

QVariantMap MCResponseMessage::dictionary() const
{
    QVariantMap envelope = MCMessage::dictionary();
    // A received envelope already carries its own "REASON" if it had one, so the error is written
    // only for responses built here.
    if (!hasOriginalDictionary() && m_error)
        envelope.insert(kReasonKey, m_error->dictionaryWithDefaultPrototypes());
    return envelope;
}
