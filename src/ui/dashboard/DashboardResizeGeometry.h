// Where a press on the dashboard resizes or moves the window, and the frame a
// resize drag gives. Points and frames are y-up.
#pragma once

#include <QPointF>
#include <QRectF>

namespace dashboardresize {

enum Area { Elsewhere = -1, BottomStrip = 0, TopStrip = 1, Title = 2 };

QRectF topResizeRect(double viewHeight);
QRectF bottomResizeRect();
// Tested in order: top strip, bottom strip, the title's frame.
Area resizeAreaWithPoint(const QPointF& point, double viewHeight, const QRectF& titleRect);

// The window frame for a drag of delta on an edge: the width and x never
// change, the height stays at or above minHeight, and a bottom-edge drag that
// reaches the minimum keeps the top edge where it is. y and height are cut to
// whole points toward zero.
QRectF frameWithResizeArea(int area, const QRectF& frame, const QPointF& delta, double minHeight);

}  // namespace dashboardresize

// One press-drag-release on the dashboard: the press's y-up screen point, its
// area and the window's frame at the press.
class DashboardDragTracker {
public:
    DashboardDragTracker(const QPointF& screenPoint, int area, const QRectF& frame)
        : pressPoint(screenPoint)
        , area(area)
        , originalFrame(frame)
    {
    }
    const QPointF pressPoint;
    const int area;
    const QRectF originalFrame;
};
