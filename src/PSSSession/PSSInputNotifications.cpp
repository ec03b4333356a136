// The input notifications' texts.
#include "PSSSession/PSSInputNotifications.h"

namespace PSSInputNotification {

const QString MouseMove = QStringLiteral("VQPSSMouseMoveNotification");
const QString MouseDown = QStringLiteral("VQPSSMouseDownNotification");
const QString MouseUp = QStringLiteral("VQPSSMouseUpNotification");
const QString MouseDragStart = QStringLiteral("VQPSSMouseDragStartNotification");
const QString MouseScrollUp = QStringLiteral("VQPSSMouseScrollUpNotification");
const QString MouseScrollDown = QStringLiteral("VQPSSMouseScrollDownNotification");
const QString MouseScrollLeft = QStringLiteral("VQPSSMouseScrollLeftNotification");
const QString MouseScrollRight = QStringLiteral("VQPSSMouseScrollRightNotification");
const QString ScrollUpNewPSS = QStringLiteral("SCROLL_UP_NEWPSS");
const QString ScrollDownNewPSS = QStringLiteral("SCROLL_DOWN_NEWPSS");
const QString ScrollLeftNewPSS = QStringLiteral("SCROLL_LEFT_NEWPSS");
const QString ScrollRightNewPSS = QStringLiteral("SCROLL_RIGHT_NEWPSS");
const QString MouseStartScrollZooming = QStringLiteral("VQPSSMouseStartScrollZoomingNotification");
const QString GetPositionDragEnd = QStringLiteral("GetPositionDragEnd");

const QString MenuButtonDown = QStringLiteral("VQPSSMenuButtonDownNotification");
const QString MenuButtonUp = QStringLiteral("VQPSSMenuButtonUpNotification");
const QString HomeButtonDown = QStringLiteral("VQPSSHomeButtonDownNotification");
const QString HomeButtonUp = QStringLiteral("VQPSSHomeButtonUpNotification");
const QString BackButtonDown = QStringLiteral("VQPSSBackButtonDownNotification");
const QString BackButtonUp = QStringLiteral("VQPSSBackButtonUpNotification");
const QString HomeButtonDownNewPSS = QStringLiteral("HOME_BUTTON_DOWN_NEWPSS");
const QString HomeButtonUpNewPSS = QStringLiteral("HOME_BUTTON_UP_NEWPSS");
const QString BackButtonDownNewPSS = QStringLiteral("BACK_BUTTON_DOWN_NEWPSS");
const QString BackButtonUpNewPSS = QStringLiteral("BACK_BUTTON_UP_NEWPSS");
const QString MenuButtonDownNewPSS = QStringLiteral("MENU_BUTTON_DOWN_NEWPSS");
const QString MenuButtonUpNewPSS = QStringLiteral("MENU_BUTTON_UP_NEWPSS");

const QString MouseXRatioKey = QStringLiteral("VQPSSMouseXRatioKey");
const QString MouseYRatioKey = QStringLiteral("VQPSSMouseYRatioKey");
const QString DeltaYKey = QStringLiteral("DeltaY");
const QString PositionXKey = QStringLiteral("positionX");
const QString PositionYKey = QStringLiteral("positionY");

} // namespace PSSInputNotification
