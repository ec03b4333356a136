// Application and focus state for the mirroring session's input.
#include "app/AppMirroringInput.h"

#include "PSSWindow/PSSWindowController.h"
#include "Veloquin/Controller/VeloquinMainController.h"

#include <QGuiApplication>
#include <QThread>
#include <QWindow>

AppMirroringInput::AppMirroringInput(std::weak_ptr<VeloquinMainController> controller, QObject* parent)
    : QObject(parent)
    , m_controller(std::move(controller))
{
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this] { update(); });
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this] { update(); });
    update();
}

void AppMirroringInput::addMirroringWindow(QWidget* window)
{
    if (!window || m_windows.contains(window))
        return;
    m_windows.append(window);
    // A window that goes away without being removed no longer counts.
    connect(window, &QObject::destroyed, this, [this](QObject* gone) {
        m_windows.removeIf([gone](const QPointer<QWidget>& w) { return w.isNull() || w.data() == gone; });
        update();
    });
    update();
}

void AppMirroringInput::removeMirroringWindow(QWidget* window)
{
    m_windows.removeAll(window);
    update();
}

bool AppMirroringInput::isMirroringWindowLoaded() const
{
    // The shared window publishes its state as it loads, shows and closes;
    // another registered window counts while the main thread last saw it
    // shown. No window object is read here.
    return PSSWindowController::isLoadedForInput() || m_otherWindowShown.load();
}

bool AppMirroringInput::isVerticalDisplay() const
{
    readDisplay();
    return m_verticalDisplay.load();
}

int AppMirroringInput::currentRotateDegree() const
{
    readDisplay();
    return m_rotateDegree.load();
}

void AppMirroringInput::readDisplay() const
{
    // Other threads get what the main thread last saw.
    if (QThread::currentThread() != thread())
        return;
    const PSSWindowController* window = PSSWindowController::existingInstance();
    m_verticalDisplay.store(window && window->isVerticalDisplay());
    m_rotateDegree.store(window ? window->currentRotateDegree() : 0);
}

void AppMirroringInput::followMirroringWindow()
{
    const PSSWindowController* controller = PSSWindowController::existingInstance();
    QWidget* window = controller ? controller->window() : nullptr;
    if (window == m_sharedWindow)
        return;
    // Set first: both calls below come back here through update().
    QWidget* previous = m_sharedWindow;
    m_sharedWindow = window;
    if (previous)
        removeMirroringWindow(previous);
    if (window)
        addMirroringWindow(window);
}

void AppMirroringInput::update()
{
    followMirroringWindow();
    readDisplay();
    m_windows.removeIf([](const QPointer<QWidget>& w) { return w.isNull(); });
    m_applicationActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    const QWindow* focus = QGuiApplication::focusWindow();
    bool key = false;
    bool otherShown = false;
    for (const QPointer<QWidget>& w : m_windows) {
        key = key || (focus && w->windowHandle() == focus);
        otherShown = otherShown || (w != m_sharedWindow && w->isVisible());
    }
    m_mirroringWindowKey = key;
    m_otherWindowShown = otherShown;
}

void AppMirroringInput::setIsPressedCtrl(bool pressed)
{
    if (const auto controller = m_controller.lock())
        controller->setIsPressedCtrl(pressed);
}

void AppMirroringInput::shouldSendKeyUpMessageWithScanCode(std::int32_t scanCode)
{
    if (const auto controller = m_controller.lock())
        controller->shoudSendKeyUpMesWithScanCode(scanCode);
}

void AppMirroringInput::setIsZooming(bool zooming)
{
    if (const auto controller = m_controller.lock())
        controller->setIsZooming(zooming);
}
