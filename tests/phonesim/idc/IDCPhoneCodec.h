// The phone's own IDC codec: the text form, the 16-bit framing and, once the
// session has a key, AES-256-CBC with Base64 on OpenSSL. Written apart from
// the computer's code so that a shared misreading shows up in tests.
#pragma once

#include "MainChannelPhoneCrypto.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace phonesim {

struct IDCPhoneMessage {
    QByteArray length; // the length field as it was written
    QByteArray sequence;
    QString mainCommand;
    QString subCommand;
    QString commandType;
    QString parameter;
};

class IDCPhoneCodec {
public:
    explicit IDCPhoneCodec(const QString& ivText);

    // The session key from the main channel; empty until authenticated.
    void setSessionKey(const QByteArray& key) { m_sessionKey = key; }
    const QByteArray& sessionKey() const { return m_sessionKey; }

    // "LL 0 MAIN SUB TYPE PARAMETER" with LL the parameter's UTF-16 length.
    static QByteArray text(const QString& mainCommand, const QString& subCommand, const QString& commandType,
                           const QString& parameter);
    // The six fields; nothing when the text has fewer.
    static std::optional<IDCPhoneMessage> parseText(const QByteArray& text);

    // What the phone puts on the wire for a text: the text itself for an alive
    // message or before authentication, else Base64 of its ciphertext.
    QByteArray body(const QByteArray& text) const;
    QByteArray encipher(const QByteArray& text) const;
    // A received body: plain for an alive message, deciphered otherwise.
    std::optional<IDCPhoneMessage> readBody(const QByteArray& body, bool* wasEnciphered = nullptr) const;

    static QByteArray frame(const QByteArray& body);

private:
    MainChannelPhoneCrypto m_crypto;
    QByteArray m_sessionKey;
};

} // namespace phonesim
