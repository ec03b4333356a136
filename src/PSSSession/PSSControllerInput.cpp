// The session's input mapping: the mirroring window's pointer, wheel, zoom
// and phone-button notifications, the keys of the HID listener and the key
// tap, and the synthesized unlock swipe and click, each sent to the channel
// of the phone's transport (UIBC, EventShare or IDC).
#include "PSSClient/PSSClientOperator.h"
#include "PSSSession/PSSController.h"
#include "PSSSession/PSSInputMapping.h"
#include "IDC/IDCInputMessages.h"
#include "PSSSession/PSSInputNotifications.h"
#include "UIBC/EventShareNewPSS/EventShareCommunicator.h"
#include "UIBC/UIBCCommunicator.h"
#include "Veloquin/Controller/VeloquinMainController.h"
#include "common/ScanCode.h"
#include "platform/KeyMap.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

#include <linux/input-event-codes.h>

namespace {

constexpr const char* kTag = "PSSController";

using PSSInputMapping::GestureStep;
using PSSInputMapping::ZoomStep;

// handleWheel uses these values as indexes into its table of IDC scroll types, so the order here
// and the order there must stay the same.
enum WheelDirection { WheelUp, WheelDown, WheelLeft, WheelRight };
// EventShare's wheel types.
constexpr int kEventShareWheelUp = 7;
constexpr int kEventShareWheelDown = 8;

double ratio(const platform::Notification& notification, const QString& key)
{
    return notification.userInfo.value(key).toDouble();
}

// A session the application gave no input services: no mirroring window, the
// application active, nothing to tell anyone.
class NoInputServices final : public PSSInputServices {
public:
    bool isVerticalDisplay() const override { return false; }
    int currentRotateDegree() const override { return 0; }
    // Together with isMirroringWindowLoaded returning false, this lets
    // keyboardEventListenerShouldReceiveEvent still accept a plain Space. Modifier keys from the
    // HID listener are refused, because isMirroringWindowKey is false.
    bool isApplicationActive() const override { return true; }
    bool isMirroringWindowKey() const override { return false; }
    bool isMirroringWindowLoaded() const override { return false; }
    void setIsPressedCtrl(bool) override {}
    void shouldSendKeyUpMessageWithScanCode(std::int32_t) override {}
    void setIsZooming(bool) override {}
};

} // namespace

// Callers can use the result without a null test. The fallback holds no state and C++ initializes
// a local static once even with several threads, which matters because the key tap's capture
// thread also comes through here.
PSSInputServices& PSSController::input() const
{
    static NoInputServices none;
    return m_environment.input ? *m_environment.input : none;
}

bool PSSController::isScreenShareEnabled() const
{
    return m_pssStateController && m_pssStateController->screenShareStatus() == PSSScreenShareStatusEnabled;
}

// With no client operator the result is a default QSizeF, which is -1 by -1 and counts as empty.
// handleZoom relies on that to give up.
QSizeF PSSController::streamScreenSize() const
{
    const auto* client = dynamic_cast<const PSSClientOperator*>(m_pssClientOperator.get());
    return client ? client->screenSize() : QSizeF();
}

// dynamic_cast gives null both for an empty pointer and for an operator of another type, so one
// null test at the caller covers both.
UIBCCommunicator* PSSController::uibc() const
{
    return dynamic_cast<UIBCCommunicator*>(m_uibcCommunicator.get());
}

EventShareCommunicator* PSSController::eventShare() const
{
    return dynamic_cast<EventShareCommunicator*>(m_eventShareCommunicator.get());
}

// Completes what handleZoom starts: that method clears the zooming flag itself only when it sends
// nothing, and otherwise leaves it to the channel's end handler set here. The handler captures a
// plain this, so the channel must not call it once the controller is gone.
void PSSController::hookInputChannel(const ZROperator::Ptr& channel)
{
    const auto zoomDidEnd = [this] { input().setIsZooming(false); };
    if (auto* u = dynamic_cast<UIBCCommunicator*>(channel.get()))
        u->setZoomDidEndHandler(zoomDidEnd);
    else if (auto* e = dynamic_cast<EventShareCommunicator*>(channel.get()))
        e->setZoomDidEndHandler(zoomDidEnd);
}

