// One display in global coordinates (top-left origin, y down) with the phone
// screens that may sit on its left and right.
#pragma once

#include "KMS/ScreenManager/KMSVirtualScreen.h"

#include <QPointer>
#include <QRectF>
#include <QScreen>
#include <QSizeF>

#include <memory>
#include <optional>

class KMSActualScreen {
public:
    explicit KMSActualScreen(QScreen* screen);
    // A display of a fixed frame, for a model without a window system.
    explicit KMSActualScreen(const QRectF& fixedFrame);

    void setVirtualScreenSize(QSizeF size);
    void recalculate();

    // Closed on the left, open at the top: the top row belongs to no display.
    bool containsLocation(QPointF p) const;
    // The virtual screen a point beyond this display's left or right side
    // falls into, with the entry point in phone coordinates; else null.
    KMSVirtualScreen* virtualScreenForLocation(QPointF p, QPointF* virtualScreenLocation = nullptr) const;

    QScreen* screen() const { return m_screen; }
    QRectF frame() const { return m_frame; }
    QSizeF virtualScreenSize() const { return m_virtualScreenSize; }
    // Shared so that the screen manager's active screen outlives a replacement.
    std::shared_ptr<KMSVirtualScreen> leftVirtualScreen() const { return m_left; }
    std::shared_ptr<KMSVirtualScreen> rightVirtualScreen() const { return m_right; }
    QString description() const;

private:
    void recalculateSide(std::shared_ptr<KMSVirtualScreen>& side, int32_t position);

    QPointer<QScreen> m_screen;
    std::optional<QRectF> m_fixedFrame;
    QRectF m_frame;
    QSizeF m_virtualScreenSize{0, 0};
    std::shared_ptr<KMSVirtualScreen> m_left;
    std::shared_ptr<KMSVirtualScreen> m_right;
};
