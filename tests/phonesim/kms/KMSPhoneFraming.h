// The simulated phone's own reading and writing of the sharing channel's
// framing and binary payloads, written apart from the computer's code.
#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>

namespace phonesim::kms {

struct Frame {
    std::uint8_t version = 0;
    std::uint8_t type = 0;
    QByteArray payload;
};

// Version 3, the type, the u16 big-endian length (header included), the payload.
QByteArray encodeFrame(std::uint8_t type, const QByteArray& payload);

// Accumulates a stream and cuts it into frames; a length below 4 marks the stream broken.
class FrameSplitter {
public:
    QList<Frame> feed(const QByteArray& bytes);
    bool isBroken() const { return m_broken; }
    void reset();

private:
    QByteArray m_buffer;
    bool m_broken = false;
};

QByteArray bigEndian32(quint32 value);
QByteArray bigEndian64(quint64 value);
quint32 readBigEndian32(const QByteArray& bytes, int offset);
quint64 readBigEndian64(const QByteArray& bytes, int offset);
qint32 readLittleEndian32(const QByteArray& bytes, int offset);

} // namespace phonesim::kms