void PSSController::registerInputNotifications()
{
    using namespace PSSInputNotification;
    auto& center = platform::NotificationCenter::defaultCenter();
    // State left from an earlier session would misdirect the first events of this one. A stale
    // m_isHomeDown would make homeButtonDown ignore the first press, and a stale m_touchHeld would
    // let an up through that has no down.
    invalidateButtonTimers();
    m_isHomeDown = false;
    m_touchHeld = false;
    m_isCtrlPressing = false;
    // A zoom in flight belongs to one session.
    input().setIsZooming(false);

    center.addObserver(this, MouseMove, [this](const platform::Notification& n) { handlePointer(n, PointerAction::Move); });
    center.addObserver(this, MouseDown, [this](const platform::Notification& n) { handlePointer(n, PointerAction::Down); });
    center.addObserver(this, MouseUp, [this](const platform::Notification& n) { handlePointer(n, PointerAction::Up); });
    // The same off-screen press and release that idcDidReceiveFileListShareWithFileInfos uses to
    // end the phone's drag. It goes straight to the channel and not through sendPointer, so
    // m_touchHeld does not change.
    center.addObserver(this, MouseDragStart, [this](const platform::Notification&) {
        if (UIBCCommunicator* u = uibc()) {
            u->sendMouseDownInX(-1, -1);
            u->sendMouseUpInX(-1, -1);
        }
    });
    // Two notification names share each direction. The name does not choose the transport;
    // handleWheel does that from the connection's pssType.
    const std::pair<const QString*, WheelDirection> wheels[] = {
        {&MouseScrollUp, WheelUp},       {&ScrollUpNewPSS, WheelUp},       {&MouseScrollDown, WheelDown},
        {&ScrollDownNewPSS, WheelDown},  {&MouseScrollLeft, WheelLeft},    {&ScrollLeftNewPSS, WheelLeft},
        {&MouseScrollRight, WheelRight}, {&ScrollRightNewPSS, WheelRight},
    };
    for (const auto& [name, direction] : wheels) {
        // The init capture is needed because C++17 does not let a lambda capture a structured
        // binding by its plain name.
        center.addObserver(this, *name, [this, direction = direction](const platform::Notification& n) {
            handleWheel(n, direction);
        });
    }
    center.addObserver(this, MouseStartScrollZooming, [this](const platform::Notification& n) { handleZoom(n); });
    center.addObserver(this, GetPositionDragEnd,
                       [this](const platform::Notification& n) { didReceivePositionMouse(n); });

    center.addObserver(this, MenuButtonDown, [this](const platform::Notification&) { menuButtonDown(); });
    center.addObserver(this, MenuButtonUp, [this](const platform::Notification&) { menuButtonUp(); });
    center.addObserver(this, HomeButtonDown, [this](const platform::Notification&) { homeButtonDown(); });
    center.addObserver(this, HomeButtonUp, [this](const platform::Notification&) { homeButtonUp(); });
    center.addObserver(this, BackButtonDown, [this](const platform::Notification&) { backButtonDown(); });
    center.addObserver(this, BackButtonUp, [this](const platform::Notification&) { backButtonUp(); });

    // These buttons go to EventShare exactly as they arrive. Unlike the UIBC buttons above, they
    // start no repeat timer and do not touch m_isHomeDown.
    const std::pair<const QString*, void (EventShareCommunicator::*)()> eventShareButtons[] = {
        {&HomeButtonDownNewPSS, &EventShareCommunicator::sendHomeButtonDown},
        {&HomeButtonUpNewPSS, &EventShareCommunicator::sendHomeButtonUp},
        {&BackButtonDownNewPSS, &EventShareCommunicator::sendBackButtonDown},
        {&BackButtonUpNewPSS, &EventShareCommunicator::sendBackButtonUp},
        {&MenuButtonDownNewPSS, &EventShareCommunicator::sendMenuButtonDown},
        {&MenuButtonUpNewPSS, &EventShareCommunicator::sendMenuButtonUp},
    };
    for (const auto& [name, send] : eventShareButtons) {
        center.addObserver(this, *name, [this, send = send](const platform::Notification&) {
            if (EventShareCommunicator* e = eventShare())
                (e->*send)();
        });
    }
}

