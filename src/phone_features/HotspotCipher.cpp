// DES-ECB/PKCS#7 decryption of the hotspot answer's values through Crypto++.
#include "phone_features/HotspotCipher.h"

#include <QByteArray>

#include <cryptopp/des.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>

#include <string>

namespace hotspotcipher {

QString keyText(const QString& hostName, const QString& ourMacAddress) { return hostName + ourMacAddress; }

namespace {

// Strict standard Base64: any character outside the alphabet (line breaks
// inside included) makes the value absent rather than silently different.
std::optional<QByteArray> decodeBase64(const QString& text)
{
    const QByteArray ascii = text.toLatin1();
    if (ascii.isEmpty() || text.size() != ascii.size())
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

}  // namespace

std::optional<QString> decryptString(const QString& base64Text, const QString& key)
{
    QString trimmed = base64Text;
    while (!trimmed.isEmpty() && (trimmed.front() == u'\n' || trimmed.front() == u'\r'))
        trimmed.remove(0, 1);
    while (!trimmed.isEmpty() && (trimmed.back() == u'\n' || trimmed.back() == u'\r'))
        trimmed.chop(1);
    const auto cipherText = decodeBase64(trimmed);
    if (!cipherText || cipherText->isEmpty() || cipherText->size() % CryptoPP::DES::BLOCKSIZE != 0)
        return std::nullopt;

    // A key text shorter than 8 bytes is padded with zero bytes, as a fixed
    // 8-byte key buffer filled from the text would be.
    QByteArray keyBytes = key.toUtf8().left(CryptoPP::DES::DEFAULT_KEYLENGTH);
    keyBytes.append(QByteArray(CryptoPP::DES::DEFAULT_KEYLENGTH - keyBytes.size(), '\0'));

    std::string plain;
    try {
        CryptoPP::ECB_Mode<CryptoPP::DES>::Decryption des(reinterpret_cast<const CryptoPP::byte*>(keyBytes.constData()),
                                                           CryptoPP::DES::DEFAULT_KEYLENGTH);
        CryptoPP::StringSource source(
            reinterpret_cast<const CryptoPP::byte*>(cipherText->constData()), cipherText->size(), true,
            new CryptoPP::StreamTransformationFilter(des, new CryptoPP::StringSink(plain),
                                                     CryptoPP::StreamTransformationFilter::PKCS_PADDING));
    }
    catch (const CryptoPP::Exception&) {
        return std::nullopt;
    }
    if (plain.empty())
        return std::nullopt;
    return QString::fromUtf8(plain.data(), static_cast<qsizetype>(plain.size()));
}

}  // namespace hotspotcipher
