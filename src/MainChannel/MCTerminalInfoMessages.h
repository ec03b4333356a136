// The terminal information exchanged right after authentication: this
// computer describes itself in the request, the phone answers with its model,
// versions and capabilities.
#pragma once

#include "MainChannel/MCMessage.h"

// Computer to phone; every parameter is required.
class MCTerminalInfoRequestMessage : public MCRequestMessage {
    VQ_MC_MESSAGE(MCTerminalInfoRequestMessage, MCRequestMessage)
public:
    static QString classMessageName() { return QStringLiteral("TerminalInfo"); }
    static DictionaryPrototypes parametersDictionaryPrototypes();

    VQ_MC_TEXT_PROPERTY(sinkType, setSinkType, "sinkType")
    VQ_MC_TEXT_PROPERTY(sinkMacAddress, setSinkMacAddress, "sinkMacAddress")
    VQ_MC_TEXT_PROPERTY(sinkName, setSinkName, "sinkName")
    VQ_MC_TEXT_PROPERTY(sinkIPAddress, setSinkIPAddress, "sinkIPAddress")
    VQ_MC_TEXT_PROPERTY(kmsVersion, setKmsVersion, "kmsVersion")
    VQ_MC_TEXT_PROPERTY(pcType, setPcType, "pcType")
    VQ_MC_TEXT_PROPERTY(connectedSourceIP, setConnectedSourceIP, "connectedSourceIP")
    VQ_MC_NUMBER_PROPERTY(callForwardVersion, setCallForwardVersion, "callForwardVersion")
    VQ_MC_NUMBER_PROPERTY(sinkEncryptVersion, setSinkEncryptVersion, "sinkEncryptVersion")
    VQ_MC_TEXT_PROPERTY(pcVersion, setPcVersion, "pcVersion")
};

// Phone to computer: six required and fifteen optional parameters; an absent
// optional one reads as an invalid value (or a null text).
class MCTerminalInfoResponseMessage : public MCResponseMessage {
    VQ_MC_MESSAGE(MCTerminalInfoResponseMessage, MCResponseMessage)
public:
    static QString classMessageName() { return QStringLiteral("TerminalInfo"); }
    static DictionaryPrototypes parametersDictionaryPrototypes();

    VQ_MC_TEXT_PROPERTY(modelName, setModelName, "modelName")
    VQ_MC_TEXT_PROPERTY(userFriendlyDisplayName, setUserFriendlyDisplayName, "userFriendlyDisplayName")
    VQ_MC_TEXT_PROPERTY(platform, setPlatform, "platform")
    VQ_MC_TEXT_PROPERTY(platformVersion, setPlatformVersion, "platformVersion")
    VQ_MC_NUMBER_PROPERTY(deviceType, setDeviceType, "deviceType")
    VQ_MC_TEXT_PROPERTY(serialNumber, setSerialNumber, "serialNumber")
    VQ_MC_NUMBER_PROPERTY(hasHardwareMenuKey, setHasHardwareMenuKey, "hasHardwareMenuKey")
    VQ_MC_NUMBER_PROPERTY(hasHardwareKeys, setHasHardwareKeys, "hasHardwareKeys")
    VQ_MC_NUMBER_PROPERTY(connectedOtherDevice, setConnectedOtherDevice, "connectedOtherDevice")
    VQ_MC_NUMBER_PROPERTY(settingNum, setSettingNum, "settingNum")
    VQ_MC_NUMBER_PROPERTY(isSupportBrimrail, setIsSupportBrimrail, "isSupportBrimrail")
    VQ_MC_NUMBER_PROPERTY(simState, setSimState, "simState")
    VQ_MC_NUMBER_PROPERTY(isSupportSymmetric, setIsSupportSymmetric, "isSupportSymmetric")
    VQ_MC_TEXT_PROPERTY(callForwardVersion, setCallForwardVersion, "callForwardVersion")
    VQ_MC_TEXT_PROPERTY(wifiMacAddress, setWifiMacAddress, "wifiMacAddress")
    VQ_MC_NUMBER_PROPERTY(srcWfdSupport, setSrcWfdSupport, "srcWfdSupport")
    VQ_MC_NUMBER_PROPERTY(SrcSwmSupport, setSrcSwmSupport, "SrcSwmSupport")
    VQ_MC_NUMBER_PROPERTY(sourceEncryptVersion, setSourceEncryptVersion, "sourceEncryptVersion")
    VQ_MC_NUMBER_PROPERTY(isVideo, setIsVideo, "isVideo")
    VQ_MC_NUMBER_PROPERTY(nbrowser, setNbrowser, "nbrowser")
    // {"Width": number, "Height": number}
    QVariantMap deviceResolution() const { return valueForKey(QStringLiteral("deviceResolution")).toMap(); }
    bool hasDeviceResolution() const { return valueForKey(QStringLiteral("deviceResolution")).isValid(); }
    void setDeviceResolution(const QVariantMap& v) { setValueForKey(QStringLiteral("deviceResolution"), v); }

    // The phone app's version, read from the received "PARAM" (not mapped);
    // null when absent or not a text.
    QString apkVersion() const;
};
