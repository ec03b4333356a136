// Parameters of the link messages.
#include "IDC/IDCLinkMessages.h"

#include "IDC/IDCText.h"

#include <QRegularExpression>

DictionaryPrototypes IDCVeloquinConnectMessage::dictionaryPrototypes()
{
    DictionaryPrototypes list = IDCMessage::dictionaryPrototypes();
    list << idcNumberRule("serverPort") << idcTextRule("bluetoothMacAddress") << idcTextRule("wifiMacAddress")
         << idcNumberRule("shouldTryBluetoothCall") << idcValueRule("resolution") << idcTextRule("type")
         << idcTextRule("net") << idcTextRule("name");
    return list;
}

QString IDCVeloquinConnectMessage::parameterFromFields() const
{
    // An unset size is written as no size at all, "0x0".
    const QSizeF size = resolution().isValid() ? resolution().toSizeF() : QSizeF(0, 0);
    const QString resolutionText = QStringLiteral("%1x%2").arg(int(size.width())).arg(int(size.height()));
    return IDCText::joinParameter({IDCText::numberText(serverPort()), bluetoothMacAddress(), wifiMacAddress(),
                                   IDCText::flagText(shouldTryBluetoothCall()), resolutionText, type(), net(),
                                   name()});
}

void IDCVeloquinConnectMessage::readParameter()
{
    const QStringList values = IDCText::splitParameter(parameter());
    auto at = [&values](int position) { return IDCText::valueAt(values, position); };
    if (!at(0).isNull())
        setServerPort(IDCText::intValue(at(0)));
    setBluetoothMacAddress(at(1));
    setWifiMacAddress(at(2));
    if (!at(3).isNull())
        setShouldTryBluetoothCall(IDCText::boolValue(at(3)));
    if (!at(4).isNull()) {
        // Phones write "1080x2220" or "1080*2220"; a text without both numbers gives no size.
        static const QRegularExpression separators(QStringLiteral("[*x]"));
        const QStringList sides = at(4).split(separators);
        if (sides.size() >= 2)
            setResolution(QSizeF(IDCText::intValue(sides.at(0)), IDCText::intValue(sides.at(1))));
    }
    setType(at(5));
    setNet(at(6));
    setName(at(7));
}

DictionaryPrototypes IDCVeloquinDisconnectMessage::dictionaryPrototypes()
{
    return idcWithTextRules(IDCMessage::dictionaryPrototypes(), {"wifiMacAddress", "stopReason", "name"});
}

QString IDCVeloquinDisconnectMessage::parameterFromFields() const
{
    return joinedTextFields({"wifiMacAddress", "stopReason", "name"});
}

void IDCVeloquinDisconnectMessage::readParameter() { readTextFields({"wifiMacAddress", "stopReason", "name"}); }
