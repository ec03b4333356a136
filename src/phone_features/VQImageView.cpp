// Draws its image centred and scaled down to fit, never up.
#include "phone_features/VQImageView.h"

#include <QPainter>

VQImageView::VQImageView(QWidget* parent) : QWidget(parent) {}

void VQImageView::setImage(const QImage& image)
{
    m_image = image;
    update();
    emit imageChanged(image);
}

void VQImageView::paintEvent(QPaintEvent*)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF natural = m_image.deviceIndependentSize();
    QSizeF size = natural;
    if (size.width() > width() || size.height() > height())
        size = natural.scaled(QSizeF(rect().size()), Qt::KeepAspectRatio);
    const QRectF target((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
    painter.drawImage(target, m_image);
}
