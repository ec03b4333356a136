// Support collection: journal copies, report watching and packing.
#include "SupportTool/SupportToolController.h"

#include "CrashReporter/CrashLogMonitor.h"
#include "SupportTool/Zip.h"
#include "common/LocalExtensions.h"
#include "platform/ApplicationInfo.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "platform/UserProcesses.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPixmap>
#include <QScreen>
#include <QStandardPaths>

#include <unistd.h>

namespace {
// Runs one support collection at a time. start() makes sure the application runs, lets two
// journalctl processes write into a temporary folder and has the report folders watched; a new
// report reaches fileAdded() on a watching thread, which lists its id under m_idsMutex. saveLogs()
// packs the copies, the MTP folder and the reports behind those ids, then frees the collection, or
// keeps it with m_unsaved set when the archive fails. m_collecting and m_unsaved are never both
// true. rotateLogs() stands apart from this cycle but shares its status text.
constexpr int kStopWaitMs = 3000;
// pkexec's answers: the request was refused, or it was dismissed or no
// authentication agent could ask.
constexpr int kAuthNotAuthorized = 126;
constexpr int kAuthDismissed = 127;

QString text(const char* key)
{
    const QString k = QLatin1String(key);
    return LocalExtensions::safeLocalizedStringForKey(k, k, QStringLiteral("SupportTool"));
}
} // namespace

// The suffix is what follows the last dot of the file name: "logs" becomes "logs.zip", while
// "logs.v2" has one already and stays. An empty path would turn into ".zip", so saveLogs() tests
// the path it was given, not this result.
QString withDefaultSuffix(const QString& path, const QString& suffix)
{
    return QFileInfo(path).suffix().isEmpty() ? path + u'.' + suffix : path;
}

SupportToolController::Settings SupportToolController::defaultSettings()
{
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    Settings s;
    s.applicationName = QStringLiteral("veloquin");
    s.applicationPath = defaults.stringForKey(QStringLiteral("SupportToolApplicationPath"));
    if (s.applicationPath.isEmpty())
        s.applicationPath = platform::suiteProgramPath(QStringLiteral("veloquin"), QStringLiteral("app"));
    s.hasAdministratorRights = ::geteuid() == 0;
    s.mtpLogFolder = defaults.stringForKey(QStringLiteral("SupportToolMTPLogFolder"));
    // Falls back to a folder beside the reports: "/a/Reports" gives "/a/MTP".
    if (s.mtpLogFolder.isEmpty())
        s.mtpLogFolder = QFileInfo(CrashLogMonitor::defaultReportsFolder()).path() + QStringLiteral("/MTP");
    s.reportsFolder = CrashLogMonitor::defaultReportsFolder();
    s.systemReportsFolder = defaults.stringForKey(QStringLiteral("SupportToolSystemReportsFolder"));
    if (s.systemReportsFolder.isEmpty() && QFileInfo(QStringLiteral("/var/lib/systemd/coredump")).isDir())
        s.systemReportsFolder = QStringLiteral("/var/lib/systemd/coredump");
    return s;
}

QStringList SupportToolController::suitePrograms()
{
    return {QStringLiteral("veloquin"), QStringLiteral("vq_conn_service"), QStringLiteral("veloquin-crash-reporter"),
            QStringLiteral("veloquin-support-tool"), QStringLiteral("veloquin-uninstall")};
}

SupportToolController::SupportToolController(Settings settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings))
{
    m_localFileSystem = SCLocalFileSystem::initWithLocalRoot(m_settings.reportsFolder);
    // initWithLocalRoot() creates a missing folder, as it may for the user's reports above; the
    // isDir() test keeps that from happening to the system's. Either pointer can be null, so the
    // loops over both check it.
    if (!m_settings.systemReportsFolder.isEmpty() && QFileInfo(m_settings.systemReportsFolder).isDir())
        m_globalLocalFileSystem = SCLocalFileSystem::initWithLocalRoot(m_settings.systemReportsFolder);
    for (auto* fs : {m_localFileSystem.get(), m_globalLocalFileSystem.get()}) {
        if (fs)
            fs->setListener(this);
    }
}

