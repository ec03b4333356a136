// The main channel's frame: u32 big-endian payload length, u32 big-endian
// sequence id, payload. Cut from and written to byte buffers, apart from any socket.
#pragma once

#include <QByteArray>

#include <cstdint>

struct MCPacketHeader {
    static constexpr int Size = 8;
    std::uint32_t payloadLength = 0;
    std::uint32_t sequenceId = 0;
};

struct MCPacket {
    // The largest payload accepted from the phone. The frame allows the whole
    // 32-bit range; control messages stay far below this, and a larger header
    // would otherwise make the reader wait for, and buffer, gigabytes.
    static constexpr std::uint32_t MaxPayloadLength = 16u * 1024u * 1024u;

    std::uint32_t sequenceId = 0;
    QByteArray payload;

    // Header and payload as they go on the wire.
    QByteArray encodedData() const;
};

// Cuts a received byte stream into frames; frames may arrive split or several at once.
class MCPacketReader {
public:
    enum class Result {
        NeedMoreData,
        Packet,
        // The header announces more than MaxPayloadLength; the stream cannot be
        // resynchronised and the connection should end.
        PayloadTooLong,
    };

    void appendData(const QByteArray& data) { m_buffer.append(data); }
    // The next complete frame, when there is one.
    Result nextPacket(MCPacket* packet);
    qsizetype bufferedSize() const { return m_buffer.size(); }
    void reset() { m_buffer.clear(); }

private:
    QByteArray m_buffer;
};
