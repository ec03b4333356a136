// The entries of the drop-down panels: a flat row whose title and background
// colours follow the button state.
#pragma once

#include "ui/toolkit/ZRButtonCell.h"

class DropBoxButtonCell : public ZRButtonCell {
public:
    QColor bgColor() const { return m_bgColor; }
    QColor titleColor() const { return m_titleColor; }
    // Selected and unknown states keep the colours they had.
    void updateViews();
    void drawWithFrame(QPainter& painter, const QRectF& frame, QWidget* controlView) override;

private:
    QColor m_bgColor{250, 250, 250};
    QColor m_titleColor{0, 0, 0};
};
