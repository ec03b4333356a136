// The phone's notification detail string: "/&%"-separated fields, the type
// numbers and packages the notification rules name, and the check that a
// detail carries every field its rule reads.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace NotificationDetail {

inline const QString kSeparator = QStringLiteral("/&%");

// Keys of the detail dictionary the main channel hands over.
inline const QString kDetailMessageKey = QStringLiteral("DETAIL_MESSAGE");
inline const QString kNotiInitialKey = QStringLiteral("NOTI_INITIAL");
inline const QString kOneSelfKey = QStringLiteral("ONE_SELF");

// Packages with rules of their own.
inline const QString kPhoneAppPackage = QStringLiteral("com.nrv.android.veloquin30");
inline const QString kBluetoothPackage = QStringLiteral("com.android.bluetooth");
inline const QString kSharedUrlPackage = QStringLiteral("android.veloquin.noti.URL");
inline const QString kSharedChromeUrlPackage = QStringLiteral("android.veloquin.noti.chrome.URL");
inline const QString kSharedVideoPackage = QStringLiteral("android.veloquin.noti.VIDEO");
// The phone's clock app, whose alarms come as notifications.
inline const QString kClockPackage = QStringLiteral("com.nrv.android.app.clockpackage");
inline const QString kContentSharedViaInternet = QStringLiteral("Content shared via Internet");

enum NotificationType : int {
    MissedCall = 0,
    TextMessage = 1,
    Alarm = 2,
    Application = 3,
    AlarmWithoutSnooze = 9,
    LaunchThread = 12,
    Reply = 19,
    GroupedMessages = 22,
    GroupedMissedCalls = 24,
    Removal = 99,
    ReplyToMessage = 102,
    ReceivedFile = 103,
};

// A record never holds more sub-notifications, nor the list more records.
constexpr int kMaxSubNotifications = 100;
constexpr int kMaxRecords = 200;
// Longer detail strings are dropped unread.
constexpr qsizetype kMaxDetailLength = 64 * 1024;

// The fields of a detail string; none (logged) when it is too long or its
// type field is no decimal number, or it lacks its package.
std::optional<QStringList> split(const QString& detail);

// The field at index, or the empty text when the detail is shorter.
QString field(const QStringList& fields, qsizetype index);
// Field 2 as a count; 0 when absent or not a number.
int count(const QStringList& fields);

// Whether the fields hold everything the merge rule of their type reads
// unconditionally. countAfterMerge is the record's count once the count rule
// has run (type 1 reads the message id only for a single message).
bool hasFieldsForMerge(const QStringList& fields, int countAfterMerge);

} // namespace NotificationDetail
