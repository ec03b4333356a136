// The EventShare input messages: JSON notices with "TYPE", "MSG" and the
// parameters under "PARAM", mapped through the dictionary mapping, and the
// registry of their classes by message name and type.
#pragma once

#include "common/DictionaryCompanion.h"

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class EventShareMessage;

// A message class as the registry sees it.
struct EventShareMessageClass {
    const char* className;
    QString messageName;
    QString type;
    std::shared_ptr<EventShareMessage> (*make)();

    template <class T> static EventShareMessageClass of()
    {
        return {T::staticClassInfo().name, T::classMessageName(), T::classType(),
                [] { return std::shared_ptr<EventShareMessage>(std::make_shared<T>()); }};
    }
};

class EventShareMessage : public DictionaryCompanion {
    VQ_DICTIONARY_CLASS(EventShareMessage, DictionaryCompanion)
public:
    using Ptr = std::shared_ptr<EventShareMessage>;

    EventShareMessage() : EventShareMessage(classType(), classMessageName()) {}

    static QString classType() { return {}; }
    static QString classMessageName() { return {}; }
    // "TYPE" and "MSG".
    static DictionaryPrototypes dictionaryPrototypes();
    // The rules of the parameters under "PARAM"; none for the base.
    static DictionaryPrototypes parametersDictionaryPrototypes() { return {}; }
    virtual DictionaryPrototypes parameterPrototypes() const { return parametersDictionaryPrototypes(); }

    QString type() const { return valueForKey(QStringLiteral("type")).toString(); }
    QString messageName() const { return valueForKey(QStringLiteral("messageName")).toString(); }
    // The frame's sequence number, given when it is written; not in the JSON.
    std::uint32_t sid() const { return m_sid; }
    void setSid(std::uint32_t sid) { m_sid = sid; }
    const std::optional<QVariantMap>& originalDictionary() const { return m_originalDictionary; }

    // The dictionary it was built from, else the base keys and "PARAM".
    QVariantMap dictionary() const;
    // Fills the message from a decoded dictionary and keeps it; throws
    // DictionaryMappingException when a rule does not fit.
    void initWithDictionary(const QVariantMap& dictionary);
    QString description() const;

    // Registry: the first class with both texts, else the base.
    static const std::vector<EventShareMessageClass>& registeredClasses();
    static EventShareMessageClass classForMessageName(const QString& messageName, const QString& type);
    static EventShareMessageClass classForDictionary(const QVariantMap& dictionary);

protected:
    EventShareMessage(const QString& type, const QString& messageName);
    void setParameter(const char* key, int value) { setValueForKey(QString::fromLatin1(key), value); }

private:
    std::uint32_t m_sid = 0;
    std::optional<QVariantMap> m_originalDictionary;
};

// One pointer with id 0; the touch actions are the phone's MotionEvent actions.
class EventShareMouseMessage : public EventShareMessage {
    VQ_DICTIONARY_CLASS(EventShareMouseMessage, EventShareMessage)
public:
    EventShareMouseMessage() : EventShareMessage(classType(), classMessageName()) {}
    EventShareMouseMessage(int eventType, int x, int y);
    static QString classType() { return QStringLiteral("NOTI"); }
    static QString classMessageName() { return QStringLiteral("TOUCH_EVENT"); }
    static DictionaryPrototypes parametersDictionaryPrototypes();
    DictionaryPrototypes parameterPrototypes() const override { return parametersDictionaryPrototypes(); }
    int eventType() const { return valueForKey(QStringLiteral("eventType")).toInt(); }
};

// Two pointers, ids 0 and 1.
class DoubleMouseMessage : public EventShareMessage {
    VQ_DICTIONARY_CLASS(DoubleMouseMessage, EventShareMessage)
public:
    DoubleMouseMessage() : EventShareMessage(classType(), classMessageName()) {}
    DoubleMouseMessage(int eventType, int x0, int y0, int x1, int y1);
    static QString classType() { return QStringLiteral("NOTI"); }
    static QString classMessageName() { return QStringLiteral("TOUCH_EVENT"); }
    static DictionaryPrototypes parametersDictionaryPrototypes();
    DictionaryPrototypes parameterPrototypes() const override { return parametersDictionaryPrototypes(); }
};

class EventShareScrollMessage : public EventShareMessage {
    VQ_DICTIONARY_CLASS(EventShareScrollMessage, EventShareMessage)
public:
    EventShareScrollMessage() : EventShareMessage(classType(), classMessageName()) {}
    EventShareScrollMessage(int eventType, int x, int y);
    static QString classType() { return QStringLiteral("NOTI"); }
    static QString classMessageName() { return QStringLiteral("MOUSE_EVENT"); }
    static DictionaryPrototypes parametersDictionaryPrototypes();
    DictionaryPrototypes parameterPrototypes() const override { return parametersDictionaryPrototypes(); }
};

// A phone key: 3 Home, 4 Back, 187 app switch; motion 0 down, 1 up.
class EventShareKeyMessage : public EventShareMessage {
    VQ_DICTIONARY_CLASS(EventShareKeyMessage, EventShareMessage)
public:
    EventShareKeyMessage() : EventShareMessage(classType(), classMessageName()) {}
    EventShareKeyMessage(int key, int motion);
    static QString classType() { return QStringLiteral("NOTI"); }
    static QString classMessageName() { return QStringLiteral("KEY_EVENT"); }
    static DictionaryPrototypes parametersDictionaryPrototypes();
    DictionaryPrototypes parameterPrototypes() const override { return parametersDictionaryPrototypes(); }
};
