// Corner handles, square resize, limits and on-screen corrections of the skin
// window. Sizes pass through single precision where the window always did.
#include "PSSWindow/SkinResize.h"

namespace SkinResize {

// Finds which corner handle lies under a point and works out the window frame for a drag, in y-up
// coordinates. areaAt() tests the rectangles of areaRect(); frameWithResizeArea() then turns the
// drag into a square, has getAvailableSize() limit it, and shifts the origin to suit the corner.
// properFrame() fits a frame to a given screen and ends with the correction from
// findOverflowDeltaPoint().
QRectF areaRect(Area area, const HandleInput& in)
{
    const QRectF& p = in.screen;
    const double wr = in.wr;
    const double hr = in.hr;
    const double top = p.y() + p.height();
    const double right = p.x() + p.width();
    // Height of the picture beyond the screen, both margins together: a picture 800 high around a
    // screen of 600 at scale 1 gives 200, so the upright right-hand handles are 200 / 2 - 4 = 96
    // high.
    const double v = in.imageHeight * hr - p.height();
    const double hb = in.imageWidth * wr - p.width();
    if (!in.rotated) {
        switch (area) {
        case RightTop:
            return QRectF(p.width() - 15 * wr, top, 25 * wr, v / 2 - 4 * hr);
        case RightBottom:
            return QRectF(p.width() - 15 * wr, p.y() - v / 2 + 4 * hr, 25 * wr, v / 2 - 4 * hr);
        case LeftTop:
            return QRectF(p.x() - 4 * wr, top + 4 * hr, 15 * wr, v / 2 - 4 * wr);
        case LeftBottom:
            return QRectF(p.x() - 2 * wr, p.y() - v / 2 + 4 * hr, 25 * wr, v / 2 - 4 * wr);
        case None:
            break;
        }
        return {};
    }
    switch (area) {
    case RightTop:
        return QRectF(right + 2 * wr, top - 24 * hr, hb / 4 - 5 * hr, 25 * wr);
    case RightBottom:
        return QRectF(right + 4 * wr, p.y(), hb / 4 - 5 * wr, 12 * hr);
    case LeftTop:
        return QRectF(p.x() - hb / 4 + 2 * hr, top - 20 * hr, hb / 4 - 5 * hr, 22 * hr);
    case LeftBottom:
        return QRectF(p.x() - hb / 4 + 2 * wr, p.y(), hb / 4 - 5 * hr, 25 * hr);
    case None:
        break;
    }
    return {};
}

Area areaAt(const QPointF& point, const HandleInput& in)
{
    // Where handles overlap, the first in this order wins.
    for (Area area : {RightTop, RightBottom, LeftTop, LeftBottom}) {
        const QRectF r = areaRect(area, in);
        // Inclusive of the lower edges, as a y-up rectangle holds its origin.
        if (point.x() >= r.x() && point.x() < r.x() + r.width() && point.y() >= r.y() &&
            point.y() < r.y() + r.height())
            return area;
    }
    return None;
}

void getAvailableSize(QRectF& frame, const Shape& shape)
{
    // initSize needs a non-zero height, as it is the divisor here.
    const double ar = shape.initSize.width() / shape.initSize.height();
    const bool natural = (!shape.rotated && ar < 1) || (shape.rotated && ar > 1);
    const double maxH = shape.maxSize.height();
    if (natural) {
        // Only the size changes in this method; the origin stays, and the caller moves the frame
        // afterwards.
        if (frame.height() > maxH)
            frame.setSize(QSizeF(maxH, maxH));
        else if (frame.height() < shape.minSize.height())
            frame.setSize(shape.minSize);
        return;
    }
    // The square may exceed maxH as long as the picture's shorter side does not: with maxH 900 and
    // a ratio of 2 the side stops at 1800, which leaves the picture 900 high.
    if (ar > 1 && frame.width() > maxH * ar)
        frame.setSize(QSizeF(maxH * ar, maxH * ar));
    else if (ar < 1 && frame.width() > maxH / ar)
        frame.setSize(QSizeF(maxH / ar, maxH / ar));
    else if (frame.width() < shape.minSize.width())
        frame.setSize(shape.minSize);
}

QRectF frameWithResizeArea(Area area, const QRectF& start, const QPointF& delta, const Shape& shape)
{
    // Upright, vertical travel sets the size: a top corner pulled up by 100 and a bottom corner
    // pulled down by 100 both grow a side of 400 to 500. Turned, the negated horizontal travel
    // takes its place.
    const float d = shape.rotated ? -float(delta.x()) : float(delta.y());
    const bool topArea = area == LeftTop || area == RightTop;
    const double side = topArea ? start.height() + d : start.height() - d;
    QRectF frame(start.topLeft(), QSizeF(side, side));
    // Limited before diff is taken, so the origin shifts by the growth that was really allowed and
    // the window does not drift when the pointer goes past a limit.
    getAvailableSize(frame, shape);

    const float f = float(frame.width());
    const float l = float(start.width());
    const float diff = f - float(start.width());
    const float vr = float(shape.viewRatio);
    // Growth of the empty margin on each side of the picture within its square. At ratio 0.5,
    // going from 400 to 500 widens the two gaps from 200 to 250 in all, so o is 25.
    const float o = vr < 1 ? ((f - f * vr) - (l - l * vr)) / 2 : ((f - f / vr) - (l - l / vr)) / 2;

    double x = start.x();
    double y = start.y();
    const bool narrow = vr < 1;
    const bool turned = shape.rotated;
    switch (area) {
    case RightTop:
        // With diff 100 and o 25, x moves left by 25 while the margin grows by 25, so the
        // picture's left edge stays put; y is unchanged, so its bottom does too.
        if (narrow && !turned) x -= o;
        else if (narrow) { x -= diff; y -= o; }
        else if (!turned) y -= o;
        else x -= diff - o;
        break;
    case RightBottom:
        if (narrow && !turned) { x -= o; y -= diff; }
        else if (narrow) y -= o;
        else if (!turned) y -= diff - o;
        else x -= o;
        break;
    case LeftTop:
        // The mirror case: x moves by 100 - 25 = 75, which holds the picture's right edge.
        if (narrow && !turned) x -= diff - o;
        else if (narrow) { x -= diff; y -= diff - o; }
        else if (!turned) { x -= diff; y -= o; }
        else { x -= diff - o; y -= diff; }
        break;
    case LeftBottom:
        if (narrow && !turned) { x -= diff - o; y -= diff; }
        else if (narrow) y -= diff - o;
        else if (!turned) { x -= diff; y -= diff - o; }
        else { x -= o; y -= diff; }
        break;
    case None:
        break;
    }
    // QRectF's "top left" is simply its x and y, here the lower left corner; moving it keeps the
    // size.
    frame.moveTopLeft(QPointF(x, y));
    return frame;
}

QPointF findWindowCenterPoint(const QRectF& rect)
{
    return QPointF(rect.x() + rect.width() / 2, rect.y() + rect.height() / 2);
}

QPointF findOverflowDeltaPoint(const QRectF& frame, const QList<SkinScreen>& screens, const Shape& shape)
{
    if (screens.isEmpty())
        return {};
    const QPointF c = findWindowCenterPoint(frame);
    // Used when the centre lies on none of the screens.
    QRectF s = screens.last().visibleFrame;
    for (const SkinScreen& screen : screens) {
        const QRectF& f = screen.frame;
        // Half-open bounds give a centre on the edge between two adjoining screens to just one of
        // them.
        if (c.x() >= f.x() && c.x() < f.x() + f.width() && c.y() >= f.y() && c.y() < f.y() + f.height()) {
            s = screen.visibleFrame;
            break;
        }
    }
    const double hw = shape.rotated ? frame.width() * shape.viewRatio / 2 : frame.width() / 2;
    const double hh = shape.rotated ? frame.height() / 2 : frame.height() * shape.viewRatio / 2;
    float dx = 0;
    float dy = 0;
    // At most one side is corrected per axis, the right before the left: a centre at 900 with half
    // width 150 and a limit of 1000 gives -50.
    if (c.x() + hw > s.x() + s.width())
        dx = float(s.x() + s.width() - (c.x() + hw));
    else if (c.x() - hw < s.x())
        dx = float(s.x() - (c.x() - hw));
    if (c.y() + hh > s.y() + s.height())
        dy = float(s.y() + s.height() - (c.y() + hh));
    else if (c.y() - hh < s.y())
        dy = float(s.y() - (c.y() - hh));
    return QPointF(dx, dy);
}

QRectF properFrame(const QRectF& start, const SkinScreen& screen, const QList<SkinScreen>& screens,
                   const Shape& shape)
{
    QRectF frame = start;
    if (frame.height() > screen.visibleFrame.height()) {
        const double side = screen.visibleFrame.height();
        frame.setSize(QSizeF(side, side));
    }
    // Taken after the shrink, which keeps the origin and so moves the centre.
    const QPointF c = findWindowCenterPoint(frame);
    const QRectF& s = screen.frame;
    if (c.x() < s.x())
        frame.translate(s.x() - c.x(), 0);
    else if (c.x() > s.x() + s.width() - 1)
        frame.translate(-(c.x() - (s.x() + s.width() - 1)), 0);
    if (c.y() < s.y())
        frame.translate(0, s.y() - c.y());
    else if (c.y() > s.y() + s.height() - 1)
        frame.translate(0, -(c.y() - (s.y() + s.height() - 1)));
    // Runs last, since it picks its screen by the centre just brought onto this one.
    return frame.translated(findOverflowDeltaPoint(frame, screens, shape));
}

} // namespace SkinResize
