// Moving and resizing the borderless main window from the dashboard: the hit
// areas and their cursors, and the press-drag-release loop, run as a small
// state machine over the content view's events while it holds the pointer.
#include "ui/dashboard/DashBoardViewController.h"

#include "platform/UserDefaults.h"
#include "platform/ViewGeometry.h"
#include "ui/dashboard/DashboardResizeGeometry.h"
#include "ui/toolkit/ZRTextField.h"

#include <QDragEnterEvent>
#include <QMouseEvent>

namespace {

// Screen coordinates are used because the window moves under the pointer during a drag, which
// would shift positions measured inside it. They are y-up, so an upward drag gives a positive y.
QPointF screenPointOf(const QMouseEvent* event) { return platform::geometry::qtPointToGlobal(event->globalPosition()); }

}  // namespace

QRectF DashBoardViewController::titleViewRect() const
{
    // The title's frame in the dashboard view's y-up coordinates.
    const QRectF inHeader = platform::View::frameOf(titleText);
    const QRectF header = platform::View::frameOf(dashboardHeaderView);
    // The title's frame is relative to the header, so the header's origin is added: a title at 20,
    // 30 in a header at 0, 500 lies at 20, 530.
    return inHeader.translated(header.topLeft());
}

int DashBoardViewController::resizeAreaWithPoint(const QPointF& yUpPoint) const
{
    return dashboardresize::resizeAreaWithPoint(yUpPoint, m_contentView->bounds().height(), titleViewRect());
}

QRectF DashBoardViewController::frameWithResizeArea(int area, const QRectF& frame, const QPointF& delta) const
{
    // Without a host to ask, the minimum height passed on is 0.
    const double minHeight = m_host.getMinSize ? m_host.getMinSize() : 0;
    return dashboardresize::frameWithResizeArea(area, frame, delta, minHeight);
}

// The delta is the whole distance from the given frame, not a step since the last call. Passing
// the current frame with a delta counted from the press would add the same movement repeatedly.
void DashBoardViewController::resizeWindowWithDeltaPoint(const QPointF& delta, int area,
                                                         const QRectF& originalWindowFrame)
{
    const QRectF frame = frameWithResizeArea(area, originalWindowFrame, delta);
    if (m_host.setWindowFrame)
        m_host.setWindowFrame(frame);
    else
        m_contentView->window()->setGeometry(platform::geometry::globalToQt(frame).toRect());
}

void DashBoardViewController::cursorUpdate(const QPointF& yUpPoint)
{
    // A drag in progress keeps its cursor and keeps the popover closed.
    if (m_tracker)
        return;
    switch (resizeAreaWithPoint(yUpPoint)) {
    case dashboardresize::Title:
        ShowPopOver();
        break;
    case dashboardresize::Elsewhere:
        HiddenPopOver();
        m_contentView->setCursor(Qt::ArrowCursor);
        break;
    default:
        m_contentView->setCursor(m_northSouthResizeCursor);
        HiddenPopOver();
        break;
    }
}

// Ends the drag state without touching the window's frame. The grab is released only if the
// content view still holds it, so another widget's grab is left alone.
void DashBoardViewController::finishMouseTracking()
{
    if (!m_tracker)
        return;
    m_tracker.reset();
    if (m_contentView && QWidget::mouseGrabber() == m_contentView)
        m_contentView->releaseMouse();
}

// Without a fitting callback the current frame is set again unchanged; without a frame setter
// nothing happens.
void DashBoardViewController::fitWindowToScreen()
{
    const QRectF current = m_host.windowFrame
                               ? m_host.windowFrame()
                               : platform::geometry::qtToGlobal(QRectF(m_contentView->window()->geometry()));
    const QRectF fitted = m_host.fitFrameToScreen ? m_host.fitFrameToScreen(current) : current;
    if (m_host.setWindowFrame)
        m_host.setWindowFrame(fitted);
}

void DashBoardViewController::saveDashboardFrame()
{
    platform::UserDefaults::standardUserDefaults().setBool(QStringLiteral("OPENED_MUSIC"), isOpenMusicPlayer);
    if (m_host.saveFrameUsingName)
        m_host.saveFrameUsingName(QStringLiteral("VeloquinDashboardView"));
}

// Ends a drag that gets no release. Unlike a release, it fits the window to the screen without
// saving the frame.
void DashBoardViewController::dropWindowDrag()
{
    if (!m_tracker)
        return;
    finishMouseTracking();
    fitWindowToScreen();
}

// Returning true keeps an event from the content view, false lets it through. A left press creates
// the tracker, moves read it, and the release or dropWindowDrag removes it.
bool DashBoardViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_contentView)
        return QObject::eventFilter(watched, event);
    const auto localYUp = [this](const QPointF& qtPoint) {
        return platform::geometry::qtPointToLocal(qtPoint, m_contentView->height());
    };
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A press during a drag must not replace the tracker, or the start point and frame would
        // be lost.
        if (mouse->button() != Qt::LeftButton || m_tracker)
            return false;
        const QWidget* window = m_contentView->window();
        const QRectF frame =
            m_host.windowFrame ? m_host.windowFrame() : platform::geometry::qtToGlobal(QRectF(window->geometry()));
        // Area and frame are fixed at the press, so a drag begun on an edge goes on resizing even
        // when the pointer leaves that edge.
        m_tracker = std::make_unique<DashboardDragTracker>(screenPointOf(mouse),
                                                           resizeAreaWithPoint(localYUp(mouse->position())), frame);
        // The drag belongs to the dashboard until the release, wherever the pointer goes.
        m_contentView->grabMouse();
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!m_tracker) {
            // Hover feedback is for moves with no button held; a move with some button down but no
            // tracker changes neither cursor nor popover.
            if (mouse->buttons() == Qt::NoButton)
                cursorUpdate(localYUp(mouse->position()));
            return false;
        }
        // The drag is not ended here: the move is swallowed, and the tracker stays until the
        // release or dropWindowDrag.
        if (!(mouse->buttons() & Qt::LeftButton))
            return true;
        HiddenPopOver();
        HiddenWifiSignal();
        const QPointF delta = screenPointOf(mouse) - m_tracker->pressPoint;
        if (m_tracker->area == dashboardresize::Elsewhere || m_tracker->area == dashboardresize::Title) {
            if (m_host.moveWindowByDrag)
                m_host.moveWindowByDrag(delta, m_tracker->originalFrame);
            else
                m_contentView->window()->setGeometry(
                    platform::geometry::globalToQt(m_tracker->originalFrame.translated(delta)).toRect());
        }
        else {
            resizeWindowWithDeltaPoint(delta, m_tracker->area, m_tracker->originalFrame);
            // The drop view must cover the content view exactly, since drag events are handed to
            // it below with their coordinates unchanged.
            dragDropDashBoardView->setGeometry(m_contentView->rect());
            dragDropDashBoardView->update();
        }
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Releasing another button does not end the drag.
        if (!m_tracker || mouse->button() != Qt::LeftButton)
            return false;
        // The tracker goes first, so events caused by saving and fitting find no drag in progress.
        finishMouseTracking();
        saveDashboardFrame();
        fitWindowToScreen();
        return true;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
        // Drags no view under the whole-dashboard view took; it covers the
        // content view exactly, so the coordinates hold.
        dragDropDashBoardView->handleDragEvent(event);
        return true;
    default:
        return false;
    }
}
