// The detached relaunch waiter.
#include "app/SelfRelaunch.h"

#include "app/ZRApplication.h"
#include "platform/QtLog.h"

#include <QCoreApplication>
#include <QProcess>

bool SelfRelaunch::startRelaunchProcess(double delaySeconds, const QString& executablePath)
{
    // "$1" and "$2" are expanded by the shell as single words.
    const QStringList arguments{QStringLiteral("-c"), QStringLiteral("sleep \"$1\"; exec \"$2\""),
                                QStringLiteral("veloquin-relaunch"), QString::number(delaySeconds, 'f', 3),
                                executablePath};
    const bool started = QProcess::startDetached(QStringLiteral("/bin/sh"), arguments);
    if (!started)
        VQ_LOG_ERROR("SelfRelaunch") << "the relaunch could not be started";
    return started;
}

void SelfRelaunch::relaunchAfterDelay(ZRApplication& application, double delaySeconds)
{
    startRelaunchProcess(delaySeconds, QCoreApplication::applicationFilePath());
    application.terminate();
}
