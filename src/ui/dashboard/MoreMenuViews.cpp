// Drawing of the menu's separator and the dividing lines.
#include "ui/dashboard/MoreMenuViews.h"

#include "ui/toolkit/ZRButton.h"

#include <QPaintEvent>
#include <QPainter>

// Paints the menu's dividing lines as solid fills; the one value kept between paints is the colour
// that ItemLineView stores for its getter.
ItemMoremenuView::ItemMoremenuView(QWidget* parent)
    : QWidget(parent)
{
}

SeparatorView::SeparatorView(QWidget* parent)
    : QWidget(parent)
{
}

void SeparatorView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), QColor(250, 250, 250));
}

ItemLineView::ItemLineView(QWidget* parent)
    : QWidget(parent)
{
}

void ItemLineView::paintEvent(QPaintEvent*)
{
    // Set here and not in the constructor, so bgColor() returns an invalid colour until the first
    // paint.
    m_bgColor = QColor(200, 200, 200);
    QPainter painter(this);
    painter.fillRect(rect(), m_bgColor);
}

HorizontalLineView::HorizontalLineView(QWidget* parent)
    : QWidget(parent)
{
}

void HorizontalLineView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), QColor(200, 200, 200));
}
