// The phone's main-channel messages about notifications, written as the phone
// writes them, and a log of the requests the computer sends back about them
// (launch, removal, reply).
#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace phonesim {

// "DEVICE_NOTIFICATION_EVENT" with "NotiInfo" and, when given, "NotiInitial" and "OneSelf".
QVariantMap notificationEventEnvelope(const QString& detail, std::optional<bool> initial = std::nullopt,
                                      const std::optional<QString>& oneSelf = std::nullopt);
// "DEVICE_NOTIFICATION_CHANGED_EVENT" with "NotiInfo".
QVariantMap notificationChangedEnvelope(const QString& detail);
// "UrlInfo" whose "PARAM" is the detail text itself.
QVariantMap urlInfoEnvelope(const QString& detail);
// "VideoNotiRemove", without parameters.
QVariantMap videoNotiRemoveEnvelope();

// What the computer asked of the phone about its notifications.
struct PhoneNotificationRequest {
    enum Kind { Launch, Removal, Reply, CallForward };
    Kind kind;
    QString text;       // "NotiInfo", or the call action
    QVariantMap object; // the call action's "JSONObject"
};

class PhoneNotificationRequestLog {
public:
    // Keeps the envelope when it is one of the notification requests.
    void record(const QVariantMap& envelope);
    const QList<PhoneNotificationRequest>& requests() const { return m_requests; }

private:
    QList<PhoneNotificationRequest> m_requests;
};

} // namespace phonesim
