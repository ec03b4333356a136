// Drawing of the list's corner square.
#include "MTPBrowser/UIControls/LMCornerView.h"

#include <QPaintEvent>
#include <QPainter>

// Fills the area to redraw with the unsorted header's border colour, then its face colour, leaving
// one point of border at the top, right and bottom.
void LMCornerView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRectF r = QRectF(event->rect());
    painter.fillRect(r, QColor(196, 209, 223));
    painter.fillRect(QRectF(r.x(), r.y() + 1, r.width() - 1, r.height() - 2), QColor(218, 232, 243));
}
