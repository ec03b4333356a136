// The cell of a more-menu item: its title on the left, a light band while hovered or pressed.
#pragma once

#include "ui/toolkit/ZRButtonCell.h"

class MoreMenuItemCell : public ZRButtonCell {
public:
    void drawWithFrame(QPainter& painter, const QRectF& frame, QWidget* controlView) override;
};
