// The per-phone list of blocked applications: its entries, and its stored form
// under "BLOCKED_" + the phone's serial number (icons kept as PNG bytes).
#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace platform {
class UserDefaults;
}

// "APP_PACKAGE" (package, or package + ".oneself"), "APP_NAME", "APP_ICON" (QImage).
using BlockedAppEntry = QVariantMap;

namespace BlockedApps {

inline const QString kPackageKey = QStringLiteral("APP_PACKAGE");
inline const QString kNameKey = QStringLiteral("APP_NAME");
inline const QString kIconKey = QStringLiteral("APP_ICON");
inline const QString kOneSelfSuffix = QStringLiteral(".oneself");

// "BLOCKED_" + the serial escaped by UserDefaultUtil::escapedSerial, so that
// it cannot name another setting or a group.
QString storageKey(const QString& serialNumber);

// The list as stored: icons as PNG bytes.
QVariantList storedForm(const QVariantList& entries);
// The list as read back: PNG bytes become images again (bounded decode).
QVariantList fromStoredForm(const QVariantList& stored);

// Writes the list under the key and flushes; an empty list removes the key.
void save(platform::UserDefaults& defaults, const QString& serialNumber, const QVariantList& entries);
// The stored list of the phone, empty when none is stored or readable.
QVariantList load(platform::UserDefaults& defaults, const QString& serialNumber);

} // namespace BlockedApps
