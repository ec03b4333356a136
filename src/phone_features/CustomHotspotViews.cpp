/*
 * Paints the hotspot panel as one flat fill, and its button cell as a rounded background under a
 * centred title, taking both colours from the button state at the time of drawing.
 */
#include "phone_features/CustomHotspotViews.h"

#include "ui/toolkit/DefineRGBColor.h"

#include <QPainterPath>

void CustomHotspotSubView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), panelColor());
}

QColor CustomHotspotButtonCell::backgroundColorForState(int state)
{
    if (state == 2)
        return GTColor::pressBlueColor(1.0);
    if (state == 1)
        return GTColor::overBlueColor(0.8);
    // Transparent, so whatever lies behind an idle button stays visible.
    return Qt::transparent;
}

QColor CustomHotspotButtonCell::titleColorWithState(int state)
{
    return state == 1 || state == 2 ? QColor(Qt::white) : QColor(Qt::black);
}

void CustomHotspotButtonCell::drawWithFrame(QPainter& painter, const QRectF& frame, QWidget*)
{
    // Paired with restore below, so the antialiasing hint doesn't carry over to the caller's later
    // drawing.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(backgroundRect(frame), 2, 2);
    painter.fillPath(path, backgroundColorForState(buttonState()));
    QFont font = painter.font();
    font.setPixelSize(14);
    toolkit::drawCentredTitle(painter, frame, title(), font, titleColorWithState(buttonState()));
    painter.restore();
}