void PSSController::stopInput()
{
    // The timers stop first, so no repeated button press follows the reset. The gesture queues are
    // cancelled but kept, and runSynthesizedGesture uses the same objects again.
    invalidateButtonTimers();
    m_isHomeDown = false;
    m_touchHeld = false;
    input().setIsZooming(false);
    if (m_unlockScreenQueue)
        m_unlockScreenQueue->cancel();
    if (m_clickScreenQueue)
        m_clickScreenQueue->cancel();
}

// ---- Pointer

void PSSController::handlePointer(const platform::Notification& notification, PointerAction action)
{
    using namespace PSSInputNotification;
    // The send and the edge test share these clamped values, so they agree on where the pointer
    // is. When a held drag reaches the edge, the move is sent, then an up at the same point, and
    // m_touchHeld becomes false. The real mouse up that follows is then filtered out, so the phone
    // gets one release and not two.
    const double x = PSSInputMapping::clampRatio(ratio(notification, MouseXRatioKey));
    const double y = PSSInputMapping::clampRatio(ratio(notification, MouseYRatioKey));
    // An up goes only to a touch the phone holds: the edge may have ended it
    // already, or its down never reached the phone.
    if (isScreenShareEnabled() && (action != PointerAction::Up || m_touchHeld))
        sendPointer(action, x, y);
    // A drag that reaches an edge of the picture is ended on the phone, which
    // would otherwise keep a touch the desktop can no longer release.
    if (action == PointerAction::Move && PSSInputMapping::isOnEdge(x, y) && m_touchHeld)
        sendPointer(PointerAction::Up, x, y);
}

// m_touchHeld changes only after a channel has taken the event. A down that was dropped leaves it
// false, so handlePointer drops the matching up as well.
void PSSController::sendPointer(PointerAction action, double x, double y)
{
    if (!sendPointerOnChannel(action, x, y))
        return;
    if (action == PointerAction::Down)
        m_touchHeld = true;
    else if (action == PointerAction::Up)
        m_touchHeld = false;
}

// Returns true when the event was handed to a channel, and false when the channel is missing or
// the connection type has no pointer path. m_connectionInfo must be set, as it is used without a
// test.
bool PSSController::sendPointerOnChannel(PointerAction action, double x, double y)
{
    switch (m_connectionInfo->pssType()) {
    case PSSChildFactory::PSSTypeFramedStream: {
        EventShareCommunicator* e = eventShare();
        // Dropped until the channel connects: a down sent then holds no touch.
        if (!e || !e->isConnected())
            return false;
        const double width = m_connectionInfo->widthRes();
        const double height = m_connectionInfo->heightRes();
        // A vertical display swaps the two sides. With a resolution of 1920 by 1080, the ratios
        // are scaled over 1080 by 1920 when vertical and over 1920 by 1080 otherwise.
        const QPoint p = input().isVerticalDisplay() ? PSSInputMapping::scaled(x, y, height, width)
                                                     : PSSInputMapping::scaled(x, y, width, height);
        if (action == PointerAction::Move)
            e->sendMouseMoveInX(p.x(), p.y());
        else if (action == PointerAction::Down)
            e->sendMouseDownInX(p.x(), p.y());
        else
            e->sendMouseUpInX(p.x(), p.y());
        return true;
    }
    case PSSChildFactory::PSSTypeSink: {
        UIBCCommunicator* u = uibc();
        if (!u)
            return false;
        // UIBC positions are measured in the client's stream size, not in the connection's
        // resolution, and no side is swapped here.
        const QSizeF size = streamScreenSize();
        const QPoint p = PSSInputMapping::scaled(x, y, size.width(), size.height());
        if (action == PointerAction::Move)
            u->sendMouseMoveToX(p.x(), p.y());
        else if (action == PointerAction::Down)
            u->sendMouseDownInX(p.x(), p.y());
        else
            u->sendMouseUpInX(p.x(), p.y());
        return true;
    }
    default:
        return false;
    }
}

// ---- Wheel and zoom

