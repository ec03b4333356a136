// The session cipher of the main channel in its IDC mode.
#include "IDC/IDCSessionCrypto.h"

#include "MainChannel/CryptoppUtil.h"

IDCCryptoppSessionCrypto::IDCCryptoppSessionCrypto(const CryptoppUtil& cipher, std::function<bool()> isAuthComplete)
    : m_cipher(cipher)
    , m_isAuthComplete(std::move(isAuthComplete))
{
}

bool IDCCryptoppSessionCrypto::isAuthComplete() const { return m_isAuthComplete && m_isAuthComplete(); }

QByteArray IDCCryptoppSessionCrypto::encrypt(const QByteArray& text) const
{
    return m_cipher.aesEncryptWithDataInIDCMode(text);
}

QString IDCCryptoppSessionCrypto::decrypt(const QByteArray& body) const
{
    return m_cipher.aesDecryptWithDataInIDCMode(body);
}
