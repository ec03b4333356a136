// Drawing helpers shared by the skinned views: named images with their sizes,
// three-part strips, and the system font at a size in points.
#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSizeF>
#include <QString>

namespace toolkit {

// The named image, or a null image when there is none.
QImage skinImage(const QString& name);
// Size in points; a null image counts as 0 x 0.
QSizeF imageSize(const QImage& image);

// Draws an image over a rectangle (Qt orientation); a null image draws nothing.
void drawImage(QPainter& painter, const QRectF& rect, const QImage& image,
               QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver);

enum class CentreFill { Tile, Stretch };

// Start cap at its own length at the start of the strip (left, or top when
// vertical), end cap at its own length at the far end, the centre between
// them; every piece spans the strip's full thickness. A missing cap takes no
// room. rect is in Qt orientation.
void drawThreePartImage(QPainter& painter, const QRectF& rect, const QImage& startCap, const QImage& centre,
                        const QImage& endCap, bool vertical, CentreFill fill = CentreFill::Tile,
                        QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver);

// The application font at a size in points (one point is one device-independent pixel).
QFont systemFont(double pointSize);

}  // namespace toolkit