void PSSController::handleWheel(const platform::Notification& notification, int direction)
{
    using namespace PSSInputNotification;
    const double x = ratio(notification, MouseXRatioKey);
    const double y = ratio(notification, MouseYRatioKey);
    const QSizeF resolution = m_idcCommunicator ? m_idcCommunicator->resolution() : QSizeF();
    // Turned exchanges the sides of the IDC resolution: 1080 by 2400 is scaled as 2400 by 1080.
    // The two transports below decide in different ways whether the picture is turned.
    const auto position = [&](bool turned) {
        return turned ? PSSInputMapping::scaled(x, y, resolution.height(), resolution.width())
                      : PSSInputMapping::scaled(x, y, resolution.width(), resolution.height());
    };
    const bool vertical = direction == WheelUp || direction == WheelDown;
    // On a framed stream, up and down belong to EventShare alone and return even if that channel
    // is missing, so they never fall through to IDC. Left and right go on to IDC for every
    // connection type.
    if (vertical && m_connectionInfo->pssType() == PSSChildFactory::PSSTypeFramedStream) {
        if (EventShareCommunicator* e = eventShare()) {
            const QPoint p = position(input().currentRotateDegree() != 0);
            e->sendMouseWheelEventType(direction == WheelUp ? kEventShareWheelUp : kEventShareWheelDown, p.x(), p.y());
        }
        return;
    }
    if (!m_idcCommunicator)
        return;
    const VeloquinMainController* controller = m_environment.connectionController;
    const QPoint p = position(controller && controller->isHorizontalOrientation());
    // Indexed by the WheelDirection value: WheelLeft is 2 and picks IDCMouseEventScrollLeft.
    static const QString* const types[] = {&IDCMouseEventScrollUp, &IDCMouseEventScrollDown, &IDCMouseEventScrollLeft,
                                           &IDCMouseEventScrollRight};
    m_idcCommunicator->sendWheelEvent(*types[direction], p.x(), p.y());
}

void PSSController::didReceivePositionMouse(const platform::Notification& notification)
{
    // Kept for a later click gesture, which runSynthesizedGesture places at m_posX and m_posY.
    // Going through a string accepts both numbers and numeric text, and text that is no number
    // gives 0. A y of 0.25 from the bottom is stored as 0.75 from the top.
    m_posX = notification.userInfo.value(PSSInputNotification::PositionXKey).toString().toDouble();
    // The window measures y from the bottom.
    m_posY = 1 - notification.userInfo.value(PSSInputNotification::PositionYKey).toString().toDouble();
}

void PSSController::handleZoom(const platform::Notification& notification)
{
    using namespace PSSInputNotification;
    const QSizeF size = streamScreenSize();
    const bool framedStream = m_connectionInfo->pssType() == PSSChildFactory::PSSTypeFramedStream;
    // At most one of e and u is set, chosen by the connection type. Once the running test below
    // has passed, one of them is certainly non-null, and the step loop depends on that when it
    // uses u wherever e is null.
    EventShareCommunicator* e = framedStream ? eventShare() : nullptr;
    UIBCCommunicator* u = framedStream ? nullptr : uibc();
    // The cast gives both branches a common pointer type; the two communicator classes are
    // otherwise unrelated to the conditional operator.
    const ZROperator* channel = e ? static_cast<const ZROperator*>(e) : u;
    const bool running
        = channel && (channel->state() == ZROperatorStateSettingUp || channel->state() == ZROperatorStateStarted);
    if (size.isEmpty() || !running) {
        // Nothing will write the gesture's last touch: zooming ends here.
        input().setIsZooming(false);
        return;
    }
    const int deltaY = notification.userInfo.value(DeltaYKey).toInt();
    // Zero counts as up, and a missing delta reads as zero: -3 and 0 set the flag, 4 clears it.
    m_isWheelUp = deltaY <= 0;
    const std::vector<ZoomStep> steps
        = PSSInputMapping::zoomGesture(PSSInputMapping::clampRatio(ratio(notification, MouseXRatioKey)),
                                       PSSInputMapping::clampRatio(ratio(notification, MouseYRatioKey)), deltaY, size,
                                       input().currentRotateDegree() != 0, framedStream);
    for (const ZoomStep& step : steps) {
        // The casts cut the fraction off, so 10.9 becomes 10. Single-touch and wheel steps use the
        // first point only.
        const int x0 = int(step.p1.x()), y0 = int(step.p1.y()), x1 = int(step.p2.x()), y1 = int(step.p2.y());
        switch (step.kind) {
        case ZoomStep::SingleDown:
            e ? e->sendSingleMouseDownZoomInX(x0, y0) : u->sendMouseDownPendingZoomInX(x0, y0);
            break;
        case ZoomStep::DoubleDown:
            e ? e->sendDoubleMouseDownZoomInX0(x0, y0, x1, y1) : u->sendDoubleMouseDownPendingZoomInX0(x0, y0, x1, y1);
            break;
        case ZoomStep::DoubleMove:
            e ? e->sendDoubleMouseMoveZoomInX0(x0, y0, x1, y1) : u->sendDoubleMouseMovePendingZoomInX0(x0, y0, x1, y1);
            break;
        case ZoomStep::DoubleUp:
            e ? e->sendDoubleMouseUpZoomInX0(x0, y0, x1, y1) : u->sendDoubleMouseUpPendingZoomInX0(x0, y0, x1, y1);
            break;
        case ZoomStep::SingleUp:
            e ? e->sendSingleMouseUpZoomInX(x0, y0) : u->sendMouseUpPendingZoomInX(x0, y0);
            break;
        case ZoomStep::Wheel:
            // A wheel step has no UIBC counterpart here, so it is skipped on that channel.
            if (e)
                e->sendMouseWheelZoomEventType(step.wheelType, x0, y0);
            break;
        }
    }
}

