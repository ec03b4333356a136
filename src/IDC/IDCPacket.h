// The IDC packet: a 16-bit big-endian body length and the body, which is the
// message text or, once the session is authenticated, its enciphered form.
#pragma once

#include "platform/Error.h"

#include <QByteArray>

#include <memory>

class IDCMessage;
class IDCSessionCrypto;

// The reader's failure: "This message does not seem to be an IDC message."
extern const QString IDCInvalidMessageErrorDomain; // "InvalidIDCMessage"
// A message that cannot be put into one packet.
extern const QString IDCPacketErrorDomain;

enum IDCPacketErrorCode : long {
    IDCPacketErrorBodyTooLong = 1,
    IDCPacketErrorEncryptionFailed = 2,
};

namespace IDCPacket {

constexpr int HeaderLength = 2;
constexpr int MaxBodyLength = 65535;

// The packet of the message, the encryption decided now; empty with an error
// when the body would not fit the length field or cannot be enciphered.
QByteArray packetData(IDCMessage& message, const IDCSessionCrypto& crypto, platform::ErrorPtr* error = nullptr);

// The body length a header announces.
int bodyLength(const QByteArray& header);

// Reads one received body into its message. A body is plain text only when
// its third space-separated piece is "ALIVE"; every other body is deciphered.
std::shared_ptr<IDCMessage> idcMessageWithData(const QByteArray& body, const IDCSessionCrypto& crypto,
                                            platform::ErrorPtr* error = nullptr);

// The reader's failure as an error value.
platform::ErrorPtr invalidMessageError();

} // namespace IDCPacket
