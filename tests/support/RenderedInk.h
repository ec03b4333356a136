// The colour a widget's text reaches the screen in: the widget is drawn over
// white and the pixel farthest from white is its ink (a glyph's fully
// covered pixel, where the text colour shows unblended).
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include <cstdlib>

namespace vqtest {

inline QColor inkColour(QWidget* widget)
{
    QImage image(widget->size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    QColor ink = Qt::white;
    int most = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int away = 3 * 255 - c.red() - c.green() - c.blue();
            if (away > most) {
                most = away;
                ink = c;
            }
        }
    }
    return ink;
}

// Within a few steps per channel: what a user takes for the same colour.
inline bool sameColour(const QColor& a, const QColor& b, int steps = 24)
{
    return std::abs(a.red() - b.red()) <= steps && std::abs(a.green() - b.green()) <= steps &&
           std::abs(a.blue() - b.blue()) <= steps;
}

}  // namespace vqtest
