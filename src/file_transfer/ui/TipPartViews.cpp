// Drawing of the tip's picture and text parts.
#include "file_transfer/ui/TipPartViews.h"

#include "ui/toolkit/SkinDrawing.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

// Keeps the state of a picture or a text and paints from it: the setters store a value and request
// an update, and drawContent reads it later. Picture and turn are independent, so a new image
// keeps the turn gathered so far. textHeight measures with the same font and wrapping flags that
// the text is painted with, so the two must change together.
void TipImageView::setImageName(const QString& name)
{
    m_name = name;
    m_image = toolkit::skinImage(name);
    update();
}

void TipImageView::setImage(const QImage& image)
{
    m_name.clear();
    m_image = image;
    update();
}

void TipImageView::turnContents(double degrees)
{
    // fmod keeps the sign, so the turn stays between -360 and 360, both excluded: 270 plus 180
    // becomes 90.
    m_turn = std::fmod(m_turn + degrees, 360.0);
    update();
}

void TipImageView::drawContent(QPainter& painter)
{
    if (m_image.isNull())
        return;
    const QRectF b = bounds();
    // A quarter turn lays the picture across the box.
    const bool across = std::lround(std::abs(m_turn)) % 180 == 90;
    // The picture is fitted before it is rotated, so the box swaps its sides: a 200 by 100 part
    // offers 100 by 200, which fills the part again once turned.
    const QSizeF box = across ? b.size().transposed() : b.size();
    const QSizeF size = toolkit::imageSize(m_image).scaled(box, Qt::KeepAspectRatio);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(b.center());
    // QPainter rotates clockwise for positive angles while m_turn counts anticlockwise, hence the
    // minus.
    painter.rotate(-m_turn);
    painter.drawImage(QRectF(QPointF(-size.width() / 2, -size.height() / 2), size), m_image);
    painter.restore();
}

TipTextView::TipTextView(const QString& text, QWidget* parent) : platform::View(parent), m_text(text)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TipTextView::setText(const QString& text)
{
    m_text = text;
    update();
}

void TipTextView::setTextFont(const QFont& font)
{
    m_font = font;
    update();
}

double TipTextView::textHeight(double width) const
{
    const double w = width >= 0 ? width : bounds().width();
    const QRectF used = QFontMetricsF(m_font).boundingRect(QRectF(0, 0, w, 1e6),
                                                           Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_text);
    return m_text.isEmpty() ? 0 : used.height();
}

void TipTextView::drawContent(QPainter& painter)
{
    painter.setFont(m_font);
    painter.setPen(Qt::white);
    painter.drawText(bounds(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_text);
}
