// Framing, the encryption decision and the reader of received IDC bodies.
#include "IDC/IDCPacket.h"

#include "IDC/IDCLinkMessages.h"
#include "IDC/IDCMessage.h"
#include "IDC/IDCSessionCrypto.h"
#include "platform/QtLog.h"

#include <QStringDecoder>

const QString IDCInvalidMessageErrorDomain = QStringLiteral("InvalidIDCMessage");
const QString IDCPacketErrorDomain = QStringLiteral("IDCPacketErrorDomain");

namespace {

constexpr const char* kTag = "IDC";
const QString kAliveCommand = QStringLiteral("ALIVE");

void setError(platform::ErrorPtr* out, platform::ErrorPtr error)
{
    if (out)
        *out = std::move(error);
}

// Strict UTF-8: a body that is not valid text is no IDC message.
bool decodeUtf8(const QByteArray& bytes, QString* text)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    *text = decoder.decode(bytes);
    return !decoder.hasError();
}

} // namespace

namespace IDCPacket {

platform::ErrorPtr invalidMessageError()
{
    return platform::makeError(IDCInvalidMessageErrorDomain, 0,
                               QStringLiteral("This message does not seem to be an IDC message."));
}

QByteArray packetData(IDCMessage& message, const IDCSessionCrypto& crypto, platform::ErrorPtr* error)
{
    QByteArray body = message.data();
    // The alive check travels in the clear so that either side can probe the
    // link whatever its session state; derived classes are enciphered.
    const bool plain = &message.classInfo() == &IDCAliveCheckMessage::staticClassInfo();
    if (!plain && crypto.isAuthComplete()) {
        body = crypto.encrypt(body);
        if (body.isEmpty()) {
            setError(error, platform::makeError(IDCPacketErrorDomain, IDCPacketErrorEncryptionFailed,
                                                QStringLiteral("The IDC message could not be encrypted.")));
            return {};
        }
    }
    if (body.size() > MaxBodyLength) {
        setError(error, platform::makeError(IDCPacketErrorDomain, IDCPacketErrorBodyTooLong,
                                            QStringLiteral("The IDC message of %1 bytes does not fit one packet.")
                                                .arg(body.size())));
        return {};
    }
    QByteArray packet;
    packet.reserve(HeaderLength + body.size());
    packet.append(char((body.size() >> 8) & 0xff));
    packet.append(char(body.size() & 0xff));
    packet.append(body);
    return packet;
}

int bodyLength(const QByteArray& header)
{
    if (header.size() < HeaderLength)
        return 0;
    return (int(quint8(header.at(0))) << 8) | int(quint8(header.at(1)));
}

std::shared_ptr<IDCMessage> idcMessageWithData(const QByteArray& body, const IDCSessionCrypto& crypto,
                                            platform::ErrorPtr* error)
{
    QString text;
    if (!decodeUtf8(body, &text)) {
        setError(error, invalidMessageError());
        return nullptr;
    }
    // Base64 has no spaces, so an enciphered body is never taken for an alive check.
    if (text.split(QLatin1Char(' ')).value(2) == kAliveCommand)
        VQ_LOG_DEBUG(kTag) << "Received IDC ALIVE MESSAGE!";
    else
        text = crypto.decrypt(body);

    const QStringList pieces = text.split(QLatin1Char(' '));
    if (pieces.size() < 6) {
        setError(error, invalidMessageError());
        return nullptr;
    }
    std::shared_ptr<IDCMessage> message = IDCMessage::classForMainCommand(pieces.at(2), pieces.at(3)).make();
    message->initWithData(text.toUtf8());
    return message;
}

} // namespace IDCPacket
