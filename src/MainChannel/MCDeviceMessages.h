// Main-channel messages of music control, calls, the instant hotspot, the
// battery and the phone's display orientation.
#pragma once

#include "MainChannel/MCMessage.h"

// Call-control actions carried by MCCallForwardMessage.
namespace CallForwardAction {
extern const QString Accept; // "ACCEPT"
extern const QString Reject; // "REJECT"
extern const QString Dial; // "DIAL"
extern const QString Message; // "MESSAGE"
extern const QString Start; // "START"
extern const QString Stop; // "STOP"
extern const QString Photo; // "PHOTO", from the phone
extern const QString Codec; // "CODEC", from the phone
extern const QString Update; // "UPDATE", from the phone
} // namespace CallForwardAction

// Music control to the phone; its class type is "REQ" but it is sent as "NOTI".
class MCMusicMsgFromSink : public MCRequestMessage {
    VQ_MC_MESSAGE(MCMusicMsgFromSink, MCRequestMessage)
public:
    static QString classMessageName() { return QStringLiteral("MusicMsgFromSink"); }
    static DictionaryPrototypes parametersDictionaryPrototypes();
    VQ_MC_TEXT_PROPERTY(musicSubMsg, setMusicSubMsg, "musicSubMsg")
    VQ_MC_TEXT_PROPERTY(musicParamInfo, setMusicParamInfo, "musicParamInfo")
};

// Music state from the phone: "MusicParamInfo" is an object for
// "VeloquinMusicData" and a number for every other sub-message.
class MCMusicMsgFromSrc : public MCMessage {
    VQ_MC_MESSAGE(MCMusicMsgFromSrc, MCMessage)
public:
    static QString classMessageName() { return QStringLiteral("MusicMsgFromSrc"); }
    static QString classType() { return MCMessageTypeNoti; }
    static const QString MusicDataSubMsg; // "VeloquinMusicData"
    // The rules for a sub-message.
    static DictionaryPrototypes parametersDictionaryPrototypesForSubMsg(const QString& subMsg);
    // Reads "PARAM" only, with the rules its sub-message selects.
    void setPropertiesWithDictionary(const QVariant& dictionary) override;
    QVariantMap dictionary() const override;

    VQ_MC_TEXT_PROPERTY(musicSubMsg, setMusicSubMsg, "musicSubMsg")
    // A QVariantMap or a number.
    QVariant musicParamInfo() const { return valueForKey(QStringLiteral("musicParamInfo")); }
    void setMusicParamInfo(const QVariant& v) { setValueForKey(QStringLiteral("musicParamInfo"), v); }
};

// The phone's call state: "Ringing", "Offhook" or "Idle".
class MCCallStateMessage : public MCMessage {
    VQ_MC_MESSAGE(MCCallStateMessage, MCMessage)
public:
    static QString classMessageName() { return QStringLiteral("CallState"); }
    static QString classType() { return MCMessageTypeRequest; }
    static DictionaryPrototypes parametersDictionaryPrototypes();
    VQ_MC_TEXT_PROPERTY(callState, setCallState, "callState")
    QVariantMap jsonObject() const { return valueForKey(QStringLiteral("jsonObject")).toMap(); }
    void setJsonObject(const QVariantMap& v) { setValueForKey(QStringLiteral("jsonObject"), v); }
};

// Call control, both directions.
class MCCallForwardMessage : public MCMessage {
    VQ_MC_MESSAGE(MCCallForwardMessage, MCMessage)
public:
    static QString classMessageName() { return QStringLiteral("CallForward"); }
    static QString classType() { return MCMessageTypeRequest; }
    static DictionaryPrototypes parametersDictionaryPrototypes();
    VQ_MC_TEXT_PROPERTY(action, setAction, "action")
    QVariantMap jsonObject() const { return valueForKey(QStringLiteral("jsonObject")).toMap(); }
    void setJsonObject(const QVariantMap& v) { setValueForKey(QStringLiteral("jsonObject"), v); }
};

// The phone's hotspot credentials, still enciphered; each may be absent.
class MCEnableMobileHotspotResponse : public MCResponseMessage {
    VQ_MC_MESSAGE(MCEnableMobileHotspotResponse, MCResponseMessage)
public:
    static QString classMessageName() { return QStringLiteral("ENABLE_INSTANCEHOTSPOT"); }
    void setPropertiesWithDictionary(const QVariant& dictionary) override;
    QString hotspotSSID() const { return m_hotspotSSID; }
    QString hotspotPWD() const { return m_hotspotPWD; }
    QString deviceMAC() const { return m_deviceMAC; }

private:
    QString m_hotspotSSID;
    QString m_hotspotPWD;
    QString m_deviceMAC;
};

// Hotspot and SIM status; an absent value reads as 0.
class MCInstanceHotspotStatus : public MCMessage {
    VQ_MC_MESSAGE(MCInstanceHotspotStatus, MCMessage)
public:
    static QString classMessageName() { return QStringLiteral("STATUS_INSTANCEHOTSPOT_INFO"); }
    static QString classType() { return MCMessageTypeNoti; }
    void setPropertiesWithDictionary(const QVariant& dictionary) override;
    int statusHotspot() const { return m_statusHotspot; }
    int simStatus() const { return m_simStatus; }

private:
    int m_statusHotspot = 0;
    int m_simStatus = 0;
};

// Battery level; absent reads as 0.
class MCShowBatteryRespone : public MCMessage {
    VQ_MC_MESSAGE(MCShowBatteryRespone, MCMessage)
public:
    static QString classMessageName() { return QStringLiteral("Battery_Info"); }
    static QString classType() { return MCMessageTypeNoti; }
    void setPropertiesWithDictionary(const QVariant& dictionary) override;
    int batteryLevel() const { return m_batteryLevel; }

private:
    int m_batteryLevel = 0;
};

// The phone's orientation, "V" or "H".
class MCDisplayInfo : public DictionaryCompanion {
    VQ_DICTIONARY_CLASS(MCDisplayInfo, DictionaryCompanion)
public:
    static DictionaryPrototypes dictionaryPrototypes();
    VQ_MC_TEXT_PROPERTY(orientation, setOrientation, "orientation")
};

// The phone's display turned. Of the top level only "MSG" is read here.
class MCDisplayChangedNotificationMessage : public MCMessage {
    VQ_MC_MESSAGE(MCDisplayChangedNotificationMessage, MCMessage)
public:
    static QString classMessageName() { return QStringLiteral("DisplayChanged"); }
    static QString classType() { return MCMessageTypeNoti; }
    static DictionaryPrototypes dictionaryPrototypes();
    static DictionaryPrototypes parametersDictionaryPrototypes();
    std::shared_ptr<MCDisplayInfo> display() const { return recordValue<MCDisplayInfo>(QStringLiteral("display")); }
    void setDisplay(const std::shared_ptr<MCDisplayInfo>& v) { setValueForKey(QStringLiteral("display"), recordVariant(v)); }
};
