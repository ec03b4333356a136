// Ed25519 verification of update packages with Crypto++.
#include "live_update/PackageSignature.h"

#include "platform/QtLog.h"

#include <QFile>

#include <cryptopp/xed25519.h>

namespace {

// Loads the update's public key and checks a package file against its detached signature.
// loadPublicKey reads the installed PEM file and has publicKeyFromPem reduce it to the raw 32
// bytes, which verifyFile needs along with the signature. Every failure comes back as none or
// false, so callers handle no exceptions from Crypto++.
const char* const kTag = "LiveUpdate";

// SubjectPublicKeyInfo for id-Ed25519 (1.3.101.112) with a 32-byte bit string.
const QByteArray kSpkiPrefix = QByteArray::fromHex("302a300506032b6570032100");

} // namespace

namespace PackageSignature {

std::optional<QByteArray> publicKeyFromPem(const QByteArray& pem)
{
    static const QByteArray begin = "-----BEGIN PUBLIC KEY-----";
    static const QByteArray end = "-----END PUBLIC KEY-----";
    const qsizetype from = pem.indexOf(begin);
    // The end marker is searched from the begin marker on, so an earlier one is not paired with
    // it.
    const qsizetype to = pem.indexOf(end, from < 0 ? 0 : from);
    if (from < 0 || to < 0)
        return std::nullopt;
    // Line breaks have to go first, since the strict decoding below stops at any character outside
    // the Base64 alphabet.
    const QByteArray body = pem.mid(from + begin.size(), to - from - begin.size()).simplified().replace(' ', "");
    const auto decoded = QByteArray::fromBase64Encoding(body, QByteArray::AbortOnBase64DecodingErrors);
    // The 12-byte prefix and the 32-byte key must make exactly 44 bytes.
    if (!decoded || decoded.decoded.size() != kSpkiPrefix.size() + kPublicKeyLength
        || !decoded.decoded.startsWith(kSpkiPrefix))
        return std::nullopt;
    return decoded.decoded.mid(kSpkiPrefix.size());
}

std::optional<QByteArray> loadPublicKey(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        VQ_LOG_WARN(kTag) << "no update key installed";
        return std::nullopt;
    }
    // Reads at most 16 KiB; a key block that ends beyond that is not found.
    auto key = publicKeyFromPem(file.read(16 * 1024));
    if (!key)
        VQ_LOG_WARN(kTag) << "the update key is no Ed25519 public key";
    return key;
}

bool verifyFile(const QString& path, const QByteArray& signature, const QByteArray& publicKey)
{
    // The verifier takes the key as a bare pointer without a length, so the size must be checked
    // before it reads 32 bytes.
    if (signature.size() != kSignatureLength || publicKey.size() != kPublicKeyLength)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    // An empty file cannot be mapped; it keeps a null pointer here and is verified as a message of
    // length 0.
    const uchar* data = size > 0 ? file.map(0, size) : nullptr;
    if (size > 0 && !data)
        return false;
    try {
        const CryptoPP::ed25519::Verifier verifier(reinterpret_cast<const CryptoPP::byte*>(publicKey.constData()));
        static const CryptoPP::byte empty = 0;
        return verifier.VerifyMessage(data ? data : &empty, size_t(size),
                                      reinterpret_cast<const CryptoPP::byte*>(signature.constData()),
                                      size_t(signature.size()));
    } catch (const CryptoPP::Exception&) {
        return false;
    }
}

} // namespace PackageSignature
