/*
 * Builds and cuts the channel's frames: a byte 3, a type, a 16-bit big-endian length that counts
 * the four header bytes too, and the payload. encodeFrame makes one, and FrameSplitter::feed
 * collects stream bytes across calls and returns the frames that are complete. The number readers
 * do not check the size, so callers must make sure the bytes are there.
 */
#include "KMSPhoneFraming.h"

namespace phonesim::kms {

QByteArray bigEndian32(quint32 value)
{
    QByteArray out;
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xFF));
    return out;
}

QByteArray bigEndian64(quint64 value) { return bigEndian32(quint32(value >> 32)) + bigEndian32(quint32(value)); }

quint32 readBigEndian32(const QByteArray& bytes, int offset)
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | quint8(bytes.at(offset + i));
    return value;
}

quint64 readBigEndian64(const QByteArray& bytes, int offset)
{
    return (quint64(readBigEndian32(bytes, offset)) << 32) | readBigEndian32(bytes, offset + 4);
}

qint32 readLittleEndian32(const QByteArray& bytes, int offset)
{
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | quint8(bytes.at(offset + i));
    return qint32(value);
}

QByteArray encodeFrame(std::uint8_t type, const QByteArray& payload)
{
    // A payload of 1024 bytes gives 1028, stored as 04 04. The field has 16 bits, so a payload
    // must not exceed 65531 bytes.
    const int length = int(payload.size()) + 4;
    QByteArray out;
    out.append(char(3));
    out.append(char(type));
    out.append(char((length >> 8) & 0xFF));
    out.append(char(length & 0xFF));
    return out + payload;
}

QList<Frame> FrameSplitter::feed(const QByteArray& bytes)
{
    QList<Frame> frames;
    if (m_broken)
        return frames;
    m_buffer.append(bytes);
    // Frames are cut at a running offset and the rest moved once per read, so
    // a large read costs its own length, not its length times its frames.
    qsizetype at = 0;
    while (m_buffer.size() - at >= 4) {
        const int length = (quint8(m_buffer.at(at + 2)) << 8) | quint8(m_buffer.at(at + 3));
        // A length below the header size leaves no way to find the next frame, so input is ignored
        // until reset. Frames cut before it are still returned.
        if (length < 4) {
            m_broken = true;
            break;
        }
        if (m_buffer.size() - at < length)
            break;
        frames.append({quint8(m_buffer.at(at)), quint8(m_buffer.at(at + 1)), m_buffer.mid(at + 4, length - 4)});
        at += length;
    }
    m_buffer.remove(0, at);
    return frames;
}

void FrameSplitter::reset()
{
    m_buffer.clear();
    m_broken = false;
}

} // namespace phonesim::kms
