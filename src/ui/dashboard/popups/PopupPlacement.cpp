// The popups' own placement: centred on the screen under the pointer.
#include "ui/dashboard/popups/PopupPlacement.h"

#include <QRectF>

namespace popups {

std::optional<QPoint> originOnPointerScreen(const QSize& size, const QPoint& pointer, const QList<QRect>& screens)
{
    for (const QRect& screen : screens) {
        if (!screen.contains(pointer))
            continue;
        const QPointF centre = QRectF(screen).center();
        return QPoint(qRound(centre.x() - size.width() / 2.0), qRound(centre.y() - size.height() / 2.0));
    }
    return std::nullopt;
}

}  // namespace popups
