// The usage record the uninstaller sends once at launch: one uninstallation,
// in the form of the application's usage statistics.
#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace UninstallerUsageReport {

// The address of the last interface of type 1 (Ethernet-like) under
// <sysfsNet>, "xx:xx:xx:xx:xx:xx"; none when there is none.
std::optional<QString> getMacAddress(const QString& sysfsNet = QStringLiteral("/sys/class/net"));

// Base64 of the SHA-1 of the address text; the digest of the empty text without one.
QString deviceId(const std::optional<QString>& macAddress);

QVariantMap buildRecord(const QString& version, const QString& countryCode, const QString& systemVersion,
                        const std::optional<QString>& macAddress, const QDateTime& now);

// Builds and posts the record to the usage host (the user default; empty: no
// request); waits at most timeoutMs. Never logs the record's "uq".
void sendUsageData(const QString& version, const QString& host = {}, int timeoutMs = 10000);

} // namespace UninstallerUsageReport
