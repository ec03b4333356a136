// The check, the offer and the installation of the USB support.
#include "app/NortavoUSBDriverManager.h"

#include "app/AppServices.h"
#include "app/SystemdUserManager.h"
#include "common/LocalExtensions.h"
#include "platform/InstalledPaths.h"
#include "platform/QtLog.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

namespace {

const char* const kTag = "NortavoUSBDriverManager";

void spinFor(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

VQUSBDriverPaths VQUSBDriverPaths::installed()
{
    VQUSBDriverPaths paths;
    paths.udevRulesFolders = {QStringLiteral("/etc/udev/rules.d"), QStringLiteral("/run/udev/rules.d"),
                              QStringLiteral("/usr/local/lib/udev/rules.d"), QStringLiteral("/usr/lib/udev/rules.d"),
                              QStringLiteral("/lib/udev/rules.d")};
    paths.installerPath = platform::installedPath(platform::InstalledFile::UsbSupportInstaller);
    paths.policyPath = platform::installedPath(platform::InstalledFile::UsbSupportPolicy);
    return paths;
}

NortavoUSBDriverManager::NortavoUSBDriverManager(VQUSBDriverPaths paths, VQUserServiceManager* userManager,
                                                 std::function<bool()> phoneAttached, Services services)
    : m_paths(std::move(paths))
    , m_userManager(userManager)
    , m_phoneAttached(std::move(phoneAttached))
    , m_services(std::move(services))
{
}

bool NortavoUSBDriverManager::isDriverInstalled() const
{
    if (m_simulatedBus)
        return true;
    bool ruleInstalled = false;
    for (const QString& folder : m_paths.udevRulesFolders)
        ruleInstalled = ruleInstalled || QFileInfo(folder + u'/' + m_paths.ruleFileName).isFile();
    return ruleInstalled && m_userManager && m_userManager->isUnitActive(m_paths.unitName);
}

bool NortavoUSBDriverManager::canInstallDriver() const
{
    const QFileInfo installer(m_paths.installerPath);
    return installer.isFile() && installer.isExecutable() && QFileInfo(m_paths.policyPath).isFile();
}

bool NortavoUSBDriverManager::checkDevice() const { return m_phoneAttached && m_phoneAttached(); }

VQAlert NortavoUSBDriverManager::installOffer()
{
    VQAlert offer;
    offer.windowTitle = localizedString(QStringLiteral("NAS_UPDATE_TITLE"));
    offer.informativeText = localizedString(QStringLiteral("NAS_UPDATE_POPUP"));
    offer.buttons = {localizedString(QStringLiteral("NAS_OK")), localizedString(QStringLiteral("NAS_CANCEL"))};
    offer.caution = true;
    return offer;
}

bool NortavoUSBDriverManager::checkDriver()
{
    if (isDriverInstalled())
        return true;
    if (!canInstallDriver())
        return false;

    auto enableMenus = [this](bool enable) {
        if (m_services.menus)
            m_services.menus->switchEnableMainMenu(enable);
    };
    enableMenus(false);
    VQ_LOG_INFO(kTag) << "USB support is not installed: offering to install it with " << m_paths.installerPath;
    if (!m_services.alerts || m_services.alerts->runModal(installOffer()) != 0) {
        enableMenus(true);
        return false;
    }

    const int status = installDriver();
    enableMenus(true);
    if (isDriverInstalled()) {
        if (m_services.done)
            m_services.done->runModalForSeconds(m_timing.donePopupSeconds);
        if (m_services.relaunchAfterDelay)
            m_services.relaunchAfterDelay(m_timing.relaunchDelay);
        return true;
    }
    if (status == 0)
        alert(QStringLiteral("NAS_RETRY"), QStringLiteral("NAS_OK"));
    return false;
}

void NortavoUSBDriverManager::alert(const QString& informativeKey, const QString& buttonKey)
{
    if (!m_services.alerts)
        return;
    VQAlert alert;
    alert.windowTitle = localizedString(QStringLiteral("NAS_UPDATE_TITLE"));
    alert.informativeText = localizedString(informativeKey);
    alert.buttons = {localizedString(buttonKey)};
    alert.caution = true;
    m_services.alerts->runModal(alert);
}

int NortavoUSBDriverManager::installDriver()
{
    // The rule takes effect for phones plugged in after it is in place. A quit
    // while the request to unplug shows ends the request: the alert would come
    // back at once, for ever, with the phone still attached.
    while (!applicationEnded() && checkDevice())
        alert(QStringLiteral("NAS_UPDATE_RETRY"), QStringLiteral("NAS_LAUNCHER_RETRY"));
    if (applicationEnded()) {
        VQ_LOG_INFO(kTag) << "the application ended before the installation: nothing installed";
        return 127;
    }

    m_installing = true;
    if (m_services.progress)
        m_services.progress->showWindowAndStartProgress();
    const int exitCode = installVQUDDriver();
    if (exitCode == 0 && m_userManager && !m_userManager->enableAndStartUnit(m_paths.unitName))
        VQ_LOG_WARN(kTag) << "the connection daemon's unit did not start";
    // 126: not authorised, 127: the dialog was dismissed (or pkexec is missing).
    // Anything else went past the authorisation; the result is judged by what is installed.
    const int status = exitCode == 126 || exitCode == 127 ? exitCode : 0;
    m_installing = false;
    if (m_services.progress)
        m_services.progress->finishProgress();
    spinFor(m_timing.progressTailSeconds);
    if (m_services.progress)
        m_services.progress->hideWindow();
    return status;
}

int NortavoUSBDriverManager::installVQUDDriver()
{
    // A fixed argument vector: the installer takes no input from here.
    QProcess process;
    process.setProgram(m_paths.pkexecPath);
    process.setArguments({m_paths.installerPath});
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&loop](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            loop.quit();
    });
    process.start();
    if (process.state() != QProcess::NotRunning || process.error() != QProcess::FailedToStart)
        loop.exec();

    if (process.error() == QProcess::FailedToStart) {
        VQ_LOG_WARN(kTag) << "pkexec could not be run";
        return 127;
    }
    const int exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    VQ_LOG_INFO(kTag) << "installer status = " << exitCode;
    return exitCode;
}
