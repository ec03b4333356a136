// An image drawn inside a round frame (a 36-point circle), as the phone's
// app icons and contact pictures are shown.
#pragma once

#include <QImage>
#include <QPainter>
#include <QRectF>

class VQImageViewCell {
public:
    void setImage(const QImage& image) { m_image = image; }
    const QImage& image() const { return m_image; }

    // frame in Qt orientation; only its origin is used.
    void drawWithFrame(QPainter& painter, const QRectF& frame) const;

private:
    QImage m_image;
};
