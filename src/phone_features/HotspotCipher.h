// The instant hotspot's values as the phone sends them: Base64 of DES-ECB with
// PKCS#7 padding, keyed by this computer's host name and MAC text. The weak
// cipher is the phone's format; the values travel inside the main channel's
// own encryption.
#pragma once

#include <QString>

#include <optional>

namespace hotspotcipher {

// The key text: the host name immediately followed by our MAC text; only its
// first 8 UTF-8 bytes key the cipher.
QString keyText(const QString& hostName, const QString& ourMacAddress);

// One value: line breaks around it are trimmed; bad Base64, a wrong key, bad
// padding or an empty result give no value.
std::optional<QString> decryptString(const QString& base64Text, const QString& keyText);

}  // namespace hotspotcipher
