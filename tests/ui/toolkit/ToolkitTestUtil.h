// Fixture images, off-screen rendering and synthetic pointer events for the
// toolkit's tests.
#pragma once

#include "platform/ImageStore.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

namespace tktest {

inline QImage solid(const QColor& color, int w = 10, int h = 10)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// Registers solid fixture images and removes them again with the test.
class FixtureImages {
public:
    ~FixtureImages() { platform::ImageStore::sharedInstance().clearRegisteredImages(); }
    void add(const QString& name, const QColor& color, int w = 10, int h = 10)
    {
        platform::ImageStore::sharedInstance().registerImage(name, solid(color, w, h));
    }
    // Hides an application asset of that name for the test.
    void missing(const QString& name) { platform::ImageStore::sharedInstance().registerImage(name, QImage()); }
};

// The widget drawn over an opaque backdrop (source-atop needs one).
inline QImage render(QWidget& widget, const QColor& backdrop = Qt::white)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(backdrop);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// A y-up point of an image of height h to its pixel (the pixel above and to
// the right of the point).
inline QRgb pixelAtYUp(const QImage& image, int x, int y) { return image.pixel(x, image.height() - 1 - y); }

inline void sendEnter(QWidget& widget, QPointF at = {1, 1})
{
    QEnterEvent event(at, widget.mapTo(widget.window(), at), widget.mapToGlobal(at));
    QApplication::sendEvent(&widget, &event);
}

inline void sendLeave(QWidget& widget)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(&widget, &event);
}

inline QColor colorAt(const QImage& image, int x, int y) { return QColor::fromRgba(image.pixel(x, y)); }

}  // namespace tktest
