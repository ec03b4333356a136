// Conversions between the application's y-up geometry (origin at the bottom
// left, as models and stored frames keep it) and Qt's y-down coordinates.
#pragma once

#include <QPointF>
#include <QRectF>

namespace platform::geometry {

// Height of the first screen: global y-up coordinates flip about it.
double primaryScreenHeight();
// Tests pin the flip height; a negative value returns to the real screen.
void setPrimaryScreenHeightForTesting(double height);

// Global frames (windows): y-up desktop coordinates to Qt's and back.
QRectF globalToQt(const QRectF& yUp);
QRectF qtToGlobal(const QRectF& qt);
QPointF globalPointToQt(const QPointF& yUp);
QPointF qtPointToGlobal(const QPointF& qt);

// Local frames (children): y-up inside a parent of the given height.
QRectF localToQt(const QRectF& yUp, double parentHeight);
QRectF qtToLocal(const QRectF& qt, double parentHeight);
QPointF localPointToQt(const QPointF& yUp, double parentHeight);
QPointF qtPointToLocal(const QPointF& qt, double parentHeight);

}  // namespace platform::geometry
