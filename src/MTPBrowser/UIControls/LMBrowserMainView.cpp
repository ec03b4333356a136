// Drawing of the bottom band, in y-up coordinates of the view.
#include "MTPBrowser/UIControls/LMBrowserMainView.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

// Paints a 25-point band along the bottom edge, in colours chosen by whether the window is active.
// A change of activation schedules a full update, and paintEvent then picks the colours afresh, so
// no colour state is stored.
LMBrowserMainView::LMBrowserMainView(QWidget* parent)
    : QWidget(parent)
{
}

LMBrowserMainView::BandColors LMBrowserMainView::colorsForActiveWindow(bool mainAndKey)
{
    if (mainAndKey)
        return {QColor(145, 146, 147), QColor(202, 204, 205), QColor(244, 244, 244)};
    return {QColor(217, 217, 217), QColor(236, 236, 236), QColor(227, 227, 227)};
}

void LMBrowserMainView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange)
        update();
    QWidget::changeEvent(event);
}

void LMBrowserMainView::paintEvent(QPaintEvent* event)
{
    // A partial redraw leaves the band as it is.
    if (event->rect() != rect())
        return;
    const BandColors colours = colorsForActiveWindow(window() && window()->isActiveWindow());
    const double w = width();
    QPainter painter(this);
    // Moves the origin to the bottom left and flips y: in a view 100 high, y 25 lands at 75 from
    // the top.
    painter.translate(0, height());
    painter.scale(1, -1);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath band;
    band.addRoundedRect(QRectF(0, 0, w, 25), 2, 2);
    // The rectangle covers the rounded upper corners, so only the lower two stay round.
    QPainterPath square;
    square.addRect(QRectF(0, 15, w, 10));
    band = band.united(square);
    QLinearGradient gradient(QPointF(0, 0), QPointF(0, 25));
    gradient.setColorAt(0.1, colours.bottom);
    gradient.setColorAt(0.9, colours.top);
    painter.fillPath(band, gradient);
    // Keeps the one-point top line sharp.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRectF(0, 24, w, 1), colours.line);
}
