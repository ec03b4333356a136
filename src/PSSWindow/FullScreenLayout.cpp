// The full-screen geometry rules; the column keeps 70 points while shown.
#include "PSSWindow/FullScreenLayout.h"

#include <cmath>

namespace FullScreenLayout {

QRectF findPSSViewRect(const QSizeF& display, double r, int degree, bool columnHidden)
{
    const double W = display.width();
    const double H = display.height();
    if (r <= 0 || W <= 0 || H <= 0)
        return {};
    if (degree == 0) {
        if (r > 1 && H / W > 0.6) {
            const double w = W - kColumnWidth;
            return {0, (H - w / r) / 2, w, w / r};
        }
        return {(W - r * H) / 2, -1, r * H, H + 2};
    }
    // Turned: the mirrored views lie on their side, so the picture is H / r wide.
    const double usable = columnHidden ? W : W - kColumnWidth;
    if (r * usable > H)
        return {(W - H / r) / 2, 0, H / r, H};
    return {0, (H - r * usable) / 2, usable, r * usable};
}

InnerFrame innerFrame(const QRectF& R, int degree)
{
    if (degree == 0)
        return {QRectF(1, 1, R.width() - 2, R.height() - 2), 0};
    return {QRectF(R.width() - 1, 1, R.height() - 2, R.width() - 2), 90};
}

ColumnPositions columnPositions(const QSizeF& display, bool sideBySide)
{
    ColumnPositions p;
    p.x = std::trunc(display.width() - 59);
    const double y0 = std::trunc(display.height() - 60);
    p.returnY = y0;
    p.rotateY = y0 - 57;
    p.captureY = y0 - 114;
    double last = p.captureY;
    if (sideBySide) {
        p.presentationY = y0 - 171;
        last = *p.presentationY;
    }
    p.sendUrlY = last - 57;
    p.hotspotY = last - 114;
    return p;
}

QList<QRectF> backgroundBars(const QRectF& C, const QSizeF& F, const QSizeF& D, int degree, double ratio,
                             bool rotating)
{
    if (rotating)
        return {QRectF(QPointF(0, 0), F)};
    const double right = C.x() + C.width() - 1;
    if (degree == 0 && ratio < 1)
        return {QRectF(0, 0, C.x() + 1, C.height() + 1), QRectF(right, 0, F.width() - right + 1, C.height() + 1)};
    return {QRectF(0, 0, C.x() + 1, D.height()), QRectF(right, 0, D.width() - right + 1, D.height()),
            QRectF(0, C.y() + C.height() - 1, D.width(), D.height() - C.y() - C.height() + 1),
            QRectF(0, 0, D.width(), C.y() + 1)};
}

Snapshot snapshot(const QSizeF& D, int degree, double ratio, const QRectF& P)
{
    const double W = D.width();
    const double H = D.height();
    if (degree == 1 || ratio > 1)
        return {QRectF(0, 0, W - kColumnWidth, H), QRectF(0, 0, W - kColumnWidth, H)};
    const double u = (W - P.height()) / 2;
    return {QRectF(u, 0, P.height(), P.height()), QRectF(u, 0, P.height(), P.height())};
}

QRectF fadeInFrame(const QSizeF& D, int newDegree)
{
    if (newDegree == 1)
        return {kColumnWidth, 0, D.width() - 2 * kColumnWidth, D.height()};
    return {(D.width() - D.height()) / 2, 0, D.height(), D.height()};
}

QRectF fadeInImageRect(const QRectF& target)
{
    return {0, (target.height() - target.width()) / 2, target.width(), target.width()};
}

}  // namespace FullScreenLayout
