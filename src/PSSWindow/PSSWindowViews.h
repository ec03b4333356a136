// Makers of the views the mirroring window holds but other parts build: the
// video view, the input view, the call-forward overlay, the drop target, the
// tips overlay, the tool box, the quick input window and the disconnection
// popup. Each maker has a stand-in that shows nothing, so the window works
// before those parts exist; tests hand in simple views.
#pragma once

#include "PSSWindow/PSSInputView.h"
#include "PSSWindow/PSSVideoSurface.h"

#include <functional>
#include <memory>

class VeloquinMainWindow;

struct PSSWindowViews {
    std::function<std::unique_ptr<PSSVideoSurface>(QWidget* parent)> videoSurface;
    std::function<PSSInputView*(QWidget* parent)> inputView;
    std::function<QWidget*(QWidget* parent)> callForwardView;
    std::function<QWidget*(QWidget* parent)> dragDropView;
    std::function<QWidget*(QWidget* parent)> tipView;
    std::function<QWidget*(QWidget* parent)> toolBoxView;
    // Opens the quick text input window at a global y-up origin; answers the window.
    std::function<QWidget*(QWidget* skin)> quickInputWindow;
    // The disconnection confirmation, as a modal child of the main window.
    std::function<void(VeloquinMainWindow* mainWindow)> showDisconnectionPopup;

    // Every maker filled: the real video view, stand-ins for the rest.
    static PSSWindowViews defaults();
    // The given makers, the defaults where one is empty.
    PSSWindowViews withDefaults() const;
};

// A plain view over which nothing is drawn: what a later part replaces.
class PSSStandInView : public platform::View {
    Q_OBJECT
public:
    using platform::View::View;
};

// A video surface with a plain view, for tests and for the screens of the skin.
class PSSPlainVideoSurface : public PSSVideoSurface {
public:
    explicit PSSPlainVideoSurface(QWidget* parent) : m_view(new PSSStandInView(parent)) {}
    QWidget* view() const override { return m_view; }

private:
    QPointer<QWidget> m_view;
};
