// Base of the sharing channel's binary messages: header fields, serialising,
// parsing, the registry from type byte to class, and the log filter.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <vector>

enum KMSMessageType : std::uint8_t {
    KMSMessageTypeHeartBeat = 1,
    KMSMessageTypeChangeWorkingDevice = 3,
    KMSMessageTypeConfirmConnected = 4,
    KMSMessageTypeHeartBeatResponse = 5,
    KMSMessageTypeMouse = 20,
    KMSMessageTypeKeyboard = 21,
    KMSMessageTypeDataCommonRequest = 30,
    KMSMessageTypeDataCommonResponse = 31,
    KMSMessageTypeClipboardStart = 32,
    KMSMessageTypeClipboardBuffer = 33,
    KMSMessageTypeClipboardEnd = 34,
    KMSMessageTypeFileTransmissionStart = 40,
    KMSMessageTypeFileTransmissionStatus = 41,
    KMSMessageTypeFileTransmissionEnd = 42,
    KMSMessageTypeFileTransmissionFailed = 43,
    KMSMessageTypeFileTransmissionSendCanceled = 44,
    KMSMessageTypeFileTransmissionReceiveCanceled = 45,
    KMSMessageTypeFileTransmissionReceiverReady = 46,
    KMSMessageTypeFileTransmissionIsReceiverReady = 47,
    KMSMessageTypeDisplayResolution = 51,
    KMSMessageTypeDeviceName = 52,
    KMSMessageTypeDisplayResolutionRequest = 53,
    KMSMessageTypeDeviceNameRequest = 54,
    KMSMessageTypeSecurityKeyExchange = 90,
    KMSMessageTypeEncrypted = 91,
    KMSMessageTypeDataCommonRequestStart = 100,
    KMSMessageTypeDataCommonRequestBuffer = 101,
    KMSMessageTypeDataCommonRequestEnd = 102,
    KMSMessageTypeDataCommonResponseStart = 103,
    KMSMessageTypeDataCommonResponseBuffer = 104,
    KMSMessageTypeDataCommonResponseEnd = 105,
};

class KMSMessage;

// A registered class: its type byte and how to make an instance.
struct KMSMessageClass {
    std::uint8_t messageType;
    const char* className;
    std::shared_ptr<KMSMessage> (*make)();

    template <class T> static KMSMessageClass of()
    {
        return {T::classMessageType(), T::staticClassName(),
                [] { return std::shared_ptr<KMSMessage>(std::make_shared<T>()); }};
    }
};

class KMSMessage {
public:
    using Ptr = std::shared_ptr<KMSMessage>;

    KMSMessage() = default;
    virtual ~KMSMessage() = default;

    static std::uint8_t classMessageType() { return 0; }
    static const char* staticClassName() { return "KMSMessage"; }
    virtual const char* className() const { return staticClassName(); }

    std::uint8_t protocolVersion() const { return m_protocolVersion; }
    void setProtocolVersion(std::uint8_t v) { m_protocolVersion = v; }
    std::uint8_t messageType() const { return m_messageType; }
    void setMessageType(std::uint8_t v) { m_messageType = v; }
    // Set when the message is serialised or parsed.
    std::uint16_t length() const { return m_length; }
    // The bytes a received message was parsed from.
    const QByteArray& originalData() const { return m_originalData; }

    // Header and payload; sets length.
    QByteArray data();
    // Parses one whole message (header included); false when the payload is
    // malformed for this class. The length field is not compared with the bytes.
    bool initWithData(const QByteArray& bytes);

    virtual QByteArray payloadData() const { return {}; }
    // Fills the class's fields; false for a payload it cannot take.
    virtual bool setPropertiesWithPayloadData(const QByteArray& payload) { return true; }
    // The class's own fields, by field name, for descriptions.
    virtual QVariantMap fields() const { return {}; }
    // Whether the channel writes the message to its log.
    virtual bool shouldLogMessage() const { return true; }
    // Three lines: the object, its bytes, its fields.
    QString description() const;

    // Registry.
    static const std::vector<KMSMessageClass>& registeredClasses();
    // The registered class of the type byte; the base class when none is.
    static const KMSMessageClass& classForMessageType(std::uint8_t type);
    // Parses one whole message into an object of its class; a message too short
    // for a header, or malformed for its class, is logged and gives nullptr.
    static Ptr kmsMessageWithData(const QByteArray& bytes);

protected:
    void initWithClassType(std::uint8_t type) { m_messageType = type; }

private:
    std::uint8_t m_protocolVersion = 3;
    std::uint8_t m_messageType = 0;
    std::uint16_t m_length = 0;
    QByteArray m_originalData;
};

// The class-level type, name and constructor of a message class.
#define VQ_KMS_MESSAGE(Class, Type)                                                                              \
public:                                                                                                          \
    Class() { initWithClassType(Type); }                                                                         \
    static std::uint8_t classMessageType() { return Type; }                                                      \
    static const char* staticClassName() { return #Class; }                                                      \
    const char* className() const override { return #Class; }                                                    \
                                                                                                                 \
private:
