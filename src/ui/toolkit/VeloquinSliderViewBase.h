// The music player's volume slider: a thin rounded track with a level colour,
// always repainted whole so the track never shows seams.
#pragma once

#include "common/ZRSystemInfo.h"

#include <QPainter>
#include <QSlider>

class VeloquinSliderCellBase {
public:
    // Paints the track into bar (Qt orientation) around the knob rectangle.
    void drawBarInside(QPainter& painter, const QRectF& bar, const QRectF& knob, Qt::Orientation orientation) const;
    static ZRSystemInfo::SystemVersion getSystemVersion();

    // The rounded track and the part from the track's start to the knob's centre.
    static QRectF trackRect(const QRectF& bar, const QRectF& knob, Qt::Orientation orientation);
    static QRectF levelRect(const QRectF& bar, const QRectF& knob, Qt::Orientation orientation);
};

class VeloquinSliderViewBase : public QSlider {
    Q_OBJECT
public:
    explicit VeloquinSliderViewBase(Qt::Orientation orientation = Qt::Vertical, QWidget* parent = nullptr);
    VeloquinSliderCellBase& cell() { return m_cell; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    VeloquinSliderCellBase m_cell;
};
