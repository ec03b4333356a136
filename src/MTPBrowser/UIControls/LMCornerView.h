// The square above the list's vertical scroller, continuing the header's look.
#pragma once

#include <QWidget>

class LMCornerView : public QWidget {
    Q_OBJECT
public:
    explicit LMCornerView(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};
