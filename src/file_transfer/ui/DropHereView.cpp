// Drawing of the drop zone's background.
#include "file_transfer/ui/DropHereView.h"

#include <QPainter>
#include <QPainterPath>

// Paints a white panel at 70 % opacity with rounded corners on a translucent view, taking its
// place from panelRect at each draw so that it follows the view's size.
DropHereView::DropHereView(QWidget* parent) : platform::View(parent) { setAttribute(Qt::WA_TranslucentBackground); }

DropHereView::DropHereView(const QRectF& frame, QWidget* parent) : platform::View(frame, parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

QRectF DropHereView::panelRect() const
{
    const QRectF b = bounds();
    // A 200 by 100 view gives 184 by 84: 8 free at both sides, 12 below and 4 above.
    return QRectF(b.x() + 8, b.y() + 12, b.width() - 16, b.height() - 16);
}

void DropHereView::drawContent(QPainter& painter)
{
    platform::View::drawContent(painter);
    QPainterPath path;
    path.addRoundedRect(toQt(panelRect()), 4, 4);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor white(Qt::white);
    white.setAlphaF(0.7f);
    painter.fillPath(path, white);
}
