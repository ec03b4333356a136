#include "KMS/KMSFraming.h"

#include <QtEndian>

std::optional<KMSMessageHeader> KMSMessageHeader::parse(const QByteArray& bytes)
{
    if (bytes.size() < kLength)
        return std::nullopt;
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    return KMSMessageHeader{p[0], p[1], qFromBigEndian<quint16>(p + 2)};
}

QByteArray KMSMessageHeader::data() const
{
    QByteArray bytes(kLength, '\0');
    auto* p = reinterpret_cast<uchar*>(bytes.data());
    p[0] = protocolVersion;
    p[1] = messageType;
    qToBigEndian<quint16>(length, p + 2);
    return bytes;
}

KMSFrameReader::Result KMSFrameReader::take(const QByteArray& bytes)
{
    m_buffer.append(bytes.left(m_wanted));
    m_wanted -= qMin(m_wanted, bytes.size());
    if (m_wanted > 0)
        return Result::NeedMore;
    if (m_readingBody)
        return Result::MessageComplete;
    const KMSMessageHeader header = *KMSMessageHeader::parse(m_buffer);
    if (header.length < KMSMessageHeader::kLength)
        return Result::BadHeader;
    m_wanted = header.length - KMSMessageHeader::kLength;
    m_readingBody = true;
    // A header-only message is complete without a second read.
    return m_wanted == 0 ? Result::MessageComplete : Result::NeedMore;
}

QByteArray KMSFrameReader::takeMessage()
{
    QByteArray message = std::move(m_buffer);
    reset();
    return message;
}

void KMSFrameReader::reset()
{
    m_buffer = QByteArray();
    m_wanted = KMSMessageHeader::kLength;
    m_readingBody = false;
}
