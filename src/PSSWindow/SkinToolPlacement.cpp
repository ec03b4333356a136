// The skin's control placement, in the single precision the layout has
// always used for its sizes so that the controls land on the same points.
#include "PSSWindow/SkinToolPlacement.h"

#include <algorithm>

namespace SkinToolPlacement {

// Computes frames for the skin's controls from the scale and the frames handed in, keeping no
// state between calls. Button size and gaps come first and feed the strip, the bezel buttons and
// the spacing between them. The opener's frame then goes back in as the anchor for its neighbours
// and the tool box, and the box's frame anchors the slider, so a caller must place them in that
// order. Most functions have an upright and a turned case, because the picture's top edge lies
// along the view's right side when turned.
QSizeF findSideButtonSize(const SkinLayout::Scale& s)
{
    const float k = float(s.k);
    return QSizeF(28 * s.wr * k, 28 * s.hr * k);
}

// The gap follows wr but not k: with wr 1 and k 0.5 a button shrinks from 28 to 14 points while
// the gap stays 4.
float findSpaceX(const SkinLayout::Scale& s) { return float(4 * s.wr); }

float findSpaceY(const SkinLayout::Scale& s) { return float(4 * s.hr); }

QSizeF sideMenuSize(const SkinLayout::Scale& s)
{
    const QSizeF b = findSideButtonSize(s);
    // Three buttons with a gap before, between and after them: at unit scale 3 * 28 + 4 * 4 = 100
    // wide and 28 + 2 * 4 = 36 high.
    return QSizeF(float(3 * b.width() + 4 * findSpaceX(s)), float(b.height() + 2 * findSpaceY(s)));
}

double toolScale(double ratio) { return ratio >= 1 ? 1.0 : ratio; }

QRectF sideMenuFrame(const SkinLayout::Scale& s, const QRectF& p)
{
    const QSizeF c = sideMenuSize(s);
    const float m = float(s.k * s.hr);
    const float sy = findSpaceY(s);
    // Flush with the screen's right edge and lowered by sy + m, so at unit scale the strip's
    // bottom lies 5 points below the screen's top edge.
    if (!s.rotated)
        return QRectF(float(p.x() + p.width() - c.width()), float(p.y() + p.height() - sy - m), c.width(), c.height());
    return QRectF(float(p.x() + p.width() - sy - m), float(p.y() + c.width() + 12 * s.k * s.hr), c.width(), c.height());
}

QRectF sideMenuButtonFrame(const SkinLayout::Scale& s, int index)
{
    const QSizeF b = findSideButtonSize(s);
    const float sx = findSpaceX(s);
    const float y = findSpaceY(s) + 1;
    // At unit scale the buttons start at 4, 36 and 68; the last ends at 96, which leaves the
    // closing gap of the 100-point strip. The index is not checked.
    const float x = float((index + 1) * sx + index * b.width());
    return QRectF(x, y, b.width(), b.height());
}

QRectF toolbarButtonFrame(const SkinLayout::Scale& s, const LcdCorner& lcd)
{
    const QSizeF b = findSideButtonSize(s);
    const double W = s.view.width();
    const double H = s.view.height();
    // lcd.top counts down from the picture's top, hence the subtraction from H. At unit scale,
    // left 20, top 100 and H 800 give the origin (34, 700).
    if (!s.rotated)
        return QRectF((lcd.left + 14) * s.k * s.wr, H - (lcd.top + 1) * s.k * s.hr + 1, b.width(), b.height());
    return QRectF(W - (lcd.top + 1) * s.k * s.hr, H - (lcd.left + 14) * s.k * s.hr + 1, b.width(), b.height());
}

QRectF quickInputButtonFrame(const SkinLayout::Scale& s, const LcdCorner& lcd, const QRectF& o)
{
    const QSizeF b = findSideButtonSize(s);
    if (!s.rotated)
        return QRectF(o.x() + o.width() + findSpaceX(s), s.view.height() - lcd.top * s.k * s.hr, b.width(), b.height());
    // Turned, the next place along the bezel is downwards, so the button keeps the opener's x and
    // drops by one button and one gap.
    return QRectF(o.x(), o.y() - o.width() - findSpaceX(s), b.width(), b.height());
}

QRectF hotspotButtonFrame(const SkinLayout::Scale& s, const LcdCorner& lcd, const QRectF& o)
{
    const QSizeF b = findSideButtonSize(s);
    return QRectF(o.x() + o.width() + findSpaceX(s), s.view.height() - lcd.top * s.k * s.hr + 2, b.width(), b.height());
}

QRectF toolBoxFrame(const SkinLayout::Scale& s, double ratio, bool sideBySide, const QRectF& o, double bh)
{
    const double rho = toolScale(ratio);
    const QSizeF size(262 * rho, (sideBySide ? 214 : 169) * rho);
    // The origin uses bh, the box's earlier height, so the box's top lies 2 * rho under the opener
    // only when bh equals the new height.
    if (!s.rotated)
        return QRectF(QPointF(9 * rho, o.y() - bh - 2 * rho), size);
    // Turned, the box stays upright: it opens left of the opener, 12 points
    // below the window's top edge.
    return QRectF(QPointF(o.x() - size.width() - 2 * rho, s.view.height() - 12 * rho - size.height()), size);
}

QRectF sliderFrame(const SkinLayout::Scale& s, double ratio, bool sideBySide, const QRectF& b, const QRectF& i)
{
    const double c = std::min(ratio, 1.0);
    const QSizeF size(32 * c, 104 * c);
    if (s.rotated) {
        if (sideBySide)
            return QRectF(QPointF(b.x() + i.width() - 218 * c, b.y() - b.height() - 44 * c), size);
        return QRectF(QPointF(b.x() + i.width() - 260 * c, b.y() - b.height() - 89 * c), size);
    }
    const double lift = sideBySide ? 5 : 10;
    // The item's frame is relative to the box, so the box's origin is added. The slider's top ends
    // up lift * c above the item's top.
    return QRectF(QPointF(b.x() + i.width() + 3 * c, b.y() + i.y() + i.height() - size.height() + lift * c), size);
}

QPointF quickInputOrigin(const QRectF& r, const QSizeF& q, double sw, bool rotated)
{
    if (!rotated) {
        // Right of the skin if the window fits with 10 points to spare, otherwise left of it. A
        // skin at x 500, 400 wide, with a 300-point window on a 1000-point screen fails 1000 >
        // 1210, so x is 195.
        const double x = sw > r.x() + r.width() + q.width() + 10 ? r.x() + r.width() + 5 : r.x() - q.width() - 5;
        return QPointF(x, r.y() + r.height() - q.height() - 3);
    }
    // Turned, r still carries the unturned size: its height is the extent left of r.x and its
    // width the extent upwards.
    const double x = sw > r.x() + q.width() + 10 ? r.x() + 5 : r.x() - q.width() - r.height();
    return QPointF(x, r.y() + r.width() - q.height() - 4);
}

} // namespace SkinToolPlacement
