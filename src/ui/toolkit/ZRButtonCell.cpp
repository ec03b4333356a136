// Base cell painting: state images and centred titles.
#include "ui/toolkit/ZRButtonCell.h"

#include "ui/toolkit/SkinDrawing.h"

#include <QFontMetricsF>

#include <cmath>

namespace toolkit {
void drawCentredTitle(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
                      const QColor& color, int flags)
{
    if (text.isEmpty())
        return;
    const QFontMetricsF metrics(font);
    const QRectF own = metrics.boundingRect(QRectF(0, 0, rect.width(), 1e6), flags, text);
    const QRectF at(std::floor(rect.x() + (rect.width() - own.width()) / 2),
                    std::floor(rect.y() + (rect.height() - own.height()) / 2), own.width(), own.height());
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(at, flags, text);
    painter.restore();
}
}  // namespace toolkit

void ZRButtonCell::setButtonState(ZRButtonState state)
{
    m_buttonState = state;
    buttonStateChanged();
}

void ZRButtonCell::drawWithFrame(QPainter& painter, const QRectF& frame, QWidget*)
{
    const QColor color = m_titleAttributeColor.isValid() ? m_titleAttributeColor : QColor(Qt::black);
    toolkit::drawCentredTitle(painter, frame, m_title, toolkit::systemFont(13), color);
}

void ZRImageButtonCell::drawStateImage(QPainter& painter, const QRectF& frame) const
{
    const QString name = imageFileNameWithState();
    if (name.isEmpty())
        return;
    toolkit::drawImage(painter, QRectF(0, 0, frame.width(), frame.height()), toolkit::skinImage(name),
                       compositionMode());
}

void ZRImageButtonCell::drawWithFrame(QPainter& painter, const QRectF& frame, QWidget*)
{
    drawStateImage(painter, frame);
}
