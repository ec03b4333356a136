// Process monitor of the crash reporter.
#include "CrashReporter/CrashLogMonitor.h"

#include "CrashReporter/UsageDataUploader.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "platform/WorkerThread.h"

#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
constexpr int kCheckIntervalMs = 15000;
constexpr int kCleanupDelayMs = 5000;
constexpr int kWatchLatencyMs = 100;
constexpr qint64 kDeadKeepSeconds = 10;
// As long as the check interval: an end found by the periodic check may be that old, so tend is
// set back by as much and a report written in the meantime still counts.
constexpr qint64 kLateEndSeconds = 15;
// Our handler writes the report just before the process ends, so an end seen
// at once may be up to a second or two past the report's file-name time.
constexpr qint64 kReportBeforeEndSeconds = 2;

// Report names carry whole seconds, so an untrimmed 12:00:04.300 would count as later than a
// report named 12:00:04 from the same second.
QDateTime wholeSecond(const QDateTime& t) { return t.addMSecs(-(t.toMSecsSinceEpoch() % 1000)); }

// Signal 0 delivers nothing and just tests the pid; EPERM means the process exists but may not be
// signalled. The pid > 0 test matters because kill takes 0 and negative numbers as process groups.
bool processExists(qint32 pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }
} // namespace

struct CrashLogMonitor::EndWatch {
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    ~EndWatch()
    {
        // The notifier goes before the descriptor is closed; otherwise it would still watch a
        // number the system may hand out again.
        notifier.reset();
        if (fd >= 0)
            ::close(fd);
    }
};

QString CrashLogMonitor::defaultReportsFolder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!state.startsWith(u'/'))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/Veloquin/CrashReports");
}

CrashLogMonitor::CrashLogMonitor(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment))
{
    if (m_env.reportsFolder.isEmpty())
        m_env.reportsFolder = defaultReportsFolder();
    if (!m_env.now)
        m_env.now = [] { return QDateTime::currentDateTime(); };
    if (!m_env.isAlive)
        m_env.isAlive = processExists;
    if (!m_env.defaults)
        m_env.defaults = &platform::UserDefaults::standardUserDefaults();
    if (!m_env.usageUpload)
        m_env.usageUpload = [] { UsageDataUploader().sendUsageData(); };
    m_checkTimer.setInterval(kCheckIntervalMs);
    connect(&m_checkTimer, &QTimer::timeout, this, &CrashLogMonitor::findDeadProcess);
    m_cleanupTimer.setSingleShot(true);
    m_cleanupTimer.setInterval(kCleanupDelayMs);
    connect(&m_cleanupTimer, &QTimer::timeout, this, &CrashLogMonitor::removeDeadProcess);
    m_searchBatch.setSingleShot(true);
    m_searchBatch.setInterval(kWatchLatencyMs);
    connect(&m_searchBatch, &QTimer::timeout, this, &CrashLogMonitor::searchCrashLog);
}

CrashLogMonitor::~CrashLogMonitor()
{
    stop();
    endUsageUploads();
}

void CrashLogMonitor::startUsageUpload()
{
    std::erase_if(m_usageUploads, [](const auto& thread) { return thread->isFinished(); });
    auto thread = std::make_unique<platform::WorkerThread>(m_env.usageUpload);
    thread->start();
    m_usageUploads.push_back(std::move(thread));
}

bool CrashLogMonitor::isUploadingUsage() const
{
    return std::any_of(m_usageUploads.begin(), m_usageUploads.end(),
                       [](const auto& thread) { return !thread->isFinished(); });
}

void CrashLogMonitor::endUsageUploads()
{
    // Quitting the thread ends the event loop its request waits in, and any it
    // would start, at once: the request is aborted and the usage file stays
    // for the next upload.
    for (const auto& thread : m_usageUploads)
        thread->quit();
    // Joined in a second pass, after each thread has been told to quit, so they wind down side by
    // side instead of one after another.
    for (const auto& thread : m_usageUploads)
        thread->join();
    m_usageUploads.clear();
}

bool CrashLogMonitor::start()
{
    // A repeated call keeps the watcher and just restarts the check timer. On failure m_watcher
    // stays null and the timer is not started, so a later call tries again from the beginning.
    if (!m_watcher) {
        QDir().mkpath(m_env.reportsFolder);
        auto watcher = std::make_unique<QFileSystemWatcher>();
        if (!watcher->addPath(m_env.reportsFolder)) {
            VQ_LOG_ERROR("CrashReport") << "cannot watch the reports folder";
            return false;
        }
        // Each change restarts the 100 ms single shot, so a burst of file events leads to one
        // search after the last of them.
        connect(watcher.get(), &QFileSystemWatcher::directoryChanged, this, [this] { m_searchBatch.start(); });
        m_watcher = std::move(watcher);
    }
    m_checkTimer.start();
    return true;
}

