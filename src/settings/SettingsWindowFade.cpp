// Fading the settings windows in and out. The fade-out holds its caller for
// 0.2 s as the windows expect, but in a local event loop so the window keeps
// painting each step.
#include "settings/SettingsWindowController.h"

#include <QEventLoop>
#include <QPropertyAnimation>
#include <QTimer>

void SettingsWindowController::fadeIn(QWidget* window)
{
    if (!window)
        return;
    window->setWindowOpacity(0.0);
    auto* animation = new QPropertyAnimation(window, "windowOpacity", window);
    animation->setDuration(400);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void SettingsWindowController::fadeOut(QWidget* window)
{
    if (!window)
        return;
    // A fade-in still running would fight the steps below.
    for (auto* animation : window->findChildren<QPropertyAnimation*>(QString(), Qt::FindDirectChildrenOnly))
        animation->stop();
    float alpha = 1.0f;
    window->setWindowOpacity(alpha);
    window->raise();
    window->activateWindow();
    for (int step = 0; step < 10; ++step) {
        alpha -= 0.1f;
        window->setWindowOpacity(alpha);
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
}
