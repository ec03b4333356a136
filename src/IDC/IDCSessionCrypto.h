// What the IDC channel needs of the connection's session: whether the main
// channel has authenticated it, and the session cipher in its IDC mode.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class CryptoppUtil;

class IDCSessionCrypto {
public:
    virtual ~IDCSessionCrypto() = default;
    virtual bool isAuthComplete() const = 0;
    // The bytes of the Base64 text of the ciphertext; empty on failure.
    virtual QByteArray encrypt(const QByteArray& text) const = 0;
    // The text; empty when the body does not decrypt.
    virtual QString decrypt(const QByteArray& body) const = 0;
};

// The application's session: the process-wide cipher and the connection
// controller's authentication state, both handed in by the owner.
class IDCCryptoppSessionCrypto : public IDCSessionCrypto {
public:
    IDCCryptoppSessionCrypto(const CryptoppUtil& cipher, std::function<bool()> isAuthComplete);

    bool isAuthComplete() const override;
    QByteArray encrypt(const QByteArray& text) const override;
    QString decrypt(const QByteArray& body) const override;

private:
    const CryptoppUtil& m_cipher;
    std::function<bool()> m_isAuthComplete;
};
