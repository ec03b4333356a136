// AES-128-CBC with an all-zero IV for the discovery datagrams, and the key that
// both ends derive from a text they share.
#pragma once

#include <QByteArray>
#include <QString>


namespace WLanDiscoveryCrypto {

inline constexpr int kKeyLength = 16;

// The 16-byte discovery key: the shared text encrypted under its own first 16
// characters, Base64-encoded, first 16 characters. Empty when the text's first
// 16 characters are not 16 bytes of UTF-8 (too short, or not ASCII).
QByteArray discoveryKeyFromSharedText(const QString& sharedText);

// PKCS#7-padded encryption; empty for a key that is not 16 bytes.
QByteArray encrypt(const QByteArray& key, const QByteArray& plain);

enum DecryptStatus : int { kDecryptSuccess = 0, kDecryptParamError = -1, kDecryptAlignmentError = -2 };

// Decryption that leaves the pad bytes in place, as the peer's datagrams are
// read. Fails when the key is not 16 bytes or the input not whole 16-byte blocks.
DecryptStatus decryptKeepingPadding(const QByteArray& key, const QByteArray& cipher, QByteArray& plain);

} // namespace WLanDiscoveryCrypto
