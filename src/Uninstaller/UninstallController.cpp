// The uninstall run on its own thread; everything the window shows is handed
// to the main thread.
#include "Uninstaller/UninstallController.h"

#include "Uninstaller/UninstallManifest.h"
#include "Veloquin/DeviceConfig.h"
#include "platform/InstalledPaths.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "platform/UserProcesses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>

namespace {
constexpr int kTermWaitMs = 5000;
constexpr int kKillWaitMs = 1000;
constexpr int kPollMs = 100;
constexpr int kDriverStopChecks = 60;
constexpr int kProgressDrivers = 15;
constexpr int kProgressApplication = 30;
constexpr int kProgressRemoved = 40;
constexpr int kProgressUserData = 50;
// pkexec's answers when the user dismissed or was refused the password request.
constexpr int kAuthDismissed = 126;
constexpr int kAuthNotAuthorized = 127;

bool pathPresent(const QString& path)
{
    struct stat st{};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// A process that ended but was not yet reaped counts as ended.
bool processRunning(qint64 pid)
{
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) != "Z";
}

// Autostart entries are small; a larger file is read no further than this.
constexpr qint64 kMaxDesktopEntryBytes = 64 * 1024;

// The Name of an entry's main group, as the desktop lists it; empty without one.
QString desktopEntryName(const QByteArray& content)
{
    bool inMainGroup = false;
    for (const QByteArray& rawLine : content.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.startsWith(u'[')) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (inMainGroup && equals > 0 && line.left(equals).trimmed() == QLatin1String("Name"))
            return line.mid(equals + 1).trimmed();
    }
    return {};
}

QString xdgFolder(const char* variable, const QString& fallback)
{
    const QString value = qEnvironmentVariable(variable);
    return value.startsWith(u'/') ? value : QDir::homePath() + fallback;
}
} // namespace

UninstallController::Settings UninstallController::defaultSettings()
{
    Settings s;
    s.prefix = platform::installPrefix();
    s.applicationPaths = UninstallManifest::applicationPaths();
    s.driverPaths = UninstallManifest::driverPaths();
    s.driverUnit = UninstallManifest::driverUnitName();
    const QString config = xdgFolder("XDG_CONFIG_HOME", QStringLiteral("/.config"));
    s.userDataFolders = {config + QStringLiteral("/Veloquin"),
                         xdgFolder("XDG_DATA_HOME", QStringLiteral("/.local/share")) + QStringLiteral("/Veloquin"),
                         xdgFolder("XDG_STATE_HOME", QStringLiteral("/.local/state")) + QStringLiteral("/Veloquin"),
                         xdgFolder("XDG_CACHE_HOME", QStringLiteral("/.cache")) + QStringLiteral("/Veloquin")};
    s.autostartEntry = config + QStringLiteral("/autostart/veloquin.desktop");
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    if (const QString other = defaults.stringForKey(QStringLiteral("UninstallerOtherProduct")); !other.isEmpty())
        s.otherProduct = other;
    s.vendorId = DeviceConfig::current().vendorId;
    s.packageName = installedPackage(s.prefix);
    return s;
}

QString UninstallController::installedPackage(const QString& prefix)
{
    // dpkg owns the files only of a package installed under /usr.
    if (QDir::cleanPath(prefix) != QLatin1String("/usr"))
        return {};
    QProcess query;
    query.start(QStringLiteral("dpkg-query"),
                {QStringLiteral("-W"), QStringLiteral("-f=${Status}"), QStringLiteral("veloquin")});
    if (!query.waitForFinished(10000) || query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        return {};
    return query.readAllStandardOutput().trimmed() == "install ok installed" ? QStringLiteral("veloquin") : QString();
}

UninstallController::UninstallController(Settings settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings))
{
}

UninstallController::~UninstallController()
{
    *m_alive = false;
    if (m_thread.joinable())
        m_thread.join();
}

bool UninstallController::otherProductInstalled() const
{
    return !m_settings.otherProduct.isEmpty() && !QStandardPaths::findExecutable(m_settings.otherProduct).isEmpty();
}

