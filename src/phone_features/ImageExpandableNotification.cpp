// The picture is painted by the view itself (the image view only relays a
// later thumbnail), clipped to a rounded rectangle with a faint grey edge.
#include "phone_features/ImageExpandableNotification.h"

#include <QPainter>
#include <QPainterPath>

ImageExpandableNotification::ImageExpandableNotification(QWidget* parent)
    : VQExpandableNotificationDBView(kHeaderHeight + kDescriptionHeight + 13, parent),
      m_imageNoti(new VQImageView(this)),
      m_descriptionNoti(new ZRTextField(QString(), this))
{
    m_imageNoti->hide();
    m_descriptionNoti->setTextFormat(Qt::PlainText);
    connect(m_imageNoti, &VQImageView::imageChanged, this, &ImageExpandableNotification::setNotifyImage);
    layoutHeader();
}

void ImageExpandableNotification::layoutHeader()
{
    VQExpandableNotificationDBView::layoutHeader();
    if (m_descriptionNoti)
        setFrameOf(m_descriptionNoti, QRectF(kContentX, m_imageFrame.bottom() + 4, kContentWidth, kDescriptionHeight));
}

void ImageExpandableNotification::setNotifyImage(const QImage& image)
{
    double w = image.isNull() ? 0 : image.deviceIndependentSize().width();
    double h = image.isNull() ? 0 : image.deviceIndependentSize().height();
    if (w > kMaxImageWidth) {
        h = h / w * kMaxImageWidth;
        w = kMaxImageWidth;
    }
    const double growth = h - m_imageFrame.height();
    m_imageFrame = QRectF(kContentX, 9, w, h);
    m_image = image;
    setHeight(bounds().height() + growth);
    update();
}

void ImageExpandableNotification::drawContent(QPainter& painter)
{
    VQExpandableNotificationDBView::drawContent(painter);
    if (m_image.isNull())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF target = toQt(m_imageFrame);
    QPainterPath rounded;
    rounded.addRoundedRect(target, 11, 11);
    painter.setClipPath(rounded);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(target, m_image);
    painter.setClipping(false);
    QColor edge(179, 179, 179);
    edge.setAlphaF(0.3);
    painter.setPen(QPen(edge, 2));
    painter.drawPath(rounded);
    painter.restore();
}
