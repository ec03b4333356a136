// The arithmetic of mirroring input: picture ratios to phone pixels, and the
// point sequences of the synthesized pinch, unlock swipe and click. Pure
// functions; the session sends what they return.
#pragma once

#include <QPoint>
#include <QPointF>
#include <QSizeF>

#include <vector>

namespace PSSInputMapping {

double clampRatio(double ratio);
// Ratios scaled by a size, truncated toward zero.
QPoint scaled(double x, double y, double width, double height);
// A clamped pointer ratio sits on an edge of the picture.
bool isOnEdge(double clampedX, double clampedY);

// One send of a synthesized pinch. Points are truncated when sent.
struct ZoomStep {
    enum Kind { SingleDown, DoubleDown, DoubleMove, DoubleUp, SingleUp, Wheel };
    Kind kind;
    QPointF p1;
    QPointF p2;
    int wheelType = 0; // Wheel only: 8 after a pinch, 7 after a spread
    bool operator==(const ZoomStep&) const = default;
};

// The pinch at a pointer (clamped ratios) for a wheel movement with Control
// held, on a screen of the given size; the closing wheel step is added for
// the framed stream only.
std::vector<ZoomStep> zoomGesture(double ratioX, double ratioY, int deltaY, QSizeF screenSize, bool rotated,
                                  bool withClosingWheel);

// One send of a swipe or click, after so many gesture steps.
struct GestureStep {
    enum Kind { Down, Move, Up };
    Kind kind;
    QPoint point;
    int stepsBefore = 0;
    bool operator==(const GestureStep&) const = default;
};

// The swipe across the lower part of the screen that unlocks it: 1 over UIBC, 2 over EventShare.
std::vector<GestureStep> unlockSwipe(QSizeF screenSize, int pssType);
// A click with a short drag at the last drop point (ratios, y from the top).
std::vector<GestureStep> clickGesture(double posX, double posY, QSizeF screenSize);

} // namespace PSSInputMapping
