// The background of the dashboard's drop zone: a translucent white rounded
// panel inset from the view's edges.
#pragma once

#include "platform/View.h"

class ZRButton;

class DropHereView : public platform::View {
    Q_OBJECT
public:
    explicit DropHereView(QWidget* parent = nullptr);
    DropHereView(const QRectF& frame, QWidget* parent);

    // The panel's rectangle, y-up in the view: 8 in, 12 up, 16 narrower and lower.
    QRectF panelRect() const;

    ZRButton* btnDropHere = nullptr;

protected:
    void drawContent(QPainter& painter) override;
};
