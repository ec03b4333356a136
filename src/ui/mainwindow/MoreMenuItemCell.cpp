// Painting of the more-menu items.
#include "ui/mainwindow/MoreMenuItemCell.h"

#include "ui/toolkit/SkinDrawing.h"

void MoreMenuItemCell::drawWithFrame(QPainter& painter, const QRectF& frame, QWidget*)
{
    const ZRButtonState state = buttonState();
    if (state == 1 || state == 2)
        painter.fillRect(frame, state == 1 ? QColor(0xe8, 0xf4, 0xfb) : QColor(0xcf, 0xe8, 0xf6));
    painter.setPen(state == 4 ? QColor(0xc4, 0xc4, 0xc4) : QColor(0x44, 0x44, 0x44));
    painter.setFont(toolkit::systemFont(12));
    painter.drawText(frame.adjusted(14, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, title());
}
