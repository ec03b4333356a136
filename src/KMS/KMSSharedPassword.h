// The shared password of the key exchange: six hexadecimal digits picked from
// the computer's MAC address text at positions the phone's app agrees with.
#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace KMSSharedPassword {

// User default holding the six zero-based positions in "AA:BB:CC:DD:EE:FF".
extern const QString PositionsKey; // "KMSPasswordPositions"
// The registered default: the digits of the last three octets.
QList<int> defaultPositions();
// The positions from the user defaults; the default when the stored value is not six positions.
QList<int> positions();

// None when a position falls outside the text or on a character that is no hexadecimal digit.
std::optional<QString> passwordFromMacAddress(const QString& macAddress, const QList<int>& positions);

// The MAC address text the password is picked from, for the local end of the
// main connection: the system's answer for that address; on a loopback
// connection of a computer without a Wi-Fi interface, the loopback
// interface's own, so a phone on this machine can agree. Empty when none.
QString macAddressTextForLocalHost(const QString& localHost);

} // namespace KMSSharedPassword
