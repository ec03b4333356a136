// The conflicting-application checks and their alert.
#include "app/VQMutexCheck.h"

#include "app/AppServices.h"
#include "app/ZRProcesses.h"
#include "platform/QtLog.h"

VQMutexCheck::VQMutexCheck(VQAlertPresenter* alerts, Configuration configuration, ProcessList processes)
    : m_alerts(alerts)
    , m_configuration(std::move(configuration))
    , m_processes(std::move(processes))
{
    if (!m_processes)
        m_processes = [] { return ZRProcesses::getProcessList(); };
}

bool VQMutexCheck::anyConflictingApplicationRunning()
{
    return needToShowLumoWarning() || needToShowTessarineWarning() || needToShowCarrierApplicationWarning()
        || needToShowCarrierAssistantWarning();
}

bool VQMutexCheck::check(const Application& application)
{
    if (application.executableName.isEmpty())
        return false;
    bool running = false;
    for (const QVariantMap& entry : m_processes()) {
        if (entry.value(ZRProcessExecutableKey).toString() == application.executableName) {
            running = true;
            break;
        }
    }
    if (!running)
        return false;
    VQ_LOG_INFO("VQMutexCheck") << application.executableName << " is running";
    if (m_alerts) {
        VQAlert alert;
        alert.messageText = QStringLiteral("Notification");
        alert.informativeText = QStringLiteral("%1 is running. Please close %1, and then run Veloquin again.")
                                    .arg(application.displayName);
        alert.buttons = {QStringLiteral("OK")};
        m_alerts->runModal(alert);
    }
    return true;
}
