// Window dragging by the header: moves follow the pointer from where the press
// began; the release snaps the window back into its allowed area.
#include "ui/toolkit/VeloquinHeaderView.h"

#include "platform/ViewGeometry.h"

#include <QMouseEvent>

VeloquinHeaderView::VeloquinHeaderView(QWidget* parent) : platform::View(parent) {}

void VeloquinHeaderView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_delegate) {
        platform::View::mousePressEvent(event);
        return;
    }
    m_dragging = true;
    m_startPoint = platform::geometry::qtPointToGlobal(event->globalPosition());
    m_startFrame = m_delegate->windowFrame();
}

void VeloquinHeaderView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging || !(event->buttons() & Qt::LeftButton) || !m_delegate)
        return;
    const QPointF now = platform::geometry::qtPointToGlobal(event->globalPosition());
    m_delegate->setIsDashboardDragging(true);
    m_delegate->moveWindowByDragWithDeltaPoint(now - m_startPoint, m_startFrame);
}

void VeloquinHeaderView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_dragging || event->button() != Qt::LeftButton || !m_delegate)
        return;
    m_dragging = false;
    m_delegate->setIsDashboardDragging(false);
    m_delegate->setWindowFrame(m_delegate->flexibleFrame(m_delegate->windowFrame()));
}
