// Root of the IDC channel's messages: the shared text form
// "LEN SEQ MAIN SUB TYPE PARAMETER", its parser, the log form and the
// registry by which a received text finds its class.
#pragma once

#include "common/DictionaryCompanion.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <initializer_list>
#include <memory>
#include <vector>

extern const QString IDCCommandTypeEvent; // "EVENT"
extern const QString IDCCommandTypeRequest; // "REQUEST"

class IDCMessage;

// A message class as the registry sees it.
struct IDCMessageClass {
    const char* className;
    QString mainCommand; // null: the class answers none
    QString subCommand;
    std::shared_ptr<IDCMessage> (*make)();

    template <class T> static IDCMessageClass of()
    {
        return {T::staticClassInfo().name, T::classMainCommand(), T::classSubCommand(),
                [] { return std::shared_ptr<IDCMessage>(std::make_shared<T>()); }};
    }
};

// Fields that the rules map (the commands and every class's own values) live
// in the property bag; the numbers, the parameter and the received bytes are
// the message's own.
//
// A class starts its body with VQ_IDC_MESSAGE(Class, Base) and may hide
//     static QString classMainCommand(), classSubCommand(), classCommandType();
//     static DictionaryPrototypes dictionaryPrototypes();
// and override parameterFromFields (the parameter the fields make, taken when
// the text is built) and readParameter (parameter to fields, after the base parser).
class IDCMessage : public DictionaryCompanion {
    VQ_DICTIONARY_CLASS(IDCMessage, DictionaryCompanion)
public:
    IDCMessage();

    static QString classMainCommand() { return {}; }
    static QString classSubCommand() { return {}; }
    static QString classCommandType() { return IDCCommandTypeEvent; }
    static DictionaryPrototypes dictionaryPrototypes();

    int parameterLength() const { return m_parameterLength; }
    int sequenceNumber() const { return m_sequenceNumber; }
    void setSequenceNumber(int v) { m_sequenceNumber = v; }
    QString mainCommand() const { return valueForKey(QStringLiteral("mainCommand")).toString(); }
    void setMainCommand(const QString& v) { setTextForKey(QStringLiteral("mainCommand"), v); }
    QString subCommand() const { return valueForKey(QStringLiteral("subCommand")).toString(); }
    void setSubCommand(const QString& v) { setTextForKey(QStringLiteral("subCommand"), v); }
    QString commandType() const { return valueForKey(QStringLiteral("commandType")).toString(); }
    void setCommandType(const QString& v) { setTextForKey(QStringLiteral("commandType"), v); }
    // A null parameter is absent and written "(null)".
    QString parameter() const { return m_parameter; }
    void setParameter(const QString& v) { m_parameter = v; }
    // The text this message was read from; empty for one built here.
    const QByteArray& receivedData() const { return m_receivedData; }

    // The UTF-8 text form, after the class has filled the parameter.
    QByteArray data();
    // The base parser, then the class's own reading of the parameter.
    void initWithData(const QByteArray& text);

    // Mouse traffic stays out of the log.
    virtual bool shouldLogMessage() const { return true; }
    // Object, text and mapped fields on three lines.
    QString description() const;

    // Registry, in the order of the command table; lookup takes the first
    // class whose commands both match, else IDCMessage.
    static const std::vector<IDCMessageClass>& registeredClasses();
    static const IDCMessageClass& classForMainCommand(const QString& mainCommand, const QString& subCommand);

protected:
    void initWithClassValues(const QString& mainCommand, const QString& subCommand, const QString& commandType);
    virtual QString parameterFromFields() const { return m_parameter; }
    virtual void readParameter() {}
    // A null text unsets the field.
    void setTextForKey(const QString& key, const QString& v);
    // The text fields joined by "/&%", an unset one as the empty text, so
    // later fields keep their positions.
    QString joinedTextFields(std::initializer_list<const char*> properties) const;
    // The parameter's values assigned to the text fields by position; a
    // missing position leaves its field unset, extra ones are ignored.
    void readTextFields(std::initializer_list<const char*> properties);

private:
    QString textForm() const;

    int m_parameterLength = 0;
    int m_sequenceNumber = 0;
    QString m_parameter;
    QByteArray m_receivedData;
};

// Class info plus a constructor that takes the commands and type from the class.
#define VQ_IDC_MESSAGE(Class, Base)                                                                              \
    VQ_DICTIONARY_CLASS(Class, Base)                                                                             \
public:                                                                                                          \
    Class() { initWithClassValues(Class::classMainCommand(), Class::classSubCommand(), Class::classCommandType()); } \
                                                                                                                 \
private:

// Accessors of a text field in the bag.
#define VQ_IDC_TEXT_PROPERTY(getter, setter, property)                                                         \
    QString getter() const { return valueForKey(QStringLiteral(property)).toString(); }                          \
    void setter(const QString& value) { setTextForKey(QStringLiteral(property), value); }

// Accessors of a number field in the bag; the getter is invalid while unset.
#define VQ_IDC_NUMBER_PROPERTY(getter, setter, property)                                                       \
    QVariant getter() const { return valueForKey(QStringLiteral(property)); }                                    \
    void setter(const QVariant& value) { setValueForKey(QStringLiteral(property), value); }

// Optional rules of a class's own fields.
DictionaryCompanionPrototype idcTextRule(const char* property);
DictionaryCompanionPrototype idcNumberRule(const char* property);
DictionaryCompanionPrototype idcValueRule(const char* property);
DictionaryPrototypes idcWithTextRules(DictionaryPrototypes list, std::initializer_list<const char*> properties);
