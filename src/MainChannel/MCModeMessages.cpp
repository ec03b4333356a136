// Rules of the mode, finishing and keep-alive messages.
#include "MainChannel/MCModeMessages.h"

// Maps mode, sharing and audio messages to their envelopes, mostly through rule lists, with
// hand-written reading and writing where "PARAM" is a bare boolean.
const QString PSSModeOn = QStringLiteral("On");
const QString PSSModeOff = QStringLiteral("Off");

DictionaryPrototypes MCChangePSSStateRequestMessage::parametersDictionaryPrototypes()
{
    return {mcNumberRule("PSS_STATE", "pssState"), mcNumberRule("PSS_MODE", "pssMode"),
            mcNumberRule("WfdResolutionWidth", "wfdResolutionWidth").makeOptional(),
            mcNumberRule("WfdResolutionHeight", "wfdResolutionHeight").makeOptional()};
}

DictionaryPrototypes MCSetPSSModeRequestMessage::dictionaryPrototypes()
{
    // Starting from the inherited list keeps the envelope's own rules. "PARAM" is mapped at top
    // level because it is a text, not an object.
    DictionaryPrototypes list = MCRequestMessage::dictionaryPrototypes();
    list << mcTextRule("PARAM", "isPSSMode");
    return list;
}

DictionaryPrototypes MCChangeKMSStateRequestMessage::parametersDictionaryPrototypes()
{
    return {mcNumberRule("KMS_STATE", "kmsState")};
}

void MCAudioPathChangeMessage::setPropertiesWithDictionary(const QVariant& dictionary)
{
    MCRequestMessage::setPropertiesWithDictionary(dictionary);
    const QVariant parameter = dictionary.toMap().value(QStringLiteral("PARAM"));
    // Another type leaves the flag as it was: a numeric 1 does not set it.
    if (parameter.typeId() == QMetaType::Bool)
        m_isChangePath = parameter.toBool();
}

QVariantMap MCAudioPathChangeMessage::dictionary() const
{
    QVariantMap envelope = MCRequestMessage::dictionary();
    // A received envelope is passed on unchanged.
    if (!hasOriginalDictionary())
        envelope.insert(QStringLiteral("PARAM"), m_isChangePath);
    return envelope;
}
