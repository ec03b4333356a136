// Image operations of the full-screen rotation: a crop, and a quarter turn of
// a captured screen inside a square canvas.
#pragma once

#include <QImage>
#include <QRectF>

namespace ImageTransform {
// A new image of the rectangle's size holding that part of the image; the
// rectangle is in the image's y-up coordinates (origin bottom-left).
QImage imageFromRect(const QImage& image, const QRectF& yUpRect);

// A square canvas as wide as the image, holding the image turned by degrees
// (positive turns anticlockwise) about the canvas's centre line.
QImage rotateCapturedImageWithDegree(const QImage& image, double degrees);
}  // namespace ImageTransform
