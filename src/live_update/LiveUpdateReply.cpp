// Decoding the service's reply and the version rules of the checks.
#include "live_update/LiveUpdateReply.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>

#include <cmath>

// Turns the service's JSON body into a map of values and holds the rules for reading versions from
// it. fromBody accepts a JSON object alone; the accessors then read single keys, and a missing key
// or wrong type yields an empty or invalid value instead of an error. The LiveUpdateVersion
// functions keep no state and work on plain texts and variants.
std::optional<LiveUpdateReply> LiveUpdateReply::fromBody(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return LiveUpdateReply{doc.object().toVariantMap()};
}

namespace {
QString textOf(const QVariantMap& values, const char* key)
{
    const QVariant value = values.value(QLatin1String(key));
    // Numbers and other types are not converted, so a latestVersion sent as the number 4 reads as
    // empty.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}
} // namespace

bool LiveUpdateReply::isOffer() const
{
    return textOf(values, "resultMessage") == QLatin1String("ok")
           && values.value(QStringLiteral("latestVersion")).typeId() == QMetaType::QString;
}

QString LiveUpdateReply::latestVersion() const { return textOf(values, "latestVersion"); }

QString LiveUpdateReply::downloadUrl() const { return textOf(values, "downloadUrl"); }

QString LiveUpdateReply::notice() const { return textOf(values, "notice"); }

// Handed on with its type, because isForcedUpdate decides by type.
QVariant LiveUpdateReply::isForce() const { return values.value(QStringLiteral("isForce")); }

namespace LiveUpdateVersion {

QString dottedVersion(const QString& bundleVersion)
{
    QString dotted = bundleVersion;
    return dotted.replace(u'_', u'.');
}

bool sortsBefore(const QString& left, const QString& right)
{
    // Equal texts give false, so a version never sorts before itself.
    return QString::compare(left, right, Qt::CaseSensitive) < 0;
}

QString shownVersion(const QString& latestVersion)
{
    if (latestVersion.split(u'.').size() <= 3)
        return latestVersion;
    return latestVersion.left(latestVersion.lastIndexOf(u'.'));
}

bool isForcedUpdate(const QVariant& isForce)
{
    switch (isForce.typeId()) {
    case QMetaType::Bool:
        return isForce.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double: {
        const double value = isForce.toDouble();
        // The fraction is cut off before comparing: 1.9 forces the update, 0.9 and 2 do not.
        return std::isfinite(value) && std::trunc(value) == 1.0;
    }
    default:
        // A text such as "1" and a missing key both end here, as not forced.
        return false;
    }
}

QString requestUrl(const QString& serviceUrl, const QString& version, bool isTest, const QString& region)
{
    return serviceUrl + QStringLiteral("/update/veloquinmac?") + QStringLiteral("version=") + version
           + QStringLiteral("&isTest=") + (isTest ? QStringLiteral("true") : QStringLiteral("false"))
           + QStringLiteral("&region=") + region;
}

} // namespace LiveUpdateVersion
