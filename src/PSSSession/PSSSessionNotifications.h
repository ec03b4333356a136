// Names of the notifications a mirroring session posts and observes. Those
// written as identifiers elsewhere carry their own name as their text.
#pragma once

#include <QString>

namespace PSSSessionNotification {

// Posted by the mirroring window and its full-screen window.
extern const QString MouseRightDown; // "VQPSSMouseRightDownNotification"
extern const QString MouseRightUp; // "VQPSSMouseRightUpNotification"
extern const QString MouseMiddleDown; // "VQPSSMouseMiddleDownNotification"
extern const QString MouseMiddleUp; // "VQPSSMouseMiddleUpNotification"
extern const QString DeviceRotateEvent; // "VQPSSDeviceRotateEventNotification", object: the degree
extern const QString InvisiablePSSWindow; // "VQPSSInvisiablePSSWindow"
extern const QString SinkWantToUse; // "PSSSinkWantToUseNotification"
extern const QString RemoveBlackScreenRequest; // "REMOVE_BLACK_SCREEN_RQ", object: "true" or "false"
extern const QString SendMsgToOpenApp; // "SendMsgToOpenApp", user info "TypeAppOnDevice"
extern const QString SharedUrls; // "SHARED_URLS"
extern const QString RejectCall; // "REJECT_CALL", user info "MESSAGE_TEXT", "PHONE_NUMBER"
extern const QString ScreenCaptureEnd; // "ScreenCaptureEnd"

// Posted by the IDC communicator (and the call controller).
extern const QString ChangeToSourceWorking; // "PSSChangeToSourceWorkingNotification", user info "SOURCE_STATE"
extern const QString DropDestinationDecided; // "VQPSSDropDestinationDecided", user info "drop_destination"
extern const QString DragCountItem; // "DRAG_COUNT_ITEM", user info "item_count"
extern const QString DragStart; // "DRAGSTART"

// The value of a notification's object, as the posters put it in the user info.
extern const QString ObjectKey; // "object"
extern const QString SourceStateKey; // "SOURCE_STATE"
extern const QString DropDestinationKey; // "drop_destination"
extern const QString ItemCountKey; // "item_count"
extern const QString TypeAppOnDeviceKey; // "TypeAppOnDevice"
extern const QString MessageTextKey; // "MESSAGE_TEXT"
extern const QString PhoneNumberKey; // "PHONE_NUMBER"

} // namespace PSSSessionNotification