// ---- Phone buttons over UIBC

void PSSController::invalidateButtonTimers()
{
    // All three stop together because each press or release replaces whatever was repeating, which
    // leaves at most one button repeating at a time.
    m_menuButtonTimer.stop();
    m_homeButtonTimer.stop();
    m_backButtonTimer.stop();
}

void PSSController::startButtonTimer(QTimer& timer, double interval, std::function<void()> repeat)
{
    // The timers are reused for every press. Without this disconnect each press would add one more
    // slot, and the second hold would send two events per tick.
    QObject::disconnect(&timer, nullptr, this, nullptr);
    connect(&timer, &QTimer::timeout, this, std::move(repeat));
    timer.setTimerType(Qt::PreciseTimer);
    // The interval is in seconds and QTimer takes milliseconds: 0.25 becomes 250. Anything under a
    // millisecond is cut to 0, which fires on every pass of the event loop.
    timer.start(int(interval * 1000));
}

void PSSController::homeButtonDown()
{
    // A further down while Home is held is ignored, so it neither sends an extra press nor
    // restarts the repeat. Back and Menu have no such guard and begin again.
    if (m_isHomeDown)
        return;
    invalidateButtonTimers();
    m_isHomeDown = true;
    if (UIBCCommunicator* u = uibc())
        u->sendHomeButtonDown();
    startButtonTimer(m_homeButtonTimer, m_environment.inputTiming.homeRepeatInterval, [this] {
        if (UIBCCommunicator* u = uibc())
            u->sendHomeButtonDown();
    });
}

void PSSController::homeButtonUp()
{
    // Clearing the flag lets the next homeButtonDown through. The release is sent even if no down
    // was recorded.
    m_isHomeDown = false;
    invalidateButtonTimers();
    if (UIBCCommunicator* u = uibc())
        u->sendHomeButtonUp();
}

void PSSController::backButtonDown()
{
    invalidateButtonTimers();
    if (UIBCCommunicator* u = uibc())
        u->sendBackButtonDown();
    // The first press has already gone out, and the timer repeats it until backButtonUp or another
    // button's event stops it.
    startButtonTimer(m_backButtonTimer, m_environment.inputTiming.buttonRepeatInterval, [this] {
        if (UIBCCommunicator* u = uibc())
            u->sendBackButtonDown();
    });
}

void PSSController::backButtonUp()
{
    invalidateButtonTimers();
    if (UIBCCommunicator* u = uibc())
        u->sendBackButtonUp();
}

