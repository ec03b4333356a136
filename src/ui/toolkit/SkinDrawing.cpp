// Three-part strips and image lookups for the skinned views.
#include "ui/toolkit/SkinDrawing.h"

#include "platform/ImageStore.h"

#include <QApplication>

#include <cmath>

namespace toolkit {

QImage skinImage(const QString& name) { return platform::imageNamed(name); }

QSizeF imageSize(const QImage& image) { return image.isNull() ? QSizeF(0, 0) : image.deviceIndependentSize(); }

void drawImage(QPainter& painter, const QRectF& rect, const QImage& image, QPainter::CompositionMode mode)
{
    if (image.isNull() || rect.isEmpty())
        return;
    painter.save();
    painter.setCompositionMode(mode);
    painter.setOpacity(1.0);
    painter.drawImage(rect, image);
    painter.restore();
}

namespace {
// Repeats the image along the strip at its own length, stretched across it;
// the last copy is clipped at the strip's end.
void tile(QPainter& painter, const QRectF& rect, const QImage& image, bool vertical,
          QPainter::CompositionMode mode)
{
    const QSizeF size = imageSize(image);
    const double step = vertical ? size.height() : size.width();
    if (step <= 0)
        return;
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    const double length = vertical ? rect.height() : rect.width();
    for (double offset = 0; offset < length; offset += step) {
        const QRectF piece = vertical ? QRectF(rect.x(), rect.y() + offset, rect.width(), step)
                                      : QRectF(rect.x() + offset, rect.y(), step, rect.height());
        drawImage(painter, piece, image, mode);
    }
    painter.restore();
}
}  // namespace

void drawThreePartImage(QPainter& painter, const QRectF& rect, const QImage& startCap, const QImage& centre,
                        const QImage& endCap, bool vertical, CentreFill fill, QPainter::CompositionMode mode)
{
    if (rect.isEmpty())
        return;
    const double startLength = vertical ? imageSize(startCap).height() : imageSize(startCap).width();
    const double endLength = vertical ? imageSize(endCap).height() : imageSize(endCap).width();
    QRectF startRect, centreRect, endRect;
    if (vertical) {
        startRect = {rect.x(), rect.y(), rect.width(), startLength};
        endRect = {rect.x(), rect.bottom() - endLength, rect.width(), endLength};
        centreRect = {rect.x(), rect.y() + startLength, rect.width(), rect.height() - startLength - endLength};
    } else {
        startRect = {rect.x(), rect.y(), startLength, rect.height()};
        endRect = {rect.right() - endLength, rect.y(), endLength, rect.height()};
        centreRect = {rect.x() + startLength, rect.y(), rect.width() - startLength - endLength, rect.height()};
    }
    if (fill == CentreFill::Stretch)
        drawImage(painter, centreRect, centre, mode);
    else if (!centreRect.isEmpty())
        tile(painter, centreRect, centre, vertical, mode);
    drawImage(painter, startRect, startCap, mode);
    drawImage(painter, endRect, endCap, mode);
}

QFont systemFont(double pointSize)
{
    QFont font = QApplication::font();
    font.setPixelSize(std::max(1, int(std::lround(pointSize))));
    return font;
}

}  // namespace toolkit
