// The green band that marks a ringing call, behind the ringing pane's heading.
#pragma once

#include "platform/View.h"

#include <QColor>

class CallIncomingBackground : public platform::View {
    Q_OBJECT
public:
    using platform::View::View;

    static QColor color() { return QColor::fromRgbF(99 / 255.0f, 156 / 255.0f, 9 / 255.0f, 1.0f); }

protected:
    void drawContent(QPainter& painter) override;
};
