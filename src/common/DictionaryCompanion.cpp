// Reading and writing objects through their rule lists.
#include "common/DictionaryCompanion.h"

#include "common/LocalExtensions.h"

#include <QDateTime>

namespace {

QString nameOf(const ClassInfo& cls) { return QString::fromLatin1(cls.name); }

QString classNameOfValue(const QVariant& value)
{
    const ClassInfo* cls = classOfValue(value);
    return cls ? nameOf(*cls) : QStringLiteral("nil");
}

// Reasons are filled by one multi-argument arg(), so a key that itself
// contains "%1" stays as it is.
DictionaryMappingException notFound(const QString& reason)
{
    return DictionaryMappingException(QStringLiteral("NotFound"), reason);
}

DictionaryMappingException classMismatch(const QString& reason)
{
    return DictionaryMappingException(QStringLiteral("ClassMismatch"), reason);
}

DictionaryMappingException cannotConvert(const QVariant& value, const ClassInfo& cls)
{
    return classMismatch(QStringLiteral("Cannot convert %1 to class %2").arg(classNameOfValue(value), nameOf(cls)));
}

QVariant readValue(const QVariant& value, const ClassInfo& cls)
{
    if (cls.kind != ClassInfo::Kind::Record)
        return transformedValueForValueToClass(value, cls);
    if (!cls.make) // a rule naming a class that cannot be made (abstract)
        throw cannotConvert(value, cls);
    const std::shared_ptr<DictionaryCompanion> record = cls.make();
    record->setPropertiesWithDictionary(value, cls.dictionaryPrototypes());
    return recordVariant(record);
}

} // namespace

bool ClassInfo::isKindOf(const ClassInfo& other) const
{
    for (const ClassInfo* cls = this; cls; cls = cls->parent) {
        if (cls == &other)
            return true;
    }
    return false;
}

const ClassInfo& ClassInfo::string()
{
    static const ClassInfo info{"String", nullptr, Kind::Plain, nullptr, nullptr};
    return info;
}

// A number is a boxed value, as on the platform the messages come from.
const ClassInfo& ClassInfo::number()
{
    static const ClassInfo info{"Number", &value(), Kind::Plain, nullptr, nullptr};
    return info;
}

const ClassInfo& ClassInfo::date()
{
    static const ClassInfo info{"Date", nullptr, Kind::Plain, nullptr, nullptr};
    return info;
}

const ClassInfo& ClassInfo::dictionary()
{
    static const ClassInfo info{"Dictionary", nullptr, Kind::Plain, nullptr, nullptr};
    return info;
}

const ClassInfo& ClassInfo::value()
{
    static const ClassInfo info{"Value", nullptr, Kind::Plain, nullptr, nullptr};
    return info;
}

const ClassInfo& ClassInfo::array()
{
    static const ClassInfo info{"Array", nullptr, Kind::Array, nullptr, nullptr};
    return info;
}

const ClassInfo& ClassInfo::null()
{
    static const ClassInfo info{"Null", nullptr, Kind::Null, nullptr, nullptr};
    return info;
}

const ClassInfo* classOfValue(const QVariant& value)
{
    if (!value.isValid())
        return nullptr;
    switch (value.typeId()) {
    case QMetaType::Nullptr:
        return &ClassInfo::null();
    case QMetaType::QString:
        return &ClassInfo::string();
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Float:
    case QMetaType::Double:
        return &ClassInfo::number();
    case QMetaType::QDateTime:
        return &ClassInfo::date();
    case QMetaType::QVariantMap:
        return &ClassInfo::dictionary();
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return &ClassInfo::array();
    default:
        break;
    }
    if (value.metaType() == QMetaType::fromType<std::shared_ptr<DictionaryCompanion>>()) {
        const auto* record = static_cast<const std::shared_ptr<DictionaryCompanion>*>(value.constData());
        return *record ? &(*record)->classInfo() : nullptr;
    }
    return &ClassInfo::value();
}

bool isPrimitiveClass(const ClassInfo& cls) { return cls.kind == ClassInfo::Kind::Plain; }

