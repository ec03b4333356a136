// Moving and resizing the skin window by its picture and corner handles, the
// pointer's shapes over the skin, and the hit test of the skin's controls.
#include "PSSWindow/PSSUtil.h"
#include "PSSWindow/PSSWindowGeometry.h"
#include "PSSWindow/PSSWindowServices.h"
#include "PSSWindow/SkinContentView.h"
#include "platform/ImageStore.h"
#include "platform/UserDefaults.h"
#include "platform/ViewGeometry.h"

#include <QMouseEvent>

namespace {

// The box is half open: left and lower edges count, right and upper ones do not, so touching boxes
// never both claim a point. With x 10 and width 20 it takes 10 up to just under 30, and a box of
// zero width or height holds nothing.
bool holds(const QRectF& r, const QPointF& p)
{
    return p.x() >= r.x() && p.x() < r.x() + r.width() && p.y() >= r.y() && p.y() < r.y() + r.height();
}

} // namespace

// Built afresh for each resize step in continueSkinDrag, so the limits and the turn are those in
// force at that moment.
SkinResize::Shape SkinContentView::resizeShape() const
{
    SkinResize::Shape shape;
    shape.initSize = m_metrics.initSize();
    shape.minSize = m_metrics.minSize();
    shape.maxSize = m_metrics.maxSize();
    shape.viewRatio = m_metrics.viewRatio();
    shape.rotated = m_rotated;
    return shape;
}

SkinResize::HandleInput SkinContentView::handleInput() const
{
    SkinResize::HandleInput in;
    // The capturing view must exist by now; a loaded skin alone does not ensure that.
    in.screen = m_mouseCapturingView->frame();
    in.imageWidth = m_metrics.imageWidth();
    in.imageHeight = m_metrics.imageHeight();
    const SkinLayout::Scale s = layoutScale();
    in.wr = s.wr;
    in.hr = s.hr;
    in.rotated = m_rotated;
    return in;
}

SkinResize::Area SkinContentView::resizeAreaWithPoint(const QPointF& p) const
{
    // None also makes beginSkinDrag treat the press as a move, so without a loaded skin the window
    // can still be dragged but not resized.
    if (!m_metrics.isLoaded())
        return SkinResize::None;
    return SkinResize::areaAt(p, handleInput());
}

bool SkinContentView::pointInBottomButtons(const QPointF& p) const
{
    if (m_hasHardwareKeys) {
        for (const QWidget* key : {static_cast<const QWidget*>(m_menuButton), static_cast<const QWidget*>(m_homeButton),
                                   static_cast<const QWidget*>(m_backButton)}) {
            // Turned keys are placed at the box they cover.
            if (holds(platform::View::frameOf(key), p))
                return true;
        }
    }
    // The strip's buttons where they stand, in either turn.
    const QPointF container = platform::View::frameOf(m_sideMenuContainer).topLeft();
    // These frames are relative to the strip, so the strip's origin is added first: a button at
    // (5, 3) in a strip at (100, 400) is tested at (105, 403).
    for (const QWidget* button : {static_cast<const QWidget*>(m_minimizeButton), static_cast<const QWidget*>(m_closeButton),
                                  static_cast<const QWidget*>(m_maximizeButton)}) {
        if (holds(platform::View::frameOf(button).translated(container), p))
            return true;
    }
    QRectF opener = platform::View::frameOf(m_toolBarButton);
    // When turned, the tested box drops by its own height: y 200 with height 30 is tested from 170
    // to 200.
    if (m_rotated)
        opener.translate(0, -opener.height());
    return holds(opener, p);
}

SkinContentView::CursorKind SkinContentView::cursorForPoint(const QPointF& p, bool pressedOrDragged) const
{
    // A missing owner forces the arrow, while missing services do not. The tests below run from
    // buttons to resize corners to screen, so a button that overlaps a corner still shows the
    // hand.
    if ((m_services && !m_services->isAllowUpdateCursor()) || !m_owner || !m_owner->isUpdateCursor())
        return CursorKind::Arrow;
    if (pointInBottomButtons(p))
        return CursorKind::PointingHand;
    switch (resizeAreaWithPoint(p)) {
    // The two diagonals swap when the skin is turned, so LeftTop gives north-west to south-east
    // upright and north-east to south-west turned.
    case SkinResize::LeftTop:
    case SkinResize::RightBottom:
        return m_rotated ? CursorKind::ResizeNorthEastSouthWest : CursorKind::ResizeNorthWestSouthEast;
    case SkinResize::LeftBottom:
    case SkinResize::RightTop:
        return m_rotated ? CursorKind::ResizeNorthWestSouthEast : CursorKind::ResizeNorthEastSouthWest;
    case SkinResize::None:
        break;
    }
    if (holds(m_mouseCapturingView->frame(), p))
        return pressedOrDragged ? CursorKind::Press : CursorKind::Circle;
    return CursorKind::Arrow;
}

