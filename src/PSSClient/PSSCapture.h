// Screen capture: a shown picture converted to RGB and turned the way the
// user sees it.
#pragma once

#include "PSSClient/PSSPicture.h"

#include <QImage>

// The picture as packed 24-bit RGB at its own size; null when the conversion fails.
QImage pssCaptureRGBImage(const PSSPicture& picture);

// A new image of swapped size with the image turned by angle degrees
// (positive: counter-clockwise) about its centre; on a vertical display also
// scaled by height / width.
QImage rotateImage(const QImage& image, double angle, bool verticalDisplay);

// Turns a capture upright for the transport, the window's rotation and its display flag.
QImage pssUprightCapture(const QImage& image, int pssType, int rotation, bool verticalDisplay);
