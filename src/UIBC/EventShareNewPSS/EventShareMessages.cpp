// The EventShare message classes, their dictionaries and their registry.
#include "UIBC/EventShareNewPSS/EventShareMessages.h"

#include <QJsonDocument>
#include <QStringList>

namespace {

const QString kParamKey = QStringLiteral("PARAM");

DictionaryPrototypes numberRules(const QStringList& keys)
{
    DictionaryPrototypes list;
    for (const QString& key : keys)
        list << DictionaryCompanionPrototype::numberPrototypeWithKeyName(key, key);
    return list;
}

} // namespace

EventShareMessage::EventShareMessage(const QString& type, const QString& messageName)
{
    if (!type.isNull())
        setValueForKey(QStringLiteral("type"), type);
    if (!messageName.isNull())
        setValueForKey(QStringLiteral("messageName"), messageName);
}

DictionaryPrototypes EventShareMessage::dictionaryPrototypes()
{
    DictionaryPrototypes list = DictionaryCompanion::dictionaryPrototypes();
    list << DictionaryCompanionPrototype::prototypeWithKeyName(QStringLiteral("TYPE"), QStringLiteral("type"),
                                                               ClassInfo::string())
         << DictionaryCompanionPrototype::prototypeWithKeyName(QStringLiteral("MSG"), QStringLiteral("messageName"),
                                                               ClassInfo::string());
    return list;
}

QVariantMap EventShareMessage::dictionary() const
{
    if (m_originalDictionary)
        return *m_originalDictionary;
    QVariantMap map = dictionaryWithDefaultPrototypes();
    const DictionaryPrototypes parameters = parameterPrototypes();
    if (!parameters.isEmpty())
        map.insert(kParamKey, dictionaryWithPrototypes(parameters));
    return map;
}

void EventShareMessage::initWithDictionary(const QVariantMap& dictionary)
{
    setPropertiesWithDictionary(dictionary);
    const DictionaryPrototypes parameters = parameterPrototypes();
    if (!parameters.isEmpty())
        setPropertiesWithDictionary(dictionary.value(kParamKey), parameters);
    m_originalDictionary = dictionary;
}

QString EventShareMessage::description() const
{
    const QString which = m_originalDictionary ? QStringLiteral("originalDictionary") : QStringLiteral("dictionary");
    return QStringLiteral("%1 sid %2\n%3: %4")
        .arg(QString::fromLatin1(classInfo().name))
        .arg(m_sid)
        .arg(which, QString::fromUtf8(QJsonDocument::fromVariant(dictionary()).toJson(QJsonDocument::Compact)));
}

const std::vector<EventShareMessageClass>& EventShareMessage::registeredClasses()
{
    static const std::vector<EventShareMessageClass> classes = {
        EventShareMessageClass::of<EventShareMouseMessage>(),
        EventShareMessageClass::of<DoubleMouseMessage>(),
        EventShareMessageClass::of<EventShareScrollMessage>(),
        EventShareMessageClass::of<EventShareKeyMessage>(),
    };
    return classes;
}

EventShareMessageClass EventShareMessage::classForMessageName(const QString& messageName, const QString& type)
{
    for (const EventShareMessageClass& cls : registeredClasses()) {
        if (cls.messageName == messageName && cls.type == type)
            return cls;
    }
    return EventShareMessageClass::of<EventShareMessage>();
}

EventShareMessageClass EventShareMessage::classForDictionary(const QVariantMap& dictionary)
{
    return classForMessageName(dictionary.value(QStringLiteral("MSG")).toString(),
                               dictionary.value(QStringLiteral("TYPE")).toString());
}

EventShareMouseMessage::EventShareMouseMessage(int eventType, int x, int y)
    : EventShareMouseMessage()
{
    setParameter("eventType", eventType);
    setParameter("pointerCount", 1);
    setParameter("id0", 0);
    setParameter("x0", x);
    setParameter("y0", y);
}

DictionaryPrototypes EventShareMouseMessage::parametersDictionaryPrototypes()
{
    return numberRules({QStringLiteral("eventType"), QStringLiteral("pointerCount"), QStringLiteral("id0"),
                        QStringLiteral("x0"), QStringLiteral("y0")});
}

DoubleMouseMessage::DoubleMouseMessage(int eventType, int x0, int y0, int x1, int y1)
    : DoubleMouseMessage()
{
    setParameter("eventType", eventType);
    setParameter("pointerCount", 2);
    setParameter("id0", 0);
    setParameter("x0", x0);
    setParameter("y0", y0);
    setParameter("id1", 1);
    setParameter("x1", x1);
    setParameter("y1", y1);
}

DictionaryPrototypes DoubleMouseMessage::parametersDictionaryPrototypes()
{
    return numberRules({QStringLiteral("eventType"), QStringLiteral("pointerCount"), QStringLiteral("id0"),
                        QStringLiteral("x0"), QStringLiteral("y0"), QStringLiteral("id1"), QStringLiteral("x1"),
                        QStringLiteral("y1")});
}

EventShareScrollMessage::EventShareScrollMessage(int eventType, int x, int y)
    : EventShareScrollMessage()
{
    setParameter("eventType", eventType);
    setParameter("x", x);
    setParameter("y", y);
}

DictionaryPrototypes EventShareScrollMessage::parametersDictionaryPrototypes()
{
    return numberRules({QStringLiteral("eventType"), QStringLiteral("x"), QStringLiteral("y")});
}

EventShareKeyMessage::EventShareKeyMessage(int key, int motion)
    : EventShareKeyMessage()
{
    setParameter("key", key);
    setParameter("motion", motion);
}

DictionaryPrototypes EventShareKeyMessage::parametersDictionaryPrototypes()
{
    return numberRules({QStringLiteral("key"), QStringLiteral("motion")});
}
