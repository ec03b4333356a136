// Parameters of the phone's device events.
#include "IDC/IDCDeviceEventMessages.h"

#include "IDC/IDCText.h"

#define VQ_FIVE_FIELDS "type", "idKey", "packageName", "notificationTitle", "notificationText"

namespace {

// A notification-like parameter is taken only when it has all five values.
bool hasExactlyFiveValues(const QString& parameter) { return IDCText::splitParameter(parameter).size() == 5; }

} // namespace

DictionaryPrototypes IDCDeviceSimpleEventMessage::dictionaryPrototypes()
{
    return idcWithTextRules(IDCMessage::dictionaryPrototypes(), {VQ_FIVE_FIELDS});
}

QString IDCDeviceSimpleEventMessage::parameterFromFields() const { return joinedTextFields({VQ_FIVE_FIELDS}); }

void IDCDeviceSimpleEventMessage::readParameter()
{
    if (hasExactlyFiveValues(parameter()))
        readTextFields({VQ_FIVE_FIELDS});
}

DictionaryPrototypes IDCDeviceScheduleEventMessage::dictionaryPrototypes()
{
    return idcWithTextRules(IDCDeviceSimpleEventMessage::dictionaryPrototypes(), {"notificationDefaults"});
}

QString IDCDeviceScheduleEventMessage::parameterFromFields() const
{
    return joinedTextFields({VQ_FIVE_FIELDS, "notificationDefaults"});
}

void IDCDeviceScheduleEventMessage::readParameter() { readTextFields({VQ_FIVE_FIELDS, "notificationDefaults"}); }

QString IDCDeviceBatteryEventMessage::parameterFromFields() const { return joinedTextFields({"type"}); }

void IDCDeviceBatteryEventMessage::readParameter() { setType(parameter()); }

DictionaryPrototypes IDCDeviceNotificationEventMessage::dictionaryPrototypes()
{
    return idcWithTextRules(IDCMessage::dictionaryPrototypes(), {VQ_FIVE_FIELDS});
}

QString IDCDeviceNotificationEventMessage::parameterFromFields() const { return joinedTextFields({VQ_FIVE_FIELDS}); }

void IDCDeviceNotificationEventMessage::readParameter()
{
    if (hasExactlyFiveValues(parameter()))
        readTextFields({VQ_FIVE_FIELDS});
}

DictionaryPrototypes IDCDeviceCallEventMessage::dictionaryPrototypes()
{
    return idcWithTextRules(IDCMessage::dictionaryPrototypes(), {"type", "incomingNumber", "callerName"});
}

QString IDCDeviceCallEventMessage::parameterFromFields() const
{
    return joinedTextFields({"type", "incomingNumber", "callerName"});
}

void IDCDeviceCallEventMessage::readParameter() { readTextFields({"type", "incomingNumber", "callerName"}); }

DictionaryPrototypes IDCDeviceSMSEventSinkMessage::dictionaryPrototypes()
{
    return idcWithTextRules(IDCMessage::dictionaryPrototypes(), {"receiverNumber", "replyText"});
}

QString IDCDeviceSMSEventSinkMessage::parameterFromFields() const
{
    return joinedTextFields({"receiverNumber", "replyText"});
}

void IDCDeviceSMSEventSinkMessage::readParameter() { readTextFields({"receiverNumber", "replyText"}); }

DictionaryPrototypes IDCDeviceClipboardEventMessage::dictionaryPrototypes()
{
    return idcWithTextRules(IDCMessage::dictionaryPrototypes(), {"text"});
}

QString IDCDeviceClipboardEventMessage::parameterFromFields() const { return joinedTextFields({"text"}); }

void IDCDeviceClipboardEventMessage::readParameter() { setText(parameter()); }

DictionaryPrototypes IDCDeviceLaunchAppEvent::dictionaryPrototypes()
{
    return idcWithTextRules(IDCMessage::dictionaryPrototypes(), {"type", "param"});
}

QString IDCDeviceLaunchAppEvent::parameterFromFields() const { return joinedTextFields({"type", "param"}); }

void IDCDeviceLaunchAppEvent::readParameter() { readTextFields({"type", "param"}); }
