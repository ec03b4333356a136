// Starts the application again after a delay, from a detached shell that
// takes the delay and the executable's path as arguments, never as command text.
#pragma once

#include <QString>

class ZRApplication;

namespace SelfRelaunch {

// Starts the detached waiter; false when it could not be started.
bool startRelaunchProcess(double delaySeconds, const QString& executablePath);

// The waiter for this executable, then the quit protocol.
void relaunchAfterDelay(ZRApplication& application, double delaySeconds);

} // namespace SelfRelaunch
