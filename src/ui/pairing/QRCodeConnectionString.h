// The text a phone reads from the first-launch view's QR code: the Wi-Fi
// network name and the desktop's IPv4 addresses, and its Base64 form.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace QRCodeConnectionString {

inline constexpr const char* kSeparator = "/&%";
inline constexpr const char* kPrefix = "VQ0";
// Bytes a level-M symbol of version 10 holds; beyond it the modules of a
// 250-pixel image grow too small to scan.
inline constexpr int kMaxContentBytes = 213;

// The usable addresses (IPv4, not loopback) in the reverse of the given order.
QStringList usableAddresses(const QStringList& hostAddresses);

// "VQ0", then "1" and the SSID or "0", then the count and the addresses;
// "VQ0" alone without a usable address.
QString build(const QStringList& usable, const QString& ssid);

// Base64 of the UTF-8 text with CR LF after every 64 characters but the last line's.
QByteArray encodedContent(const QString& text);

// The text built from as many usable addresses as fit a symbol, dropping
// addresses from the end (logged) until the content fits.
QString fittingText(const QStringList& usable, const QString& ssid);

// The host's addresses in QNetworkInterface's order.
QStringList platformHostAddresses();

} // namespace QRCodeConnectionString
