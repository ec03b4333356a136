// At launch: starts the crash reporter that sits beside the application's
// executable (or in its build-tree folder) and registers this process with it
// over its named connection.
#pragma once

#include "app/AppServices.h"

#include <QString>

#include <functional>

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
        int retries = 10;
        int retryDelayMs = 300;
        // The reply wait when the first look-up finds the reporter already up.
        int quickReplyMs = 10;
        // The reply wait when a retry found it: the reporter has just started.
        int replyMs = 5000;
        // Launching; true when the reporter is (already) running. Default: a detached start.
        std::function<bool(const QString& path)> launch;
    };

    CrashReporterSettingUpOperator();
    explicit CrashReporterSettingUpOperator(Settings settings);

    // VQCrashReporterServices: synchronous on the calling thread, at most
    // about three seconds of retries.
    void startCrashReporter() override;
    // True when the reporter answered the registration.
    bool registerToCrashReporter();

private:
    Settings m_settings;
};
