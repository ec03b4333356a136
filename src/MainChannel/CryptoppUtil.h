// Cryptographic state of the current phone connection: the ECDH key pair, the
// agreed secret, both authentication proofs, the session key, the pass key and
// the AES-256-CBC transforms of the main channel and IDC.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

class CryptoppUtil {
public:
    // User default holding the text the IV is derived from. The phone's app
    // derives the same IV from the same text, so both sides must be configured alike.
    static const QString IVTextDefaultsKey;
    // The value agreed with the phone's app unless the user default says otherwise.
    static const QString DefaultIVText;

    static constexpr int PrivateKeyLength = 66;
    static constexpr int PublicKeyLength = 133; // 0x04, X, Y
    static constexpr int SharedSecretLength = 66;
    static constexpr int SessionKeyLength = 32;
    static constexpr int ProofLength = 32;
    static constexpr int IVLength = 16;

    // The process-wide object; its IV text comes from the user defaults.
    static CryptoppUtil& sharedInstance();

    // An object of one's own, with the IV text given.
    explicit CryptoppUtil(const QString& ivText = DefaultIVText);
    ~CryptoppUtil();
    CryptoppUtil(const CryptoppUtil&) = delete;
    CryptoppUtil& operator=(const CryptoppUtil&) = delete;

    QString ivText() const { return m_ivText; }
    void setIVText(const QString& text) { m_ivText = text; }

    // Called when the main channel connects: a fresh domain, no session key.
    void initValueMyDomain();

    // Identity hash of a MAC-address text (Base64 of its SHA-1, 28 characters).
    QString getHashOfMacFromSink(const QString& macAddress); // also kept as myUid
    static QString generateHashFromMacAddress(const QString& macAddress);

    // A new key pair; answers the public key text that is sent (myPubKey).
    QString generatePublicKey();
    // Installs a known private key instead of a random one and answers the
    // public key text, so that both ends' computations can be checked against
    // fixed values.
    QString usePrivateKey(const QByteArray& privateKey);

    // Agrees the shared secret with the phone's key text; a key that is not a
    // valid uncompressed curve point leaves no secret (and every proof fails).
    void generateSharedSecret(const QString& devicePublicKey);
    bool hasSharedSecret() const;

    // The desktop's proof as Base64 text; null when it cannot be computed.
    QString generateHMACValue() const;
    // Whether the phone's proof (Base64 text) matches.
    bool verificationHMAC(const QString& deviceProof) const;

    void generateSessionKey();
    bool isSessionKeyReady() const { return m_isSessionKeyReady; }
    // Six characters; the same for as long as the handshake's values stay.
    QString generatePassKey() const;

    // Main channel: raw ciphertext; empty on failure.
    QByteArray aesEncrypitWithData(const QByteArray& plaintext) const;
    // Main channel: plaintext up to its first zero byte, repaired when not
    // valid UTF-8; empty on failure.
    QString aesDecryptWithData(const QByteArray& ciphertext) const;
    // IDC: the bytes of the Base64 text of the ciphertext; empty on failure.
    QByteArray aesEncryptWithDataInIDCMode(const QByteArray& plaintext) const;
    // IDC: plaintext up to its first zero byte; empty when anything is not as it should be.
    QString aesDecryptWithDataInIDCMode(const QByteArray& base64Text) const;

    // Base64 with the standard alphabet and padding, no line breaks.
    QString base64StringFromData(const QByteArray& data) const { return generateBase64StringFromData(data); }
    static QString generateBase64StringFromData(const QByteArray& data);
    static QString mybase64EncodingWithStr(const QByteArray& data);
    // Skips every character outside the Base64 alphabet.
    static QByteArray mybase64DecodingWithStr(const QString& text);

    // One byte per two hex digits of text (either case); answers the bytes written.
    static int hex2byteWithConstCharAndIntAndByte(const char* text, int length, std::uint8_t* out);

    // The two steps of repairing a main-channel plaintext that is not UTF-8.
    static QString processNotUTF8String(const QByteArray& bytes);
    static QString replaceAllBlankSpaceWithIcon(const QString& text);

    // The pure steps behind the operations above, exposed so that fixed inputs
    // give fixed answers.
    static QByteArray ivWithText(const QString& text);
    static QByteArray sessionKeyWithSharedSecret(const QByteArray& secret, const QString& myUid,
                                                 const QString& uidFromDevice);
    static QString passKeyWithSharedSecret(const QByteArray& secret, const QString& myUid,
                                           const QString& uidFromDevice);

    // Values of the handshake.
    QString myUid() const { return m_myUid; }
    QString myPubKey() const { return m_myPubKey; }
    QString pubKeyFromDevice() const { return m_pubKeyFromDevice; }
    void setPubKeyFromDevice(const QString& v) { m_pubKeyFromDevice = v; }
    QString uidFromDevice() const { return m_uidFromDevice; }
    void setUidFromDevice(const QString& v) { m_uidFromDevice = v; }
    QString hPubKeyFromDevice() const { return m_hPubKeyFromDevice; }
    void setHPubKeyFromDevice(const QString& v) { m_hPubKeyFromDevice = v; }
    QString HMACFromDevice() const { return m_HMACFromDevice; }
    void setHMACFromDevice(const QString& v) { m_HMACFromDevice = v; }
    bool isShow() const { return m_isShow; }
    void setIsShow(bool v) { m_isShow = v; }
    QString deviceName() const { return m_deviceName; }
    void setDeviceName(const QString& v) { m_deviceName = v; }

private:
    struct Secrets; // key material in buffers that are zeroed when released
    bool m_usesUserDefaults = false;
    QString m_ivText;
    std::unique_ptr<Secrets> m_secrets;
    bool m_isSessionKeyReady = false;
    QString m_myUid;
    QString m_myPubKey;
    QString m_pubKeyFromDevice;
    QString m_uidFromDevice;
    QString m_hPubKeyFromDevice;
    QString m_HMACFromDevice;
    bool m_isShow = false;
    QString m_deviceName;
};

// The platform digest the usage statistics use.
namespace DataSHA1 {
QByteArray sha1EncodedData(const QByteArray& data);
} // namespace DataSHA1
