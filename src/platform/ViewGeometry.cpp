// Flips between y-up and y-down coordinates; the first screen's height is
// the flip line for global frames.
#include "platform/ViewGeometry.h"

#include <QGuiApplication>
#include <QScreen>

#include <atomic>

namespace platform::geometry {
namespace {
std::atomic<double> g_testHeight{-1};
}

double primaryScreenHeight()
{
    const double pinned = g_testHeight.load();
    if (pinned >= 0)
        return pinned;
    const auto screens = QGuiApplication::screens();
    return screens.isEmpty() ? 0.0 : screens.first()->geometry().height();
}

void setPrimaryScreenHeightForTesting(double height) { g_testHeight.store(height); }

QRectF localToQt(const QRectF& r, double h) { return {r.x(), h - r.y() - r.height(), r.width(), r.height()}; }
QRectF qtToLocal(const QRectF& r, double h) { return localToQt(r, h); }  // the flip is its own inverse
QPointF localPointToQt(const QPointF& p, double h) { return {p.x(), h - p.y()}; }
QPointF qtPointToLocal(const QPointF& p, double h) { return localPointToQt(p, h); }

QRectF globalToQt(const QRectF& r) { return localToQt(r, primaryScreenHeight()); }
QRectF qtToGlobal(const QRectF& r) { return qtToLocal(r, primaryScreenHeight()); }
QPointF globalPointToQt(const QPointF& p) { return localPointToQt(p, primaryScreenHeight()); }
QPointF qtPointToGlobal(const QPointF& p) { return qtPointToLocal(p, primaryScreenHeight()); }

QRectF originToCenterFrame(const QPointF& p, const QSizeF& size)
{
    return {p.x() - size.width() / 2, p.y() - size.height() / 2, size.width(), size.height()};
}

QRectF centerFrame(const QSizeF& size, const std::optional<QRectF>& main)
{
    if (!main)
        return {};
    return originToCenterFrame(QPointF(main->x() + main->width() / 2, main->y() + main->height() / 2 + 100), size);
}

QRectF convertedFrame(const QRectF& screenFrame, double firstScreenHeight)
{
    return localToQt(screenFrame, firstScreenHeight);
}

}  // namespace platform::geometry
