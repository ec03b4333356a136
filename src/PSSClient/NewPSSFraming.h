// The framed stream on the phone's TCP 7236: packets of an 8-byte header (type
// and payload length, signed 32-bit little-endian) and the payload. The reader
// works over bytes alone, so it is tested without a socket.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

enum NewPSSPacketType : std::int32_t {
    NewPSSPacketTypeVideo = 0, // a piece of the raw H.264 stream, cut anywhere
    NewPSSPacketTypeAudio = 128, // interleaved PCM, 48000 Hz, 2 channels, s16le
};

struct NewPSSPacketHeader {
    std::int32_t type = 0;
    std::int32_t length = 0;
};

constexpr int NewPSSPacketHeaderSize = 8;
// A bigger payload cannot be a chunk of a phone's screen or sound.
constexpr std::int32_t NewPSSMaxPayloadLength = 16 * 1024 * 1024;

QByteArray encodeNewPSSPacketHeader(const NewPSSPacketHeader& header);
NewPSSPacketHeader decodeNewPSSPacketHeader(const char* bytes);
QByteArray encodeNewPSSPacket(std::int32_t type, const QByteArray& payload);

// Collects stream bytes as they arrive and hands out whole packets.
class NewPSSStreamReader {
public:
    enum class Result { NeedMore, Packet, BadHeader };
    struct Packet {
        std::int32_t type = 0;
        QByteArray payload;
    };

    void append(const QByteArray& bytes);
    // A bad header (negative length or over the limit) ends the stream: every
    // later call answers BadHeader again.
    Result next(Packet& packet);
    QString errorDescription() const { return m_error; }
    qsizetype bufferedBytes() const { return m_buffer.size() - m_offset; }

private:
    QByteArray m_buffer;
    qsizetype m_offset = 0;
    QString m_error;
};
