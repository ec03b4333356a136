// Splitting and checking the phone's notification detail strings.
#include "phone_features/NotificationDetail.h"

#include "platform/QtLog.h"

namespace NotificationDetail {

namespace {
constexpr const char* kTag = "NotificationDetail";

bool isDecimal(const QString& text)
{
    bool ok = false;
    text.toInt(&ok, 10);
    return ok;
}
} // namespace

std::optional<QStringList> split(const QString& detail)
{
    if (detail.size() > kMaxDetailLength) {
        VQ_LOG_WARN(kTag) << "Detail of " << detail.size() << " characters dropped";
        return std::nullopt;
    }
    QStringList fields = detail.split(kSeparator);
    if (fields.size() < 2 || !isDecimal(fields.at(0))) {
        VQ_LOG_WARN(kTag) << "Detail without a type and package dropped";
        return std::nullopt;
    }
    return fields;
}

QString field(const QStringList& fields, qsizetype index)
{
    return index < fields.size() ? fields.at(index) : QString();
}

int count(const QStringList& fields)
{
    return field(fields, 2).toInt();
}

bool hasFieldsForMerge(const QStringList& fields, int countAfterMerge)
{
    const int type = fields.at(0).toInt();
    const qsizetype c = fields.size();
    switch (type) {
    case MissedCall:
        return c > 8;
    case TextMessage:
        return c > (countAfterMerge == 1 ? 7 : 5);
    case Alarm:
    case AlarmWithoutSnooze:
        return c > 6;
    case Application:
        return c > (field(fields, 1) == kPhoneAppPackage ? 5 : 6);
    case GroupedMessages:
    case GroupedMissedCalls:
        return c > 5;
    default:
        return true;
    }
}

} // namespace NotificationDetail