SupportToolController::~SupportToolController()
{
    // Members are destroyed in reverse order, the id lists and their mutex before the two
    // watchers. freeCollection() joins the watching threads first, or a fileAdded() call could
    // reach a list already gone.
    if (m_collecting || m_unsaved)
        freeCollection();
}

QList<qint64> SupportToolController::applicationProcesses() const
{
    // Another user's session may run it too; only this user's instance counts.
    return platform::userProcessesNamed(m_settings.applicationName, m_settings.procRoot);
}

bool SupportToolController::isApplicationRunning() const { return !applicationProcesses().isEmpty(); }

// Goes on after a failure, so one entry that cannot be removed does not keep the others. A missing
// folder lists nothing and counts as success. The match is case-sensitive and takes folders too: a
// folder "a.log" goes with its contents, "a.LOG" stays.
bool SupportToolController::removeDriverLogFiles()
{
    const QDir folder(m_settings.mtpLogFolder);
    bool ok = true;
    for (const QFileInfo& entry : folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        if (!entry.fileName().endsWith(QLatin1String(".log")))
            continue;
        // A link is removed itself, never what it points at.
        const bool removed = entry.isDir() && !entry.isSymLink() ? QDir(entry.filePath()).removeRecursively()
                                                                 : QFile::remove(entry.filePath());
        if (!removed) {
            VQ_LOG_ERROR("SupportTool") << "error : remove driverlog files (" << entry.filePath().toStdString() << ")";
            ok = false;
        }
    }
    return ok;
}

void SupportToolController::startCopy(QProcess& process, const QStringList& arguments, const QString& file)
{
    QFile::remove(file);
    // Creates the file empty up front, so there is a copy to pack even when journalctl does not
    // start or prints nothing.
    QFile(file).open(QIODevice::WriteOnly);
    process.setStandardOutputFile(file, QIODevice::Append);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QStringLiteral("journalctl"), arguments);
}

void SupportToolController::setStatus(const QString& text, bool failed)
{
    m_statusText = text;
    m_lastActionFailed = failed;
    emit statusChanged();
}

bool SupportToolController::start(bool removeDriverLogs)
{
    if (m_collecting)
        return true;
    // Logs kept from a failed save are dropped here, even if this start then fails further down.
    if (m_unsaved)
        freeCollection();
    if (const QList<qint64> running = applicationProcesses(); !running.isEmpty()) {
        const QString executable =
            QFileInfo(m_settings.procRoot + u'/' + QString::number(running.first()) + QStringLiteral("/exe")).symLinkTarget();
        VQ_LOG_INFO("SupportTool") << "Veloquin is aleady running - bid:" << m_settings.applicationName.toStdString()
                                   << ", executableURL:" << executable.toStdString();
    } else if (!QProcess::startDetached(m_settings.applicationPath, {})) {
        VQ_LOG_ERROR("SupportTool") << "Veloquin failed to launch (" << m_settings.applicationPath.toStdString() << ")";
        setStatus(text("support_launch_failed").arg(m_settings.applicationPath), true);
        return false;
    }
    // Comes before the copies and the watching, so this early return has nothing of them to undo;
    // an application launched above keeps running.
    if (removeDriverLogs && !removeDriverLogFiles()) {
        setStatus(text("support_driver_logs_failed").arg(m_settings.mtpLogFolder), true);
        return false;
    }
    setStatus({}, false);

    // Qt replaces the X's to get a unique name, and deletes the folder with its contents when
    // m_copies is reset.
    m_copies = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/VeloquinLogs-XXXXXX"));
    QStringList system{QStringLiteral("-f"), QStringLiteral("--no-pager"), QStringLiteral("-o"), QStringLiteral("short-iso")};
    for (const QString& program : suitePrograms())
        system << QStringLiteral("-t") << program;
    startCopy(m_systemLogTailer, system, systemLogCopy());
    startCopy(m_kernelLogTailer,
              {QStringLiteral("-k"), QStringLiteral("-f"), QStringLiteral("--no-pager"), QStringLiteral("-o"),
               QStringLiteral("short-iso")},
              kernelLogCopy());
    for (auto* fs : {m_localFileSystem.get(), m_globalLocalFileSystem.get()}) {
        if (fs)
            fs->startWatching();
    }
    m_collecting = true;
    emit collectingChanged(true);
    return true;
}

