// The hotspot popup's own drawing: the grey panel behind its texts and the
// text button cell whose rounded background turns blue under the pointer.
#pragma once

#include "ui/toolkit/ZRButtonCell.h"

#include <QWidget>

class CustomHotspotSubView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    static QColor panelColor() { return QColor(213, 213, 213); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

class CustomHotspotButtonCell : public ZRButtonCell {
public:
    // Pressed: the pressed blue; hover: the hover blue at 0.8; otherwise clear.
    static QColor backgroundColorForState(int state);
    // White while hovered or pressed, black otherwise.
    static QColor titleColorWithState(int state);
    // The rounded rectangle the background fills.
    static QRectF backgroundRect(const QRectF& frame) { return frame.adjusted(2, 2, -1, -1); }

    // Kept for the popup's set-up; the drawing does not use it.
    int gradientRectType() const { return m_gradientRectType; }
    void setGradientRectType(int type) { m_gradientRectType = type; }

    void drawWithFrame(QPainter& painter, const QRectF& frame, QWidget* controlView) override;

private:
    int m_gradientRectType = 0;
};
