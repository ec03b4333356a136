// The check that a downloaded package was signed by the update's key: a
// detached 64-byte Ed25519 signature over the whole file.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace PackageSignature {

inline constexpr int kSignatureLength = 64;
inline constexpr int kPublicKeyLength = 32;

// The 32-byte key of a PEM "PUBLIC KEY" block holding an Ed25519 key; none
// for anything else.
std::optional<QByteArray> publicKeyFromPem(const QByteArray& pem);
// The key file installed with the application; none when it is missing or unreadable.
std::optional<QByteArray> loadPublicKey(const QString& path);
bool verifyFile(const QString& path, const QByteArray& signature, const QByteArray& publicKey);

} // namespace PackageSignature
