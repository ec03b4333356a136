// A vertical gradient from the top colour down to the bottom colour.
#include "ui/toolkit/NotificationView.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

NotificationView::NotificationView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

QColor NotificationView::topColor()
{
    return QColor::fromRgbF(0.975f, 0.975f, 0.975f, 0.95f);
}

QColor NotificationView::bottomColor()
{
    return QColor::fromRgbF(0.82f, 0.82f, 0.82f, 0.95f);
}

void NotificationView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, topColor());
    gradient.setColorAt(1, bottomColor());
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(path, gradient);
}

void NotificationView::mousePressEvent(QMouseEvent* event)
{
    if (m_delegate)
        m_delegate->dismissTheNotification();
    QWidget::mousePressEvent(event);
}
