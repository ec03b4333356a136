// The phone's device events under "EVENT_SHR": notifications, alarms,
// schedule entries, battery, calls, text messages, the clipboard and app
// launches. Values are texts joined by "/&%".
#pragma once

#include "IDC/IDCMessage.h"

// A notification-like event of five values; a received parameter of any
// other number of values sets none of them.
class IDCDeviceSimpleEventMessage : public IDCMessage {
    VQ_IDC_MESSAGE(IDCDeviceSimpleEventMessage, IDCMessage)
public:
    static QString classMainCommand() { return QStringLiteral("EVENT_SHR"); }
    static QString classSubCommand() { return QStringLiteral("DEVICE_SIMPLE_EVENT"); }
    static DictionaryPrototypes dictionaryPrototypes();

    VQ_IDC_TEXT_PROPERTY(type, setType, "type")
    VQ_IDC_TEXT_PROPERTY(idKey, setIdKey, "idKey")
    VQ_IDC_TEXT_PROPERTY(packageName, setPackageName, "packageName")
    VQ_IDC_TEXT_PROPERTY(notificationTitle, setNotificationTitle, "notificationTitle")
    VQ_IDC_TEXT_PROPERTY(notificationText, setNotificationText, "notificationText")

protected:
    QString parameterFromFields() const override;
    void readParameter() override;
};

class IDCDeviceAlarmEventMessage : public IDCDeviceSimpleEventMessage {
    VQ_IDC_MESSAGE(IDCDeviceAlarmEventMessage, IDCDeviceSimpleEventMessage)
public:
    static QString classSubCommand() { return QStringLiteral("DEVICE_ALARM_EVENT"); }
};

// The simple event's five values and the entry's defaults, read by position.
class IDCDeviceScheduleEventMessage : public IDCDeviceSimpleEventMessage {
    VQ_IDC_MESSAGE(IDCDeviceScheduleEventMessage, IDCDeviceSimpleEventMessage)
public:
    static QString classSubCommand() { return QStringLiteral("DEVICE_SCHEDULE_EVENT"); }
    static DictionaryPrototypes dictionaryPrototypes();

    VQ_IDC_TEXT_PROPERTY(notificationDefaults, setNotificationDefaults, "notificationDefaults")

protected:
    QString parameterFromFields() const override;
    void readParameter() override;
};

// The whole parameter is the type.
class IDCDeviceBatteryEventMessage : public IDCDeviceSimpleEventMessage {
    VQ_IDC_MESSAGE(IDCDeviceBatteryEventMessage, IDCDeviceSimpleEventMessage)
public:
    static QString classSubCommand() { return QStringLiteral("DEVICE_BATTERY_EVENT"); }

protected:
    QString parameterFromFields() const override;
    void readParameter() override;
};

class IDCDeviceNotificationEventMessage : public IDCMessage {
    VQ_IDC_MESSAGE(IDCDeviceNotificationEventMessage, IDCMessage)
public:
    static QString classMainCommand() { return QStringLiteral("EVENT_SHR"); }
    static QString classSubCommand() { return QStringLiteral("DEVICE_NOTIFICATION_EVENT"); }
    static DictionaryPrototypes dictionaryPrototypes();

    VQ_IDC_TEXT_PROPERTY(type, setType, "type")
    VQ_IDC_TEXT_PROPERTY(idKey, setIdKey, "idKey")
    VQ_IDC_TEXT_PROPERTY(packageName, setPackageName, "packageName")
    VQ_IDC_TEXT_PROPERTY(notificationTitle, setNotificationTitle, "notificationTitle")
    VQ_IDC_TEXT_PROPERTY(notificationText, setNotificationText, "notificationText")

protected:
    QString parameterFromFields() const override;
    void readParameter() override;
};

// Sent as the call-forward support query ("ACTION", "CALLFORWARD_CHECK", "REQ").
class IDCDeviceCallEventMessage : public IDCMessage {
    VQ_IDC_MESSAGE(IDCDeviceCallEventMessage, IDCMessage)
public:
    static QString classMainCommand() { return QStringLiteral("EVENT_SHR"); }
    static QString classSubCommand() { return QStringLiteral("DEVICE_CALL_EVENT"); }
    static DictionaryPrototypes dictionaryPrototypes();

    VQ_IDC_TEXT_PROPERTY(type, setType, "type")
    VQ_IDC_TEXT_PROPERTY(incomingNumber, setIncomingNumber, "incomingNumber")
    VQ_IDC_TEXT_PROPERTY(callerName, setCallerName, "callerName")

protected:
    QString parameterFromFields() const override;
    void readParameter() override;
};

class IDCDeviceSMSEventSinkMessage : public IDCMessage {
    VQ_IDC_MESSAGE(IDCDeviceSMSEventSinkMessage, IDCMessage)
public:
    static QString classMainCommand() { return QStringLiteral("EVENT_SHR"); }
    static QString classSubCommand() { return QStringLiteral("DEVICE_SMS_EVENT"); }
    static DictionaryPrototypes dictionaryPrototypes();

    VQ_IDC_TEXT_PROPERTY(receiverNumber, setReceiverNumber, "receiverNumber")
    VQ_IDC_TEXT_PROPERTY(replyText, setReplyText, "replyText")

protected:
    QString parameterFromFields() const override;
    void readParameter() override;
};

// The whole parameter is the text, separators and all.
class IDCDeviceClipboardEventMessage : public IDCMessage {
    VQ_IDC_MESSAGE(IDCDeviceClipboardEventMessage, IDCMessage)
public:
    static QString classMainCommand() { return QStringLiteral("EVENT_SHR"); }
    static QString classSubCommand() { return QStringLiteral("DEVICE_CLIPBOARD_EVENT"); }
    static DictionaryPrototypes dictionaryPrototypes();

    VQ_IDC_TEXT_PROPERTY(text, setText, "text")

protected:
    QString parameterFromFields() const override;
    void readParameter() override;
};

class IDCDeviceLaunchAppEvent : public IDCMessage {
    VQ_IDC_MESSAGE(IDCDeviceLaunchAppEvent, IDCMessage)
public:
    static QString classMainCommand() { return QStringLiteral("EVENT_SHR"); }
    static QString classSubCommand() { return QStringLiteral("DEVICE_LAUNCH_APP_EVENT"); }
    static DictionaryPrototypes dictionaryPrototypes();

    VQ_IDC_TEXT_PROPERTY(type, setType, "type")
    VQ_IDC_TEXT_PROPERTY(param, setParam, "param")

protected:
    QString parameterFromFields() const override;
    void readParameter() override;
};
