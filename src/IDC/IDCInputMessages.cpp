// Parameters of the input messages.
#include "IDC/IDCInputMessages.h"

#include "IDC/IDCText.h"

const QString IDCMouseEventScrollUp = QStringLiteral("IDCMouseEventScrollUp");
const QString IDCMouseEventScrollDown = QStringLiteral("IDCMouseEventScrollDown");
const QString IDCMouseEventScrollLeft = QStringLiteral("IDCMouseEventScrollLeft");
const QString IDCMouseEventScrollRight = QStringLiteral("IDCMouseEventScrollRight");

DictionaryPrototypes IDCKeyDownMessage::dictionaryPrototypes()
{
    DictionaryPrototypes list = IDCMessage::dictionaryPrototypes();
    list << idcNumberRule("scanCode");
    return list;
}

QString IDCKeyDownMessage::parameterFromFields() const { return IDCText::numberText(scanCode()); }

void IDCKeyDownMessage::readParameter() { setScanCode(IDCText::intValue(parameter())); }

DictionaryPrototypes IDCLockKeyStateMessage::dictionaryPrototypes()
{
    return idcWithTextRules(IDCMessage::dictionaryPrototypes(), {"numLockState", "capsLockState", "scrollLockState"});
}

QString IDCLockKeyStateMessage::parameterFromFields() const
{
    return joinedTextFields({"numLockState", "capsLockState", "scrollLockState"});
}

void IDCLockKeyStateMessage::readParameter() { readTextFields({"numLockState", "capsLockState", "scrollLockState"}); }

const QVariantMap& IDCMouseEventMessage::mouseEventTypeTable()
{
    static const QVariantMap table = {{IDCMouseEventScrollUp, 7},
                                      {IDCMouseEventScrollDown, 8},
                                      {IDCMouseEventScrollLeft, 11},
                                      {IDCMouseEventScrollRight, 12}};
    return table;
}

DictionaryPrototypes IDCMouseEventMessage::dictionaryPrototypes()
{
    DictionaryPrototypes list = IDCMessage::dictionaryPrototypes();
    list << idcTextRule("mouseEventType") << idcNumberRule("xPosition") << idcNumberRule("yPosition");
    return list;
}

QString IDCMouseEventMessage::parameterFromFields() const
{
    return IDCText::joinParameter({IDCText::enumNumberText(mouseEventTypeTable(), mouseEventType()),
                                   IDCText::numberText(xPosition()), IDCText::numberText(yPosition())});
}

void IDCMouseEventMessage::readParameter()
{
    const QStringList values = IDCText::splitParameter(parameter());
    setMouseEventType(IDCText::enumName(mouseEventTypeTable(), IDCText::valueAt(values, 0)));
    if (!IDCText::valueAt(values, 1).isNull())
        setXPosition(IDCText::intValue(values.at(1)));
    if (!IDCText::valueAt(values, 2).isNull())
        setYPosition(IDCText::intValue(values.at(2)));
}

DictionaryPrototypes IDCKeyValueMessage::dictionaryPrototypes()
{
    return idcWithTextRules(IDCMessage::dictionaryPrototypes(), {"keyCode"});
}
