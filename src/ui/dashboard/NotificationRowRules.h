// The texts of a notification row and the choice of the expanded view shown
// when the pointer rests on it, as plain functions of the record.
#pragma once

#include "phone_features/VQNotification.h"

#include <QString>

namespace notificationrows {

// Packages whose description is a web address the phone shared.
bool isWebLinkPackage(const QString& packageName);

// The row index of a "row_%d" identifier; none when it is not one.
std::optional<int> rowIndexFromIdentifier(const QString& identifier);
QString identifierForRow(int row);

enum class ExpandedKind { None, Single, Multi, Image, Reply };

struct ExpandedChoice {
    ExpandedKind kind = ExpandedKind::None;
    // The reply form's own kind (0 missed call, 1 message, 3 list) and call flag.
    int replyKind = 0;
    bool replyIsCall = false;
    QString phoneNumber;
    // The multi view shows its summary line.
    bool showSummary = false;
};

// What the choice reads of a record.
struct RecordFacts {
    int notiType = 0;
    int quantity = 0;
    qsizetype subCount = 0;
    bool possibleReply = false;
    bool summaryType = false;
    bool hasThumbnail = false;
    QString packageName;
    QString title;
    QString description;
    QString firstSubIdentifier;

    static RecordFacts of(const VQNotification& record);
};

// Empty below 1 and for the internet-share title, else the number.
QString quantityText(const RecordFacts& record);
// The description, or the "new notification" text filled with the quantity.
QString descriptionText(const RecordFacts& record);

// descriptionFits: the row's description is no wider than its field.
ExpandedChoice chooseExpandedView(const RecordFacts& record, bool descriptionFits);

}  // namespace notificationrows
