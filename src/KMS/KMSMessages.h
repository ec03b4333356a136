// The binary message classes of the sharing channel, one per type byte, with
// their payloads. All integers are big-endian except the keyboard key code.
#pragma once

#include "KMS/KMSMessage.h"

#include <QString>

#include <optional>

// Messages whose payload is empty or not read.
#define VQ_KMS_EMPTY_MESSAGE(Class, Type)                                                                        \
    class Class : public KMSMessage {                                                                            \
        VQ_KMS_MESSAGE(Class, Type)                                                                              \
    };

// Messages whose whole payload is one raw byte field, taken and given unchanged.
class KMSRawPayloadMessage : public KMSMessage {
public:
    QByteArray payloadData() const override { return m_raw; }
    bool setPropertiesWithPayloadData(const QByteArray& payload) override
    {
        m_raw = payload;
        return true;
    }

protected:
    QByteArray m_raw;
};

// The raw field's accessors; descriptions give its length, never its bytes.
#define VQ_KMS_RAW_FIELD(getter, setter)                                                                         public:                                                                                                              const QByteArray& getter() const { return m_raw; }                                                               void setter(const QByteArray& v) { m_raw = v; }                                                                  QVariantMap fields() const override { return {{QStringLiteral(#getter), m_raw.size()}}; }                                                                                                                                     private:

// A one-byte payload fixed to 1 (heartbeats, confirm-connected); its value is not checked on receipt.
class KMSOneByteMessage : public KMSMessage {
public:
    QByteArray payloadData() const override { return QByteArray(1, '\1'); }
};

class KMSHeartBeatMessage : public KMSOneByteMessage {
    VQ_KMS_MESSAGE(KMSHeartBeatMessage, KMSMessageTypeHeartBeat)
public:
    bool shouldLogMessage() const override { return false; }
};

class KMSConfirmConnectedMessage : public KMSOneByteMessage {
    VQ_KMS_MESSAGE(KMSConfirmConnectedMessage, KMSMessageTypeConfirmConnected)
};

class KMSHeartBeatResponseMessage : public KMSOneByteMessage {
    VQ_KMS_MESSAGE(KMSHeartBeatResponseMessage, KMSMessageTypeHeartBeatResponse)
public:
    bool shouldLogMessage() const override { return false; }
};

enum KMSWorkingDevice : std::uint8_t { KMSWorkingDevicePC = 0, KMSWorkingDevicePhone = 1 };

class KMSChangeWorkingDeviceMessage : public KMSMessage {
    VQ_KMS_MESSAGE(KMSChangeWorkingDeviceMessage, KMSMessageTypeChangeWorkingDevice)
public:
    KMSWorkingDevice workingDevice() const { return m_workingDevice; }
    void setWorkingDevice(KMSWorkingDevice v) { m_workingDevice = v; }
    QByteArray payloadData() const override;
    bool setPropertiesWithPayloadData(const QByteArray& payload) override;
    QVariantMap fields() const override;

private:
    KMSWorkingDevice m_workingDevice = KMSWorkingDevicePC;
};

enum KMSMouseEventType : std::uint8_t {
    KMSMouseEventTypeMove = 0,
    KMSMouseEventTypeLeftUp = 1,
    KMSMouseEventTypeLeftDown = 2,
    KMSMouseEventTypeRightUp = 3,
    KMSMouseEventTypeRightDown = 4,
    KMSMouseEventTypeScrollUp = 7,
    KMSMouseEventTypeScrollDown = 8,
    KMSMouseEventTypeMoveFileDrag = 9,
    KMSMouseEventTypeFileDrop = 10,
};

class KMSMouseMessage : public KMSMessage {
    VQ_KMS_MESSAGE(KMSMouseMessage, KMSMessageTypeMouse)
public:
    KMSMouseMessage(KMSMouseEventType type, quint32 x, quint32 y);

    // None for a received code outside the table.
    std::optional<KMSMouseEventType> eventType() const { return m_eventType; }
    void setEventType(KMSMouseEventType v) { m_eventType = v; }
    // Sent as given, unsigned; read back signed.
    qint32 x() const { return qint32(m_x); }
    qint32 y() const { return qint32(m_y); }
    void setX(quint32 v) { m_x = v; }
    void setY(quint32 v) { m_y = v; }

    QByteArray payloadData() const override;
    bool setPropertiesWithPayloadData(const QByteArray& payload) override;
    QVariantMap fields() const override;
    bool shouldLogMessage() const override { return false; }

private:
    std::optional<KMSMouseEventType> m_eventType = KMSMouseEventTypeMove;
    quint32 m_x = 0;
    quint32 m_y = 0;
};

enum KMSKeyboardActionType : std::uint8_t { KMSKeyboardActionTypeDown = 0, KMSKeyboardActionTypeUp = 1 };
enum KMSKeyboardEncodeType : std::uint8_t {
    KMSKeyboardEncodeTypeScancode = 0,
    KMSKeyboardEncodeTypeUTF8 = 1,
    KMSKeyboardEncodeTypeASCII = 2,
};

