// Mirrored-screen input: buttons, drags and the wheel as notifications, and
// the drag of files out of the phone.
#include "PSSWindow/MouseCapturingView.h"

#include "PSSSession/PSSInputNotifications.h"
#include "PSSSession/PSSSessionNotifications.h"
#include "platform/ImageStore.h"
#include "platform/NotificationCenter.h"
#include "platform/QtLog.h"
#include "ui/quickpanel/QuickPanel.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr const char* kTag = "PSSWindow";
// The quick panel zones' depth along the mirrored screen's top and left edges.
constexpr double kQuickPanelDepth = 32;

platform::NotificationCenter& center() { return platform::NotificationCenter::defaultCenter(); }

} // namespace

MouseCapturingView::MouseCapturingView(MouseCapturingContext* context, std::unique_ptr<DragOutDriver> dragOut,
                                       QWidget* parent)
    : PSSInputView(parent), m_context(context ? context : &m_noContext), m_dragOut(std::move(dragOut))
{
    setMouseTracking(true);
    center().addObserver(this, PSSSessionNotification::DragCountItem, [this](const platform::Notification& n) {
        setCountItem(n.userInfo.value(PSSSessionNotification::ItemCountKey).toString());
    });
    center().addObserver(this, PSSSessionNotification::DragStart,
                         [this](const platform::Notification&) { dragStartFromPhone(); });
    // Presses the zones leave travel on to this view, so the screen's edges still take input.
    for (QPointer<QuickPanel>* zone : {&m_quickPanelH, &m_quickPanelV})
        *zone = new QuickPanel(
            [this] {
                if (m_quickPanelAction)
                    m_quickPanelAction();
            },
            this);
    updateQuickPanel(false);
    placeQuickPanels();
    // A hidden view is resized without resize events: its frame change places the zones too.
    connect(this, &platform::View::frameChanged, this, [this] { placeQuickPanels(); });
}

MouseCapturingView::~MouseCapturingView() { center().removeObserver(this); }

QuickPanel* MouseCapturingView::quickPanelH() const { return m_quickPanelH; }

QuickPanel* MouseCapturingView::quickPanelV() const { return m_quickPanelV; }

void MouseCapturingView::updateQuickPanel(bool vertical)
{
    m_quickPanelH->setQuickButton(vertical);
    m_quickPanelV->setQuickButton(vertical);
    m_quickPanelH->setVisible(vertical);
    m_quickPanelV->setVisible(!vertical);
}

void MouseCapturingView::resizeEvent(QResizeEvent* event)
{
    PSSInputView::resizeEvent(event);
    placeQuickPanels();
}

void MouseCapturingView::placeQuickPanels()
{
    const QSizeF size = bounds().size();
    const double depth = std::min({kQuickPanelDepth, size.width(), size.height()});
    platform::View::setFrameOf(m_quickPanelH, QRectF(0, size.height() - depth, size.width(), depth));
    platform::View::setFrameOf(m_quickPanelV, QRectF(0, 0, depth, size.height()));
}

QPointF MouseCapturingView::mouseLocationRatio(const QPointF& p) const
{
    MouseInputMapping::Orientation o;
    o.tablet = m_context->isTabletMode();
    o.horizontal = m_context->isHorizontalOrientation();
    o.rotated = m_context->skinRotated();
    o.pictureTurns = m_context->pictureQuarterTurns();
    o.viewRotation = int(frameRotation());
    return MouseInputMapping::ratio(p, bounds().size(), o);
}

QVariantMap MouseCapturingView::ratioInfo(const QPointF& p) const
{
    const QPointF r = mouseLocationRatio(p);
    return {{PSSInputNotification::MouseXRatioKey, r.x()}, {PSSInputNotification::MouseYRatioKey, r.y()}};
}

void MouseCapturingView::post(const QString& name, const QVariantMap& info, bool withObject)
{
    center().post(name, withObject ? this : nullptr, info);
}

QPointF MouseCapturingView::yUpOf(QMouseEvent* event) const { return yUpPointFromWidget(event->position()); }

// ---- buttons -----------------------------------------------------------------------

void MouseCapturingView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        leftDown(yUpOf(event));
    else if (event->button() == Qt::RightButton)
        rightMouseDown(event);
    else
        post(PSSSessionNotification::MouseMiddleDown);
    event->accept();
}

void MouseCapturingView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        leftUp(yUpOf(event), false);
    else if (event->button() == Qt::RightButton)
        rightMouseUp(event);
    else
        post(PSSSessionNotification::MouseMiddleUp);
    event->accept();
}

void MouseCapturingView::mouseMoveEvent(QMouseEvent* event)
{
    // Plain movement without a button is not input for the phone, nor is a
    // drag whose press the phone never got.
    if (event->buttons().testFlag(Qt::LeftButton) && m_touchDown)
        leftDrag(yUpOf(event));
    event->accept();
}

void MouseCapturingView::rightMouseDown(QMouseEvent*) { post(PSSSessionNotification::MouseRightDown); }

void MouseCapturingView::rightMouseUp(QMouseEvent*) { post(PSSSessionNotification::MouseRightUp); }

void MouseCapturingView::mouseUpDirect(QMouseEvent* event) { leftUp(yUpOf(event), true); }

