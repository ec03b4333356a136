// The sharing channel's framing: a 4-byte header (version, type, u16
// big-endian length of the whole message) and a reader that cuts a byte stream
// into whole messages by exact-length reads, apart from any socket.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

struct KMSMessageHeader {
    static constexpr int kLength = 4;
    static constexpr std::uint8_t kProtocolVersion = 3;
    static constexpr int kMaxMessageLength = 0xFFFF;

    std::uint8_t protocolVersion = kProtocolVersion;
    std::uint8_t messageType = 0;
    std::uint16_t length = kLength; // header included

    // None when fewer than 4 bytes are given; the version is not checked.
    static std::optional<KMSMessageHeader> parse(const QByteArray& bytes);
    QByteArray data() const;
};

// Reads one message at a time: first exactly the header, then exactly the rest
// the header announces. The caller reads bytesWanted() bytes from its stream
// and hands them to take().
class KMSFrameReader {
public:
    enum class Result {
        NeedMore,        // read bytesWanted() more
        MessageComplete, // takeMessage() holds one whole message
        BadHeader,       // a length below the header's own: the stream cannot be resynchronised
    };

    qsizetype bytesWanted() const { return m_wanted; }
    // Takes at most bytesWanted() bytes (fewer leave the rest wanted).
    Result take(const QByteArray& bytes);
    // The completed message; the reader then waits for the next header.
    QByteArray takeMessage();
    void reset();

private:
    QByteArray m_buffer;
    qsizetype m_wanted = KMSMessageHeader::kLength;
    bool m_readingBody = false;
};
