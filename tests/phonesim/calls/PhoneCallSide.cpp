/*
 * Builds the nested maps that tell of a call's state and its caller's picture, and logs the
 * call-control messages that come back. All of them share one shape: MSG names the kind and PARAM
 * holds the rest, with the details under JSONObject. The log keeps arrival order and drops other
 * kinds.
 */
#include "PhoneCallSide.h"

#include <QStringList>

namespace phonesim {

QVariantMap callStateEnvelope(const QString& state, const PhoneCaller& caller)
{
    return {{"TYPE", "REQ"},
            {"MSG", "CallState"},
            {"PARAM",
             QVariantMap{{"State", state},
                         {"JSONObject", QVariantMap{{"Name", caller.name},
                                                    {"Number", caller.number},
                                                    {"Type", caller.type},
                                                    {"Codec", caller.codec}}}}}};
}

QVariantMap callerPhotoEnvelope(const QString& uri)
{
    return {{"TYPE", "REQ"},
            {"MSG", "CallForward"},
            {"PARAM", QVariantMap{{"Action", "PHOTO"}, {"JSONObject", QVariantMap{{"Uri", uri}}}}}};
}

void PhoneCallLog::record(const QVariantMap& envelope)
{
    if (envelope.value("MSG").toString() != QLatin1String("CallForward"))
        return;
    const QVariantMap param = envelope.value("PARAM").toMap();
    // Missing keys read as empty values, so a message without PARAM is still logged, with an empty
    // action.
    m_requests.append({param.value("Action").toString(), param.value("JSONObject").toMap()});
}

QStringList PhoneCallLog::actions() const
{
    QStringList list;
    for (const PhoneCallRequest& request : m_requests)
        list << request.action;
    return list;
}

} // namespace phonesim
