// Rules and hand-read fields of the music, call, hotspot, battery and display messages.
#include "MainChannel/MCDeviceMessages.h"

namespace {

const QString kParamKey = QStringLiteral("PARAM");

// A missing or non-object "PARAM" becomes an empty map, so the hand-read fields come out as absent
// instead of failing.
QVariantMap receivedParameterObject(const QVariant& envelope) { return envelope.toMap().value(kParamKey).toMap(); }

// A text when the value is one, else null.
QString optionalText(const QVariantMap& parameters, const char* key)
{
    const QVariant value = parameters.value(QString::fromLatin1(key));
    // No conversion is made: the number 5 gives null, not "5". An empty text stays distinct from
    // an absent one.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// Read by hand: a number or a numeric text; anything else, or nothing, is 0.
int integerOrZero(const QVariantMap& parameters, const char* key)
{
    const QVariant value = parameters.value(QString::fromLatin1(key));
    bool ok = false;
    // Both 3 and "3" give 3, and "abc" gives 0. Since failure and a real 0 look alike, callers
    // cannot tell an absent value from a zero.
    const int number = value.toInt(&ok);
    return ok ? number : 0;
}

} // namespace

namespace CallForwardAction {
const QString Accept = QStringLiteral("ACCEPT");
const QString Reject = QStringLiteral("REJECT");
const QString Dial = QStringLiteral("DIAL");
const QString Message = QStringLiteral("MESSAGE");
const QString Start = QStringLiteral("START");
const QString Stop = QStringLiteral("STOP");
const QString Photo = QStringLiteral("PHOTO");
const QString Codec = QStringLiteral("CODEC");
const QString Update = QStringLiteral("UPDATE");
} // namespace CallForwardAction

// Each rule pairs the key on the wire with the property it fills. Here the parameter info is text,
// unlike in the messages the phone sends.
DictionaryPrototypes MCMusicMsgFromSink::parametersDictionaryPrototypes()
{
    return {mcTextRule("MusicSubMsg", "musicSubMsg"), mcTextRule("MusicParamInfo", "musicParamInfo")};
}

const QString MCMusicMsgFromSrc::MusicDataSubMsg = QStringLiteral("VeloquinMusicData");

// Picks the type expected of "MusicParamInfo". "VeloquinMusicData" selects an object; every other
// name, including a null one, selects a number.
DictionaryPrototypes MCMusicMsgFromSrc::parametersDictionaryPrototypesForSubMsg(const QString& subMsg)
{
    return {mcTextRule("MusicSubMsg", "musicSubMsg"),
            subMsg == MusicDataSubMsg ? mcObjectRule("MusicParamInfo", "musicParamInfo")
                                      : mcNumberRule("MusicParamInfo", "musicParamInfo")};
}

// Bypasses the usual envelope mapping, because the rule for one parameter depends on the value of
// another: the sub-message has to be looked up before the rules can be chosen. "TYPE" and "MSG"
// are not mapped from the envelope.
void MCMusicMsgFromSrc::setPropertiesWithDictionary(const QVariant& dictionary)
{
    if (classOfValue(dictionary) != &ClassInfo::dictionary())
        MCMessage::setPropertiesWithDictionary(dictionary); // raises the mismatch
    const QVariant parameters = dictionary.toMap().value(kParamKey);
    const QVariant subMsg = parameters.toMap().value(QStringLiteral("MusicSubMsg"));
    // A sub-message that is not text selects the number rules, and the mapping then still meets
    // the wrongly typed value under its own text rule.
    DictionaryCompanion::setPropertiesWithDictionary(
        parameters, parametersDictionaryPrototypesForSubMsg(subMsg.typeId() == QMetaType::QString ? subMsg.toString()
                                                                                                  : QString()));
}

// Needs the sub-message set before a locally built message is written, since it selects the rule
// that musicParamInfo must fit.
QVariantMap MCMusicMsgFromSrc::dictionary() const
{
    QVariantMap envelope = MCMessage::dictionary();
    // A received envelope already holds its own "PARAM" and is returned unchanged; only a message
    // built here has one added.
    if (!hasOriginalDictionary())
        envelope.insert(kParamKey, dictionaryWithPrototypes(parametersDictionaryPrototypesForSubMsg(musicSubMsg())));
    return envelope;
}

DictionaryPrototypes MCCallStateMessage::parametersDictionaryPrototypes()
{
    return {mcTextRule("State", "callState"), mcObjectRule("JSONObject", "jsonObject")};
}

DictionaryPrototypes MCCallForwardMessage::parametersDictionaryPrototypes()
{
    return {mcTextRule("Action", "action"), mcObjectRule("JSONObject", "jsonObject")};
}

// The base mapping runs first, so a mismatch there throws before these fields are touched. The
// three texts are read by hand so that a missing one does not cause the whole response to be
// dropped.
void MCEnableMobileHotspotResponse::setPropertiesWithDictionary(const QVariant& dictionary)
{
    MCResponseMessage::setPropertiesWithDictionary(dictionary);
    const QVariantMap parameters = receivedParameterObject(dictionary);
    m_hotspotSSID = optionalText(parameters, "HOTSPOT_SSID");
    m_hotspotPWD = optionalText(parameters, "HOTSPOT_PW");
    m_deviceMAC = optionalText(parameters, "HOTSPOT_MAC_ADDR");
}

// Both numbers are read leniently after the normal mapping, so a missing or unreadable status does
// not reject the message.
void MCInstanceHotspotStatus::setPropertiesWithDictionary(const QVariant& dictionary)
{
    MCMessage::setPropertiesWithDictionary(dictionary);
    const QVariantMap parameters = receivedParameterObject(dictionary);
    m_statusHotspot = integerOrZero(parameters, "HOTSPOT_STATUS");
    m_simStatus = integerOrZero(parameters, "SIM_STATUS");
}

void MCShowBatteryRespone::setPropertiesWithDictionary(const QVariant& dictionary)
{
    MCMessage::setPropertiesWithDictionary(dictionary);
    // A level of 85 or "85" reads as 85.
    m_batteryLevel = integerOrZero(receivedParameterObject(dictionary), "Level");
}

DictionaryPrototypes MCDisplayInfo::dictionaryPrototypes() { return {mcTextRule("Orientation", "orientation")}; }

// Takes "TYPE" out of the inherited rules, so it is neither checked on reading nor written for a
// message built here. The list is a copy, which leaves other messages' rules alone.
DictionaryPrototypes MCDisplayChangedNotificationMessage::dictionaryPrototypes()
{
    DictionaryPrototypes list = MCMessage::dictionaryPrototypes();
    removePrototypeWithPropertyName(list, QStringLiteral("type"));
    return list;
}

// The class info makes the mapping build a nested record: a "Display" object with "Orientation"
// set to "H" becomes a display() whose orientation is "H".
DictionaryPrototypes MCDisplayChangedNotificationMessage::parametersDictionaryPrototypes()
{
    return {DictionaryCompanionPrototype::prototypeWithKeyName(QStringLiteral("Display"), QStringLiteral("display"),
                                                               MCDisplayInfo::staticClassInfo())};
}
