// The main channel's message envelope {"TYPE", "MSG", "PARAM", "RESULT",
// "REASON"}, the base classes every message derives from, and the registry by
// which a received envelope finds its class.
#pragma once

#include "common/DictionaryCompanion.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <vector>

extern const QString MCMessageTypeRequest; // "REQ"
extern const QString MCMessageTypeResponse; // "RESP"
extern const QString MCMessageTypeNoti; // "NOTI"
extern const QString MCMessageTypeAuth; // "AUTH"

class MCMessage;

// A text as a property value: a null text is nil, so an unset field stays out of what is written.
inline QVariant mcTextValue(const QString& text) { return text.isNull() ? QVariant() : QVariant(text); }

// A number or JSON boolean read as a flag: non-zero or true.
inline bool mcIsTrue(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    return value.isValid() && value.toDouble() != 0.0;
}

// The integer value of a number or JSON boolean, truncated toward zero as the
// phone's own reading does (0.5 is 0); anything else, or a value beyond the
// 32-bit range, reads as 0.
inline long long mcIntegerValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? 1 : 0;
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || value.typeId() == QMetaType::QString || !(number > -2147483649.0 && number < 2147483648.0))
        return 0;
    return static_cast<long long>(number);
}

// Rule shorthands of the message classes: key, property.
inline DictionaryCompanionPrototype mcTextRule(const char* key, const char* property)
{
    return DictionaryCompanionPrototype::prototypeWithKeyName(QString::fromLatin1(key), QString::fromLatin1(property),
                                                              ClassInfo::string());
}
inline DictionaryCompanionPrototype mcNumberRule(const char* key, const char* property)
{
    return DictionaryCompanionPrototype::numberPrototypeWithKeyName(QString::fromLatin1(key),
                                                                    QString::fromLatin1(property));
}
inline DictionaryCompanionPrototype mcObjectRule(const char* key, const char* property)
{
    return DictionaryCompanionPrototype::prototypeWithKeyName(QString::fromLatin1(key), QString::fromLatin1(property),
                                                              ClassInfo::dictionary());
}

// Accessors of a text property in the bag (a null text unsets it).
#define VQ_MC_TEXT_PROPERTY(getter, setter, property)                                                          \
    QString getter() const { return valueForKey(QStringLiteral(property)).toString(); }                          \
    void setter(const QString& value) { setValueForKey(QStringLiteral(property), mcTextValue(value)); }

// Accessors of a number property in the bag; the getter is invalid while unset.
#define VQ_MC_NUMBER_PROPERTY(getter, setter, property)                                                        \
    QVariant getter() const { return valueForKey(QStringLiteral(property)); }                                    \
    void setter(const QVariant& value) { setValueForKey(QStringLiteral(property), value); }

// A message class as the registry sees it: its class-level name and type and
// how to make an instance.
struct MCMessageClass {
    const char* className;
    QString messageName; // null: the class answers none
    QString type;
    std::shared_ptr<MCMessage> (*make)();

    template <class T> static MCMessageClass of()
    {
        return {T::staticClassInfo().name, T::classMessageName(), T::classType(),
                [] { return std::shared_ptr<MCMessage>(std::make_shared<T>()); }};
    }
};

// Root of the main channel's messages. Fields the rules map (type,
// messageName and every parameter) live in the property bag by their property
// names; sid and originalDictionary are the message's own.
//
// Every class starts its body with VQ_MC_MESSAGE(Class, Base); it may hide
//     static QString classMessageName();   // the "MSG" text, none by default
//     static QString classType();          // the "TYPE" text
//     static DictionaryPrototypes dictionaryPrototypes();            // top level
//     static DictionaryPrototypes parametersDictionaryPrototypes();  // "PARAM" object
// and a class that reads or writes "PARAM" by hand overrides
// setPropertiesWithDictionary and dictionary.
class MCMessage : public DictionaryCompanion {
    VQ_DICTIONARY_CLASS(MCMessage, DictionaryCompanion)
public:
    MCMessage() = default;

    static QString classMessageName() { return {}; }
    static QString classType() { return {}; }
    static DictionaryPrototypes dictionaryPrototypes();
    static DictionaryPrototypes parametersDictionaryPrototypes() { return {}; }
    // The parameter rules of the object's class (for a class whose rules
    // depend on what was received, of this object).
    virtual DictionaryPrototypes parametersPrototypes() const { return parametersDictionaryPrototypes(); }

    QString type() const { return valueForKey(QStringLiteral("type")).toString(); }
    void setType(const QString& type);
    QString messageName() const { return valueForKey(QStringLiteral("messageName")).toString(); }
    void setMessageName(const QString& name);
    std::uint32_t sid() const { return m_sid; }
    void setSid(std::uint32_t sid) { m_sid = sid; }
    // The envelope as received, kept whole; empty for a message built here.
    const QVariantMap& originalDictionary() const { return m_originalDictionary; }
    bool hasOriginalDictionary() const { return m_hasOriginalDictionary; }

