// Draws the named image at the view's opacity; a missing image draws nothing.
#include "ui/mainwindow/FadingImageView.h"

#include "platform/ImageStore.h"

#include <QPainter>

FadingImageView::FadingImageView(const QRectF& frame, QWidget* parent)
    : platform::View(frame, parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void FadingImageView::setImageName(const QString& name)
{
    m_imageName = name;
    update();
}

void FadingImageView::setAlphaValue(double alpha)
{
    m_alpha = alpha;
    update();
}

void FadingImageView::drawContent(QPainter& painter)
{
    if (m_imageName.isEmpty() || m_alpha <= 0)
        return;
    painter.setOpacity(m_alpha);
    platform::ImageStore::sharedInstance().paint(painter, m_imageName, bounds());
}
