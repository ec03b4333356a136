// Pure pieces of the mirrored-screen input: pointer positions as ratios of the
// mirrored picture, wheel angles as whole lines, the Control-wheel zoom
// gesture counter and the drag image of files leaving the phone.
#pragma once

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace MouseInputMapping {

struct Orientation {
    bool tablet = false;
    bool horizontal = false; // a phone that last reported its display "V"
    bool rotated = false;    // the skin is turned (tablets)
    // Quarter turns clockwise of the picture as drawn on the screen, when the
    // video view knows them; the flags above stand in otherwise.
    std::optional<int> pictureTurns;
    int viewRotation = 0; // the input view's own turn, degrees anticlockwise
};

// p is y-up in the view. (0, 0) is the picture's top-left corner, wherever
// the picture's turn put it.
QPointF ratio(const QPointF& p, const QSizeF& size, const Orientation& orientation);

// Wheel angles to whole lines; what is left of a notch waits for the next event.
class WheelLines {
public:
    // Qt's angle delta: x positive to the left (X11 button 6), y positive up.
    QPoint add(const QPoint& angleDelta);

private:
    QPoint m_rest;
};

// The Control-wheel gesture: counts notches and decides when zooming starts and ends.
class ScrollZoomCounter {
public:
    // One wheel event with Control held; answers the delta to start zooming with.
    std::optional<int> step(int dY, bool connectionZooming);
    void reset();
    int zoomDelta() const { return m_zoomDelta; }
    int calculateScrollWheel() const { return m_calculateScrollWheel; }
    bool isStarted() const { return m_started; }

private:
    int m_zoomDelta = 0;
    int m_calculateScrollWheel = 0;
    bool m_started = false;
};

// The count of dragged items on a 250-point square; four characters or more draw nothing.
QImage countImage(const QString& count);
// Icon, badge and count image composed into the picture that follows the pointer.
QImage dragImage(const QImage& icon, const QImage& badge, const QImage& count);

} // namespace MouseInputMapping
