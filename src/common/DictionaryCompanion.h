// Declarative mapping between objects and decoded JSON dictionaries: a class
// lists which key feeds which property, and two operations read and write it.
#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <exception>
#include <memory>
#include <string>
#include <type_traits>

class DictionaryCompanion;
class DictionaryCompanionPrototype;
using DictionaryPrototypes = QList<DictionaryCompanionPrototype>;

// A class as the mapping sees it. Values are Qt values with their JSON kinds
// kept, so the plain classes are recognised by the QVariant's type:
//   String      QString
//   Number      any integral or floating type, and bool (a JSON true/false)
//   Date        QDateTime
//   Dictionary  QVariantMap
//   Value       any other non-null value (QPointF, QRectF, QSizeF, ...)
// Array (QVariantList or QStringList) and Null (a JSON null, std::nullptr_t)
// are not plain; every DictionaryCompanion subclass is a record class.
struct ClassInfo {
    enum class Kind { Plain, Array, Null, Record };

    const char* name;                                   // used in failure reasons
    const ClassInfo* parent;                            // nullptr at a root
    Kind kind;
    std::shared_ptr<DictionaryCompanion> (*make)();     // records with a default constructor
    DictionaryPrototypes (*dictionaryPrototypes)();     // records only

    // True for this class and every class derived from it.
    bool isKindOf(const ClassInfo& other) const;

    static const ClassInfo& string();
    static const ClassInfo& number();   // derives from Value
    static const ClassInfo& date();
    static const ClassInfo& dictionary();
    static const ClassInfo& value();
    static const ClassInfo& array();
    static const ClassInfo& null();

    template <class T> static ClassInfo record(const char* name, const ClassInfo* parent)
    {
        ClassInfo info{name, parent, Kind::Record, nullptr, &T::dictionaryPrototypes};
        if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>)
            info.make = [] { return std::shared_ptr<DictionaryCompanion>(std::make_shared<T>()); };
        return info;
    }
};

// The class of a value; nullptr for nil (an invalid QVariant or an empty record pointer).
const ClassInfo* classOfValue(const QVariant& value);

// True for exactly String, Number, Date, Dictionary and Value.
bool isPrimitiveClass(const ClassInfo& cls);

// One rule: the value under keyName feeds the property propertyName and must be
// of propertyClass (for an array rule: each element must).
class DictionaryCompanionPrototype {
public:
    DictionaryCompanionPrototype(const QString& keyName, const QString& propertyName,
                                 const ClassInfo& propertyClass, bool isOptional, bool isArray);

    static DictionaryCompanionPrototype prototypeWithKeyName(const QString& keyName, const QString& propertyName,
                                                             const ClassInfo& propertyClass);
    static DictionaryCompanionPrototype numberPrototypeWithKeyName(const QString& keyName,
                                                                   const QString& propertyName);

    // Mark and return the same rule: list << prototypeWithKeyName(...).makeOptional();
    DictionaryCompanionPrototype& makeOptional();
    DictionaryCompanionPrototype& makeArray();

    const QString& keyName() const { return m_keyName; }
    const QString& propertyName() const { return m_propertyName; }
    const ClassInfo& propertyClass() const { return *m_propertyClass; }
    bool isOptional() const { return m_isOptional; }
    bool isArray() const { return m_isArray; }

    // For logs.
    QString description() const;

private:
    QString m_keyName;
    QString m_propertyName;
    const ClassInfo* m_propertyClass;
    bool m_isOptional = false;
    bool m_isArray = false;
};

// Removes the first rule whose propertyName is the given one (none: nothing),
// so that a subclass can move an inherited property to another key.
void removePrototypeWithPropertyName(DictionaryPrototypes& prototypes, const QString& propertyName);

