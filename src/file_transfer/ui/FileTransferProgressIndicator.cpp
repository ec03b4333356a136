// Painting of the transfer bar.
#include "file_transfer/ui/FileTransferProgressIndicator.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
// Draws a rounded grey track and, over it, a blue fill whose width follows the current value. The
// setters store a number and ask for a repaint; drawBar then gets the width from fillWidth, and it
// works with the widget's own painter or another one.
constexpr double kBarHeight = 6;
const QColor kTrack(205, 205, 205);
const QColor kFill(44, 163, 225);

void fillRounded(QPainter& painter, const QRectF& rect, const QColor& color)
{
    QPainterPath path;
    // Radii 4 across and 10 up, capped by the bar's own half height.
    path.addRoundedRect(rect, std::min(4.0, rect.width() / 2), std::min(10.0, rect.height() / 2));
    painter.fillPath(path, color);
}
} // namespace

FileTransferProgressIndicator::FileTransferProgressIndicator(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void FileTransferProgressIndicator::setMinValue(double v)
{
    m_min = v;
    update();
}

void FileTransferProgressIndicator::setMaxValue(double v)
{
    m_max = v;
    update();
}

void FileTransferProgressIndicator::setDoubleValue(double v)
{
    // The test for NaN comes first because std::clamp would let it through, and the inner max
    // keeps the upper bound from falling below the lower one, which std::clamp doesn't allow.
    m_value = std::isnan(v) ? m_min : std::clamp(v, m_min, std::max(m_min, m_max));
    update();
}

double FileTransferProgressIndicator::fillWidth(double value, double maximum, double width)
{
    if (maximum <= 0 || width <= 0)
        return 0;
    // At width 392 and maximum 1, a value of 0.5 gives 196, while 0.01 gives 3.92, below the 7.84
    // limit, and so 0.
    const double p = value / maximum * width;
    return p >= 2 * width / 100 ? p : 0;
}

void FileTransferProgressIndicator::drawBar(QPainter& painter, const QRectF& rect) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(rect.x(), rect.y(), rect.width(), std::min(kBarHeight, rect.height()));
    fillRounded(painter, track, kTrack);
    const double p = fillWidth(m_value, m_max, rect.width());
    if (p > 0)
        fillRounded(painter, QRectF(track.x(), track.y(), p, track.height()), kFill);
}

void FileTransferProgressIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawBar(painter, rect());
}
