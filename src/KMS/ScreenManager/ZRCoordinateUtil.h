// Conversions between global coordinates (origin at the top-left corner of the
// first screen, y down) and screen coordinates (origin at its bottom left, y up).
// Each conversion is its own inverse.
#pragma once

#include <QPointF>
#include <QRectF>

namespace ZRCoordinateUtil {

QPointF screenPointFromGlobalPoint(double x, double y);
QRectF screenRectFromGlobalRect(const QRectF& rect);

}  // namespace ZRCoordinateUtil
