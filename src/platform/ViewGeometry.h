// Conversions between the application's y-up geometry (origin at the bottom
// left, as models and stored frames keep it) and Qt's y-down coordinates.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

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

// Screen frames (y-up global), for centring popups and for models that keep
// screens top-left.
// The rectangle of that size centred on the point.
QRectF originToCenterFrame(const QPointF& point, const QSizeF& size);
// Centred 100 points above the middle of the main screen's frame; the zero
// rectangle without a main screen.
QRectF centerFrame(const QSizeF& size, const std::optional<QRectF>& mainScreenFrame);
// A y-up screen frame in top-left global coordinates, flipped about the
// first screen's height.
QRectF convertedFrame(const QRectF& screenFrame, double firstScreenHeight);

}  // namespace platform::geometry
