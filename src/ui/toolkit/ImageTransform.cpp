// Crop and turn, drawn through QPainter so device pixel ratios carry over.
#include "ui/toolkit/ImageTransform.h"

#include <QPainter>

namespace ImageTransform {

QImage imageFromRect(const QImage& image, const QRectF& r)
{
    if (image.isNull() || r.isEmpty())
        return {};
    const qreal ratio = image.devicePixelRatio();
    QImage out(QSize(qRound(r.width() * ratio), qRound(r.height() * ratio)), QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(ratio);
    out.fill(Qt::transparent);
    const QSizeF size = image.deviceIndependentSize();
    // y-up rectangle to the image's top-down rows.
    const double top = size.height() - r.y() - r.height();
    QPainter painter(&out);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPointF(-r.x(), -top), image);
    return out;
}

QImage rotateCapturedImageWithDegree(const QImage& image, double degrees)
{
    if (image.isNull())
        return {};
    const QSizeF size = image.deviceIndependentSize();
    const double w = size.width();
    const double h = size.height();
    const qreal ratio = image.devicePixelRatio();
    QImage canvas(QSize(qRound(w * ratio), qRound(w * ratio)), QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(Qt::transparent);

    // The turn is described in y-up coordinates: image rows (top-down) go
    // to y-up, turn there, then come back to the canvas's top-down rows.
    const QPointF at = (w == h) ? QPointF(0, 0) : QPointF((h - w) / 2, (w - h) / 2);
    const QTransform imageToYUp(1, 0, 0, -1, at.x(), at.y() + h);
    QTransform turn;
    turn.translate(w / 2, h / 2).rotate(degrees).translate(-w / 2, -w / 2);
    const QTransform yUpToCanvas(1, 0, 0, -1, 0, w);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setTransform(imageToYUp * turn * yUpToCanvas);
    painter.drawImage(QRectF(QPointF(0, 0), size), image);
    painter.end();
    return canvas;
}

}  // namespace ImageTransform