bool SupportToolController::isWatchReady() const
{
    for (auto* fs : {m_localFileSystem.get(), m_globalLocalFileSystem.get()}) {
        if (fs && !fs->hasFirstSnapshot())
            return false;
    }
    // A folder without a watcher is not waited for. Answering m_collecting keeps the result false
    // before a start and after the end.
    return m_collecting;
}

QString SupportToolController::systemLogCopy() const
{
    return m_copies ? m_copies->filePath(QStringLiteral("system.log")) : QString();
}

QString SupportToolController::kernelLogCopy() const
{
    return m_copies ? m_copies->filePath(QStringLiteral("kernel.log")) : QString();
}

QList<quint64> SupportToolController::addedFileIDs() const
{
    QMutexLocker lock(&m_idsMutex);
    return m_addedFileIDs + m_addedGlobalFileIDs;
}

void SupportToolController::fileAdded(SCLocalFileSystem* watcher, quint64 fileID)
{
    VQ_LOG_DEBUG("SupportTool") << "file added";
    // An id can be looked up only in the index of the watcher that reported it, hence one list for
    // each folder.
    QList<quint64>* list = watcher == m_globalLocalFileSystem.get() ? &m_addedGlobalFileIDs
                           : watcher == m_localFileSystem.get()     ? &m_addedFileIDs
                                                                    : nullptr;
    if (!list)
        return;
    // Refreshed before the id is listed, so whoever finds it in the list can already look it up.
    // The tree walk stays outside m_idsMutex and does not hold up readers of the lists.
    watcher->startRefreshingEntireFileTree();
    QMutexLocker lock(&m_idsMutex);
    list->append(fileID);
}

bool SupportToolController::saveLogs(const QString& archivePath)
{
    bool written = false;
    const QString path = withDefaultSuffix(archivePath, QStringLiteral("zip"));
    // With an empty path, or with nothing collected, packing is skipped: the code goes on to
    // freeCollection() and answers false.
    if (!archivePath.isEmpty() && (m_collecting || m_unsaved)) {
        VQ_LOG_INFO("SupportTool") << "Save File Path:" << path.toStdString();
        // Flushes what the copies hold so far.
        for (QProcess* p : {&m_kernelLogTailer, &m_systemLogTailer}) {
            // Waits up to 3 s for each process. On a retry after a failed save both have ended
            // already and this passes at once; one that does not end here is left to stopCopies().
            p->terminate();
            p->waitForFinished(kStopWaitMs);
        }
        Zip zip(path);
        zip.addFilePath(kernelLogCopy());
        zip.addFilePath(systemLogCopy());
        zip.addFilePath(m_settings.mtpLogFolder);
        QList<quint64> local;
        QList<quint64> global;
        {
            // Copied so that the lock is free during packing and watching threads can still
            // append; an id that arrives later is not in this archive.
            QMutexLocker lock(&m_idsMutex);
            local = m_addedFileIDs;
            global = m_addedGlobalFileIDs;
        }
        auto addReports = [&zip](SCLocalFileSystem* fs, const QList<quint64>& ids, const char* label) {
            if (!fs)
                return;
            for (quint64 id : ids) {
                if (const auto file = fs->getFileWithID(id)) {
                    const QString path = fs->fullPathWithRelativePath(file->fileName());
                    VQ_LOG_INFO("SupportTool") << label << path.toStdString();
                    zip.addFilePath(path);
                }
            }
        };
        addReports(m_localFileSystem.get(), local, "local fullpath : ");
        addReports(m_globalLocalFileSystem.get(), global, "global full path : ");
        written = zip.close();
        if (!written) {
            // Nothing else holds the journal copies: they stay until an archive is written.
            stopCopies();
            // Ends the threads but leaves each watcher's index in place, so the listed ids can
            // still be resolved when the save is tried again.
            stopWatching();
            // A retry that fails again starts with m_collecting already false and must not signal
            // the end twice. The flags change before either signal, so slots see the final state.
            const bool was = m_collecting;
            m_collecting = false;
            m_unsaved = true;
            setStatus(text("support_save_failed").arg(path, zip.errorString()), true);
            if (was)
                emit collectingChanged(false);
            return false;
        }
        setStatus({}, false);
    }
    else if (m_unsaved) {
        setStatus({}, false); // the user gave the kept logs up
    }
    // Must come after zip.close(), since it deletes the temporary folder with the journal copies.
    freeCollection();
    return written;
}

