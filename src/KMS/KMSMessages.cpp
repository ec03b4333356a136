// Payloads of the binary message classes and the registry's order.
#include "KMS/KMSMessages.h"

#include <QStringDecoder>
#include <QtEndian>

namespace {

const uchar* bytesOf(const QByteArray& payload) { return reinterpret_cast<const uchar*>(payload.constData()); }

template <typename T> void appendBigEndian(QByteArray& out, T value)
{
    uchar bytes[sizeof(T)];
    qToBigEndian<T>(value, bytes);
    out.append(reinterpret_cast<const char*>(bytes), sizeof(T));
}

// Strict UTF-8: text a peer sends that is not UTF-8 makes its message malformed.
std::optional<QString> utf8Text(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool isMouseEventCode(uchar code)
{
    switch (code) {
    case KMSMouseEventTypeMove:
    case KMSMouseEventTypeLeftUp:
    case KMSMouseEventTypeLeftDown:
    case KMSMouseEventTypeRightUp:
    case KMSMouseEventTypeRightDown:
    case KMSMouseEventTypeScrollUp:
    case KMSMouseEventTypeScrollDown:
    case KMSMouseEventTypeMoveFileDrag:
    case KMSMouseEventTypeFileDrop: return true;
    default: return false;
    }
}

} // namespace

const std::vector<KMSMessageClass>& KMSMessage::registeredClasses()
{
    // KMSDataCommonResponse (type 31) is left out: the phone's type 31 stays a base message.
    static const std::vector<KMSMessageClass> classes = {
        KMSMessageClass::of<KMSHeartBeatMessage>(),
        KMSMessageClass::of<KMSChangeWorkingDeviceMessage>(),
        KMSMessageClass::of<KMSConfirmConnectedMessage>(),
        KMSMessageClass::of<KMSHeartBeatResponseMessage>(),
        KMSMessageClass::of<KMSMouseMessage>(),
        KMSMessageClass::of<KMSKeyboardMessage>(),
        KMSMessageClass::of<KMSDataCommonRequest>(),
        KMSMessageClass::of<KMSClipboardStartMessage>(),
        KMSMessageClass::of<KMSClipboardBufferMessage>(),
        KMSMessageClass::of<KMSClipboardEndMessage>(),
        KMSMessageClass::of<KMSFileTransmissionStartMessage>(),
        KMSMessageClass::of<KMSFileTransmissionStatusMessage>(),
        KMSMessageClass::of<KMSFileTransmissionEndMessage>(),
        KMSMessageClass::of<KMSFileTransmissionFailedMessage>(),
        KMSMessageClass::of<KMSFileTransmissionSendCanceledMessage>(),
        KMSMessageClass::of<KMSFileTransmissionReceiveCanceledMessage>(),
        KMSMessageClass::of<KMSFileTransmissionReceiverReady>(),
        KMSMessageClass::of<KMSFileTransmissionIsReceiverReadyMessage>(),
        KMSMessageClass::of<KMSDisplayResolutionMessage>(),
        KMSMessageClass::of<KMSDeviceNameMessage>(),
        KMSMessageClass::of<KMSDisplayResolutionRequestMessage>(),
        KMSMessageClass::of<KMSDeviceNameRequestMessage>(),
        KMSMessageClass::of<KMSSecurityKeyExchangeMessage>(),
        KMSMessageClass::of<KMSEncryptedMessage>(),
        KMSMessageClass::of<KMSDataCommonRequestStartMessage>(),
        KMSMessageClass::of<KMSDataCommonRequestBufferMessage>(),
        KMSMessageClass::of<KMSDataCommonRequestEndMessage>(),
        KMSMessageClass::of<KMSDataCommonResponseStartMessage>(),
        KMSMessageClass::of<KMSDataCommonResponseBufferMessage>(),
        KMSMessageClass::of<KMSDataCommonResponseEndMessage>(),
    };
    return classes;
}

QByteArray KMSChangeWorkingDeviceMessage::payloadData() const { return QByteArray(1, char(m_workingDevice)); }

bool KMSChangeWorkingDeviceMessage::setPropertiesWithPayloadData(const QByteArray& payload)
{
    if (payload.isEmpty() || uchar(payload[0]) > KMSWorkingDevicePhone)
        return false;
    m_workingDevice = KMSWorkingDevice(uchar(payload[0]));
    return true;
}

QVariantMap KMSChangeWorkingDeviceMessage::fields() const
{
    return {{QStringLiteral("workingDevice"), int(m_workingDevice)}};
}

KMSMouseMessage::KMSMouseMessage(KMSMouseEventType type, quint32 x, quint32 y)
    : KMSMouseMessage()
{
    m_eventType = type;
    m_x = x;
    m_y = y;
}

QByteArray KMSMouseMessage::payloadData() const
{
    QByteArray out;
    out.append('\0');
    out.append(char(m_eventType.value_or(KMSMouseEventTypeMove)));
    appendBigEndian<quint32>(out, m_x);
    appendBigEndian<quint32>(out, m_y);
    return out;
}

bool KMSMouseMessage::setPropertiesWithPayloadData(const QByteArray& payload)
{
    if (payload.size() < 10)
        return false;
    const uchar* p = bytesOf(payload);
    m_eventType = isMouseEventCode(p[1]) ? std::optional(KMSMouseEventType(p[1])) : std::nullopt;
    m_x = qFromBigEndian<quint32>(p + 2);
    m_y = qFromBigEndian<quint32>(p + 6);
    return true;
}

QVariantMap KMSMouseMessage::fields() const
{
    QVariantMap map{{QStringLiteral("x"), x()}, {QStringLiteral("y"), y()}};
    if (m_eventType)
        map.insert(QStringLiteral("eventType"), int(*m_eventType));
    return map;
}

QByteArray KMSKeyboardMessage::payloadData() const
{
    QByteArray out;
    out.append('\0');
    out.append(char(m_actionType));
    out.append(char(m_encodeType));
    uchar code[4];
    qToLittleEndian<qint32>(m_keyCode, code);
    out.append(reinterpret_cast<const char*>(code), 4);
    return out;
}

bool KMSKeyboardMessage::setPropertiesWithPayloadData(const QByteArray& payload)
{
    if (payload.size() < 7)
        return false;
    const uchar* p = bytesOf(payload);
    if (p[1] > KMSKeyboardActionTypeUp || p[2] > KMSKeyboardEncodeTypeASCII)
        return false;
    m_actionType = KMSKeyboardActionType(p[1]);
    m_encodeType = KMSKeyboardEncodeType(p[2]);
    m_keyCode = qFromLittleEndian<qint32>(p + 3);
    return true;
}

QVariantMap KMSKeyboardMessage::fields() const
{
    return {{QStringLiteral("actionType"), int(m_actionType)}, {QStringLiteral("encodeType"), int(m_encodeType)}};
}

QByteArray KMSDataCommonRequest::payloadData() const
{
    QByteArray out;
    appendBigEndian<quint32>(out, m_requestId);
    return out + m_data;
}

bool KMSDataCommonRequest::setPropertiesWithPayloadData(const QByteArray& payload)
{
    if (payload.size() < 4)
        return false;
    m_requestId = qFromBigEndian<quint32>(bytesOf(payload));
    m_data = payload.mid(4);
    return true;
}

QVariantMap KMSDataCommonRequest::fields() const
{
    return {{QStringLiteral("requestId"), m_requestId}, {QStringLiteral("data"), m_data.size()}};
}

QByteArray KMSClipboardStartMessage::payloadData() const
{
    QByteArray out;
    appendBigEndian<quint32>(out, m_clipboardDataLength);
    return out;
}

bool KMSClipboardStartMessage::setPropertiesWithPayloadData(const QByteArray& payload)
{
    if (payload.size() < 4)
        return false;
    m_clipboardDataLength = qFromBigEndian<quint32>(bytesOf(payload));
    return true;
}

QVariantMap KMSClipboardStartMessage::fields() const
{
    return {{QStringLiteral("clipboardDataLength"), m_clipboardDataLength}};
}

QByteArray KMSFileTransmissionStartMessage::payloadData() const
{
    QByteArray out;
    appendBigEndian<quint64>(out, m_fileLength);
    out.append(8, '\0');
    return out + m_fileName.toUtf8();
}

bool KMSFileTransmissionStartMessage::setPropertiesWithPayloadData(const QByteArray& payload)
{
    if (payload.size() < 16)
        return false;
    const std::optional<QString> name = utf8Text(payload.mid(16));
    if (!name)
        return false;
    m_fileLength = qFromBigEndian<quint64>(bytesOf(payload));
    m_fileName = *name;
    return true;
}

QVariantMap KMSFileTransmissionStartMessage::fields() const
{
    return {{QStringLiteral("fileLength"), m_fileLength}, {QStringLiteral("fileName"), m_fileName}};
}

QByteArray KMSFileTransmissionEndMessage::payloadData() const { return m_fileName.toUtf8(); }

bool KMSFileTransmissionEndMessage::setPropertiesWithPayloadData(const QByteArray& payload)
{
    const std::optional<QString> name = utf8Text(payload);
    if (!name)
        return false;
    m_fileName = *name;
    return true;
}

QVariantMap KMSFileTransmissionEndMessage::fields() const { return {{QStringLiteral("fileName"), m_fileName}}; }

QByteArray KMSDisplayResolutionMessage::payloadData() const
{
    QByteArray out(1, char(m_orientation));
    appendBigEndian<qint32>(out, m_width);
    appendBigEndian<qint32>(out, m_height);
    return out;
}

bool KMSDisplayResolutionMessage::setPropertiesWithPayloadData(const QByteArray& payload)
{
    if (payload.size() < 9)
        return false;
    const uchar* p = bytesOf(payload);
    if (p[0] > KMSDisplayOrientationHorizontal)
        return false;
    m_orientation = KMSDisplayOrientation(p[0]);
    m_width = qFromBigEndian<qint32>(p + 1);
    m_height = qFromBigEndian<qint32>(p + 5);
    return true;
}

QVariantMap KMSDisplayResolutionMessage::fields() const
{
    return {{QStringLiteral("orientation"), int(m_orientation)},
            {QStringLiteral("width"), m_width},
            {QStringLiteral("height"), m_height}};
}

QByteArray KMSDeviceNameMessage::payloadData() const { return m_deviceName.toUtf8(); }

bool KMSDeviceNameMessage::setPropertiesWithPayloadData(const QByteArray& payload)
{
    const std::optional<QString> name = utf8Text(payload);
    if (!name)
        return false;
    m_deviceName = *name;
    return true;
}

QVariantMap KMSDeviceNameMessage::fields() const { return {{QStringLiteral("deviceName"), m_deviceName}}; }

QByteArray KMSDataCommonRequestStartMessage::payloadData() const
{
    QByteArray out;
    appendBigEndian<quint32>(out, m_requestId);
    appendBigEndian<quint64>(out, m_dataLength);
    return out;
}

bool KMSDataCommonRequestStartMessage::setPropertiesWithPayloadData(const QByteArray& payload)
{
    if (payload.size() < 12)
        return false;
    m_requestId = qFromBigEndian<quint32>(bytesOf(payload));
    m_dataLength = qFromBigEndian<quint64>(bytesOf(payload) + 4);
    return true;
}

QVariantMap KMSDataCommonRequestStartMessage::fields() const
{
    return {{QStringLiteral("requestId"), m_requestId}, {QStringLiteral("dataLength"), m_dataLength}};
}
