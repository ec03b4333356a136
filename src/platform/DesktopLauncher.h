// The desktop's opener and detached programs, started on a thread of their own.
// A detached start forks the program and waits until the new program runs,
// which on a busy machine takes seconds: the main thread only hands the start
// over, and hears whether it worked later, on its own loop.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>

namespace platform::DesktopLauncher {

// Whether the desktop took the address, or the program started.
using Answer = std::function<void(bool done)>;

// QDesktopServices::openUrl on the launcher's thread (a handler registered
// for the scheme is called there). The answer, when given, runs on the main
// thread, and only while context (when given) is alive. Without an
// application the open runs at once, on the calling thread.
void openUrl(const QUrl& url, QObject* context = nullptr, Answer answer = {});

// QProcess::startDetached on the launcher's thread, answered as openUrl is.
void startDetached(const QString& program, const QStringList& arguments, QObject* context = nullptr,
                   Answer answer = {});

// Waits until every start handed over before the call has run (not its answer,
// which still needs the main loop). False at the time-out.
bool waitUntilIdle(std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace platform::DesktopLauncher
