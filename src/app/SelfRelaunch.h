// Starts the application again after a delay, from a detached shell that
// takes the delay and the executable's path as arguments, never as command text.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class ZRApplication;

namespace SelfRelaunch {

// Hands the detached waiter to the launcher's thread; started hears on the
// main thread whether it runs (while context lives).
void startRelaunchProcess(double delaySeconds, const QString& executablePath, QObject* context,
                          std::function<void(bool started)> started);

// The waiter for this executable, then, once it runs, the quit protocol.
void relaunchAfterDelay(ZRApplication& application, double delaySeconds);

} // namespace SelfRelaunch
