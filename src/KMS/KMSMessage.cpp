// Serialising, parsing, description and the type lookup of binary messages.
#include "KMS/KMSMessage.h"

#include "KMS/KMSFraming.h"
#include "platform/QtLog.h"

namespace {
constexpr const char* kTag = "KMS";
} // namespace

QByteArray KMSMessage::data()
{
    const QByteArray payload = payloadData();
    // The length field is 16 bits wide; every message built here stays far below.
    m_length = std::uint16_t(payload.size() + KMSMessageHeader::kLength);
    return KMSMessageHeader{m_protocolVersion, m_messageType, m_length}.data() + payload;
}

bool KMSMessage::initWithData(const QByteArray& bytes)
{
    const std::optional<KMSMessageHeader> header = KMSMessageHeader::parse(bytes);
    if (!header)
        return false;
    m_protocolVersion = header->protocolVersion;
    m_messageType = header->messageType;
    m_length = header->length;
    m_originalData = bytes;
    return setPropertiesWithPayloadData(bytes.mid(KMSMessageHeader::kLength));
}

QString KMSMessage::description() const
{
    QVariantMap values = fields();
    values.insert(QStringLiteral("protocolVersion"), m_protocolVersion);
    values.insert(QStringLiteral("messageType"), m_messageType);
    values.insert(QStringLiteral("length"), m_length);
    QByteArray bytes = m_originalData;
    if (bytes.isEmpty()) {
        const QByteArray payload = payloadData();
        bytes = KMSMessageHeader{m_protocolVersion, m_messageType,
                                 std::uint16_t(payload.size() + KMSMessageHeader::kLength)}
                    .data() +
                payload;
    }
    return QStringLiteral("<%1: 0x%2>\n%3\n%4")
        .arg(QString::fromLatin1(className()))
        .arg(reinterpret_cast<quintptr>(this), 0, 16)
        .arg(QString::fromLatin1(bytes.toHex(' ')), platform::log::describe(values));
}

const KMSMessageClass& KMSMessage::classForMessageType(std::uint8_t type)
{
    for (const KMSMessageClass& cls : registeredClasses()) {
        if (cls.messageType == type)
            return cls;
    }
    static const KMSMessageClass base = KMSMessageClass::of<KMSMessage>();
    return base;
}

KMSMessage::Ptr KMSMessage::kmsMessageWithData(const QByteArray& bytes)
{
    if (bytes.size() < KMSMessageHeader::kLength) {
        VQ_LOG_WARN(kTag) << "Dropped a message of " << bytes.size() << " bytes, shorter than its header";
        return nullptr;
    }
    const KMSMessageClass& cls = classForMessageType(std::uint8_t(bytes[1]));
    Ptr message = cls.make();
    if (!message->initWithData(bytes)) {
        VQ_LOG_WARN(kTag) << "Dropped a malformed " << cls.className << " (type " << int(std::uint8_t(bytes[1]))
                          << ", " << bytes.size() << " bytes)";
        return nullptr;
    }
    return message;
}
