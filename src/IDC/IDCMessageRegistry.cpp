// The registry of IDC message classes in the order of the command table,
// filled once on first use and read-only afterwards. Lookup takes the first match.
#include "IDC/IDCDeviceEventMessages.h"
#include "IDC/IDCFileShareMessages.h"
#include "IDC/IDCInputMessages.h"
#include "IDC/IDCLinkMessages.h"
#include "IDC/IDCMessage.h"
#include "IDC/IDCScreenMessages.h"

const std::vector<IDCMessageClass>& IDCMessage::registeredClasses()
{
    static const std::vector<IDCMessageClass> classes = {
        IDCMessageClass::of<IDCEnableScreenShareMessage>(),
        IDCMessageClass::of<IDCKeyValueMessage>(),
        IDCMessageClass::of<IDCDeviceSimpleEventMessage>(),
        IDCMessageClass::of<IDCDeviceAlarmEventMessage>(),
        IDCMessageClass::of<IDCFileShareStopMessage>(),
        IDCMessageClass::of<IDCMediaShareStartMessage>(),
        IDCMessageClass::of<IDCMediaShareStopMessage>(),
        IDCMessageClass::of<IDCDeviceScheduleEventMessage>(),
        IDCMessageClass::of<IDCDragDropMessage>(),
        IDCMessageClass::of<IDCWebContentShareMessage>(),
        IDCMessageClass::of<IDCDeviceChangeResolutionMessage>(),
        IDCMessageClass::of<IDCVeloquinConnectMessage>(),
        IDCMessageClass::of<IDCDeviceBatteryEventMessage>(),
        IDCMessageClass::of<IDCOpenVeloquinFileBrowser>(),
        IDCMessageClass::of<IDCHideSIPMessage>(),
        IDCMessageClass::of<IDCMouseEventMessage>(),
        IDCMessageClass::of<IDCSinkStateChangeMessage>(),
        IDCMessageClass::of<IDCSrcStateChangeMessage>(),
        IDCMessageClass::of<IDCKeyDownMessage>(),
        IDCMessageClass::of<IDCFileShareStartMessage>(),
        IDCMessageClass::of<IDCRemoveBlackScreenRequest>(),
        IDCMessageClass::of<IDCFileListShareMessage>(),
        IDCMessageClass::of<IDCOpenFieTransferHistoryMessage>(),
        IDCMessageClass::of<IDCDeviceCallEventMessage>(),
        IDCMessageClass::of<IDCVeloquinDisconnectMessage>(),
        IDCMessageClass::of<IDCDeviceSMSEventSinkMessage>(),
        IDCMessageClass::of<IDCKeyUpMessage>(),
        IDCMessageClass::of<IDCAliveCheckMessage>(),
        IDCMessageClass::of<IDCDeviceMultiWindowEventMessage>(),
        IDCMessageClass::of<IDCScreenShareEnabledMessage>(),
        IDCMessageClass::of<IDCShowSIPMessage>(),
        IDCMessageClass::of<IDCDragStartMessage>(),
        IDCMessageClass::of<IDCLockKeyStateMessage>(),
        IDCMessageClass::of<IDCDragCountMessage>(),
        IDCMessageClass::of<IDCDefaultFileTransferCountMessage>(),
        IDCMessageClass::of<IDCFileShareFinishMessage>(),
        IDCMessageClass::of<IDCDeviceNotificationEventMessage>(),
        IDCMessageClass::of<IDCDeviceClipboardEventMessage>(),
        IDCMessageClass::of<IDCDeviceAutoDragDropMessage>(),
        IDCMessageClass::of<IDCDeviceLaunchAppEvent>(),
        IDCMessageClass::of<IDCDeviceRotateEventMessage>(),
        IDCMessageClass::of<IDCDeviceRotateChangedEventMessage>(),
        IDCMessageClass::of<IDCShareUrlMessage>(),
        IDCMessageClass::of<IDCDeviceShowTipForderTransferMessage>(),
        IDCMessageClass::of<IDCShowPermissionOverlay>(),
        // IDCDeviceScreenCaptureMessage is only ever sent.
    };
    return classes;
}