void PSSController::menuButtonDown()
{
    invalidateButtonTimers();
    m_longpressCount = 0;
    // An unset value converts to false, so a phone that has not reported a Menu key takes the
    // recent-apps path below.
    if (m_connectionInfo->hasHardwareMenuKey().toBool()) {
        if (UIBCCommunicator* u = uibc())
            u->sendMenuButtonDown();
        startButtonTimer(m_menuButtonTimer, m_environment.inputTiming.buttonRepeatInterval, [this] {
            if (UIBCCommunicator* u = uibc())
                u->sendMenuButtonDown();
        });
        return;
    }
    // Without a Menu key the hot spot is the recent-apps key: a long hold gives Menu presses.
    menuLongPressTick();
    startButtonTimer(m_menuButtonTimer, m_environment.inputTiming.longPressInterval, [this] { menuLongPressTick(); });
}

// The count needs two timer ticks to reach the threshold. The call at the press raises it from 0
// to 1 and the first tick to 2; the second tick finds 2, sends Menu, and leaves it at 1 again. A
// continued hold thus gives one Menu press every two intervals.
void PSSController::menuLongPressTick()
{
    if (m_longpressCount > 1) {
        // Set even when there is no UIBC channel to send on, so that menuButtonUp still treats the
        // hold as a long one.
        m_isLongPress = true;
        m_longpressCount = 0;
        if (UIBCCommunicator* u = uibc()) {
            u->sendMenuButtonDown();
            u->sendMenuButtonUp();
        }
    }
    ++m_longpressCount;
}

void PSSController::menuButtonUp()
{
    invalidateButtonTimers();
    UIBCCommunicator* u = uibc();
    if (m_connectionInfo->hasHardwareMenuKey().toBool()) {
        if (u)
            u->sendMenuButtonUp();
        return;
    }
    // Recent apps is decided at the release, since only then is it known that the hold was short.
    // After a long hold Menu has already been sent, so the app switch is held back.
    if (!m_isLongPress && u)
        u->sendAppSwitchButtonUp();
    // Reset after the test, so the next short press gives recent apps again.
    m_isLongPress = false;
}

// ---- Keys

bool PSSController::isMirroringWindowKey() const
{
    return input().isMirroringWindowKey();
}

void PSSController::hidListenerKeyDownForKeyWithScanCode(std::int32_t scanCode)
{
    // Caps Lock is handled before the window and screen-share tests, so it is forwarded whether or
    // not the mirroring window has the focus.
    if (scanCode == KEY_CAPSLOCK) {
        // Forwarded only once the phone knows the lock-key state.
        if (m_isSendCapslockStatus && m_idcCommunicator)
            m_idcCommunicator->sendKeyDown(scanCode);
        return;
    }
    // Only modifiers pass here. Other keys reach the phone through the keyboardEventListener
    // methods, which skip modifiers in turn, so no key is sent by both.
    if (!isMirroringWindowKey() || !isScreenShareEnabled() || !ScanCode::isModifierScanCode(scanCode))
        return;
    if (scanCode == KEY_LEFTCTRL)
        m_isCtrlPressing = true;
    input().setIsPressedCtrl(true);
    if (m_idcCommunicator)
        m_idcCommunicator->sendKeyDown(scanCode);
}

void PSSController::hidListenerKeyUpForKeyWithScanCode(std::int32_t scanCode)
{
    if (scanCode == KEY_CAPSLOCK) {
        if (m_isSendCapslockStatus && m_idcCommunicator)
            m_idcCommunicator->sendKeyUp(scanCode);
        return;
    }
    const VQMirroringWindowServices* w = window();
    // A release asks for more than a press does: the mirroring window must also exist and have
    // finished loading.
    if (!w || !w->isDidLoad() || !isMirroringWindowKey() || !isScreenShareEnabled())
        return;
    if (ScanCode::isModifierScanCode(scanCode)) {
        input().setIsPressedCtrl(false);
        if (m_idcCommunicator)
            m_idcCommunicator->sendKeyUp(scanCode);
        if (scanCode == KEY_LEFTCTRL)
            m_isCtrlPressing = false;
    } else if (m_isCtrlPressing) {
        // A key pressed together with Control is released on the phone too.
        input().shouldSendKeyUpMessageWithScanCode(scanCode);
    }
}