DictionaryCompanionPrototype::DictionaryCompanionPrototype(const QString& keyName, const QString& propertyName,
                                                           const ClassInfo& propertyClass, bool isOptional,
                                                           bool isArray)
    : m_keyName(keyName)
    , m_propertyName(propertyName)
    , m_propertyClass(&propertyClass)
    , m_isOptional(isOptional)
    , m_isArray(isArray)
{
}

DictionaryCompanionPrototype DictionaryCompanionPrototype::prototypeWithKeyName(const QString& keyName,
                                                                                const QString& propertyName,
                                                                                const ClassInfo& propertyClass)
{
    return DictionaryCompanionPrototype(keyName, propertyName, propertyClass, false, false);
}

DictionaryCompanionPrototype DictionaryCompanionPrototype::numberPrototypeWithKeyName(const QString& keyName,
                                                                                      const QString& propertyName)
{
    return prototypeWithKeyName(keyName, propertyName, ClassInfo::number());
}

DictionaryCompanionPrototype& DictionaryCompanionPrototype::makeOptional()
{
    m_isOptional = true;
    return *this;
}

DictionaryCompanionPrototype& DictionaryCompanionPrototype::makeArray()
{
    m_isArray = true;
    return *this;
}

QString DictionaryCompanionPrototype::description() const
{
    const QString object =
        QStringLiteral("<DictionaryCompanionPrototype: 0x%1>").arg(reinterpret_cast<quintptr>(this), 0, 16);
    return QStringLiteral("%1 keyName: %2, propertyName: %3, propertyClass:%4, isOptional:%5, isArray:%6")
        .arg(object, m_keyName, m_propertyName, nameOf(*m_propertyClass), QString::number(int(m_isOptional)),
             QString::number(int(m_isArray)));
}

void removePrototypeWithPropertyName(DictionaryPrototypes& prototypes, const QString& propertyName)
{
    for (auto it = prototypes.begin(); it != prototypes.end(); ++it) {
        if (it->propertyName() == propertyName) {
            prototypes.erase(it);
            return;
        }
    }
}

DictionaryMappingException::DictionaryMappingException(const QString& name, const QString& reason)
    : m_name(name)
    , m_reason(reason)
    , m_what((name + QStringLiteral(": ") + reason).toStdString())
{
}

QVariant transformedValueForValueToClass(const QVariant& value, const ClassInfo& cls)
{
    const ClassInfo* valueClass = classOfValue(value);
    if (valueClass && valueClass->isKindOf(cls))
        return value;
    if (&cls == &ClassInfo::date() && valueClass == &ClassInfo::string()) {
        const QDateTime date = Utility::dateInterpretedWithRFCDateString(value.toString());
        return date.isValid() ? QVariant(date) : QVariant();
    }
    throw cannotConvert(value, cls);
}

DictionaryCompanion::~DictionaryCompanion() = default;

const ClassInfo& DictionaryCompanion::staticClassInfo()
{
    static const ClassInfo info{"DictionaryCompanion", nullptr, ClassInfo::Kind::Record, nullptr,
                                &DictionaryCompanion::dictionaryPrototypes};
    return info;
}

QVariant DictionaryCompanion::valueForKey(const QString& property) const { return m_properties.value(property); }

void DictionaryCompanion::setValueForKey(const QString& property, const QVariant& value)
{
    if (value.isValid())
        m_properties.insert(property, value);
    else
        m_properties.remove(property);
}

void DictionaryCompanion::setPropertiesWithDictionary(const QVariant& dictionary)
{
    setPropertiesWithDictionary(dictionary, classInfo().dictionaryPrototypes());
}

void DictionaryCompanion::setPropertiesWithDictionary(const QVariant& dictionary,
                                                      const DictionaryPrototypes& prototypes)
{
    if (classOfValue(dictionary) != &ClassInfo::dictionary()) {
        throw classMismatch(QStringLiteral("%1 should be set with dictionary but %2 was given")
                                .arg(nameOf(classInfo()), classNameOfValue(dictionary)));
    }
    const QVariantMap map = dictionary.toMap();
    for (const DictionaryCompanionPrototype& prototype : prototypes)
        setPropertyForPrototypeWithDictionary(prototype, map);
}

