// Drawing of a browser list header.
#include "MTPBrowser/UIControls/BrowserHeaderCell.h"

#include "MTPBrowser/UIControls/RQLumoFont.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>

namespace {
// Paints one header section from the state its cell holds: border and face first, then the title,
// an optional image and the sort triangle. Whether the cell looks sorted depends on a column
// priority of 0, which must be announced through drawSortIndicator before each draw, because
// drawWithFrame sets it back to 1 when done. The static helpers supply the colours and rectangles,
// and the indicator constants keep title and triangle apart.
constexpr double kIndicatorWidth = 9;
constexpr double kIndicatorHeight = 8;
} // namespace

void BrowserHeaderCell::drawSortIndicator(bool ascending, qint64 priority)
{
    m_isAscending = ascending;
    m_columnPriority = priority;
}

BrowserHeaderCell::Look BrowserHeaderCell::lookForSorted(bool sorted)
{
    if (sorted)
        return {QColor(172, 172, 172), QColor(218, 218, 218), QColor(185, 210, 229)};
    return {QColor(196, 209, 223), QColor(218, 232, 243), QColor(218, 232, 243)};
}

// Right-aligned 5 points from the edge and centred vertically: a 100 × 23 frame at the origin
// gives x 86 and y 7.5.
QRectF BrowserHeaderCell::sortIndicatorRect(const QRectF& frame)
{
    return QRectF(frame.right() - 5 - kIndicatorWidth, frame.y() + (frame.height() - kIndicatorHeight) / 2,
                  kIndicatorWidth, kIndicatorHeight);
}

// A sorted column gives up 14 more points for the triangle: a frame 100 wide leaves 76 instead of
// 90.
QRectF BrowserHeaderCell::titleRect(const QRectF& frame, int indent, bool sorted)
{
    double width = frame.width() - 10;
    if (sorted)
        width -= kIndicatorWidth + 5;
    return QRectF(frame.x() + 5 + indent, frame.y() + 3, width, frame.height());
}

void BrowserHeaderCell::drawWithFrame(QPainter& painter, const QRectF& frame)
{
    const bool sorted = m_columnPriority == 0;
    const Look look = lookForSorted(sorted);
    const double x = frame.x();
    const double y = frame.y();
    const double w = frame.width();
    const double h = frame.height();
    painter.save();
    painter.fillRect(frame, look.border);
    // The face painted next starts one point in, so this highlight stays visible as the left edge
    // and the border colour on the other three.
    painter.fillRect(QRectF(x, y + 1, 1, h - 2), look.leftHighlight);
    const QRectF face(x + 1, y + 1, w - 2, h - 2);
    QLinearGradient gradient(face.bottomLeft(), face.topLeft());
    gradient.setColorAt(0.2, look.face);
    gradient.setColorAt(0.8, look.face);
    painter.fillRect(face, gradient);

    const QRectF title = titleRect(frame, m_indent, sorted);
    painter.setFont(RQLumoFont::fontWithPixelSize(12, true));
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
    // The light copy, 1.7 points lower, must come first so that the dark title lies on top of it.
    painter.setPen(QColor(240, 240, 240));
    painter.drawText(title.translated(0, 1.7), flags, m_title);
    painter.setPen(QColor(7, 38, 73));
    painter.drawText(title, flags, m_title);
    if (!m_image.isNull()) {
        const QSizeF size = m_image.deviceIndependentSize();
        painter.drawImage(QPointF(title.center().x() - size.width() / 2, title.center().y() - size.height() / 2 + 3),
                          m_image);
    }
    if (sorted) {
        const QRectF s = sortIndicatorRect(frame);
        QPolygonF triangle;
        // y grows downward here, so ascending puts the base at the bottom and the tip points up.
        if (m_isAscending)
            triangle << QPointF(s.x(), s.y() + s.height() - 1) << QPointF(s.x() + s.width() / 2, s.y() + 1)
                     << QPointF(s.x() + s.width(), s.y() + s.height() - 1);
        else
            triangle << QPointF(s.x(), s.y() + 1) << QPointF(s.x() + s.width() / 2, s.y() + s.height() - 1)
                     << QPointF(s.x() + s.width(), s.y() + 1);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(128, 128, 128));
        painter.drawPolygon(triangle);
    }
    painter.restore();
    // Without this reset a column that is no longer the sort column would keep its darker look.
    m_columnPriority = 1;
}
