// Crypto++ provides the cipher; the IV is all zero on both ends by agreement.
#include "WLanDiscovery/WLanDiscoveryCrypto.h"

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>

namespace WLanDiscoveryCrypto {

namespace {

// Runs AES-CBC over whole in-memory buffers through Crypto++. The exported functions check the key
// length, and on decryption the block alignment, before one shared routine does the cipher work
// and turns a library exception into an empty result. Key derivation goes through the same
// encryption as any other input. Nothing is kept between calls.
const CryptoPP::byte* bytes(const QByteArray& data)
{
    return reinterpret_cast<const CryptoPP::byte*>(data.constData());
}

QByteArray cbc(bool encrypting, const QByteArray& key, const QByteArray& input,
               CryptoPP::BlockPaddingSchemeDef::BlockPaddingScheme padding)
{
    const CryptoPP::byte iv[CryptoPP::AES::BLOCKSIZE] = {};
    std::string out;
    try {
        if (encrypting) {
            CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption cipher(bytes(key), size_t(key.size()), iv);
            // Passing true pumps all input through in the constructor, so out is filled when this
            // statement ends. The source owns the attached filter and the filter its sink, which
            // is why neither is deleted here.
            CryptoPP::StringSource(bytes(input), size_t(input.size()), true,
                                   new CryptoPP::StreamTransformationFilter(cipher, new CryptoPP::StringSink(out),
                                                                            padding));
        } else {
            CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption cipher(bytes(key), size_t(key.size()), iv);
            CryptoPP::StringSource(bytes(input), size_t(input.size()), true,
                                   new CryptoPP::StreamTransformationFilter(cipher, new CryptoPP::StringSink(out),
                                                                            padding));
        }
    } catch (const CryptoPP::Exception&) {
        return {};
    }
    return QByteArray(out.data(), qsizetype(out.size()));
}

} // namespace

QByteArray discoveryKeyFromSharedText(const QString& sharedText)
{
    const QByteArray text = sharedText.toUtf8();
    const QByteArray ownKey = sharedText.left(kKeyLength).toUtf8();
    // Characters and bytes are both counted: "é" followed by 15 ASCII letters is 16 characters but
    // 17 bytes, and is refused.
    if (ownKey.size() != kKeyLength || sharedText.size() < kKeyLength)
        return {};
    const QByteArray encrypted = encrypt(ownKey, text);
    // For 26 ASCII characters, padding gives 32 cipher bytes and Base64 44 characters; the 16 kept
    // encode the first 12 cipher bytes.
    return encrypted.toBase64().left(kKeyLength);
}

QByteArray encrypt(const QByteArray& key, const QByteArray& plain)
{
    if (key.size() != kKeyLength)
        return {};
    return cbc(true, key, plain, CryptoPP::BlockPaddingSchemeDef::PKCS_PADDING);
}

// The output is cleared before the input is looked at, so the two must not be the same array.
// Empty input counts as aligned and succeeds with empty output.
DecryptStatus decryptKeepingPadding(const QByteArray& key, const QByteArray& cipher, QByteArray& plain)
{
    plain.clear();
    if (key.size() != kKeyLength)
        return kDecryptParamError;
    if (cipher.size() % CryptoPP::AES::BLOCKSIZE != 0)
        return kDecryptAlignmentError;
    if (!cipher.isEmpty())
        plain = cbc(false, key, cipher, CryptoPP::BlockPaddingSchemeDef::NO_PADDING);
    return kDecryptSuccess;
}

} // namespace WLanDiscoveryCrypto