void MouseCapturingView::leftDown(const QPointF& p)
{
    m_touchDown = false;
    if (m_context->fullScreenActiveAndHidden() || m_context->isShowTip())
        return;
    m_context->closeToolBoxAndMoreDrop();
    m_touchDown = true;
    post(PSSInputNotification::MouseDown, ratioInfo(p));
}

void MouseCapturingView::leftUp(const QPointF& p, bool directed)
{
    const bool touchDown = std::exchange(m_touchDown, false);
    if (m_context->fullScreenActiveAndHidden()) {
        m_context->showFullScreenButtons();
        return;
    }
    if (m_context->isShowTip())
        return;
    m_bDragStart = false;
    m_isStart = false;
    // The full-screen window may have brought its column back on this very
    // release, before it came here: a press the phone never got ends unseen.
    if (touchDown || directed)
        post(PSSInputNotification::MouseUp, ratioInfo(p));
}

void MouseCapturingView::leftDrag(const QPointF& p)
{
    if (m_isStart) {
        m_isStart = false;
        runDragOut(p);
        return;
    }
    const QRectF b = bounds();
    const bool inside = p.x() >= 0 && p.y() >= 0 && p.x() <= b.width() && p.y() <= b.height();
    if (!inside && m_bDragStart) {
        m_bDragStart = false;
        post(PSSInputNotification::MouseDragStart);
    }
    post(PSSInputNotification::MouseMove, ratioInfo(p));
}

// ---- wheel ---------------------------------------------------------------------------

void MouseCapturingView::wheelEvent(QWheelEvent* event)
{
    event->accept();
    const QPoint lines = m_wheel.add(event->angleDelta());
    const int dY = lines.y();
    const int dX = lines.x();
    const QPointF p = yUpPointFromWidget(event->position());
    if (m_context->isPressedCtrl()) {
        if (std::optional<int> delta = m_zoom.step(dY, m_context->isZooming())) {
            QVariantMap info = ratioInfo(p);
            info.insert(PSSInputNotification::DeltaYKey, *delta);
            // Marked first: a session that cannot play the gesture ends it
            // while the post is under way.
            m_context->setIsZooming(true);
            post(PSSInputNotification::MouseStartScrollZooming, info, false);
        }
        return;
    }
    m_zoom.reset();
    const bool framed = m_context->pssType() == 2;
    const QVariantMap info = ratioInfo(p);
    if (dY > 0)
        post(framed ? PSSInputNotification::ScrollUpNewPSS : PSSInputNotification::MouseScrollUp, info);
    else if (dY < 0)
        post(framed ? PSSInputNotification::ScrollDownNewPSS : PSSInputNotification::MouseScrollDown, info);
    if (dX > 0)
        post(framed ? PSSInputNotification::ScrollLeftNewPSS : PSSInputNotification::MouseScrollLeft, info);
    else if (dX < 0)
        post(framed ? PSSInputNotification::ScrollRightNewPSS : PSSInputNotification::MouseScrollRight, info);
}

// ---- drag out of the phone -----------------------------------------------------------------

void MouseCapturingView::setCountItem(const QString& count)
{
    m_countItem = count;
    m_dragImage = MouseInputMapping::dragImage(platform::imageNamed(QStringLiteral("file_transfer_initial_icon")),
                                               platform::imageNamed(QStringLiteral("file_transfer_initial_badge")),
                                               MouseInputMapping::countImage(count));
}

void MouseCapturingView::dragStartFromPhone()
{
    m_isStart = true;
    if (!m_dragOut)
        return;
    // The pointer's position as a y-up point of the main screen, then in the
    // synthesised event's top-left global coordinates.
    const QPoint pointer = m_dragOut->pointerPosition();
    QScreen* screen = QGuiApplication::primaryScreen();
    const int h = screen ? int(screen->geometry().height()) : 0;
    const int yUp = h - pointer.y();
    // Without a held button no drag follows, and the next move across the
    // mirrored screen must stay a move.
    if (!m_dragOut->synthesizeLeftDrag(QPoint(pointer.x() + 1, h - yUp - 1)))
        m_isStart = false;
}

void MouseCapturingView::runDragOut(const QPointF& p)
{
    if (!m_dragOut) {
        VQ_LOG_WARN(kTag) << "no drag source for files from the phone";
        return;
    }
    if (m_dragImage.isNull())
        setCountItem(m_countItem);
    // The image sits 46 points left of and below the pointer (above it when turned).
    const double dy = m_context->currentRotateDegree() == 1 ? 46 : -46;
    const QPointF imageOrigin(p.x() - 46, p.y() + dy);
    const QPoint hotSpot(int(std::lround(p.x() - imageOrigin.x())),
                         int(std::lround(m_dragImage.height() - (p.y() - imageOrigin.y()))));
    // The drag runs its own loop: the window may close meanwhile.
    const QPointer<MouseCapturingView> self(this);
    const std::optional<QUrl> folder = m_dragOut->runPromisedFileDrag(this, m_dragImage, hotSpot);
    if (!self)
        return;
    m_dragOut->synthesizeLeftRelease(m_dragOut->pointerPosition());
    if (folder) {
        post(PSSSessionNotification::DropDestinationDecided, {{PSSSessionNotification::DropDestinationKey, *folder}});
    }
}

