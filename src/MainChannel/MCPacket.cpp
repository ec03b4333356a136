// Frame encoding and the stream reader.
#include "MainChannel/MCPacket.h"

#include <QtEndian>

// Writes and cuts frames with the same eight-byte header, the reader keeping incomplete input
// buffered between calls.
QByteArray MCPacket::encodedData() const
{
    QByteArray frame(MCPacketHeader::Size, '\0');
    qToBigEndian<quint32>(quint32(payload.size()), frame.data());
    qToBigEndian<quint32>(sequenceId, frame.data() + 4);
    frame.append(payload);
    return frame;
}

MCPacketReader::Result MCPacketReader::nextPacket(MCPacket* packet)
{
    if (m_buffer.size() < MCPacketHeader::Size)
        return Result::NeedMoreData;
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData());
    // Checked before waiting for the payload. Nothing is consumed, so further calls give the same
    // result until reset().
    if (length > MCPacket::MaxPayloadLength)
        return Result::PayloadTooLong;
    if (m_buffer.size() < MCPacketHeader::Size + qsizetype(length))
        return Result::NeedMoreData;
    packet->sequenceId = qFromBigEndian<quint32>(m_buffer.constData() + 4);
    packet->payload = m_buffer.mid(MCPacketHeader::Size, length);
    // Removed only after copying; a payload of 5 takes 13 bytes.
    m_buffer.remove(0, MCPacketHeader::Size + qsizetype(length));
    return Result::Packet;
}
