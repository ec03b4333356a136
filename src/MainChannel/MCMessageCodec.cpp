// Frame encoding and decoding of the main channel.
#include "MainChannel/MCMessageCodec.h"

#include "MainChannel/CryptoppUtil.h"
#include "MainChannel/MCModeMessages.h"
#include "MainChannel/MCPacket.h"

#include "platform/QtLog.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QtEndian>

namespace {
// Encoding writes a message as JSON, enciphers it once authentication is complete and puts the
// frame header in front. Decoding checks the frame's length, tells ciphertext from plain JSON by
// trying to parse it, deciphers if needed and hands the envelope to the class registry. Both
// directions depend on the authentication flag and the cipher pointer, so the cipher must be set
// before the flag is switched on. Failures give an empty frame or a null message.
constexpr const char* kTag = "MC";

// The keep-alive messages, the only ones that travel in the clear once authenticated.
bool isKeepAliveClass(const MCMessageClass& cls)
{
    // Compares the text of the class names, since a registry entry holds no other class identity.
    // Unlike encoding, which exempts just the request, this accepts the response in the clear as
    // well.
    return qstrcmp(cls.className, MCCheckConnectRequestMessage::staticClassInfo().name) == 0
        || qstrcmp(cls.className, MCCheckConnectResponseMessage::staticClassInfo().name) == 0;
}
} // namespace

QByteArray MCMessageCodec::encodedDataWithMessage(const MCMessage& message) const
{
    QByteArray payload = message.jsonData();
    if (payload.isEmpty())
        return {};
    if (isAuthenticationComplete() && !dynamic_cast<const MCCheckConnectRequestMessage*>(&message)) {
        if (!m_crypto) {
            VQ_LOG_ERROR(kTag) << "No session cipher for " << message.classInfo().name;
            return {};
        }
        payload = m_crypto->aesEncrypitWithData(payload);
        if (payload.isEmpty())
            return {};
    }
    // Measured after enciphering, because the limit applies to what goes on the wire. Exactly
    // 16777216 bytes still passes, as in MCPacketReader.
    if (quint64(payload.size()) > MCPacket::MaxPayloadLength) {
        VQ_LOG_ERROR(kTag) << message.classInfo().name << " is too long to send (" << payload.size() << " bytes)";
        return {};
    }
    return MCPacket{message.sid(), payload}.encodedData();
}

bool MCMessageCodec::checkMsgEncryptedWithData(const QByteArray& payload)
{
    // Any JSON text counts as plain, even an array, which the object check in
    // messageWithEncodedData then drops. An empty payload fails to parse and so counts as
    // ciphertext.
    QJsonParseError error;
    QJsonDocument::fromJson(payload, &error);
    return error.error != QJsonParseError::NoError;
}

std::shared_ptr<MCMessage> MCMessageCodec::messageWithEncodedData(const QByteArray& frame)
{
    if (frame.size() < MCPacketHeader::Size) {
        VQ_LOG_WARN(kTag) << "Dropped a frame shorter than its header (" << frame.size() << " bytes)";
        return nullptr;
    }
    const quint32 length = qFromBigEndian<quint32>(frame.constData());
    // The sum is made in 64 bits: an announced length of 4294967295 plus 8 would wrap to 7 in 32
    // bits. A length of 20 needs a frame of exactly 28 bytes.
    if (quint64(frame.size()) != quint64(length) + MCPacketHeader::Size) {
        VQ_LOG_WARN(kTag) << "Dropped a frame of " << frame.size() << " bytes announcing a payload of " << length;
        return nullptr;
    }
    const QByteArray payload = frame.mid(MCPacketHeader::Size);
    m_isMessageEncrypted = checkMsgEncryptedWithData(payload);

    QByteArray json;
    if (m_isMessageEncrypted) {
        if (!isAuthenticationComplete()) {
            VQ_LOG_WARN(kTag) << "Dropped a payload that is no JSON text before authentication (" << payload.size()
                              << " bytes)";
            return nullptr;
        }
        if (!m_crypto) {
            VQ_LOG_ERROR(kTag) << "No session cipher for a ciphertext payload";
            return nullptr;
        }
        json = m_crypto->aesDecryptWithData(payload).toUtf8();
        if (json.isEmpty()) {
            VQ_LOG_WARN(kTag) << "Dropped a payload that does not decipher (" << payload.size() << " bytes)";
            return nullptr;
        }
    } else {
        json = payload;
    }

    QJsonParseError error;
    // Deciphered text is parsed here for the first time, so a syntax error is still possible on
    // that path.
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        VQ_LOG_WARN(kTag) << "Dropped a payload that is no JSON object (" << json.size() << " bytes)";
        return nullptr;
    }
    const QVariantMap envelope = document.object().toVariantMap();
    // Once authenticated only the keep-alive may come in the clear: anything
    // else plain could have been put on the wire by someone without the key.
    // Checked before the message is made, since reading some messages changes
    // state shared by every instance of their class.
    if (!m_isMessageEncrypted && isAuthenticationComplete()
        && !isKeepAliveClass(MCMessage::classForDictionary(envelope))) {
        const QVariant name = envelope.value(QStringLiteral("MSG"));
        VQ_LOG_WARN(kTag) << "Dropped a plain message after authentication (MSG "
                          << (name.typeId() == QMetaType::QString ? name.toString().left(64) : QStringLiteral("<none>"))
                          << ")";
        return nullptr;
    }
    // The frame's sequence id, bytes 4 to 7, is not read in this function.
    return MCMessage::messageWithDictionary(envelope);
}
