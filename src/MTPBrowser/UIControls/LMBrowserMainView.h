// The bottom band of a browser window: a 25-point gradient band rounded at
// its lower corners with a light top line, darker while its window is key.
#pragma once

#include <QColor>
#include <QWidget>

class LMBrowserMainView : public QWidget {
    Q_OBJECT
public:
    struct BandColors {
        QColor bottom;
        QColor top;
        QColor line;
    };

    explicit LMBrowserMainView(QWidget* parent = nullptr);

    static BandColors colorsForActiveWindow(bool mainAndKey);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
};