// The one failure of the mapping: name() is "NotFound" or "ClassMismatch".
// Decoders of peer input catch it, log the reason and drop the message.
class DictionaryMappingException : public std::exception {
public:
    DictionaryMappingException(const QString& name, const QString& reason);
    const QString& name() const { return m_name; }
    const QString& reason() const { return m_reason; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_name;
    QString m_reason;
    std::string m_what;
};

// Converts a value read under a rule whose class is not a record: an instance of cls (or of a class
// derived from it) as it is, a date text to a date (a text that does not parse
// gives an invalid QVariant), anything else raises "ClassMismatch".
QVariant transformedValueForValueToClass(const QVariant& value, const ClassInfo& cls);

// Base of every object that maps itself. A subclass starts its body with
// VQ_DICTIONARY_CLASS(Class, Base) and declares
//     static DictionaryPrototypes dictionaryPrototypes();
// which asks Base::dictionaryPrototypes() and appends its own rules (built on
// every call, never cached). Properties are read and written by name through
// valueForKey/setValueForKey; by default they live in a property bag, so a
// message class needs no fields. A class with real members overrides both and
// passes unknown names on to the base. Nil is an invalid QVariant. A record
// property holds std::shared_ptr<DictionaryCompanion> (see recordVariant).
//
//     class PingMessage : public BaseMessage {
//         VQ_DICTIONARY_CLASS(PingMessage, BaseMessage)
//     public:
//         static DictionaryPrototypes dictionaryPrototypes()
//         {
//             DictionaryPrototypes list = BaseMessage::dictionaryPrototypes();
//             list << DictionaryCompanionPrototype::numberPrototypeWithKeyName("SEQ", "sequence")
//                  << DictionaryCompanionPrototype::prototypeWithKeyName("ITEMS", "items", Item::staticClassInfo())
//                         .makeOptional().makeArray();
//             return list;
//         }
//     };
//     PingMessage m;
//     m.setPropertiesWithDictionary(QJsonDocument::fromJson(bytes).toVariant()); // may throw
//     QJsonDocument::fromVariant(m.dictionaryWithDefaultPrototypes()).toJson();
class DictionaryCompanion {
public:
    virtual ~DictionaryCompanion() = 0;

    static const ClassInfo& staticClassInfo();
    virtual const ClassInfo& classInfo() const { return staticClassInfo(); }
    static DictionaryPrototypes dictionaryPrototypes() { return {}; }

    virtual QVariant valueForKey(const QString& property) const;
    virtual void setValueForKey(const QString& property, const QVariant& value);

    template <class T> std::shared_ptr<T> recordValue(const QString& property) const;

    // Fills the object from a decoded dictionary (anything else raises
    // "ClassMismatch"), rule by rule; a failing rule stops the pass and leaves
    // what earlier rules set. Keys no rule names are ignored; in a list of
    // dates, a text that gives no date is left out.
    void setPropertiesWithDictionary(const QVariant& dictionary);
    void setPropertiesWithDictionary(const QVariant& dictionary, const DictionaryPrototypes& prototypes);

    // Builds the dictionary for the JSON writer (QJsonDocument::fromVariant).
    // A record under a single rule is written by the rule class's list, a
    // record in a list by its own class's list.
    QVariantMap dictionaryWithDefaultPrototypes() const;
    QVariantMap dictionaryWithPrototypes(const DictionaryPrototypes& prototypes) const;

    // One rule of each direction.
    void setPropertyForPrototypeWithDictionary(const DictionaryCompanionPrototype& prototype,
                                               const QVariantMap& dictionary);
    void setDictionaryWithPrototype(QVariantMap& dictionary, const DictionaryCompanionPrototype& prototype) const;

private:
    QVariantMap m_properties;
};

Q_DECLARE_METATYPE(std::shared_ptr<DictionaryCompanion>)

// A record as a property value; always stored through the base pointer type.
inline QVariant recordVariant(const std::shared_ptr<DictionaryCompanion>& record)
{
    return record ? QVariant::fromValue(record) : QVariant();
}

// The record held by a value, when it is one of class T; else nullptr.
template <class T> std::shared_ptr<T> recordFromVariant(const QVariant& value)
{
    if (value.metaType() != QMetaType::fromType<std::shared_ptr<DictionaryCompanion>>())
        return nullptr;
    return std::dynamic_pointer_cast<T>(value.value<std::shared_ptr<DictionaryCompanion>>());
}

template <class T> std::shared_ptr<T> DictionaryCompanion::recordValue(const QString& property) const
{
    return recordFromVariant<T>(valueForKey(property));
}

// Gives a mapped class its class info; place it first in the class body.
// Like Q_OBJECT it leaves the access at private.
#define VQ_DICTIONARY_CLASS(Class, Base)                                                                        \
public:                                                                                                          \
    static const ClassInfo& staticClassInfo()                                                                    \
    {                                                                                                            \
        static const ClassInfo info = ClassInfo::record<Class>(#Class, &Base::staticClassInfo());                \
        return info;                                                                                             \
    }                                                                                                            \
    const ClassInfo& classInfo() const override { return staticClassInfo(); }                                    \
                                                                                                                 \
private:

// Lookups of one-to-one tables (name to code and back).
namespace OneToOne {
// The first key, in the map's key order, whose value equals the given one
// (same class and equal value: the text "5" is not the number 5); a null
// QString when there is none.
QString keyForValue(const QVariantMap& dictionary, const QVariant& value);
} // namespace OneToOne
