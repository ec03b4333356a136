// Row texts and the expanded-view choice.
#include "ui/dashboard/NotificationRowRules.h"

#include "common/LocalExtensions.h"
#include "phone_features/NotificationDetail.h"

namespace notificationrows {

// Turns a notification record into the texts of its row and the form of its expanded view.
// RecordFacts::of() copies what is needed out of the record, and the text and view functions work
// on that copy without any state of their own. chooseExpandedView() tries its cases in a fixed
// order and the first match wins: reply, several sub-notifications, thumbnail, then plain text.
bool isWebLinkPackage(const QString& packageName)
{
    return packageName == NotificationDetail::kSharedUrlPackage
           || packageName == NotificationDetail::kSharedChromeUrlPackage;
}

QString quantityText(const RecordFacts& record)
{
    // The title is compared with the localized text, so it must be in the same language to match.
    if (record.quantity < 1 || record.title == localizedString(QStringLiteral("NAS_SHARE_MODE_INTERNET_URL")))
        return {};
    return QString::number(record.quantity);
}

QString descriptionText(const RecordFacts& record)
{
    if (!record.description.isEmpty())
        return record.description;
    const QString text = localizedString(QStringLiteral("NAS_NOTI_NEW_NOTIFICATION"));
    // A text without the placeholder is used as it is, since arg() would find nothing to fill.
    return text.contains(QLatin1String("%1")) ? text.arg(record.quantity) : text;
}

std::optional<int> rowIndexFromIdentifier(const QString& identifier)
{
    const QStringList parts = identifier.split(u'_');
    // Parts after the second are ignored: row_7 and row_7_x both give 7, while row_ holds no
    // number and gives none. The range is not checked here, so row_-1 gives -1.
    if (parts.size() < 2 || parts.first() != QLatin1String("row"))
        return std::nullopt;
    bool ok = false;
    const int row = parts.at(1).toInt(&ok);
    return ok ? std::optional<int>(row) : std::nullopt;
}

QString identifierForRow(int row) { return QStringLiteral("row_%1").arg(row); }

RecordFacts RecordFacts::of(const VQNotification& record)
{
    RecordFacts facts;
    facts.notiType = record.notiType();
    facts.quantity = record.quantity();
    facts.subCount = record.subNotifies().size();
    facts.possibleReply = record.isPossibleReply();
    facts.summaryType = record.summaryType();
    facts.hasThumbnail = !record.thumbNail().isNull();
    facts.packageName = record.packageName();
    facts.title = record.title();
    facts.description = record.description();
    // first() needs a list that is not empty; without entries the identifier stays empty.
    if (!record.subNotifies().isEmpty())
        facts.firstSubIdentifier = record.subNotifies().first().value(SubNotificationKey::kIdentifier).toString();
    return facts;
}

ExpandedChoice chooseExpandedView(const RecordFacts& record, bool descriptionFits)
{
    ExpandedChoice choice;
    if (record.possibleReply && record.subCount > 0) {
        choice.kind = ExpandedKind::Reply;
        const bool several = record.quantity >= 2;
        switch (record.notiType) {
        case NotificationDetail::TextMessage:
            choice.replyKind = several ? 3 : 1;
            choice.replyIsCall = true;
            // Only a single message names one number, the title up to its first comma: "123,456"
            // gives 123.
            if (!several)
                choice.phoneNumber = record.title.section(u',', 0, 0);
            break;
        case NotificationDetail::MissedCall:
            choice.replyKind = several ? 3 : 0;
            choice.replyIsCall = true;
            if (!several)
                choice.phoneNumber = record.description;
            break;
        default:
            // Other types go by the sub-notifications, not the quantity: two give the list, one
            // gives the message form with its identifier.
            choice.replyKind = record.subCount >= 2 ? 3 : 1;
            choice.replyIsCall = false;
            if (record.subCount < 2)
                choice.phoneNumber = record.firstSubIdentifier;
            break;
        }
        return choice;
    }
    if (record.subCount > 1) {
        // Shared links get the single view however many there are.
        if (isWebLinkPackage(record.packageName)) {
            choice.kind = ExpandedKind::Single;
        }
        else {
            choice.kind = ExpandedKind::Multi;
            choice.showSummary = record.summaryType;
        }
        return choice;
    }
    if (record.hasThumbnail) {
        choice.kind = ExpandedKind::Image;
        return choice;
    }
    // Alarms, and text that already fits its row, keep the kind None.
    if (record.notiType == NotificationDetail::Alarm || record.notiType == NotificationDetail::AlarmWithoutSnooze
        || descriptionFits)
        return choice;
    choice.kind = ExpandedKind::Single;
    return choice;
}

}  // namespace notificationrows
