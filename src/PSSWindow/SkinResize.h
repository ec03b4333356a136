// The geometry of moving and resizing the skin window: the four corner
// handles, the square resize that keeps the skin's opposite corner in place,
// the size limits, and the corrections that keep a window on a screen. Frames
// are y-up: handles in the skin view's coordinates, window frames global.
#pragma once

#include "PSSWindow/SkinMetrics.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace SkinResize {

// Corner handles; None is the skin itself (a move).
enum Area { None = -1, LeftBottom = 0, LeftTop = 1, RightBottom = 2, RightTop = 3 };

struct Shape {
    QSizeF initSize;
    QSizeF minSize;
    QSizeF maxSize;
    double viewRatio = 0;
    bool rotated = false;
};

struct HandleInput {
    QRectF screen;       // the mirrored screen's frame in the view
    double imageWidth = 0;  // picture width, unscaled
    double imageHeight = 0; // picture height, scaled by 0.9
    double wr = 1;
    double hr = 1;
    bool rotated = false;
};

QRectF areaRect(Area area, const HandleInput& in);
// Right-top, right-bottom, left-top, left-bottom: the first holding the point.
Area areaAt(const QPointF& point, const HandleInput& in);

// The square window frame for a corner drag by delta from the starting frame.
QRectF frameWithResizeArea(Area area, const QRectF& start, const QPointF& delta, const Shape& shape);
// Clamps a square frame's size to the limits (the origin is left alone).
void getAvailableSize(QRectF& frame, const Shape& shape);

QPointF findWindowCenterPoint(const QRectF& rect);

// The move that brings the skin's extent inside the visible frame of the
// screen holding its centre (the last screen when none does).
QPointF findOverflowDeltaPoint(const QRectF& frame, const QList<SkinScreen>& screens, const Shape& shape);
// A window frame that lies on the remembered screen.
QRectF properFrame(const QRectF& frame, const SkinScreen& screen, const QList<SkinScreen>& screens,
                   const Shape& shape);

} // namespace SkinResize