class KMSKeyboardMessage : public KMSMessage {
    VQ_KMS_MESSAGE(KMSKeyboardMessage, KMSMessageTypeKeyboard)
public:
    KMSKeyboardActionType actionType() const { return m_actionType; }
    void setActionType(KMSKeyboardActionType v) { m_actionType = v; }
    KMSKeyboardEncodeType encodeType() const { return m_encodeType; }
    void setEncodeType(KMSKeyboardEncodeType v) { m_encodeType = v; }
    // Little-endian on the wire, unlike every other field of the channel.
    qint32 keyCode() const { return m_keyCode; }
    void setKeyCode(qint32 v) { m_keyCode = v; }

    QByteArray payloadData() const override;
    bool setPropertiesWithPayloadData(const QByteArray& payload) override;
    QVariantMap fields() const override;
    // What is typed may be a password: key codes stay out of the log.
    bool shouldLogMessage() const override { return false; }

private:
    KMSKeyboardActionType m_actionType = KMSKeyboardActionTypeDown;
    KMSKeyboardEncodeType m_encodeType = KMSKeyboardEncodeTypeScancode;
    qint32 m_keyCode = 0;
};

// A request id, then raw data to the end.
class KMSDataCommonRequest : public KMSMessage {
    VQ_KMS_MESSAGE(KMSDataCommonRequest, KMSMessageTypeDataCommonRequest)
public:
    quint32 requestId() const { return m_requestId; }
    void setRequestId(quint32 v) { m_requestId = v; }
    // The raw data after the request id ("data"; named apart from the serialised message).
    const QByteArray& requestData() const { return m_data; }
    void setRequestData(const QByteArray& v) { m_data = v; }

    QByteArray payloadData() const override;
    bool setPropertiesWithPayloadData(const QByteArray& payload) override;
    QVariantMap fields() const override;

private:
    quint32 m_requestId = 0;
    QByteArray m_data;
};

// Never registered: a received type 31 stays a base message.
class KMSDataCommonResponse : public KMSDataCommonRequest {
    VQ_KMS_MESSAGE(KMSDataCommonResponse, KMSMessageTypeDataCommonResponse)
};

class KMSClipboardStartMessage : public KMSMessage {
    VQ_KMS_MESSAGE(KMSClipboardStartMessage, KMSMessageTypeClipboardStart)
public:
    quint32 clipboardDataLength() const { return m_clipboardDataLength; }
    void setClipboardDataLength(quint32 v) { m_clipboardDataLength = v; }

    QByteArray payloadData() const override;
    bool setPropertiesWithPayloadData(const QByteArray& payload) override;
    QVariantMap fields() const override;

private:
    quint32 m_clipboardDataLength = 0;
};

class KMSClipboardBufferMessage : public KMSRawPayloadMessage {
    VQ_KMS_MESSAGE(KMSClipboardBufferMessage, KMSMessageTypeClipboardBuffer)
    VQ_KMS_RAW_FIELD(clipboardData, setClipboardData)
public:
    bool shouldLogMessage() const override { return false; }
};

VQ_KMS_EMPTY_MESSAGE(KMSClipboardEndMessage, KMSMessageTypeClipboardEnd)

// A file name in UTF-8 to the end of the payload; invalid UTF-8 is malformed.
class KMSFileNameMessage : public KMSMessage {
public:
    const QString& fileName() const { return m_fileName; }
    void setFileName(const QString& v) { m_fileName = v; }

protected:
    QString m_fileName;
};

class KMSFileTransmissionStartMessage : public KMSFileNameMessage {
    VQ_KMS_MESSAGE(KMSFileTransmissionStartMessage, KMSMessageTypeFileTransmissionStart)
public:
    quint64 fileLength() const { return m_fileLength; }
    void setFileLength(quint64 v) { m_fileLength = v; }

    QByteArray payloadData() const override;
    bool setPropertiesWithPayloadData(const QByteArray& payload) override;
    QVariantMap fields() const override;

private:
    quint64 m_fileLength = 0;
};

class KMSFileTransmissionStatusMessage : public KMSRawPayloadMessage {
    VQ_KMS_MESSAGE(KMSFileTransmissionStatusMessage, KMSMessageTypeFileTransmissionStatus)
    VQ_KMS_RAW_FIELD(fileData, setFileData)
public:
    bool shouldLogMessage() const override { return false; }
};

class KMSFileTransmissionEndMessage : public KMSFileNameMessage {
    VQ_KMS_MESSAGE(KMSFileTransmissionEndMessage, KMSMessageTypeFileTransmissionEnd)
public:
    QByteArray payloadData() const override;
    bool setPropertiesWithPayloadData(const QByteArray& payload) override;
    QVariantMap fields() const override;
};