    // Reads the envelope and keeps it; raises DictionaryMappingException.
    void initWithDictionary(const QVariantMap& dictionary);
    // Applies the top-level rules, then the parameter rules to the "PARAM" object.
    virtual void setPropertiesWithDictionary(const QVariant& dictionary);
    // The envelope to send: the received one unchanged, else built from the
    // rules; raises DictionaryMappingException when a required field is unset.
    virtual QVariantMap dictionary() const;

    // Debug text for logs: class, sid, name and type. Never the parameters,
    // which can carry keys, pass keys and credentials.
    QString description() const;

    // Registry. Lookup walks the classes in registration order; with no match
    // a "REQ" gives MCRequestMessage, a "RESP" MCResponseMessage, anything else MCMessage.
    static const std::vector<MCMessageClass>& registeredClasses();
    static const MCMessageClass& classForMessageName(const QString& name, const QString& type);
    static const MCMessageClass& classForDictionary(const QVariantMap& envelope);

    // Decodes one envelope text into its message: nullptr, logged, when the
    // text is no JSON object or its mapping fails.
    static std::shared_ptr<MCMessage> messageWithJSONData(const QByteArray& json);
    // The same from a parsed envelope.
    static std::shared_ptr<MCMessage> messageWithDictionary(const QVariantMap& envelope);

    // The JSON text of dictionary(); empty (logged) when it cannot be written.
    QByteArray jsonData() const;

protected:
    void initWithClassValues(const QString& type, const QString& messageName);
    // The "PARAM" value of the received envelope (invalid when absent).
    QVariant receivedParameters() const;

private:
    std::uint32_t m_sid = 0;
    QVariantMap m_originalDictionary;
    bool m_hasOriginalDictionary = false;
};

// Class info, the parameter rules' dispatch and the registry's maker for a message class.
#define VQ_MC_MESSAGE_CLASS(Class, Base)                                                                         \
    VQ_DICTIONARY_CLASS(Class, Base)                                                                             \
public:                                                                                                          \
    DictionaryPrototypes parametersPrototypes() const override { return Class::parametersDictionaryPrototypes(); } \
                                                                                                                 \
private:

// The above plus a constructor that sets type and messageName from the class ("init").
#define VQ_MC_MESSAGE(Class, Base)                                                                               \
    VQ_MC_MESSAGE_CLASS(Class, Base)                                                                             \
public:                                                                                                          \
    Class() { initWithClassValues(Class::classType(), Class::classMessageName()); }                              \
                                                                                                                 \
private:

// Requests, both directions; used bare (only a name) for requests without parameters.
class MCRequestMessage : public MCMessage {
    VQ_MC_MESSAGE(MCRequestMessage, MCMessage)
public:
    static QString classType() { return MCMessageTypeRequest; }
    // A bare request carrying only its name.
    static std::shared_ptr<MCRequestMessage> requestWithMessageName(const QString& name);
};

// "REASON" of a failed response; both keys required.
class MCError : public DictionaryCompanion {
    VQ_DICTIONARY_CLASS(MCError, DictionaryCompanion)
public:
    static DictionaryPrototypes dictionaryPrototypes();
    qint64 code() const { return valueForKey(QStringLiteral("code")).toLongLong(); }
    void setCode(qint64 code) { setValueForKey(QStringLiteral("code"), code); }
    QString message() const { return valueForKey(QStringLiteral("message")).toString(); }
    void setMessage(const QString& message) { setValueForKey(QStringLiteral("message"), mcTextValue(message)); }
};

// Answers to requests; "RESULT" is required when read and starts true when built here.
class MCResponseMessage : public MCMessage {
    VQ_MC_MESSAGE_CLASS(MCResponseMessage, MCMessage)
public:
    MCResponseMessage();
    static QString classType() { return MCMessageTypeResponse; }
    static DictionaryPrototypes dictionaryPrototypes();

    // The raw "RESULT" (a number or a JSON boolean).
    QVariant result() const { return valueForKey(QStringLiteral("result")); }
    void setResult(const QVariant& result) { setValueForKey(QStringLiteral("result"), result); }
    // Non-zero or true.
    bool isSuccess() const;
    std::shared_ptr<MCError> error() const { return m_error; }
    void setError(std::shared_ptr<MCError> error) { m_error = std::move(error); }

    void setPropertiesWithDictionary(const QVariant& dictionary) override;
    QVariantMap dictionary() const override;

private:
    std::shared_ptr<MCError> m_error;
};

// Base of the handshake's messages.
class MCAuthenticationMessage : public MCMessage {
    VQ_MC_MESSAGE(MCAuthenticationMessage, MCMessage)
public:
    static QString classType() { return MCMessageTypeAuth; }
};
