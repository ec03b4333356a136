// The notification names of the mirroring session.
#include "PSSSession/PSSSessionNotifications.h"

namespace PSSSessionNotification {

const QString MouseRightDown = QStringLiteral("VQPSSMouseRightDownNotification");
const QString MouseRightUp = QStringLiteral("VQPSSMouseRightUpNotification");
const QString MouseMiddleDown = QStringLiteral("VQPSSMouseMiddleDownNotification");
const QString MouseMiddleUp = QStringLiteral("VQPSSMouseMiddleUpNotification");
const QString DeviceRotateEvent = QStringLiteral("VQPSSDeviceRotateEventNotification");
const QString InvisiablePSSWindow = QStringLiteral("VQPSSInvisiablePSSWindow");
const QString SinkWantToUse = QStringLiteral("PSSSinkWantToUseNotification");
const QString RemoveBlackScreenRequest = QStringLiteral("REMOVE_BLACK_SCREEN_RQ");
const QString SendMsgToOpenApp = QStringLiteral("SendMsgToOpenApp");
const QString SharedUrls = QStringLiteral("SHARED_URLS");
const QString RejectCall = QStringLiteral("REJECT_CALL");
const QString ScreenCaptureEnd = QStringLiteral("ScreenCaptureEnd");

const QString ChangeToSourceWorking = QStringLiteral("PSSChangeToSourceWorkingNotification");
const QString DropDestinationDecided = QStringLiteral("VQPSSDropDestinationDecided");
const QString DragCountItem = QStringLiteral("DRAG_COUNT_ITEM");
const QString DragStart = QStringLiteral("DRAGSTART");

const QString ObjectKey = QStringLiteral("object");
const QString SourceStateKey = QStringLiteral("SOURCE_STATE");
const QString DropDestinationKey = QStringLiteral("drop_destination");
const QString ItemCountKey = QStringLiteral("item_count");
const QString TypeAppOnDeviceKey = QStringLiteral("TypeAppOnDevice");
const QString MessageTextKey = QStringLiteral("MESSAGE_TEXT");
const QString PhoneNumberKey = QStringLiteral("PHONE_NUMBER");

} // namespace PSSSessionNotification
