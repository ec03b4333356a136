// Drawing of the browser's backgrounds, y-up from the view's bottom edge.
#include "MTPBrowser/Classes/MTPBrowserView.h"

#include <QPainter>

MTPBrowserView::MTPBrowserView(QWidget* parent, quint64 viewType)
    : QWidget(parent)
    , m_type(viewType)
{
}

void MTPBrowserView::setViewType(quint64 type)
{
    m_type = type;
    update();
}

void MTPBrowserView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const double w = width();
    const double h = height();
    switch (m_type) {
    case 2:
        // Top line, a light line under it, then the strip (Qt's y grows downward).
        painter.fillRect(QRectF(0, 0, w, 1), QColor(176, 179, 170));
        painter.fillRect(QRectF(0, 1, w, 1), QColor(248, 249, 249));
        painter.fillRect(QRectF(0, 2, w, h - 2), QColor(228, 231, 231));
        break;
    case 3:
        painter.fillRect(rect(), QColor(243, 244, 245));
        break;
    default:
        painter.fillRect(rect(), QColor(255, 255, 255));
        break;
    }
}
