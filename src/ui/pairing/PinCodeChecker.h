// PIN pairing: the two four-character groups the phone shows are its IPv4
// address, one octet per pair of hexadecimal characters. A PIN connects only
// to a phone already known at that address.
#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace PinCodeChecker {

inline constexpr int kFieldLength = 4;

// "%d.%d.%d.%d" from two fields of exactly four hexadecimal characters each;
// none for anything else.
std::optional<QString> decodePin(const QString& first, const QString& second);

// Both connect buttons are enabled exactly when both fields hold four characters.
bool buttonsEnabled(const QString& first, const QString& second);

// The address is the recent phone's "NodeIpAddress" or that of a listed phone.
bool isKnownAddress(const QString& address, const QVariantMap& recentlyDeviceInfo, const QList<QVariantMap>& listed);

} // namespace PinCodeChecker
