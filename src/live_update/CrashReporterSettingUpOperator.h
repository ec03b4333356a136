// At launch: starts the crash reporter that sits beside the application's
// executable (or in its build-tree folder) and registers this process with it
// over its named connection. The registration runs on the main loop, driven by
// its socket's signals and timers: the launch never waits for the reporter.
#pragma once

#include "app/AppServices.h"

#include <QPointer>
#include <QString>

#include <functional>

class QObject;

class CrashReporterSettingUpOperator : public VQCrashReporterServices {
public:
    struct Settings {
        // Empty: "veloquin-crash-reporter" beside this executable, else in the build tree.
        QString reporterPath;
        // Empty: the reporter's socket in the user's runtime folder.
        QString socketPath;
        // Empty: this executable's file name.
        QString executableName;
        qint64 pid = 0;  // 0: this process
        // Looks-up after the first one, this far apart.
        int retries = 10;
        int retryDelayMs = 300;
        // The wait for the reporter's answer. Nothing waits with it, so a
        // reporter found at once (already up, or just started) gets the same.
        int replyMs = 5000;
        // Launching; true when the reporter is (already) running. Default: a detached start.
        std::function<bool(const QString& path)> launch;
    };

    CrashReporterSettingUpOperator();
    explicit CrashReporterSettingUpOperator(Settings settings);
    // Ends a registration under way.
    ~CrashReporterSettingUpOperator() override;

    // VQCrashReporterServices: launches the reporter and starts the
    // registration; returns at once.
    void startCrashReporter() override;
    // Starts the registration on the calling thread's loop (one at a time);
    // done, when given, later learns whether the reporter answered it. A
    // reporter that never comes up or never answers costs a log line.
    void registerToCrashReporter(std::function<void(bool accepted)> done = {});
    bool isRegistering() const { return !m_registration.isNull(); }

private:
    class Registration;

    Settings m_settings;
    QPointer<QObject> m_registration;
};
