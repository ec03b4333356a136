// The borderless window of the application's own chrome: its views paint the
// frame and title bar, yet it still becomes the active window.
#pragma once

#include <QWidget>

class VQWindow : public QWidget {
    Q_OBJECT
public:
    explicit VQWindow(QWidget* parent = nullptr);

    bool canBecomeKeyWindow() const { return true; }
    bool canBecomeMainWindow() const { return true; }
};