// m_live and m_dead survive, but the end watches do not: after another start(), processes added
// earlier are found by the periodic check.
void CrashLogMonitor::stop()
{
    m_checkTimer.stop();
    m_searchBatch.stop();
    m_endWatches.clear();
    m_watcher.reset();
}

void CrashLogMonitor::watchEnd(qint32 pid)
{
    m_endWatches.remove(pid);
    // A pidfd turns readable when its process ends, which is what fires the notifier.
    const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return; // the 15 s check still finds the end
    auto watch = std::make_shared<EndWatch>();
    watch->fd = fd;
    watch->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(watch->notifier.get(), &QSocketNotifier::activated, this, [this, pid] {
        // Ending the watch first: the handler may not run twice for one end.
        // The notifier is inside its own signal: released on a later pass.
        auto keep = m_endWatches.take(pid);
        if (keep) {
            keep->notifier->setEnabled(false);
            QTimer::singleShot(0, this, [keep] {});
        }
        appTerminated(pid);
    });
    m_endWatches.insert(pid, watch);
}

void CrashLogMonitor::addProcess(const QString& name, qint32 pid)
{
    // Set before the name is tested, so a call with an empty name just resets the count. From 1, a
    // single idle pass of findDeadProcess reaches 0 and emits idleTimeout.
    m_idleCount = 1;
    if (name.isEmpty())
        return;
    m_live.insert(pid, KCRInfo{pid, name, m_env.now(), {}, {}});
    watchEnd(pid);
    VQ_LOG_INFO("CrashReport") << "added " << pid << ", " << name.toStdString();
}

void CrashLogMonitor::removeProcess(qint32 pid)
{
    const QString name = m_live.value(pid).name;
    m_live.remove(pid);
    m_endWatches.remove(pid);
    VQ_LOG_INFO("CrashReport") << "removed " << pid << ", " << name.toStdString();
}

qint32 CrashLogMonitor::findProcessByName(const QString& name, bool checkAlive)
{
    // The sweep has effects of its own: it can move processes to m_dead and emit idleTimeout.
    // Without it, the pid of a process that has already ended may be returned.
    if (checkAlive)
        findDeadProcess();
    for (const KCRInfo& info : std::as_const(m_live)) {
        if (info.name == name)
            return info.pid;
    }
    return 0;
}

void CrashLogMonitor::scanMissedCrash()
{
    QTimer::singleShot(0, this, &CrashLogMonitor::searchAuxiliaryProcessCrash);
}

void CrashLogMonitor::appTerminated(qint32 pid)
{
    // Both the end watch and the periodic check can notice an end; whichever comes first takes the
    // entry out of m_live, and the other finds nothing to do.
    auto it = m_live.find(pid);
    if (it == m_live.end())
        return;
    KCRInfo info = *it;
    m_live.erase(it);
    m_endWatches.remove(pid);
    const QDateTime end = wholeSecond(m_env.now());
    // Started 12:00:04.300, end seen 12:00:05.700: the end less two seconds is 12:00:03, so the
    // trimmed start, 12:00:04, wins. Reports from before this run's start second are thus not
    // matched.
    info.tend = std::max(wholeSecond(info.tstart), end.addSecs(-kReportBeforeEndSeconds));
    VQ_LOG_INFO("CrashReport") << "terminated " << pid << ", " << info.name.toStdString();
    m_dead.insert(pid, info);
    if (info.name == QLatin1String(kMainAppName))
        startUsageUpload();
    // The report is already there when the end is seen.
    m_searchBatch.start();
}

void CrashLogMonitor::findDeadProcess()
{
    const QDateTime now = m_env.now();
    QList<qint32> ended;
    for (const KCRInfo& info : std::as_const(m_live)) {
        if (m_env.isAlive(info.pid))
            continue;
        KCRInfo dead = info;
        // At 12:00:30, a start of 12:00:05 gives tend 12:00:15, and a start of 12:00:20 gives
        // 12:00:20.
        dead.tend = std::max(info.tstart, now.addSecs(-kLateEndSeconds));
        m_dead.insert(info.pid, dead);
        ended.append(info.pid);
        VQ_LOG_INFO("CrashReport") << "dead process " << info.name.toStdString() << ", " << info.pid;
    }
    for (qint32 pid : ended) {
        m_live.remove(pid);
        m_endWatches.remove(pid);
    }
    // Each sweep moves the cleanup to 5 s from now. While m_dead has entries the idle test is
    // skipped, so idleTimeout is not emitted while a report may still be matched.
    m_cleanupTimer.stop();
    if (!m_dead.isEmpty()) {
        m_cleanupTimer.start();
        return;
    }
    if (m_live.isEmpty() && (!m_sink || m_sink->isIdle()) && !isUploadingUsage()) {
        if (m_idleCount > 0)
            --m_idleCount;
        if (m_idleCount == 0) {
            VQ_LOG_INFO("CrashReport") << "exit with idle timeout";
            emit idleTimeout();
        }
    }
}

