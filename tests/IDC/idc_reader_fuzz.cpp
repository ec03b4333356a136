// Feeds the IDC reader plain and enciphered bodies, and every message class's
// parameter parser and the file-description parser arbitrary parameters. A
// message parsed packs again into a packet whose header announces its body;
// the field eater never gives back more than it took off the text.
#include "IDC/IDCFileInfo.h"
#include "IDC/IDCMessage.h"
#include "IDC/IDCPacket.h"
#include "IDC/IDCSessionCrypto.h"
#include "IDC/IDCText.h"
#include "MainChannel/CryptoppUtil.h"
#include "platform/Log.h"

#include <cstddef>
#include <cstdint>

namespace {

// A session keyed by an agreement with itself: enough to encipher and decipher.
struct FuzzSession {
    CryptoppUtil cipher;
    IDCCryptoppSessionCrypto crypto{cipher, [] { return true; }};
    FuzzSession()
    {
        platform::log::setThreshold(platform::log::Level::Error);
        platform::log::setSink([](platform::log::Level, std::string_view, std::string_view) {});
        cipher.initValueMyDomain();
        cipher.getHashOfMacFromSink(QStringLiteral("02:00:00:00:00:01"));
        const QString key = cipher.generatePublicKey();
        cipher.setUidFromDevice(QStringLiteral("fuzz"));
        cipher.generateSharedSecret(key);
        cipher.generateSessionKey();
    }
};

void exercise(const std::shared_ptr<IDCMessage>& message, const IDCSessionCrypto& crypto)
{
    if (!message)
        return;
    message->description();
    const QByteArray packet = IDCPacket::packetData(*message, crypto);
    if (!packet.isEmpty()
        && (packet.size() - IDCPacket::HeaderLength > IDCPacket::MaxBodyLength
            || IDCPacket::bodyLength(packet) != packet.size() - IDCPacket::HeaderLength))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzSession session;
    if (size == 0)
        return 0;
    const QByteArray input(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    switch (data[0] % 4) {
    case 0: // a body as it arrives
        exercise(IDCPacket::idcMessageWithData(input, session.crypto), session.crypto);
        break;
    case 1: // a text that arrived enciphered
        exercise(IDCPacket::idcMessageWithData(session.cipher.aesEncryptWithDataInIDCMode(input), session.crypto),
                 session.crypto);
        break;
    case 2: { // one class's parameter parser
        const auto& classes = IDCMessage::registeredClasses();
        const IDCMessageClass& cls = classes[size_t(data[0] / 4) % classes.size()];
        auto message = cls.make();
        message->initWithData(QByteArray("00 0 ") + cls.mainCommand.toUtf8() + ' ' + cls.subCommand.toUtf8()
                              + " EVENT " + input);
        exercise(message, session.crypto);
        break;
    }
    default: { // a file description and the field eater
        const QString text = QString::fromUtf8(input);
        IDCFileInfo::fileInfoWithParameter(text)->dictionaryWithDefaultPrototypes();
        // Most inputs hold no address; this one reaches the details after "?".
        IDCFileInfo::fileInfoWithParameter(QStringLiteral("http://127.0.0.1:6006/f?") + text);
        QString rest = text;
        for (;;) {
            const qsizetype before = rest.size();
            const QString piece = EatString::eatStringUntilSeparator(rest, IDCParameterSeparator);
            if (piece.isNull()) {
                if (rest.size() > before)
                    __builtin_trap();
                break;
            }
            if (rest.size() + piece.size() + IDCParameterSeparator.size() > before)
                __builtin_trap();
        }
        break;
    }
    }
    return 0;
}
