// Fading the settings windows in and out. The fade-out holds its caller for
// 0.2 s as the windows expect, in one local event loop that steps the window's
// opacity, so the window keeps painting and the user keeps clicking. A click
// that closes the window again inside that loop finds the fade running and is
// ignored; the loop ends early when the window goes away under it.
#include "settings/SettingsWindowController.h"

#include <QEventLoop>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>

namespace {
// Marks a window whose fade-out is running.
constexpr char kFadingOut[] = "vqFadingOut";
}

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

bool SettingsWindowController::fadeOut(QWidget* window)
{
    if (!window || window->property(kFadingOut).toBool())
        return false;
    QPointer<QWidget> fading(window);
    window->setProperty(kFadingOut, true);
    // A fade-in still running would fight the steps below.
    for (auto* animation : window->findChildren<QPropertyAnimation*>(QString(), Qt::FindDirectChildrenOnly))
        animation->stop();
    float alpha = 1.0f;
    window->setWindowOpacity(alpha);
    window->raise();
    window->activateWindow();

    // Ten steps of 0.1, one every 20 ms, the first at once.
    QEventLoop loop;
    int steps = 0;
    const auto step = [&] {
        if (!fading || steps == 10) {
            loop.quit();
            return;
        }
        alpha -= 0.1f;
        fading->setWindowOpacity(alpha);
        ++steps;
    };
    QTimer ticks;
    ticks.setInterval(20);
    QObject::connect(&ticks, &QTimer::timeout, &loop, step);
    QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
    step();
    ticks.start();
    loop.exec();

    if (!fading)
        return false;
    fading->setProperty(kFadingOut, QVariant());
    return true;
}