bool UninstallController::checkDevice() const
{
    const QDir devices(m_settings.sysfsRoot + QStringLiteral("/bus/usb/devices"));
    for (const QString& device : devices.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(devices.filePath(device + QStringLiteral("/idVendor")));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        bool ok = false;
        const uint vendor = file.readAll().trimmed().toUInt(&ok, 16);
        if (ok && vendor == m_settings.vendorId)
            return true;
    }
    return false;
}

bool UninstallController::confirm(bool removeDrivers)
{
    if (m_uninstallState.exchange(true))
        return false;
    if (m_thread.joinable())
        return false; // one run per program
    m_thread = std::thread([this, removeDrivers] { action(removeDrivers); });
    return true;
}

void UninstallController::post(std::function<void()> fn)
{
    platform::RunLoop::performOnMain([fn = std::move(fn), alive = m_alive] {
        if (*alive)
            fn();
    });
}

void UninstallController::sleepMs(int ms)
{
    if (m_settings.sleep)
        m_settings.sleep(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int UninstallController::runProgram(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted() || !process.waitForFinished(-1)) {
        VQ_LOG_WARN("Uninstaller") << "could not run " << program.toStdString();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void UninstallController::incrementStep(int value)
{
    if (value > kProgressMax)
        return;
    int current = m_progress.load();
    while (value > current) {
        if (m_progress.compare_exchange_weak(current, value)) {
            post([this, value] { emit progressChanged(value); });
            return;
        }
    }
}

bool UninstallController::waitForEnd(qint64 pid, int ms)
{
    for (int waited = 0; processRunning(pid) && waited < ms; waited += kPollMs)
        sleepMs(kPollMs);
    return !processRunning(pid);
}

void UninstallController::killVeloquinProcesses()
{
    // Only the first of this user's instances: another user's session may run
    // the application too, and is none of this uninstaller's business.
    const QList<qint64> pids = platform::userProcessesNamed(m_settings.appProcessName, m_settings.procRoot);
    if (!pids.isEmpty()) {
        const qint64 pid = pids.first();
        // A terminated application writes its usage file; a killed one loses it.
        ::kill(pid_t(pid), SIGTERM);
        bool ended = waitForEnd(pid, kTermWaitMs);
        if (!ended) {
            ::kill(pid_t(pid), SIGKILL);
            ended = waitForEnd(pid, kKillWaitMs);
        }
        if (ended)
            VQ_LOG_INFO("Uninstaller") << "stopped the application, pid " << pid;
        else
            VQ_LOG_WARN("Uninstaller") << "could not stop the application, pid " << pid;
    }
    if (QFile::remove(m_settings.autostartEntry))
        VQ_LOG_INFO("Uninstaller") << "removed the autostart entry";
    removeDuplicateAppsFromLoginItemWithDisplayName(QStringLiteral("Veloquin"));
}

bool UninstallController::removeDuplicateAppsFromLoginItemWithDisplayName(const QString& displayName)
{
    const QDir folder(QFileInfo(m_settings.autostartEntry).path());
    bool allRemoved = true;
    for (const QFileInfo& entry : folder.entryInfoList({QStringLiteral("*.desktop")}, QDir::Files | QDir::Hidden)) {
        QFile file(entry.filePath());
        if (!file.open(QIODevice::ReadOnly) || desktopEntryName(file.read(kMaxDesktopEntryBytes)) != displayName)
            continue;
        // A link goes itself, never the entry it points at.
        if (QFile::remove(entry.filePath())) {
            VQ_LOG_INFO("Uninstaller") << "removed the autostart entry " << entry.fileName().toStdString();
        } else {
            VQ_LOG_WARN("Uninstaller") << "could not remove the autostart entry " << entry.fileName().toStdString();
            allRemoved = false;
        }
    }
    return allRemoved;
}

bool UninstallController::isDriverActive()
{
    return runProgram(QStringLiteral("systemctl"), {QStringLiteral("--user"), QStringLiteral("is-active"), QStringLiteral("--quiet"),
                                                   m_settings.driverUnit}) == 0;
}

bool UninstallController::isDriverEnabled()
{
    return runProgram(QStringLiteral("systemctl"), {QStringLiteral("--user"), QStringLiteral("is-enabled"),
                                                   QStringLiteral("--quiet"), m_settings.driverUnit}) == 0;
}

int UninstallController::driverUnitCommand(const QString& command)
{
    const int status = runProgram(QStringLiteral("systemctl"), {QStringLiteral("--user"), command, m_settings.driverUnit});
    VQ_LOG_INFO("Uninstaller") << command.toStdString() << " " << m_settings.driverUnit.toStdString()
                               << " status = " << status;
    return status;
}

bool UninstallController::deviceCheckLoop()
{
    while (checkDevice()) {
        bool again = false;
        platform::RunLoop::performOnMain([this, &again] { again = deviceQuestion && deviceQuestion(); }, true);
        if (!again)
            return false;
    }
    return true;
}

void UninstallController::action(bool removeDrivers)
{
    m_uninstallState = true;
    killVeloquinProcesses();

    if (removeDrivers && !deviceCheckLoop()) {
        m_uninstallState = false;
        m_finished = true;
        post([this] { emit cancelled(); });
        return;
    }

    post([this] { emit ready(); });
    QStringList targets;
    // The daemon's unit is disabled while its file is still there, so that it
    // does not start at the next login; whether it was enabled is put back when
    // the removal is refused. The daemon itself keeps running until the
    // administrator has answered: the request comes at once, and a refusal
    // leaves the daemon as it was.
    const auto applicationStep = [this] {
        incrementStep(kProgressDrivers);
        incrementStep(kProgressApplication);
        post([this] { emit statusChanged(QStringLiteral("MSG_UninstallingVeloquinApp")); });
    };
    bool unitEnabled = false;
    if (removeDrivers) {
        unitEnabled = isDriverEnabled();
        driverUnitCommand(QStringLiteral("disable"));
        post([this] { emit statusChanged(QStringLiteral("MSG_UninstallingDriver")); });
        for (const QString& path : m_settings.driverPaths)
            targets.append(m_settings.prefix + u'/' + path);
    } else {
        applicationStep();
    }
    for (const QString& path : m_settings.applicationPaths)
        targets.append(m_settings.prefix + u'/' + path);

    QStringList present;
    for (const QString& path : std::as_const(targets)) {
        if (pathPresent(path))
            present.append(path);
    }
    if (!present.isEmpty()) {
        // One privileged program: the package manager for a packaged suite,
        // so that its records stay true; else rm with every path its own argument.
        const QStringList command = m_settings.packageName.isEmpty()
            ? QStringList{QStringLiteral("/bin/rm"), QStringLiteral("-Rf"), QStringLiteral("--")} + present
            : QStringList{QStringLiteral("/usr/bin/dpkg"), QStringLiteral("--remove"), m_settings.packageName};
        const int status = runProgram(QStringLiteral("pkexec"), command);
        VQ_LOG_INFO("Uninstaller") << command.first().toStdString() << " status = " << status;
        if (status == kAuthDismissed || status == kAuthNotAuthorized) {
            if (unitEnabled)
                driverUnitCommand(QStringLiteral("enable"));
            m_finished = true;
            post([this] { emit cancelled(); });
            return;
        }
    }
    if (removeDrivers) {
        // A running program whose files are gone goes on until it is stopped;
        // a unit whose file is gone can still be stopped.
        driverUnitCommand(QStringLiteral("stop"));
        for (int i = 0; i < kDriverStopChecks && isDriverActive(); ++i) {
            sleepMs(1000);
            incrementStep(i);
            VQ_LOG_INFO("Uninstaller") << "system result = " << i;
        }
        applicationStep();
    }
    incrementStep(kProgressRemoved);

    for (const QString& folder : m_settings.userDataFolders) {
        const QFileInfo info(folder);
        if (info.isSymLink())
            QFile::remove(folder);
        else if (info.isDir())
            QDir(folder).removeRecursively();
    }
    incrementStep(kProgressUserData);

    QStringList remaining;
    for (const QString& path : present + m_settings.userDataFolders + QStringList{m_settings.autostartEntry}) {
        if (pathPresent(path))
            remaining.append(path);
    }
    if (remaining.isEmpty())
        incrementStep(kProgressMax);
    m_finished = true;
    post([this, remaining] { emit completed(remaining.isEmpty(), remaining); });
}
