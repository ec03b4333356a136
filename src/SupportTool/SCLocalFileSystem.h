// A folder on the local disk watched for changes: a watching thread takes a
// fresh snapshot after each batch of inotify events (0.1 s) and tells the
// listener which file ids were added, removed or changed. A second copy, the
// index, answers lookups by id and is rebuilt on request.
#pragma once

#include "SupportTool/SCFileTree.h"

#include <QReadWriteLock>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class SCLocalFileSystem;

class SCFileListener {
public:
    virtual ~SCFileListener() = default;
    // On the main thread, when a snapshot differs from the one before.
    virtual void eventOccurredFromFileWatcher(SCLocalFileSystem* watcher) {}
    // On the watching thread.
    virtual void fileAdded(SCLocalFileSystem* watcher, quint64 fileID) {}
    virtual void fileRemoved(SCLocalFileSystem* watcher, quint64 fileID) {}
    virtual void fileUpdated(SCLocalFileSystem* watcher, quint64 fileID) {}
};

class SCLocalFileSystem {
public:
    // None when the path names something other than a folder, or a missing
    // folder cannot be created. "~" stands for the home folder.
    static std::unique_ptr<SCLocalFileSystem> initWithLocalRoot(const QString& path);
    ~SCLocalFileSystem();

    QString localRootPath() const { return m_root; }
    SCExclusions& exclusions() { return m_exclusions; }
    void setListener(SCFileListener* listener) { m_listener = listener; }
    SCFileListener* listener() const { return m_listener; }

    // Starts the watching thread (answers true; a failing set-up clears the
    // flag later). Changes before its first snapshot are not reported.
    bool startWatching();
    // Ends the watching thread and its watch; not from a listener call.
    void stopWatching();
    bool isWatchingNow() const { return m_watching.load(); }
    // Runs a watching thread and it has taken its first snapshot (tests).
    bool hasFirstSnapshot() const { return m_snapshotReady.load(); }

    // Rebuilds the index now and answers the transaction id (0, 1, ...);
    // done, when given, learns whether the rebuild succeeded.
    quint64 startRefreshingEntireFileTree(const std::function<void(quint64 transaction, bool success)>& done = {});
    std::optional<SCFile> getFileWithID(quint64 fileID) const;
    // The root joined with the relative path's components; empty for an empty path.
    QString fullPathWithRelativePath(const QString& relativePath) const;

private:
    explicit SCLocalFileSystem(QString root);
    void watchingMain(int inotifyFd, int stopFd);
    // Stops and joins the watching thread, if any; m_fsEventLock held.
    void endWatchingThread();
    void examineChanges();
    void addWatches(int inotifyFd, const SCFileNode& tree, const QString& relativePath);

    QString m_root;
    SCExclusions m_exclusions;
    SCFileListener* m_listener = nullptr;
    std::atomic<bool> m_watching{false};
    std::atomic<bool> m_snapshotReady{false};
    std::mutex m_fsEventLock;
    std::thread m_thread;
    int m_stopFd = -1;
    // Read and replaced on the watching thread only.
    std::unique_ptr<SCFileNode> m_lastTree;
    QHash<quint64, SCFile> m_fileByIDInTheLastTree;
    // The index.
    mutable QReadWriteLock m_treeLock;
    std::unique_ptr<SCFileNode> m_rootNode;
    QHash<quint64, SCFile> m_nodeByFileID;
    std::atomic<quint64> m_transactionIDAcc{0};
    // Main-thread calls already queued check it: the object may be gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
