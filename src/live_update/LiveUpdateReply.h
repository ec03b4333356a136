// The update service's side: the request address, the reply object and the
// version texts the checks compare and show.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

struct LiveUpdateReply {
    QVariantMap values;

    // None for a body that is no JSON object.
    static std::optional<LiveUpdateReply> fromBody(const QByteArray& body);

    // An offer: "resultMessage" is "ok" and a "latestVersion" text is present.
    bool isOffer() const;
    QString latestVersion() const;
    QString downloadUrl() const;
    // The new-features text; empty when there is none.
    QString notice() const;
    // As the reply gives it; invalid when the key is missing.
    QVariant isForce() const;
};

namespace LiveUpdateVersion {

// The value that stands for "never checked" on a first launch.
inline constexpr char kFirstLaunchVersion[] = "0.0.0.00000.0";

// Every "_" of the application's version becomes ".".
QString dottedVersion(const QString& bundleVersion);
// Versions compare as texts, character by character, so "3.10" sorts before "3.9".
bool sortsBefore(const QString& left, const QString& right);
// What the progress popup shows: a version of more than three parts loses its last one.
QString shownVersion(const QString& latestVersion);
// A forced update carries a number whose integer value is 1.
bool isForcedUpdate(const QVariant& isForce);

// The check's address: the service's base, then the fixed path and the three
// values, inserted as they are.
QString requestUrl(const QString& serviceUrl, const QString& version, bool isTest, const QString& region);

} // namespace LiveUpdateVersion
