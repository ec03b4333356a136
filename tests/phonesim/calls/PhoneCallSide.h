// The phone's call side on the main channel: the "CallState" notices of a
// call as it rings, goes off hook and ends, the "PHOTO" action that points at
// the caller's picture, and what the computer asked of the phone's calls.
#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

namespace phonesim {

struct PhoneCaller {
    QString name = QStringLiteral("Ada Lovelace");
    QString number = QStringLiteral("+15550100");
    QString type = QStringLiteral("TYPE_NORMAL");
    QString codec = QStringLiteral("SILK");
};

// One "CallState" request envelope ("Ringing", "Offhook", "Idle").
QVariantMap callStateEnvelope(const QString& state, const PhoneCaller& caller);
// The caller's picture, at an address whose host the computer fills in ("ipaddr").
QVariantMap callerPhotoEnvelope(const QString& uri);

// A call-control message the computer sent: its action and its object.
struct PhoneCallRequest {
    QString action;
    QVariantMap object;
};

class PhoneCallLog {
public:
    // Keeps the envelope when it is a "CallForward" request.
    void record(const QVariantMap& envelope);
    const QList<PhoneCallRequest>& requests() const { return m_requests; }
    QStringList actions() const;

private:
    QList<PhoneCallRequest> m_requests;
};

} // namespace phonesim