void SupportToolController::stopCopies()
{
    for (QProcess* p : {&m_systemLogTailer, &m_kernelLogTailer}) {
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            // SIGTERM comes first, SIGKILL after 3 s. The last wait lets QProcess notice the end,
            // without which it could not be started again; for a process that ended in time it
            // returns at once.
            if (!p->waitForFinished(kStopWaitMs))
                p->kill();
            p->waitForFinished(kStopWaitMs);
        }
    }
}

void SupportToolController::stopWatching()
{
    for (auto* fs : {m_localFileSystem.get(), m_globalLocalFileSystem.get()}) {
        if (fs)
            fs->stopWatching();
    }
}

void SupportToolController::freeCollection()
{
    stopCopies();
    stopWatching();
    m_unsaved = false;
    {
        // Cleared after the threads are joined, or a late fileAdded() could leave an id for the
        // next collection. The mutex is not held during the join, because a fileAdded() call
        // waiting for it would keep the join from returning.
        QMutexLocker lock(&m_idsMutex);
        m_addedFileIDs.clear();
        m_addedGlobalFileIDs.clear();
    }
    m_copies.reset();
    const bool was = m_collecting;
    m_collecting = false;
    if (was)
        emit collectingChanged(false);
}

bool SupportToolController::rotateLogs()
{
    QString journalctl = QStandardPaths::findExecutable(QStringLiteral("journalctl"));
    if (journalctl.isEmpty())
        journalctl = QStringLiteral("/usr/bin/journalctl");
    QProcess process;
    // The password is asked by the desktop's agent, never on our input.
    process.setStandardInputFile(QProcess::nullDevice());
    // Output and errors share one channel, so the first line read below is the message whichever
    // stream it was printed to.
    process.setProcessChannelMode(QProcess::MergedChannels);
    const bool escalate = !m_settings.hasAdministratorRights;
    if (escalate)
        process.start(m_settings.pkexecPath, {journalctl, QStringLiteral("--rotate")});
    else
        process.start(journalctl, {QStringLiteral("--rotate")});
    if (!process.waitForStarted()) {
        VQ_LOG_ERROR("SupportTool") << (escalate ? "pkexec" : "journalctl") << " could not be run";
        setStatus(escalate ? text("support_rotate_no_pkexec") : text("support_rotate_failed").arg(journalctl), true);
        return false;
    }
    // No time limit, since the user may take long over the password; the calling thread is blocked
    // meanwhile.
    process.waitForFinished(-1);
    const bool exited = process.exitStatus() == QProcess::NormalExit;
    // A process ended by a signal has no usable exit code; -1 sends it to the general failure
    // below.
    const int status = exited ? process.exitCode() : -1;
    const QString firstLine = QString::fromLocal8Bit(process.readLine(1023)).trimmed();
    VQ_LOG_INFO("SupportTool") << "journalctl --rotate result = " << status;
    VQ_LOG_INFO("SupportTool") << firstLine.toStdString();
    // Only under pkexec do these two codes speak of authorization; from journalctl run directly
    // they are ordinary failures. Tested before the general case, which would otherwise take them.
    if (escalate && (status == kAuthDismissed || status == kAuthNotAuthorized)) {
        VQ_LOG_ERROR("SupportTool") << "Error in getting authorizationRef";
        setStatus(text("support_rotate_refused"), true);
        return false;
    }
    if (status != 0) {
        const QString detail = firstLine.isEmpty() ? QString::number(status) : firstLine;
        setStatus(text("support_rotate_failed").arg(detail), true);
        return false;
    }
    setStatus(text("support_rotate_done"), false);
    return true;
}

bool SupportToolController::saveScreenshot(const QString& path, QScreen* screen)
{
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return false;
    const QPixmap picture = screen->grabWindow(0);
    if (picture.isNull())
        return false;
    // The format is fixed, so the extension does not choose it: "shot" is saved as "shot.jpg", and
    // "shot.png" gets JPEG data too.
    QImageWriter writer(withDefaultSuffix(path, QStringLiteral("jpg")), "jpeg");
    return writer.write(picture.toImage());
}