VQ_KMS_EMPTY_MESSAGE(KMSFileTransmissionFailedMessage, KMSMessageTypeFileTransmissionFailed)
VQ_KMS_EMPTY_MESSAGE(KMSFileTransmissionSendCanceledMessage, KMSMessageTypeFileTransmissionSendCanceled)
VQ_KMS_EMPTY_MESSAGE(KMSFileTransmissionReceiveCanceledMessage, KMSMessageTypeFileTransmissionReceiveCanceled)
VQ_KMS_EMPTY_MESSAGE(KMSFileTransmissionReceiverReady, KMSMessageTypeFileTransmissionReceiverReady)
VQ_KMS_EMPTY_MESSAGE(KMSFileTransmissionIsReceiverReadyMessage, KMSMessageTypeFileTransmissionIsReceiverReady)

enum KMSDisplayOrientation : std::uint8_t { KMSDisplayOrientationVertical = 0, KMSDisplayOrientationHorizontal = 1 };

class KMSDisplayResolutionMessage : public KMSMessage {
    VQ_KMS_MESSAGE(KMSDisplayResolutionMessage, KMSMessageTypeDisplayResolution)
public:
    KMSDisplayOrientation orientation() const { return m_orientation; }
    void setOrientation(KMSDisplayOrientation v) { m_orientation = v; }
    qint32 width() const { return m_width; }
    void setWidth(qint32 v) { m_width = v; }
    qint32 height() const { return m_height; }
    void setHeight(qint32 v) { m_height = v; }

    QByteArray payloadData() const override;
    bool setPropertiesWithPayloadData(const QByteArray& payload) override;
    QVariantMap fields() const override;

private:
    KMSDisplayOrientation m_orientation = KMSDisplayOrientationVertical;
    qint32 m_width = 0;
    qint32 m_height = 0;
};

class KMSDeviceNameMessage : public KMSMessage {
    VQ_KMS_MESSAGE(KMSDeviceNameMessage, KMSMessageTypeDeviceName)
public:
    const QString& deviceName() const { return m_deviceName; }
    void setDeviceName(const QString& v) { m_deviceName = v; }

    QByteArray payloadData() const override;
    bool setPropertiesWithPayloadData(const QByteArray& payload) override;
    QVariantMap fields() const override;

private:
    QString m_deviceName;
};

VQ_KMS_EMPTY_MESSAGE(KMSDisplayResolutionRequestMessage, KMSMessageTypeDisplayResolutionRequest)
VQ_KMS_EMPTY_MESSAGE(KMSDeviceNameRequestMessage, KMSMessageTypeDeviceNameRequest)

// One SecurityPacket of the key exchange.
class KMSSecurityKeyExchangeMessage : public KMSRawPayloadMessage {
    VQ_KMS_MESSAGE(KMSSecurityKeyExchangeMessage, KMSMessageTypeSecurityKeyExchange)
    VQ_KMS_RAW_FIELD(securityKey, setSecurityKey)
};

// One protected record holding one whole message, header included.
class KMSEncryptedMessage : public KMSRawPayloadMessage {
    VQ_KMS_MESSAGE(KMSEncryptedMessage, KMSMessageTypeEncrypted)
    VQ_KMS_RAW_FIELD(encryptedData, setEncryptedData)
public:
    bool shouldLogMessage() const override { return false; }
};

// Start of a data-common request: request id and the byte length of the JSON body.
class KMSDataCommonRequestStartMessage : public KMSMessage {
    VQ_KMS_MESSAGE(KMSDataCommonRequestStartMessage, KMSMessageTypeDataCommonRequestStart)
public:
    quint32 requestId() const { return m_requestId; }
    void setRequestId(quint32 v) { m_requestId = v; }
    quint64 dataLength() const { return m_dataLength; }
    void setDataLength(quint64 v) { m_dataLength = v; }

    QByteArray payloadData() const override;
    bool setPropertiesWithPayloadData(const QByteArray& payload) override;
    QVariantMap fields() const override;
    bool shouldLogMessage() const override { return false; }

private:
    quint32 m_requestId = 0;
    quint64 m_dataLength = 0;
};

class KMSDataCommonResponseStartMessage : public KMSDataCommonRequestStartMessage {
    VQ_KMS_MESSAGE(KMSDataCommonResponseStartMessage, KMSMessageTypeDataCommonResponseStart)
};

class KMSDataCommonRequestBufferMessage : public KMSRawPayloadMessage {
    VQ_KMS_MESSAGE(KMSDataCommonRequestBufferMessage, KMSMessageTypeDataCommonRequestBuffer)
    VQ_KMS_RAW_FIELD(commonData, setCommonData)
public:
    bool shouldLogMessage() const override { return false; }
};

class KMSDataCommonResponseBufferMessage : public KMSDataCommonRequestBufferMessage {
    VQ_KMS_MESSAGE(KMSDataCommonResponseBufferMessage, KMSMessageTypeDataCommonResponseBuffer)
};

class KMSDataCommonRequestEndMessage : public KMSMessage {
    VQ_KMS_MESSAGE(KMSDataCommonRequestEndMessage, KMSMessageTypeDataCommonRequestEnd)
public:
    bool shouldLogMessage() const override { return false; }
};

class KMSDataCommonResponseEndMessage : public KMSMessage {
    VQ_KMS_MESSAGE(KMSDataCommonResponseEndMessage, KMSMessageTypeDataCommonResponseEnd)
public:
    bool shouldLogMessage() const override { return false; }
};
