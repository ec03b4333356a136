// Pointer scaling and the synthesized gestures' point sequences.
#include "PSSSession/PSSInputMapping.h"

#include <algorithm>
#include <cstdlib>

namespace PSSInputMapping {

double clampRatio(double ratio)
{
    return std::clamp(ratio, 0.0, 1.0);
}

QPoint scaled(double x, double y, double width, double height)
{
    return QPoint(int(x * width), int(y * height));
}

bool isOnEdge(double clampedX, double clampedY)
{
    return clampedX == 0.0 || clampedX == 1.0 || clampedY == 0.0 || clampedY == 1.0;
}

std::vector<ZoomStep> zoomGesture(double ratioX, double ratioY, int deltaY, QSizeF screenSize, bool rotated,
                                  bool withClosingWheel)
{
    const double w = screenSize.width();
    const double h = screenSize.height();
    const QPointF c = rotated ? QPointF(ratioX * h, ratioY * w) : QPointF(ratioX * w, ratioY * h);
    const auto adjust = [w, h](QPointF p) {
        return QPointF(std::clamp(p.x(), 0.0, std::max(w - 1, 0.0)), std::clamp(p.y(), 0.0, std::max(h - 1, 0.0)));
    };

    int n = deltaY / 5;
    const bool isWheelUp = deltaY <= 0;
    double offset;
    double step;
    if (deltaY > 0) {
        n += 1;
        offset = 50;
        step = 5;
    } else {
        n -= 1;
        offset = 50 - 25 * n;
        step = -5;
    }

    QPointF p1 = adjust(c + QPointF(offset, offset));
    QPointF p2 = adjust(c - QPointF(offset, offset));
    std::vector<ZoomStep> steps{{ZoomStep::SingleDown, p1, {}}, {ZoomStep::DoubleDown, p1, p2},
                                {ZoomStep::DoubleMove, p1, p2}};
    for (int i = 0; i < 5 * std::abs(n); ++i) {
        p1 += QPointF(step, step);
        p2 -= QPointF(step, step);
        // Meeting the centre ends the pinch where it stands.
        if (p1.x() == c.x() || p1.y() == c.y() || p2.x() == c.x() || p2.y() == c.y())
            break;
        p1 = adjust(p1);
        p2 = adjust(p2);
        steps.push_back({ZoomStep::DoubleMove, p1, p2});
    }
    steps.push_back({ZoomStep::DoubleUp, p1, p2});
    steps.push_back({ZoomStep::SingleUp, p1, {}});
    if (withClosingWheel)
        steps.push_back({ZoomStep::Wheel, p1, {}, isWheelUp ? 8 : 7});
    return steps;
}

std::vector<GestureStep> unlockSwipe(QSizeF screenSize, int pssType)
{
    const int y = int(screenSize.height() * 4 / 5);
    const int d = int((screenSize.width() - 20) / 10);
    std::vector<GestureStep> steps{{GestureStep::Down, {10, y}, 0}};
    if (pssType == 1) {
        steps.push_back({GestureStep::Move, {10, y}, 0});
        for (int k = 1; k <= 10; ++k)
            steps.push_back({GestureStep::Move, {10 + k * d, y}, k == 1 ? 2 : 1});
        steps.push_back({GestureStep::Up, {10 + 10 * d, y}, 0});
    } else if (pssType == 2) {
        for (int k = 1; k <= 9; ++k)
            steps.push_back({GestureStep::Move, {10 + k * d, y}, 1});
        steps.push_back({GestureStep::Up, {10 + 9 * d, y}, 1});
    } else {
        return {};
    }
    return steps;
}

std::vector<GestureStep> clickGesture(double posX, double posY, QSizeF screenSize)
{
    const int x = int(posX * screenSize.width());
    const int y = int(posY * screenSize.height());
    std::vector<GestureStep> steps{{GestureStep::Down, {x, y}, 0}};
    for (int dx : {20, 25, 30, 35})
        steps.push_back({GestureStep::Move, {x + dx, y}, 1});
    steps.push_back({GestureStep::Up, {x + 35, y}, 1});
    return steps;
}

} // namespace PSSInputMapping
