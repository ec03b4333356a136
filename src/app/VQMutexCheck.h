// Refuses to run beside the maker's other device-management applications: each
// check looks for its application among this user's processes by executable
// name and, when it runs, tells the user in a modal alert.
#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>

class VQAlertPresenter;

struct VQConflictingApplication {
    QString executableName; // empty: never looked for
    QString displayName;
};

struct VQMutexCheckConfiguration {
    VQConflictingApplication lumo{QStringLiteral("Lumo"), QStringLiteral("Nortavo Lumo")};
    VQConflictingApplication tessarine{QStringLiteral("Tessarine"), QStringLiteral("Nortavo Tessarine")};
    VQConflictingApplication carrierApplication;
    VQConflictingApplication carrierAssistant;
};

class VQMutexCheck {
public:
    using Application = VQConflictingApplication;
    using Configuration = VQMutexCheckConfiguration;
    using ProcessList = std::function<QList<QVariantMap>()>;

    // processes defaults to this user's process list.
    VQMutexCheck(VQAlertPresenter* alerts, Configuration configuration = {}, ProcessList processes = {});

    // YES: the application runs and the user has been told.
    bool needToShowLumoWarning() { return check(m_configuration.lumo); }
    bool needToShowTessarineWarning() { return check(m_configuration.tessarine); }
    bool needToShowCarrierApplicationWarning() { return check(m_configuration.carrierApplication); }
    bool needToShowCarrierAssistantWarning() { return check(m_configuration.carrierAssistant); }
    // The four in launch order; the first that finds its application ends the checks.
    bool anyConflictingApplicationRunning();

private:
    bool check(const Application& application);

    VQAlertPresenter* m_alerts;
    Configuration m_configuration;
    ProcessList m_processes;
};
