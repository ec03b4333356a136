// Round-clipped image cell.
#include "ui/toolkit/VQImageViewCell.h"

#include "ui/toolkit/SkinDrawing.h"

#include <QPainterPath>

void VQImageViewCell::drawWithFrame(QPainter& painter, const QRectF& frame) const
{
    const QRectF square(frame.topLeft(), QSizeF(36, 36));
    painter.save();
    QPainterPath clip;
    clip.addRoundedRect(square, 20, 20);
    painter.setClipPath(clip, Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    toolkit::drawImage(painter, square, m_image);
    painter.restore();
}
