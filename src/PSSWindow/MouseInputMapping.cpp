// Ratios, wheel lines, the zoom gesture and the drag image of the input view.
#include "PSSWindow/MouseInputMapping.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

#include <cstdlib>

namespace MouseInputMapping {

QPointF ratio(const QPointF& p, const QSizeF& size, const Orientation& o)
{
    const double w = size.width();
    const double h = size.height();
    if (w <= 0 || h <= 0)
        return {};
    const double x = p.x() / w;
    const double y = p.y() / h;
    if (o.pictureTurns) {
        // The picture's turn within the view's own (possibly turned) frame.
        switch (((*o.pictureTurns + o.viewRotation / 90) % 4 + 4) % 4) {
        case 1: // its top on the view's right
            return QPointF(1 - y, 1 - x);
        case 2:
            return QPointF(1 - x, y);
        case 3: // its top on the view's left
            return QPointF(y, x);
        default:
            return QPointF(x, 1 - y);
        }
    }
    // A tablet of either orientation type follows the upright tablet's rules:
    // answering (0, 0) would leave a landscape tablet without pointer input.
    const bool turned = o.tablet ? o.rotated : o.horizontal;
    if (turned)
        return QPointF(1 - y, 1 - x);
    return QPointF(x, 1 - y);
}

QPoint WheelLines::add(const QPoint& angleDelta)
{
    constexpr int kNotch = 120;
    m_rest += angleDelta;
    const QPoint lines(m_rest.x() / kNotch, m_rest.y() / kNotch);
    m_rest -= lines * kNotch;
    return lines;
}

std::optional<int> ScrollZoomCounter::step(int dY, bool connectionZooming)
{
    if (dY != 0 && std::abs(dY) > std::abs(m_zoomDelta)) {
        m_zoomDelta = dY;
        ++m_calculateScrollWheel;
        return std::nullopt;
    }
    std::optional<int> start;
    if (m_calculateScrollWheel >= 2 && m_zoomDelta != 0 && !connectionZooming && !m_started) {
        m_calculateScrollWheel = 0;
        m_started = true;
        start = m_zoomDelta;
    }
    if (m_calculateScrollWheel < 2) {
        ++m_calculateScrollWheel;
    } else if (m_calculateScrollWheel >= 5 && std::abs(dY) <= 1 && m_zoomDelta != 0 && m_started) {
        reset();
    } else if (std::abs(dY) > 1) {
        ++m_calculateScrollWheel;
    } else {
        m_zoomDelta = 0;
        ++m_calculateScrollWheel;
    }
    return start;
}

void ScrollZoomCounter::reset()
{
    m_zoomDelta = 0;
    m_calculateScrollWheel = 0;
    m_started = false;
}

QImage countImage(const QString& count)
{
    constexpr int kSide = 250;
    QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const int length = int(count.size());
    if (length < 1 || length > 3)
        return image;
    static constexpr int kX[] = {45, 40, 33};
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(20);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The text's line box stands on y-up 49.
    const QFontMetricsF metrics(font);
    const double baseline = kSide - 49 - metrics.descent();
    painter.drawText(QPointF(kX[length - 1], baseline), count);
    return image;
}

QImage dragImage(const QImage& icon, const QImage& badge, const QImage& count)
{
    const QSizeF iconSize = icon.isNull() ? QSizeF(0, 0) : icon.deviceIndependentSize();
    const QSize size = (iconSize + QSizeF(14, 14)).toSize();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Origins are y-up in the drag image.
    auto place = [&](const QImage& part, double x, double y) {
        if (part.isNull())
            return;
        const QSizeF s = part.deviceIndependentSize();
        painter.drawImage(QRectF(x, size.height() - y - s.height(), s.width(), s.height()), part);
    };
    place(icon, 0, 0);
    place(badge, 52, 62);
    place(count, 20, 20);
    return image;
}

} // namespace MouseInputMapping
