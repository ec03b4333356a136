// Rules of the terminal information messages.
#include "MainChannel/MCTerminalInfoMessages.h"

// Lists which "PARAM" keys the two terminal information messages carry and the properties they
// fill. The computer's request needs all of its fields, while the phone's answer needs a few
// identifying ones and may omit the rest. The APK version has no rule and is read straight from
// the received envelope.
DictionaryPrototypes MCTerminalInfoRequestMessage::parametersDictionaryPrototypes()
{
    return {mcTextRule("SinkType", "sinkType"),
            mcTextRule("SinkMAC", "sinkMacAddress"),
            mcTextRule("SinkName", "sinkName"),
            mcTextRule("SinkIP", "sinkIPAddress"),
            mcTextRule("KmsVer", "kmsVersion"),
            mcTextRule("PCTYPE", "pcType"),
            mcTextRule("ConnectedSourceIP", "connectedSourceIP"),
            mcNumberRule("CallForwardVersion", "callForwardVersion"),
            mcNumberRule("SinkEncryptVersion", "sinkEncryptVersion"),
            mcTextRule("PcVer", "pcVersion")};
}

DictionaryPrototypes MCTerminalInfoResponseMessage::parametersDictionaryPrototypes()
{
    // The second argument is the name under which the value sits in the property bag, so accessors
    // must spell it exactly, including the capital in "SrcSwmSupport". "CallForwardVersion" is a
    // text here but a number in the request.
    return {mcTextRule("ModelName", "modelName"),
            mcTextRule("UserFriendlyDisplayName", "userFriendlyDisplayName"),
            mcTextRule("Platform", "platform"),
            mcTextRule("PlatformVersion", "platformVersion"),
            mcNumberRule("DeviceType", "deviceType"),
            mcTextRule("SerialNumber", "serialNumber"),
            mcNumberRule("HardWareMenuKey", "hasHardwareMenuKey").makeOptional(),
            mcNumberRule("HardWareKey", "hasHardwareKeys").makeOptional(),
            mcNumberRule("ConnectedOtherDevice", "connectedOtherDevice").makeOptional(),
            mcNumberRule("SettingNum", "settingNum").makeOptional(),
            mcNumberRule("Support_Brimrail", "isSupportBrimrail").makeOptional(),
            mcNumberRule("SIM_STATE", "simState").makeOptional(),
            mcNumberRule("SUPPORT_SYMMETRIC", "isSupportSymmetric").makeOptional(),
            mcTextRule("CallForwardVersion", "callForwardVersion").makeOptional(),
            mcTextRule("Wifi_MACAddress", "wifiMacAddress").makeOptional(),
            mcNumberRule("SrcWfdSupport", "srcWfdSupport").makeOptional(),
            mcNumberRule("SrcSwmSupport", "SrcSwmSupport").makeOptional(),
            mcNumberRule("SourceEncryptVersion", "sourceEncryptVersion").makeOptional(),
            mcNumberRule("isVideo", "isVideo").makeOptional(),
            mcNumberRule("nbrowser", "nbrowser").makeOptional(),
            mcObjectRule("Resolution", "deviceResolution").makeOptional()};
}

QString MCTerminalInfoResponseMessage::apkVersion() const
{
    // Without a received "PARAM" object, toMap() gives an empty map and the lookup an invalid
    // value, so a message built locally answers a null string.
    const QVariant value = receivedParameters().toMap().value(QStringLiteral("ApkVersion"));
    // The type check keeps a number from being converted: 12 gives a null string, "12" gives the
    // text.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}
