// The support tool's collection: copies of the journal while the user
// reproduces a problem, the crash reports made meanwhile, and the archive of
// it all; also the journal rotation and the picture of the screen.
#pragma once

#include "SupportTool/SCLocalFileSystem.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

class QScreen;

class SupportToolController : public QObject, public SCFileListener {
    Q_OBJECT
public:
    struct Settings {
        QString applicationPath;     // started when a collection begins and it is not running
        QString applicationName;     // its process name in /proc
        QString mtpLogFolder;        // the MTP library's log folder (the user's)
        QString reportsFolder;       // the user's crash reports
        QString systemReportsFolder; // the system's crash dumps; empty when absent
        QString procRoot = QStringLiteral("/proc");
        QString pkexecPath = QStringLiteral("pkexec");
        // Runs the rotation without pkexec; default: this process is root.
        bool hasAdministratorRights = false;
    };
    // User defaults "SupportToolApplicationPath", "SupportToolMTPLogFolder" and
    // "SupportToolSystemReportsFolder" over the installed defaults.
    static Settings defaultSettings();
    // The suite's programs whose journal lines are copied.
    static QStringList suitePrograms();

    explicit SupportToolController(Settings settings, QObject* parent = nullptr);
    ~SupportToolController() override;

    bool isCollecting() const { return m_collecting; }
    // A save failed: the collection has ended, its copies and reports wait
    // for the next saveLogs (an empty path gives them up).
    bool hasUnsavedLogs() const { return m_unsaved; }

    // Starts a collection: the application running (started when not), the
    // old ".log" files of the MTP folder removed when asked, the journal
    // copies and both report folders watched. False when it could not begin;
    // statusText() then says why.
    bool start(bool removeDriverLogs);
    // Packs the collection into archivePath (".zip" added without an
    // extension) and ends it. An empty path writes nothing and ends it too.
    // An archive that cannot be written keeps what was collected
    // (hasUnsavedLogs) and statusText() says why.
    bool saveLogs(const QString& archivePath);
    // Ends the collection: copies stopped, watching stopped, lists emptied.
    void freeCollection();

    // "journalctl --rotate" with administrator rights (pkexec, or directly when
    // this process has them); false when the rights were not given or it
    // failed. statusText() says which.
    bool rotateLogs();
    // What the last start, save or rotation came to, for the window; empty
    // after a start or a save that succeeded.
    QString statusText() const { return m_statusText; }
    bool lastActionFailed() const { return m_lastActionFailed; }
    // A JPEG of the screen at path (".jpg" added without an extension).
    static bool saveScreenshot(const QString& path, QScreen* screen = nullptr);

    bool isApplicationRunning() const;
    // This user's processes of the application.
    QList<qint64> applicationProcesses() const;
    // Both folders have taken their first snapshot (changes count from then on).
    bool isWatchReady() const;
    QString systemLogCopy() const;
    QString kernelLogCopy() const;
    QList<quint64> addedFileIDs() const;

    void fileAdded(SCLocalFileSystem* watcher, quint64 fileID) override;

signals:
    void collectingChanged(bool collecting);
    void statusChanged();

private:
    bool removeDriverLogFiles();
    void setStatus(const QString& text, bool failed);
    void startCopy(QProcess& process, const QStringList& arguments, const QString& file);
    void stopCopies();
    void stopWatching();

    Settings m_settings;
    std::unique_ptr<SCLocalFileSystem> m_localFileSystem;
    std::unique_ptr<SCLocalFileSystem> m_globalLocalFileSystem;
    mutable QMutex m_idsMutex;
    QList<quint64> m_addedFileIDs;
    QList<quint64> m_addedGlobalFileIDs;
    std::unique_ptr<QTemporaryDir> m_copies;
    QProcess m_systemLogTailer;
    QProcess m_kernelLogTailer;
    bool m_collecting = false;
    bool m_unsaved = false;
    QString m_statusText;
    bool m_lastActionFailed = false;
};

// Appends ".<suffix>" to a path whose file name has no extension.
QString withDefaultSuffix(const QString& path, const QString& suffix);