void CrashLogMonitor::removeDeadProcess()
{
    // At 12:00:35 the limit is 12:00:25: an entry with tend 12:00:15 is dropped, while one with
    // tend 12:00:28 stays for a later pass.
    const QDateTime limit = m_env.now().addSecs(-kDeadKeepSeconds);
    for (auto it = m_dead.begin(); it != m_dead.end();) {
        if (it->tend < limit)
            it = m_dead.erase(it);
        else
            ++it;
    }
}

QDateTime CrashLogMonitor::reportFileTime(const QString& fileName)
{
    const QStringList parts = QFileInfo(fileName).fileName().split(u'_');
    if (parts.size() <= 2)
        return {};
    // "veloquin_2024-01-02-030405_host.crash" gives 2024-01-02 03:04:05 local time. Text in
    // another form gives an invalid date, which both searches pass over.
    QDateTime date = QDateTime::fromString(parts[1], QStringLiteral("yyyy-MM-dd-HHmmss"));
    date.setTimeSpec(Qt::LocalTime);
    return date;
}

void CrashLogMonitor::searchCrashLog()
{
    // Sweeping first moves processes whose end was not yet noticed into m_dead, so a report that
    // has just appeared can be matched to them.
    findDeadProcess();
    QMap<QString, KCRInfo> picked;
    for (const KCRInfo& info : std::as_const(m_dead)) {
        if (info.name == QLatin1String(kIgnoredName))
            continue;
        // Report names hold no pid, so processes of one name cannot be told apart; the one that
        // ended last stands for them.
        auto it = picked.find(info.name);
        if (it == picked.end() || it->tend < info.tend)
            picked.insert(info.name, info);
    }
    if (picked.isEmpty())
        return;
    for (const KCRInfo& info : std::as_const(picked))
        VQ_LOG_INFO("CrashReport") << "searchCrashLog for " << info.name.toStdString() << ", "
                                   << info.tend.toString(Qt::ISODate).toStdString();
    const QDir folder(m_env.reportsFolder);
    const QStringList files = folder.entryList(QDir::Files, QDir::Name);
    for (const QString& file : files) {
        const QStringList parts = file.split(u'_');
        if (parts.size() <= 2 || !picked.contains(parts[0]))
            continue;
        const QDateTime date = reportFileTime(file);
        KCRInfo& info = picked[parts[0]];
        // The files come sorted by name and the time format sorts by age, so a later match
        // overwrites an earlier one and the newest report remains. A report dated exactly tend
        // counts.
        if (date.isValid() && info.tend <= date)
            info.crashLogPath = folder.filePath(file);
    }
    bool handed = false;
    for (const KCRInfo& info : std::as_const(picked)) {
        if (info.crashLogPath.isEmpty())
            continue;
        // Picked entries without a report stay in m_dead for the next search, until
        // removeDeadProcess drops them.
        m_dead.remove(info.pid);
        if (m_sink) {
            m_sink->addCrashLog(info.name, info.crashLogPath, info.tend);
            handed = true;
        }
    }
    if (handed)
        m_sink->updateContents();
}

void CrashLogMonitor::searchAuxiliaryProcessCrash()
{
    VQ_LOG_DEBUG("CrashReport") << ">> scan for missed crash log";
    const QDir folder(m_env.reportsFolder);
    const QStringList own = missedReportNames();
    bool handed = false;
    for (const QString& file : folder.entryList(QDir::Files, QDir::Name)) {
        const QStringList parts = file.split(u'_');
        if (parts.size() <= 2 || !own.contains(parts[0]))
            continue;
        const QDateTime date = reportFileTime(file);
        // The defaults hold, under the program's name, the time up to which reports count as
        // answered: 12:00:00 skips a report of 12:00:00 and lets 12:00:01 through. With nothing
        // stored, each report with a valid date is handed on. Unlike in searchCrashLog, several
        // reports of one name can go to the sink.
        const QDateTime answered = m_env.defaults->objectForKey(parts[0]).toDateTime();
        if (!date.isValid() || (answered.isValid() && answered >= date))
            continue;
        if (m_sink) {
            m_sink->addCrashLog(parts[0], folder.filePath(file), date);
            handed = true;
        }
    }
    if (handed)
        m_sink->updateContents();
    VQ_LOG_DEBUG("CrashReport") << "<< scan for missed crash log";
}
