// The application's side of mirroring input: whether the application is
// active, whether a mirroring window (or its full-screen window) holds the
// keyboard focus, and how the mirroring window shows the phone. The answers
// are kept current on the main thread and read from any thread, since the key
// tap asks on its capture thread; only a question on the main thread looks at
// the mirroring window itself. What the session reports back (Control held,
// a zoom's end, a key to release over the sharing channel) goes to the
// connection controller.
#pragma once

#include "PSSSession/PSSInputServices.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <memory>

class QWindow;
class VeloquinMainController;

class AppMirroringInput : public QObject, public PSSInputServices {
    Q_OBJECT
public:
    // controller: the connection controller the session's reports go to; none drops them.
    explicit AppMirroringInput(std::weak_ptr<VeloquinMainController> controller = {}, QObject* parent = nullptr);

    // The mirroring window and its full-screen window register here while they exist.
    void addMirroringWindow(QWidget* window);
    void removeMirroringWindow(QWidget* window);

    bool isVerticalDisplay() const override;
    int currentRotateDegree() const override;
    bool isApplicationActive() const override { return m_applicationActive.load(); }
    bool isMirroringWindowKey() const override { return m_mirroringWindowKey.load(); }
    bool isMirroringWindowLoaded() const override;
    // Main thread, from the session's key and zoom handling.
    void setIsPressedCtrl(bool pressed) override;
    void shouldSendKeyUpMessageWithScanCode(std::int32_t scanCode) override;
    void setIsZooming(bool zooming) override;

private:
    void update();
    // The shared mirroring window's widget is registered while it exists.
    void followMirroringWindow();
    // Copies the shared mirroring window's display answers; main thread only.
    void readDisplay() const;

    std::weak_ptr<VeloquinMainController> m_controller;
    QList<QPointer<QWidget>> m_windows;
    QPointer<QWidget> m_sharedWindow;
    std::atomic<bool> m_applicationActive{false};
    std::atomic<bool> m_mirroringWindowKey{false};
    // A registered window other than the shared mirroring window is shown.
    std::atomic<bool> m_otherWindowShown{false};
    mutable std::atomic<bool> m_verticalDisplay{false};
    mutable std::atomic<int> m_rotateDegree{0};
};
