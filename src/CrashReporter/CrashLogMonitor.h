// The crash reporter's root object: the processes registered with it, their
// ends (pidfd), the reports folder, and the hand-over of matching reports to
// the alert window. Everything runs on the main thread.
#pragma once

#include "CrashReporter/CrashReporterRemote.h"

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;
namespace platform {
class UserDefaults;
class WorkerThread;
}

// What the monitor needs of the alert window.
class CrashLogSink {
public:
    virtual ~CrashLogSink() = default;
    virtual void addCrashLog(const QString& name, const QString& path, const QDateTime& time) = 0;
    virtual void updateContents() = 0;
    virtual bool isIdle() const = 0;
};

// One watched process.
struct KCRInfo {
    qint32 pid = 0;
    QString name;
    QDateTime tstart;
    QDateTime tend;
    QString crashLogPath;
};

class CrashLogMonitor : public QObject, public CrashReporterRemote {
    Q_OBJECT
public:
    struct Environment {
        QString reportsFolder;                      // the reports folder
        std::function<QDateTime()> now;             // the clock
        std::function<bool(qint32)> isAlive;        // whether a process exists
        // The usage upload, run on a thread of the monitor's own when the
        // application ends; the application's usage file to the usage host
        // when empty.
        std::function<void()> usageUpload;
        platform::UserDefaults* defaults = nullptr; // answered own reports
    };

    // The main application's executable name: its end starts the usage upload.
    static constexpr char kMainAppName[] = "veloquin";
    // The Wi-Fi agent's reports are never offered.
    static constexpr char kIgnoredName[] = "VeloquinViaWiFiAgent";
    static QStringList ownProcessNames() { return {QStringLiteral("veloquin-crash-reporter")}; }
    // The programs whose unanswered reports the missed-crash scan offers: our
    // own, and the application's, whose crash may have come while no reporter
    // watched it. The window stores the time of each answered report of these
    // under the program's name.
    static QStringList missedReportNames() { return ownProcessNames() << QString::fromLatin1(kMainAppName); }
    // "$XDG_STATE_HOME/Veloquin/CrashReports".
    static QString defaultReportsFolder();
    // The local time a report's file name carries ("<name>_yyyy-MM-dd-HHmmss_<host>...");
    // invalid for a name of another shape.
    static QDateTime reportFileTime(const QString& fileName);

    explicit CrashLogMonitor(Environment environment, QObject* parent = nullptr);
    // Cuts a usage upload that is still in its request short and waits for its thread.
    ~CrashLogMonitor() override;

    // Watches the reports folder and arms the 15 s check; false when the
    // folder cannot be watched.
    bool start();
    void stop();
    void setLogWindowC(CrashLogSink* sink) { m_sink = sink; }

    void addProcess(const QString& name, qint32 pid) override;
    void removeProcess(qint32 pid) override;
    void scanMissedCrash() override;
    qint32 findProcessByName(const QString& name, bool checkAlive) override;

    void appTerminated(qint32 pid);
    void findDeadProcess();
    void removeDeadProcess();
    void searchCrashLog();
    void searchAuxiliaryProcessCrash();

    // A usage upload has not ended yet: the program is not idle.
    bool isUploadingUsage() const;
    qint64 idleCount() const { return m_idleCount; }
    void setIdleCount(qint64 count) { m_idleCount = count; }
    const QMap<qint32, KCRInfo>& liveProcesses() const { return m_live; }
    const QMap<qint32, KCRInfo>& deadProcesses() const { return m_dead; }
    // Lets tests place records as a run would have.
    void insertDeadProcess(const KCRInfo& info) { m_dead.insert(info.pid, info); }

signals:
    // Nothing left to watch and the window idle: the program should end.
    void idleTimeout();

private:
    struct EndWatch;
    void watchEnd(qint32 pid);
    void startUsageUpload();
    void endUsageUploads();

    Environment m_env;
    QMap<qint32, KCRInfo> m_live;
    QMap<qint32, KCRInfo> m_dead;
    QMap<qint32, std::shared_ptr<EndWatch>> m_endWatches;
    std::vector<std::unique_ptr<platform::WorkerThread>> m_usageUploads;
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    QTimer m_checkTimer;
    QTimer m_cleanupTimer;
    QTimer m_searchBatch;
    CrashLogSink* m_sink = nullptr;
    qint64 m_idleCount = 1;
};
