// Byte-count and remaining-time texts of the transfer progress views.
#include "common/FileTransferTexts.h"

#include "common/LocalExtensions.h"

#include <algorithm>

namespace FileUtil {

QString stringFromByteCount(double byteCount)
{
    if (byteCount == 0)
        return QStringLiteral("0 byte");
    if (byteCount < 1023)
        return QStringLiteral("%1 bytes").arg(static_cast<int>(byteCount));
    float value = static_cast<float>(byteCount) * (1.0f / 1024.0f);
    if (value < 1023)
        return QString::asprintf("%1.2f KB", value);
    value *= 1.0f / 1024.0f;
    if (value < 1023)
        return QString::asprintf("%1.2f MB", value);
    value *= 1.0f / 1024.0f;
    return QString::asprintf("%1.2f GB", value);
}

QString remainTimeText(double seconds)
{
    if (seconds == -1)
        return {};
    // An estimate from a size the phone announced may be any double: whole
    // seconds within a bound that every integer below holds.
    constexpr double kLongest = 1e15;
    const double bounded = seconds > 0 ? std::min(seconds, kLongest) : 0.0;
    const qint64 whole = static_cast<qint64>(bounded);
    const qint64 hours = whole / 3600;
    const qint64 minutes = whole / 60 % 60;
    const qint64 secs = whole % 60;
    QString body;
    if (hours != 0)
        body += QStringLiteral(" %1%2").arg(hours).arg(localizedString(QStringLiteral("NAS_PROGRESS_HOUR")));
    if (minutes != 0)
        body += QStringLiteral(" %1%2").arg(minutes).arg(localizedString(QStringLiteral("NAS_PROGRESS_MINUTE")));
    body += QStringLiteral(" %1%2").arg(secs).arg(localizedString(QStringLiteral("NAS_PROGRESS_REMAIN_TIME")));
    const QString format = localizedString(QStringLiteral("NAS_REMAIN_TIME_SECOND"));
    // A table without the text shows the key; the body must still appear.
    return format.contains(QLatin1String("%1")) ? format.arg(body) : format + body;
}

} // namespace FileUtil
