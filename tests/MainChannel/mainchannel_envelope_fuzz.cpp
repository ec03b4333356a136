// Feeds arbitrary bytes to everything the main channel decodes from the phone:
// the frame reader (whose frames must be the input's bytes in order), the
// frame codec before and after authentication, the envelope and its message
// classes, and the session ciphers of the main channel and IDC.
#include "MainChannel/CryptoppUtil.h"
#include "MainChannel/MCMessage.h"
#include "MainChannel/MCMessageCodec.h"
#include "MainChannel/MCPacket.h"

#include "platform/Log.h"

#include <QtEndian>

#include <cstddef>
#include <cstdint>

namespace {

void useMessage(const std::shared_ptr<MCMessage>& message)
{
    if (!message)
        return;
    (void)message->description();
    (void)message->jsonData();
}

void decodeEnvelope(const QByteArray& json) { useMessage(MCMessage::messageWithJSONData(json)); }

// A channel whose session key is ready, agreed with its own key.
CryptoppUtil& authenticatedCrypto()
{
    static CryptoppUtil* crypto = [] {
        auto* util = new CryptoppUtil;
        util->initValueMyDomain();
        util->getHashOfMacFromSink(QStringLiteral("00:11:22:33:44:55"));
        const QString key = util->usePrivateKey(QByteArray(65, '\x5A').prepend('\x01'));
        util->setPubKeyFromDevice(key);
        util->setUidFromDevice(QStringLiteral("phone"));
        util->generateSharedSecret(key);
        util->generateSessionKey();
        return util;
    }();
    return *crypto;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = [] {
        platform::log::setSink([](platform::log::Level, std::string_view, std::string_view) {});
        return true;
    }();
    (void)quiet;

    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));

    CryptoppUtil& crypto = authenticatedCrypto();
    static MCMessageCodec* beforeAuthentication = new MCMessageCodec(&crypto);
    static MCMessageCodec* afterAuthentication = [&crypto] {
        auto* codec = new MCMessageCodec(&crypto);
        codec->setAuthenticationComplete(true);
        return codec;
    }();
    auto decodeFrame = [](const QByteArray& frame) {
        useMessage(beforeAuthentication->messageWithEncodedData(frame));
        useMessage(afterAuthentication->messageWithEncodedData(frame));
    };

    // The reader's frames are the input's bytes in order, each within the
    // payload limit; what is left buffered is the rest, and a refused header
    // announces more than the limit.
    MCPacketReader reader;
    reader.appendData(input);
    MCPacket packet;
    qsizetype consumed = 0;
    MCPacketReader::Result result;
    while ((result = reader.nextPacket(&packet)) == MCPacketReader::Result::Packet) {
        const QByteArray frame = packet.encodedData();
        if (quint64(packet.payload.size()) > MCPacket::MaxPayloadLength || frame != input.mid(consumed, frame.size()))
            __builtin_trap();
        consumed += frame.size();
        decodeEnvelope(packet.payload);
        decodeFrame(frame);
    }
    if (consumed + reader.bufferedSize() != input.size())
        __builtin_trap();
    if (result == MCPacketReader::Result::PayloadTooLong
        && qFromBigEndian<quint32>(input.constData() + consumed) <= MCPacket::MaxPayloadLength)
        __builtin_trap();
    // The input, repeated to a quarter MiB, goes on a reader that lasts across
    // inputs, as the channel's does across reads: a buffer keeping what it
    // cannot use grows that much a run until the memory limit stops it.
    static MCPacketReader* stream = new MCPacketReader;
    QByteArray repeated = input;
    while (!repeated.isEmpty() && repeated.size() < 256 * 1024)
        repeated += repeated;
    stream->appendData(repeated);
    while ((result = stream->nextPacket(&packet)) == MCPacketReader::Result::Packet) {
    }
    if (result == MCPacketReader::Result::PayloadTooLong) {
        delete stream;
        stream = new MCPacketReader;
    }

    decodeFrame(input); // a whole frame, or one whose length does not match
    decodeFrame(MCPacket{1, input}.encodedData());
    decodeFrame(MCPacket{1, crypto.aesEncrypitWithData(input)}.encodedData());

    decodeEnvelope(input);

    decodeEnvelope(crypto.aesDecryptWithData(input).toUtf8());
    (void)crypto.aesDecryptWithDataInIDCMode(input);
    (void)CryptoppUtil::mybase64DecodingWithStr(QString::fromUtf8(input));

    // The phone's key text and proof of a handshake.
    static CryptoppUtil* agreement = [] {
        auto* util = new CryptoppUtil;
        util->initValueMyDomain();
        util->usePrivateKey(QByteArray(65, '\x33').prepend('\x01'));
        return util;
    }();
    const QString text = QString::fromUtf8(input);
    agreement->setPubKeyFromDevice(text);
    agreement->generateSharedSecret(text);
    (void)agreement->verificationHMAC(text);
    return 0;
}
