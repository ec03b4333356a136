// Hit areas and resize frames of the dashboard.
#include "ui/dashboard/DashboardResizeGeometry.h"

#include <cmath>

namespace dashboardresize {

namespace {
// Inclusive at the origin edges, exclusive at the far ones.
bool inside(const QRectF& rect, const QPointF& point)
{
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top() && point.y() < rect.bottom();
}
}  // namespace

// Heights count upwards from the bottom, so the top strip sits at the high end: a view 600 high
// gives y from 596 up to 600.
QRectF topResizeRect(double viewHeight) { return QRectF(8, viewHeight - 4, 344, 4); }

QRectF bottomResizeRect() { return QRectF(8, 8, 344, 10); }

Area resizeAreaWithPoint(const QPointF& point, double viewHeight, const QRectF& titleRect)
{
    if (inside(topResizeRect(viewHeight), point))
        return TopStrip;
    if (inside(bottomResizeRect(), point))
        return BottomStrip;
    if (inside(titleRect, point))
        return Title;
    return Elsewhere;
}

QRectF frameWithResizeArea(int area, const QRectF& frame, const QPointF& delta, double minHeight)
{
    double y = frame.y();
    double height = frame.height();
    if (area == TopStrip) {
        height = std::max(minHeight, frame.height() + delta.y());
    }
    else if (area == BottomStrip) {
        // The height may not go below the minimum, so y is worked back from the top edge. With y
        // 100, height 500, minimum 400 and a drag of 150, 400 exceeds 350: the height becomes 400
        // and y 200, and the top stays at 600.
        if (minHeight > frame.height() - delta.y()) {
            height = minHeight;
            y = frame.y() + frame.height() - minHeight;
        }
        else {
            height = frame.height() - delta.y();
            y = frame.y() + delta.y();
        }
    }
    // Title and Elsewhere arrive here with the frame's own y and height, which are still
    // truncated.
    return QRectF(frame.x(), std::trunc(y), frame.width(), std::trunc(height));
}

}  // namespace dashboardresize
