// The IDC text form and its parser, and the log form of a message.
#include "IDC/IDCMessage.h"

#include "IDC/IDCText.h"
#include "platform/QtLog.h"

const QString IDCCommandTypeEvent = QStringLiteral("EVENT");
const QString IDCCommandTypeRequest = QStringLiteral("REQUEST");

namespace {

const QString kSpace = QStringLiteral(" ");

// What the text form writes for an absent field.
QString fieldText(const QString& value) { return value.isNull() ? QStringLiteral("(null)") : value; }

} // namespace

DictionaryCompanionPrototype idcTextRule(const char* property)
{
    const QString name = QString::fromLatin1(property);
    return DictionaryCompanionPrototype::prototypeWithKeyName(name, name, ClassInfo::string()).makeOptional();
}

DictionaryCompanionPrototype idcNumberRule(const char* property)
{
    const QString name = QString::fromLatin1(property);
    return DictionaryCompanionPrototype::numberPrototypeWithKeyName(name, name).makeOptional();
}

DictionaryCompanionPrototype idcValueRule(const char* property)
{
    const QString name = QString::fromLatin1(property);
    return DictionaryCompanionPrototype::prototypeWithKeyName(name, name, ClassInfo::value()).makeOptional();
}

DictionaryPrototypes idcWithTextRules(DictionaryPrototypes list, std::initializer_list<const char*> properties)
{
    for (const char* property : properties)
        list << idcTextRule(property);
    return list;
}

IDCMessage::IDCMessage()
{
    initWithClassValues(classMainCommand(), classSubCommand(), classCommandType());
}

void IDCMessage::initWithClassValues(const QString& mainCommand, const QString& subCommand,
                                     const QString& commandType)
{
    setMainCommand(mainCommand);
    setSubCommand(subCommand);
    setCommandType(commandType);
    m_sequenceNumber = 0;
}

DictionaryPrototypes IDCMessage::dictionaryPrototypes()
{
    DictionaryPrototypes list = DictionaryCompanion::dictionaryPrototypes();
    for (const char* field : {"mainCommand", "subCommand", "commandType"}) {
        const QString name = QString::fromLatin1(field);
        list << DictionaryCompanionPrototype::prototypeWithKeyName(name, name, ClassInfo::string());
    }
    return list;
}

void IDCMessage::setTextForKey(const QString& key, const QString& v)
{
    setValueForKey(key, v.isNull() ? QVariant() : QVariant(v));
}

QString IDCMessage::joinedTextFields(std::initializer_list<const char*> properties) const
{
    QStringList values;
    for (const char* property : properties)
        values << valueForKey(QString::fromLatin1(property)).toString();
    return IDCText::joinParameter(values);
}

void IDCMessage::readTextFields(std::initializer_list<const char*> properties)
{
    const QStringList values = IDCText::splitParameter(m_parameter);
    int position = 0;
    for (const char* property : properties)
        setTextForKey(QString::fromLatin1(property), IDCText::valueAt(values, position++));
}

QString IDCMessage::textForm() const
{
    const QString parameter = parameterFromFields();
    const int length = parameter.isNull() ? 0 : int(parameter.size()); // UTF-16 code units
    return QString::number(length).rightJustified(2, QLatin1Char('0')) + kSpace + QString::number(m_sequenceNumber)
        + kSpace + fieldText(mainCommand()) + kSpace + fieldText(subCommand()) + kSpace + fieldText(commandType())
        + kSpace + fieldText(parameter);
}

QByteArray IDCMessage::data()
{
    m_parameter = parameterFromFields();
    m_parameterLength = m_parameter.isNull() ? 0 : int(m_parameter.size());
    return textForm().toUtf8();
}

void IDCMessage::initWithData(const QByteArray& text)
{
    m_receivedData = text;
    QString rest = QString::fromUtf8(text);
    m_parameterLength = IDCText::intValue(EatString::eatStringUntilSeparator(rest, kSpace));
    m_sequenceNumber = IDCText::intValue(EatString::eatStringUntilSeparator(rest, kSpace));
    setMainCommand(EatString::eatStringUntilSeparator(rest, kSpace));
    setSubCommand(EatString::eatStringUntilSeparator(rest, kSpace));
    setCommandType(EatString::eatStringUntilSeparator(rest, kSpace));
    // The declared length neither checks nor cuts the rest.
    m_parameter = rest.isNull() ? QStringLiteral("") : rest;
    readParameter();
}

QString IDCMessage::description() const
{
    QString object = QStringLiteral("<%1: 0x%2>")
                         .arg(QString::fromLatin1(classInfo().name),
                              QString::number(reinterpret_cast<quintptr>(this), 16));
    QString text = m_receivedData.isEmpty() ? QStringLiteral("string: ") + textForm()
                                            : QStringLiteral("originalString: ") + QString::fromUtf8(m_receivedData);
    QString dictionary;
    try {
        dictionary = platform::log::describe(dictionaryWithDefaultPrototypes());
    } catch (const DictionaryMappingException& e) {
        dictionary = QStringLiteral("(%1: %2)").arg(e.name(), e.reason());
    }
    return object + QStringLiteral("\n") + text + QStringLiteral("\ndictionary: ") + dictionary;
}

const IDCMessageClass& IDCMessage::classForMainCommand(const QString& mainCommand, const QString& subCommand)
{
    for (const IDCMessageClass& cls : registeredClasses()) {
        if (!cls.mainCommand.isNull() && !cls.subCommand.isNull() && cls.mainCommand == mainCommand
            && cls.subCommand == subCommand)
            return cls;
    }
    static const IDCMessageClass generic = IDCMessageClass::of<IDCMessage>();
    return generic;
}
