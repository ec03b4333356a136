// Names and user-info keys of the mirroring window's input notifications:
// pointer, wheel, zoom and phone-button input over the mirrored picture.
// Ratios are doubles, fractions of the picture, x from the left and y from the top.
#pragma once

#include <QString>

namespace PSSInputNotification {

extern const QString MouseMove; // "VQPSSMouseMoveNotification"
extern const QString MouseDown; // "VQPSSMouseDownNotification"
extern const QString MouseUp; // "VQPSSMouseUpNotification"
extern const QString MouseDragStart; // "VQPSSMouseDragStartNotification"
extern const QString MouseScrollUp; // "VQPSSMouseScrollUpNotification"
extern const QString MouseScrollDown; // "VQPSSMouseScrollDownNotification"
extern const QString MouseScrollLeft; // "VQPSSMouseScrollLeftNotification"
extern const QString MouseScrollRight; // "VQPSSMouseScrollRightNotification"
extern const QString ScrollUpNewPSS; // "SCROLL_UP_NEWPSS"
extern const QString ScrollDownNewPSS; // "SCROLL_DOWN_NEWPSS"
extern const QString ScrollLeftNewPSS; // "SCROLL_LEFT_NEWPSS"
extern const QString ScrollRightNewPSS; // "SCROLL_RIGHT_NEWPSS"
extern const QString MouseStartScrollZooming; // "VQPSSMouseStartScrollZoomingNotification", adds "DeltaY"
extern const QString GetPositionDragEnd; // "GetPositionDragEnd", user info "positionX", "positionY" (y from the bottom)

// Hot spots of the Wi-Fi Display transport.
extern const QString MenuButtonDown; // "VQPSSMenuButtonDownNotification"
extern const QString MenuButtonUp; // "VQPSSMenuButtonUpNotification"
extern const QString HomeButtonDown; // "VQPSSHomeButtonDownNotification"
extern const QString HomeButtonUp; // "VQPSSHomeButtonUpNotification"
extern const QString BackButtonDown; // "VQPSSBackButtonDownNotification"
extern const QString BackButtonUp; // "VQPSSBackButtonUpNotification"
// Hot spots of the framed-stream transport.
extern const QString HomeButtonDownNewPSS; // "HOME_BUTTON_DOWN_NEWPSS"
extern const QString HomeButtonUpNewPSS; // "HOME_BUTTON_UP_NEWPSS"
extern const QString BackButtonDownNewPSS; // "BACK_BUTTON_DOWN_NEWPSS"
extern const QString BackButtonUpNewPSS; // "BACK_BUTTON_UP_NEWPSS"
extern const QString MenuButtonDownNewPSS; // "MENU_BUTTON_DOWN_NEWPSS"
extern const QString MenuButtonUpNewPSS; // "MENU_BUTTON_UP_NEWPSS"

extern const QString MouseXRatioKey; // "VQPSSMouseXRatioKey"
extern const QString MouseYRatioKey; // "VQPSSMouseYRatioKey"
extern const QString DeltaYKey; // "DeltaY"
extern const QString PositionXKey; // "positionX"
extern const QString PositionYKey; // "positionY"

} // namespace PSSInputNotification
