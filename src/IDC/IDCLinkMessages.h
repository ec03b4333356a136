// Messages that open, probe and close the IDC link.
#pragma once

#include "IDC/IDCMessage.h"

#include <QSizeF>

// The link's first request and the phone's answer in kind.
class IDCVeloquinConnectMessage : public IDCMessage {
    VQ_IDC_MESSAGE(IDCVeloquinConnectMessage, IDCMessage)
public:
    static QString classMainCommand() { return QStringLiteral("CONNECT"); }
    static QString classSubCommand() { return QStringLiteral("VELOQUIN_CONN"); }
    static QString classCommandType() { return IDCCommandTypeRequest; }
    static DictionaryPrototypes dictionaryPrototypes();

    VQ_IDC_NUMBER_PROPERTY(serverPort, setServerPort, "serverPort")
    VQ_IDC_TEXT_PROPERTY(bluetoothMacAddress, setBluetoothMacAddress, "bluetoothMacAddress")
    VQ_IDC_TEXT_PROPERTY(wifiMacAddress, setWifiMacAddress, "wifiMacAddress")
    // A flag; written "false" while unset.
    VQ_IDC_NUMBER_PROPERTY(shouldTryBluetoothCall, setShouldTryBluetoothCall, "shouldTryBluetoothCall")
    // A QSizeF; written "0x0" while unset.
    VQ_IDC_NUMBER_PROPERTY(resolution, setResolution, "resolution")
    VQ_IDC_TEXT_PROPERTY(type, setType, "type")
    VQ_IDC_TEXT_PROPERTY(net, setNet, "net")
    VQ_IDC_TEXT_PROPERTY(name, setName, "name")

protected:
    QString parameterFromFields() const override;
    void readParameter() override;
};

class IDCVeloquinDisconnectMessage : public IDCMessage {
    VQ_IDC_MESSAGE(IDCVeloquinDisconnectMessage, IDCMessage)
public:
    static QString classMainCommand() { return QStringLiteral("CONNECT"); }
    static QString classSubCommand() { return QStringLiteral("VELOQUIN_DISCONN"); }
    static DictionaryPrototypes dictionaryPrototypes();

    VQ_IDC_TEXT_PROPERTY(wifiMacAddress, setWifiMacAddress, "wifiMacAddress")
    VQ_IDC_TEXT_PROPERTY(stopReason, setStopReason, "stopReason")
    VQ_IDC_TEXT_PROPERTY(name, setName, "name")

protected:
    QString parameterFromFields() const override;
    void readParameter() override;
};

// The liveness probe, answered in kind; the one message never enciphered.
class IDCAliveCheckMessage : public IDCMessage {
    VQ_IDC_MESSAGE(IDCAliveCheckMessage, IDCMessage)
public:
    static QString classMainCommand() { return QStringLiteral("ALIVE"); }
    static QString classSubCommand() { return QStringLiteral("ALIVE_CHECK"); }
    static QString classCommandType() { return IDCCommandTypeRequest; }

protected:
    QString parameterFromFields() const override { return QStringLiteral("null"); }
};
