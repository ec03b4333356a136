// The application's side of mirroring input: whether the application is
// active, whether a mirroring window (or its full-screen window) holds the
// keyboard focus, and how the mirroring window shows the phone. The answers
// are kept current on the main thread and read from any thread, since the key
// tap asks on its capture thread; only a question on the main thread looks at
// the mirroring window itself.
#pragma once

#include "PSSSession/PSSInputServices.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <atomic>

class QWindow;

class AppMirroringInput : public QObject, public PSSInputServices {
    Q_OBJECT
public:
    explicit AppMirroringInput(QObject* parent = nullptr);

    // The mirroring window and its full-screen window register here while they exist.
    void addMirroringWindow(QWidget* window);
    void removeMirroringWindow(QWidget* window);

    bool isVerticalDisplay() const override;
    int currentRotateDegree() const override;
    bool isApplicationActive() const override { return m_applicationActive.load(); }
    bool isMirroringWindowKey() const override { return m_mirroringWindowKey.load(); }

private:
    void update();
    // The shared mirroring window's widget is registered while it exists.
    void followMirroringWindow();
    // Copies the shared mirroring window's display answers; main thread only.
    void readDisplay() const;

    QList<QPointer<QWidget>> m_windows;
    QPointer<QWidget> m_sharedWindow;
    std::atomic<bool> m_applicationActive{false};
    std::atomic<bool> m_mirroringWindowKey{false};
    mutable std::atomic<bool> m_verticalDisplay{false};
    mutable std::atomic<int> m_rotateDegree{0};
};
