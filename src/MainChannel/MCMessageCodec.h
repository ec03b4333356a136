// Turns messages into main-channel frames and frames back into messages:
// plain JSON before authentication, the session cipher afterwards. Works on
// byte buffers only, apart from the socket.
#pragma once

#include "MainChannel/MCMessage.h"

#include <QByteArray>

#include <atomic>
#include <memory>

class CryptoppUtil;

class MCMessageCodec {
public:
    // crypto may be null until the connection is up; it must outlive the codec's use.
    explicit MCMessageCodec(const CryptoppUtil* crypto = nullptr) : m_crypto(crypto) {}

    void setCryptUtil(const CryptoppUtil* crypto) { m_crypto = crypto; }
    const CryptoppUtil* cryptUtil() const { return m_crypto; }

    // Any thread: the keep-alive thread encodes while the main thread switches this.
    bool isAuthenticationComplete() const { return m_isAuthenticationComplete.load(); }
    void setAuthenticationComplete(bool complete) { m_isAuthenticationComplete.store(complete); }

    // The whole frame for the message, with its sid as the sequence id; after
    // authentication the payload is ciphertext, except for the keep-alive
    // request. Empty (logged) when the message cannot be written or enciphered.
    // Touches the cipher only for messages other than the keep-alive request.
    QByteArray encodedDataWithMessage(const MCMessage& message) const;

    // The message of one whole frame, or nullptr (logged) when the frame's
    // length does not match, the payload cannot be deciphered or read, its
    // mapping fails, or a plain payload other than a keep-alive arrives after
    // authentication. Main thread.
    std::shared_ptr<MCMessage> messageWithEncodedData(const QByteArray& frame);

    // Whether a payload is ciphertext: it is not a JSON text when read as UTF-8.
    static bool checkMsgEncryptedWithData(const QByteArray& payload);

    // Whether the last payload handed to messageWithEncodedData was ciphertext.
    bool isMessageEncrypted() const { return m_isMessageEncrypted; }

private:
    const CryptoppUtil* m_crypto;
    std::atomic<bool> m_isAuthenticationComplete{false};
    bool m_isMessageEncrypted = false;
};
