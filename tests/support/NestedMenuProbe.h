// Right-clicks a view whose context menu runs a loop of its own (QMenu::exec)
// and closes the view's window from outside while that menu is open, as the
// end of a connection may: reports whether the window was deleted while the
// menu's loop still ran, and whether the menu was left open.
#pragma once

#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace vqtest {

struct MenuUnderClose {
    bool menuOpened = false;
    bool deletedUnderMenu = false;
    bool menuLeftOpen = false;
};

inline MenuUnderClose rightClickThenCloseFromOutside(QWidget* viewport, QPoint at, QObject* window,
                                                     const std::function<void()>& closeFromOutside)
{
    MenuUnderClose seen;
    bool menuRunning = false;
    const QMetaObject::Connection watch = QObject::connect(window, &QObject::destroyed, [&] {
        if (!menuRunning)
            return;
        seen.deletedUnderMenu = true;
        // Out of the window's deletion, so that the fault fails the test
        // rather than crashing it.
        if (QWidget* menu = QApplication::activePopupWidget())
            menu->setParent(nullptr);
    });
    QElapsedTimer sinceClosed;
    QTimer step;
    QObject::connect(&step, &QTimer::timeout, [&] {
        QWidget* menu = QApplication::activePopupWidget();
        if (menu && !seen.menuOpened) {
            seen.menuOpened = true;
            sinceClosed.start();
            closeFromOutside();
        } else if (menu && seen.menuOpened && sinceClosed.elapsed() > 300) {
            seen.menuLeftOpen = true;
            menu->close();
        }
    });
    step.start(10);
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    menuRunning = true;
    QApplication::sendEvent(viewport, &rightClick);
    menuRunning = false;
    step.stop();
    QObject::disconnect(watch);
    return seen;
}

} // namespace vqtest
