// A phone-shaped area glued to the left or right side of one display: where
// the pointer goes when it crosses that side, in the phone's own pixels.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <cstdint>

class KMSActualScreen;

class KMSVirtualScreen {
public:
    enum : int32_t { Left = 0, Right = 1 };

    KMSVirtualScreen(KMSActualScreen* actualScreen, QSizeF virtualScreenSize, int32_t relativePosition);

    void recalculate();

    // The one-point column of the area that touches the display.
    QRectF boundaryRect() const;
    // The phone point clamped into the phone screen.
    QPointF insidePoint(QPointF phonePoint) const;
    // The owning display when the phone point has left through the side that
    // touches it, with the landing point (global) in location; else null.
    KMSActualScreen* actualScreenForPoint(QPointF phonePoint, QPointF* location = nullptr) const;

    int32_t relativePosition() const { return m_relativePosition; }
    QString relativePositionString() const;
    KMSActualScreen* actualScreen() const { return m_actualScreen; }
    QSizeF virtualScreenSize() const { return m_virtualScreenSize; }
    QRectF frame() const { return m_frame; }
    QString description() const;

private:
    KMSActualScreen* m_actualScreen;  // owns this screen
    QSizeF m_virtualScreenSize;
    int32_t m_relativePosition;
    QRectF m_frame;
};