bool PSSController::keyboardEventListenerShouldReceiveEvent(std::optional<quint16> keyCode,
                                                            Qt::KeyboardModifiers modifiers)
{
    // On the capture thread: only the input services' answers, which any thread may read.
    if (!input().isApplicationActive())
        return false;
    // The focus test applies only once the mirroring window is loaded. Before that, an active
    // application is enough.
    if (input().isMirroringWindowLoaded() && !isMirroringWindowKey())
        return false;
    static const std::optional<quint16> space = platform::macKeyCodeForQtKey(Qt::Key_Space);
    const Qt::KeyboardModifiers excluded
        = Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier;
    // Accepts Space alone, without Shift, Control, Meta or Alt. keyCode is tested first because
    // two empty optionals compare equal: if the key map had no code for Space, an event without a
    // key code would otherwise match.
    return keyCode && keyCode == space && !(modifiers & excluded);
}

void PSSController::keyboardEventListenerKeyDownForKeyWithScanCode(std::int32_t scanCode)
{
    if (!ScanCode::isModifierScanCode(scanCode) && m_idcCommunicator)
        m_idcCommunicator->sendKeyDown(scanCode);
}

void PSSController::keyboardEventListenerKeyUpForKeyWithScanCode(std::int32_t scanCode)
{
    if (!ScanCode::isModifierScanCode(scanCode) && m_idcCommunicator)
        m_idcCommunicator->sendKeyUp(scanCode);
}

// ---- Synthesized gestures

void PSSController::showImageIntoMessageBox(bool unlock)
{
    // Only the choice of gesture is fixed now. The stream size, the connection type and the click
    // position are read when the delay is over.
    platform::RunLoop::performAfter(this, "showImageIntoMessageBox", m_environment.inputTiming.gestureDelay,
                                    [this, unlock] { runSynthesizedGesture(unlock); });
}

void PSSController::runSynthesizedGesture(bool unlock)
{
    const QSizeF size = streamScreenSize();
    const int pssType = m_connectionInfo->pssType();
    std::vector<GestureStep> steps;
    bool overEventShare = false;
    if (unlock) {
        steps = PSSInputMapping::unlockSwipe(size, pssType);
        // Only the unlock swipe can go over EventShare, and only on a framed stream. The click
        // goes over UIBC for every connection type.
        overEventShare = pssType == PSSChildFactory::PSSTypeFramedStream;
    } else {
        steps = PSSInputMapping::clickGesture(m_posX, m_posY, size);
    }
    // The log lines below call front and back, which are undefined on an empty vector.
    if (steps.empty())
        return;
    VQ_LOG_INFO(kTag) << "Start point: (" << steps.front().point.x() << ", " << steps.front().point.y() << ")";
    VQ_LOG_INFO(kTag) << "End point: (" << steps.back().point.x() << ", " << steps.back().point.y() << ")";

    std::vector<PSSGestureSequencer::Step> actions;
    // Each action captures its own copy of the step, because the steps vector is gone by the time
    // the sequencer runs it.
    for (const GestureStep& step : steps) {
        // The channel is looked up at each send: it may come or go while the gesture runs.
        actions.push_back({step.stepsBefore, [this, step, overEventShare] {
                               const int x = step.point.x(), y = step.point.y();
                               if (overEventShare) {
                                   if (EventShareCommunicator* e = eventShare()) {
                                       step.kind == GestureStep::Down ? e->sendMouseDownInX(x, y)
                                       : step.kind == GestureStep::Move ? e->sendMouseMoveInX(x, y)
                                                                        : e->sendMouseUpInX(x, y);
                                   }
                               } else if (UIBCCommunicator* u = uibc()) {
                                   step.kind == GestureStep::Down ? u->sendMouseDownInX(x, y)
                                   : step.kind == GestureStep::Move ? u->sendMouseMoveToX(x, y)
                                                                    : u->sendMouseUpInX(x, y);
                               }
                           }});
    }
    // Unlock and click have a queue each, so stopInput can cancel them separately. A queue is
    // created at its first gesture and keeps the step interval it was given then.
    std::unique_ptr<PSSGestureSequencer>& queue = unlock ? m_unlockScreenQueue : m_clickScreenQueue;
    if (!queue) {
        queue = std::make_unique<PSSGestureSequencer>(
            unlock ? QStringLiteral("com.nortavo.Veloquin.UnlockScreen") : QStringLiteral("com.nortavo.Veloquin.ClickScreen"),
            m_environment.inputTiming.gestureStepInterval);
    }
    queue->enqueue(std::move(actions));
}
