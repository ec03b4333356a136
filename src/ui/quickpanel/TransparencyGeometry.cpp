#include "ui/quickpanel/TransparencyGeometry.h"

#include <QSizeF>

#include <algorithm>

namespace TransparencyGeometry {

double scale(double skinRatio) { return std::min(1.0, skinRatio); }

QRectF sliderFrame(double r) { return {6 * r, 20 * r, 18 * r, 72 * r}; }

QSizeF panelSize(double r) { return {32 * r, 104 * r}; }

Label label(int value, bool firstLayout, double panelWidth, double r)
{
    if (value == kMaximum)
        return {(firstLayout ? 9 : 8) * r, QRectF(0, 2 * r, panelWidth - 3 * r, 13 * r)};
    return {10 * r, QRectF(2 * r, 2 * r, panelWidth - 5 * r, 13 * r)};
}

Bar bar(double r, const QRectF& bounds, double sliderX, double value)
{
    const double x = sliderX + (bounds.width() - 13 * r) / 2;
    const double f = 1 - (value - kMinimum) / double(kMaximum - kMinimum);
    const double emptyLength = f * bounds.height();
    return {QRectF(x, bounds.y() + emptyLength, 4 * r, bounds.height() - emptyLength),
            QRectF(x, bounds.y(), 4 * r, emptyLength)};
}

QRectF knob(double r, const QRectF& bounds, double value)
{
    const double side = 17 * r;
    const double f = 1 - (value - kMinimum) / double(kMaximum - kMinimum);
    const double y = std::clamp(f * bounds.height() - side / 2, bounds.y(), bounds.bottom() - side);
    return {bounds.x() + (bounds.width() - 14 * r) / 2, y, side, side};
}

}  // namespace TransparencyGeometry
