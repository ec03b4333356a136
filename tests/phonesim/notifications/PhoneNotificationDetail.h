// The phone's side of a notification: its fields by name, written out as the
// "/&%"-separated detail text the phone sends, cut after any number of fields.
#pragma once

#include <QString>
#include <QStringList>

namespace phonesim {

struct PhoneNotificationDetail {
    int type = 3;
    QString package = QStringLiteral("com.example.chat");
    int count = 1;
    QString title = QStringLiteral("Title");
    QString description = QStringLiteral("Description");
    QString time = QStringLiteral("9:30");
    QString iconUrlOrSnooze = QStringLiteral("http://ipaddr:6006/icon/com.example.chat.data");
    QString appNameOrMessageId = QStringLiteral("Chat");
    QString identifier = QStringLiteral("id-1");
    QString summary = QStringLiteral("false");
    QString childType = QStringLiteral("0");
    QString reply = QStringLiteral("false");
    QString thumbnail = QStringLiteral("none");

    // All thirteen fields, or only the first fieldCount of them.
    QString text(int fieldCount = 13) const;
};

// A removal as the phone sends it: type 99, the package and, when given, the identifier.
QString phoneRemovalDetail(const QString& package, const QString& identifier = {});

} // namespace phonesim
