// Drawing of the line view, in y-up coordinates of its bounds.
#include "MTPBrowser/UIControls/LMLineDrawer.h"

#include <QPainter>
#include <QPainterPath>

// Draws a separator or a frame, with the view's own size deciding which. At each paint
// shapeForSize picks the shape, and the matching draw method builds its pens from the two colours,
// the two sizes and the dash flag. The setters store a value and schedule a repaint, so they can
// be called in any order.
LMLineDrawer::LMLineDrawer(QWidget* parent)
    : QWidget(parent)
{
}

void LMLineDrawer::setFirstColor(const QColor& color) { m_firstColor = color; update(); }
// A size of 0 or less switches that line off.
void LMLineDrawer::setFirstSize(double size) { m_firstSize = size; update(); }
void LMLineDrawer::setSecondColor(const QColor& color) { m_secondColor = color; update(); }
void LMLineDrawer::setSecondSize(double size) { m_secondSize = size; update(); }
void LMLineDrawer::setUseDash(bool dash) { m_useDash = dash; update(); }

// A side counts as long only above 3: 200 × 2 is horizontal, 2 × 200 vertical, 200 × 100 an
// outline and 3 × 3 filled.
LMLineDrawer::Shape LMLineDrawer::shapeForSize(const QSizeF& size)
{
    const bool wide = size.width() > 3;
    const bool tall = size.height() > 3;
    if (wide && tall)
        return Shape::Outline;
    if (wide)
        return Shape::Horizontal;
    if (tall)
        return Shape::Vertical;
    return Shape::Filled;
}

void LMLineDrawer::dashSetup(QPen& pen) const
{
    const double width = pen.widthF();
    // Also keeps a zero width out of the divisions below.
    if (!m_useDash || width <= 0)
        return;
    // Qt counts dashes in pen widths; the pattern is in points.
    pen.setDashPattern({2.0 / width, 3.0 / width});
    // For a pen 2 wide the pattern becomes 1 and 1.5 with offset 0.5, which is 2 points on, 3 off,
    // starting 1 point into a dash.
    pen.setDashOffset(1.0 / width);
}

QPen LMLineDrawer::pen(const QColor& color, double width) const
{
    // Flat caps keep dashes at their set length; Qt's default square cap would lengthen each one
    // into the gaps.
    QPen pen(color, width, Qt::SolidLine, Qt::FlatCap);
    dashSetup(pen);
    return pen;
}

void LMLineDrawer::drawOutline(QPainter& painter, double w, double h) const
{
    if (m_firstSize <= 0)
        return;
    painter.setPen(pen(m_firstColor, m_firstSize));
    painter.setBrush(Qt::NoBrush);
    // Only the first colour and size are used for an outline. The stroke is centred on the path,
    // so taking off the pen size keeps the far edges inside the view.
    painter.drawRect(QRectF(0, 0, w - m_firstSize, h - m_firstSize));
}

void LMLineDrawer::drawHorz(QPainter& painter, double w) const
{
    // The test matters because Qt draws a pen of width 0 as a one-pixel line, not as nothing.
    if (m_firstSize > 0) {
        painter.setPen(pen(m_firstColor, m_firstSize));
        // With y pointing up, the first line lies above the second, raised by the second's size.
        painter.drawLine(QPointF(0, m_secondSize), QPointF(w, m_secondSize));
    }
    if (m_secondSize > 0) {
        painter.setPen(pen(m_secondColor, m_secondSize));
        painter.drawLine(QPointF(0, 0), QPointF(w, 0));
    }
}

void LMLineDrawer::drawVert(QPainter& painter, double h) const
{
    if (m_firstSize > 0) {
        painter.setPen(pen(m_firstColor, m_firstSize));
        painter.drawLine(QPointF(0, 0), QPointF(0, h));
    }
    if (m_secondSize > 0) {
        painter.setPen(pen(m_secondColor, m_secondSize));
        // The second line stands to the right of the first, moved by the first's size.
        painter.drawLine(QPointF(m_firstSize, 0), QPointF(m_firstSize, h));
    }
}

void LMLineDrawer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.save();
    const double w = width();
    const double h = height();
    // y grows upward in the rules above.
    painter.translate(0, h);
    painter.scale(1, -1);
    painter.setRenderHint(QPainter::Antialiasing, false);
    switch (shapeForSize(QSizeF(w, h))) {
    case Shape::Filled:
        painter.fillRect(QRectF(0, 0, w, h), Qt::red);
        break;
    case Shape::Outline:
        drawOutline(painter, w, h);
        break;
    case Shape::Horizontal:
        drawHorz(painter, w);
        break;
    case Shape::Vertical:
        drawVert(painter, h);
        break;
    }
    painter.restore();
}
