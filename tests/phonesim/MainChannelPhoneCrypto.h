// The phone's side of the main channel's crypto, written on OpenSSL so that it
// checks the computer's Crypto++ side as an independent implementation.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace phonesim {

class MainChannelPhoneCrypto {
public:
    explicit MainChannelPhoneCrypto(const QString& ivText);
    ~MainChannelPhoneCrypto();
    MainChannelPhoneCrypto(const MainChannelPhoneCrypto&) = delete;
    MainChannelPhoneCrypto& operator=(const MainChannelPhoneCrypto&) = delete;

    // A new random secp521r1 key pair, or one made from a known private key
    // (66 bytes, big-endian). False when the key cannot be made.
    bool generateKeyPair();
    bool usePrivateKey(const QByteArray& privateKey);
    QByteArray privateKey() const;
    // The uncompressed point: 0x04, X, Y (133 bytes).
    QByteArray publicKeyPoint() const;
    // Base64 of the point with a line end after every lineLength characters
    // and one at the end; lineLength 0 gives a single line without a line end.
    QString publicKeyText(int lineLength = 64, const QString& lineEnd = QStringLiteral("\n")) const;

    // ECDH with the computer's key text; false (and no secret) when that key is
    // not a valid point of the curve.
    bool agree(const QString& peerPublicKeyText);
    QByteArray sharedSecret() const { return m_secret; }

    // Each side signs the receiver's key and uid first.
    QString proofForPeer(const QString& peerKeyText, const QString& ownKeyText, const QString& peerUid,
                         const QString& ownUid) const;
    bool verifyPeerProof(const QString& proof, const QString& peerKeyText, const QString& ownKeyText,
                         const QString& peerUid, const QString& ownUid) const;

    // Session key and pass key; both name the computer's uid first.
    QByteArray sessionKey(const QString& computerUid, const QString& phoneUid) const;
    QString passKey(const QString& computerUid, const QString& phoneUid) const;

    // AES-256-CBC with PKCS#7 padding under the given key and the IV of the
    // configured text; empty on failure.
    QByteArray encrypt(const QByteArray& key, const QByteArray& plaintext) const;
    QByteArray decrypt(const QByteArray& key, const QByteArray& ciphertext) const;
    QByteArray iv() const;

    static QByteArray sha1(const QByteArray& data);
    static QByteArray sha256(const QByteArray& data);
    static QByteArray md5(const QByteArray& data);
    static QByteArray hmacSha256(const QByteArray& key, const QByteArray& data);
    static QString base64(const QByteArray& data);
    // Characters outside the alphabet are skipped, as the computer's decoder does.
    static QByteArray unbase64(const QString& text);
    static QString upperHex(const QByteArray& data);
    // The identity hash by which the phone names a device: Base64 of SHA-1.
    static QString identityHash(const QString& text);

private:
    struct Key;
    QString m_ivText;
    std::unique_ptr<Key> m_key;
    QByteArray m_secret;
};

} // namespace phonesim
