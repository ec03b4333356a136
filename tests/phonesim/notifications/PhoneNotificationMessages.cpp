// Launch texts start with the notification type: 99 removes the notification
// on the phone, 19 and 102 answer it, any other opens its application.
#include "PhoneNotificationMessages.h"

namespace phonesim {

namespace {
QVariantMap notice(const QString& name, const QVariant& parameters)
{
    QVariantMap envelope{{"TYPE", "NOTI"}, {"MSG", name}};
    if (parameters.isValid())
        envelope.insert("PARAM", parameters);
    return envelope;
}
} // namespace

QVariantMap notificationEventEnvelope(const QString& detail, std::optional<bool> initial,
                                      const std::optional<QString>& oneSelf)
{
    QVariantMap parameters{{"NotiInfo", detail}};
    if (initial)
        parameters.insert("NotiInitial", *initial);
    if (oneSelf)
        parameters.insert("OneSelf", *oneSelf);
    return notice("DEVICE_NOTIFICATION_EVENT", parameters);
}

QVariantMap notificationChangedEnvelope(const QString& detail)
{
    return notice("DEVICE_NOTIFICATION_CHANGED_EVENT", QVariantMap{{"NotiInfo", detail}});
}

QVariantMap urlInfoEnvelope(const QString& detail)
{
    return notice("UrlInfo", detail);
}

QVariantMap videoNotiRemoveEnvelope()
{
    return notice("VideoNotiRemove", QVariant());
}

void PhoneNotificationRequestLog::record(const QVariantMap& envelope)
{
    const QString name = envelope.value("MSG").toString();
    const QVariantMap parameters = envelope.value("PARAM").toMap();
    if (name == "CallForward") {
        m_requests.append({PhoneNotificationRequest::CallForward, parameters.value("Action").toString(),
                           parameters.value("JSONObject").toMap()});
        return;
    }
    if (name != "DEVICE_LAUNCH_APP_EVENT")
        return;
    const QString text = parameters.contains("NotiInfo") ? parameters.value("NotiInfo").toString()
                                                          : parameters.value("notiInfo").toString();
    const QString type = text.section("/&%", 0, 0);
    PhoneNotificationRequest::Kind kind = PhoneNotificationRequest::Launch;
    if (type == "99")
        kind = PhoneNotificationRequest::Removal;
    else if (type == "19" || type == "102")
        kind = PhoneNotificationRequest::Reply;
    m_requests.append({kind, text, {}});
}

} // namespace phonesim
