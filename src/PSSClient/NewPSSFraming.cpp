// Packet headers of the framed stream and the reader that cuts packets out of
// the byte stream, whatever the TCP segments.
#include "PSSClient/NewPSSFraming.h"

#include <QtEndian>

QByteArray encodeNewPSSPacketHeader(const NewPSSPacketHeader& header)
{
    QByteArray bytes(NewPSSPacketHeaderSize, Qt::Uninitialized);
    qToLittleEndian<qint32>(header.type, bytes.data());
    qToLittleEndian<qint32>(header.length, bytes.data() + 4);
    return bytes;
}

NewPSSPacketHeader decodeNewPSSPacketHeader(const char* bytes)
{
    return {qFromLittleEndian<qint32>(bytes), qFromLittleEndian<qint32>(bytes + 4)};
}

QByteArray encodeNewPSSPacket(std::int32_t type, const QByteArray& payload)
{
    return encodeNewPSSPacketHeader({type, static_cast<std::int32_t>(payload.size())}) + payload;
}

void NewPSSStreamReader::append(const QByteArray& bytes)
{
    if (!m_error.isEmpty())
        return;
    // Consumed bytes are dropped once they are the larger part, so a long
    // stream costs linear time.
    if (m_offset > 0 && m_offset >= m_buffer.size() / 2) {
        m_buffer.remove(0, m_offset);
        m_offset = 0;
    }
    m_buffer.append(bytes);
}

NewPSSStreamReader::Result NewPSSStreamReader::next(Packet& packet)
{
    if (!m_error.isEmpty())
        return Result::BadHeader;
    if (bufferedBytes() < NewPSSPacketHeaderSize)
        return Result::NeedMore;
    const NewPSSPacketHeader header = decodeNewPSSPacketHeader(m_buffer.constData() + m_offset);
    if (header.length < 0 || header.length > NewPSSMaxPayloadLength) {
        m_error = QStringLiteral("bad packet header: type %1, length %2").arg(header.type).arg(header.length);
        m_buffer.clear();
        m_offset = 0;
        return Result::BadHeader;
    }
    if (bufferedBytes() < NewPSSPacketHeaderSize + header.length)
        return Result::NeedMore;
    packet.type = header.type;
    packet.payload = m_buffer.mid(m_offset + NewPSSPacketHeaderSize, header.length);
    m_offset += NewPSSPacketHeaderSize + header.length;
    if (m_offset == m_buffer.size()) {
        m_buffer.clear();
        m_offset = 0;
    }
    return Result::Packet;
}
