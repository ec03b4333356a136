// RGB conversion (fast bilinear at the same size) and the turns of a capture.
#include "PSSClient/PSSCapture.h"

#include "PSSClient/PSSClientLog.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <QPainter>
#include <QTransform>

QImage pssCaptureRGBImage(const PSSPicture& picture)
{
    SwsContext* sws = sws_getContext(picture.width, picture.height, AV_PIX_FMT_YUV420P, picture.width, picture.height,
                                     AV_PIX_FMT_RGB24, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws) {
        PSS_LOG(QStringLiteral("sws_context, ret: null"));
        return {};
    }
    QImage image(picture.width, picture.height, QImage::Format_RGB888);
    const std::uint8_t* src[3];
    int srcStride[3];
    for (int i = 0; i < 3; ++i) {
        src[i] = reinterpret_cast<const std::uint8_t*>(picture.planes[i].constData());
        srcStride[i] = picture.strides[i];
    }
    std::uint8_t* dst[1] = {image.bits()};
    const int dstStride[1] = {int(image.bytesPerLine())};
    const int rows = sws_scale(sws, src, srcStride, 0, picture.height, dst, dstStride);
    sws_freeContext(sws);
    if (rows <= 0) {
        PSS_LOG(QStringLiteral("sws_scale, ret: %1").arg(rows));
        return {};
    }
    return image;
}

QImage rotateImage(const QImage& image, double angle, bool verticalDisplay)
{
    const qreal w = image.width();
    const qreal h = image.height();
    QImage turned(image.height(), image.width(), QImage::Format_RGB888);
    turned.fill(Qt::black);
    QTransform transform;
    transform.translate(h / 2, w / 2);
    if (verticalDisplay && w > 0)
        transform.scale(h / w, h / w);
    // Turns are counted counter-clockwise on screen, and y grows downwards here.
    transform.rotate(-angle);
    transform.translate(-w / 2, -h / 2);
    QPainter painter(&turned);
    painter.setTransform(transform);
    painter.drawImage(QRectF(0, 0, w, h), image);
    return turned;
}

QImage pssUprightCapture(const QImage& image, int pssType, int rotation, bool verticalDisplay)
{
    if (pssType == 2) {
        if (rotation == 1)
            return rotateImage(image, verticalDisplay ? 0 : 90, verticalDisplay);
        return image.copy();
    }
    if (rotation == 0)
        return rotateImage(image, -90, verticalDisplay);
    return image.copy();
}