void DictionaryCompanion::setPropertyForPrototypeWithDictionary(const DictionaryCompanionPrototype& prototype,
                                                                const QVariantMap& dictionary)
{
    const QVariant value = dictionary.value(prototype.keyName());
    if (!classOfValue(value)) {
        if (prototype.isOptional())
            return;
        throw notFound(QStringLiteral("The value for key \"%1\" is nil for class %2")
                           .arg(prototype.keyName(), nameOf(classInfo())));
    }
    const ClassInfo& cls = prototype.propertyClass();
    if (!prototype.isArray()) {
        setValueForKey(prototype.propertyName(), readValue(value, cls));
        return;
    }
    if (classOfValue(value) != &ClassInfo::array()) {
        throw classMismatch(QStringLiteral("The class of the value for key \"%1\" for class %2 is not array but %3")
                                .arg(prototype.keyName(), nameOf(classInfo()), classNameOfValue(value)));
    }
    QVariantList elements;
    for (const QVariant& element : value.toList()) {
        // A date text that does not parse has no date to hold a place in the list.
        const QVariant converted = readValue(element, cls);
        if (converted.isValid())
            elements << converted;
    }
    setValueForKey(prototype.propertyName(), elements);
}

QVariantMap DictionaryCompanion::dictionaryWithDefaultPrototypes() const
{
    return dictionaryWithPrototypes(classInfo().dictionaryPrototypes());
}

QVariantMap DictionaryCompanion::dictionaryWithPrototypes(const DictionaryPrototypes& prototypes) const
{
    QVariantMap dictionary;
    for (const DictionaryCompanionPrototype& prototype : prototypes)
        setDictionaryWithPrototype(dictionary, prototype);
    return dictionary;
}

void DictionaryCompanion::setDictionaryWithPrototype(QVariantMap& dictionary,
                                                     const DictionaryCompanionPrototype& prototype) const
{
    const QVariant value = valueForKey(prototype.propertyName());
    const ClassInfo* valueClass = classOfValue(value);
    if (!valueClass) {
        if (prototype.isOptional())
            return;
        throw notFound(QStringLiteral("The value for property \"%1\" is nil for class %2")
                           .arg(prototype.propertyName(), nameOf(classInfo())));
    }
    const ClassInfo& cls = prototype.propertyClass();
    const auto wrongClass = [&](const QVariant& offending) {
        return classMismatch(QStringLiteral("The class of the value for property \"%1\" for class %2 is not %3 but %4")
                                 .arg(prototype.propertyName(), nameOf(classInfo()), nameOf(cls),
                                      classNameOfValue(offending)));
    };
    if (!prototype.isArray()) {
        if (!valueClass->isKindOf(cls))
            throw wrongClass(value);
        // A single record is written with the rule class's list, even for an instance of a subclass.
        if (valueClass->kind == ClassInfo::Kind::Record)
            dictionary.insert(prototype.keyName(), recordFromVariant<DictionaryCompanion>(value)->dictionaryWithPrototypes(
                                                       cls.dictionaryPrototypes()));
        else
            dictionary.insert(prototype.keyName(), value);
        return;
    }
    if (valueClass != &ClassInfo::array()) {
        throw classMismatch(QStringLiteral("The class of the value for property \"%1\" for class %2 is not array but %3")
                                .arg(prototype.propertyName(), nameOf(classInfo()), nameOf(*valueClass)));
    }
    QVariantList elements;
    for (const QVariant& element : value.toList()) {
        const ClassInfo* elementClass = classOfValue(element);
        if (!elementClass || !elementClass->isKindOf(cls))
            throw wrongClass(element);
        if (elementClass->kind == ClassInfo::Kind::Record)
            elements << recordFromVariant<DictionaryCompanion>(element)->dictionaryWithDefaultPrototypes();
        else
            elements << element;
    }
    dictionary.insert(prototype.keyName(), elements);
}

namespace OneToOne {

QString keyForValue(const QVariantMap& dictionary, const QVariant& value)
{
    const ClassInfo* valueClass = classOfValue(value);
    if (!valueClass)
        return {};
    // QVariant's own == converts between texts and numbers; the classes must match first.
    for (auto it = dictionary.constBegin(); it != dictionary.constEnd(); ++it) {
        if (classOfValue(it.value()) == valueClass && it.value() == value)
            return it.key();
    }
    return {};
}

} // namespace OneToOne