void SkinContentView::applyCursor(CursorKind kind)
{
    // Made once: the picture cursors and the platform's own diagonal ones.
    static const QCursor circle = PSSUtil::cursorFromImage(QStringLiteral("skin_over_cursor"), Qt::CrossCursor);
    static const QCursor press = PSSUtil::cursorFromImage(QStringLiteral("skin_press_cursor"), Qt::CrossCursor);
    switch (kind) {
    case CursorKind::Arrow:
        // Dropping the cursor lets the parent's show through, instead of forcing an arrow here.
        unsetCursor();
        break;
    case CursorKind::PointingHand:
        setCursor(Qt::PointingHandCursor);
        break;
    case CursorKind::ResizeNorthEastSouthWest:
        setCursor(Qt::SizeBDiagCursor);
        break;
    case CursorKind::ResizeNorthWestSouthEast:
        setCursor(Qt::SizeFDiagCursor);
        break;
    case CursorKind::Press:
        setCursor(press);
        break;
    case CursorKind::Circle:
        setCursor(circle);
        break;
    }
}

// ---- the drag-and-resize loop ------------------------------------------------------------

void SkinContentView::beginSkinDrag(const QPointF& globalPoint, const QPointF& viewPoint)
{
    if (m_owner)
        m_owner->closeToolBox();
    if (m_services)
        m_services->hideMoreDrop();
    m_drag.start = globalPoint;
    // The area is found before the window is squared, because viewPoint belongs to the layout as
    // it was at the press.
    m_drag.area = resizeAreaWithPoint(viewPoint);
    if (m_drag.area != SkinResize::None && m_owner)
        m_owner->updateWindowSizeToSquare();
    // Read after the squaring, since each later step is applied to this frame.
    m_drag.startFrame = m_owner ? m_owner->windowFrame() : QRectF();
    m_drag.active = true;
    // Nothing else of the skin runs until the release.
    grabMouse();
}

void SkinContentView::continueSkinDrag(const QPointF& globalPoint)
{
    if (!m_drag.active || !m_owner)
        return;
    // The delta runs from the press, not from the last event, so steps do not add up. From a start
    // frame at (200, 300), deltas of (30, -10) and then (40, -10) move it to (230, 290) and then
    // (240, 290).
    const QPointF delta = PSSUtil::findDeltaPointWithPreviousePoint(m_drag.start, globalPoint);
    if (m_drag.area == SkinResize::None)
        m_owner->setWindowFrame(m_drag.startFrame.translated(delta));
    else
        m_owner->setWindowFrame(SkinResize::frameWithResizeArea(m_drag.area, m_drag.startFrame, delta, resizeShape()));
}

void SkinContentView::endSkinDrag()
{
    // Left releases arrive here even when no drag began; they must not resize the window or store
    // a ratio.
    if (!m_drag.active)
        return;
    m_drag.active = false;
    releaseMouse();
    // The window takes its content size before the layout and before ratio() is read, because that
    // ratio comes from the view's current bounds.
    if (m_owner)
        m_owner->updateWindowSizeToContentSize();
    updateComponentsFrame(false);
    // Tablet mode keeps its ratio under its own key; without services the ordinary key is used.
    const bool tablet = m_services && m_services->isTabletMode();
    platform::UserDefaults::standardUserDefaults().setObject(
        tablet ? PSSWindowGeometry::kStoredTabletRatioKey : PSSWindowGeometry::kStoredRatioKey, float(ratio()));
}

void SkinContentView::mousePressEvent(QMouseEvent* event)
{
    applyCursor(cursorForPoint(yUpPointFromWidget(event->position()), true));
    if (event->button() != Qt::LeftButton) {
        platform::View::mousePressEvent(event);
        return;
    }
    // A left press is not passed to the base class, unlike the other buttons.
    event->accept();
    beginSkinDrag(platform::geometry::qtPointToGlobal(event->globalPosition()), yUpPointFromWidget(event->position()));
}

void SkinContentView::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    // The pointer's shape stays as set at the press for the whole drag, even when it passes over
    // other areas.
    if (m_drag.active) {
        continueSkinDrag(platform::geometry::qtPointToGlobal(event->globalPosition()));
        return;
    }
    applyCursor(cursorForPoint(yUpPointFromWidget(event->position()), event->buttons().testFlag(Qt::LeftButton)));
}

void SkinContentView::mouseReleaseEvent(QMouseEvent* event)
{
    platform::View::mouseReleaseEvent(event);
    // Releasing another button leaves a running drag alone. The cursor is chosen afterwards, as
    // ending the drag lays the skin out again.
    if (event->button() == Qt::LeftButton)
        endSkinDrag();
    applyCursor(cursorForPoint(yUpPointFromWidget(event->position()), false));
    if (m_services)
        m_services->closeFileCursorWindow();
}

void SkinContentView::leaveEvent(QEvent* event)
{
    platform::View::leaveEvent(event);
    // A drag can carry the pointer outside the view, and its cursor must last until the release.
    if (!m_drag.active)
        applyCursor(CursorKind::Arrow);
}
