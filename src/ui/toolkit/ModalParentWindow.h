// Implemented by the main window (and the windows built on it): whether a
// modal child window is open, during which its controls take no hover.
#pragma once

class QWidget;

class ModalParentWindow {
public:
    virtual ~ModalParentWindow() = default;
    virtual bool isDisable() const = 0;
};

namespace toolkit {
// True when the widget's window is a ModalParentWindow with a modal child open.
bool windowHasModalChild(const QWidget* widget);
}  // namespace toolkit
