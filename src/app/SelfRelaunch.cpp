// The detached relaunch waiter.
#include "app/SelfRelaunch.h"

#include "app/ZRApplication.h"
#include "platform/DesktopLauncher.h"
#include "platform/QtLog.h"

#include <QCoreApplication>

void SelfRelaunch::startRelaunchProcess(double delaySeconds, const QString& executablePath, QObject* context,
                                        std::function<void(bool started)> started)
{
    // "$1" and "$2" are expanded by the shell as single words.
    const QStringList arguments{QStringLiteral("-c"), QStringLiteral("sleep \"$1\"; exec \"$2\""),
                                QStringLiteral("veloquin-relaunch"), QString::number(delaySeconds, 'f', 3),
                                executablePath};
    platform::DesktopLauncher::startDetached(QStringLiteral("/bin/sh"), arguments, context,
                                             [started = std::move(started)](bool running) {
                                                 if (!running)
                                                     VQ_LOG_ERROR("SelfRelaunch") << "the relaunch could not be started";
                                                 if (started)
                                                     started(running);
                                             });
}

void SelfRelaunch::relaunchAfterDelay(ZRApplication& application, double delaySeconds)
{
    startRelaunchProcess(delaySeconds, QCoreApplication::applicationFilePath(), &application,
                         [&application](bool) { application.terminate(); });
}
