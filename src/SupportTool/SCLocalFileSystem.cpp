// inotify-backed watching of a folder tree.
#include "SupportTool/SCLocalFileSystem.h"

#include "platform/Log.h"
#include "platform/RunLoop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {
// Keeps two separate copies of a folder tree. The watching thread owns the last snapshot: inotify
// events merely wake it, then a new snapshot is compared with the last by file id and the
// differences go to the listener. The index behind getFileWithID() is guarded by m_treeLock and
// replaced only by startRefreshingEntireFileTree(), so a listener must refresh before it can look
// up a new id. m_fsEventLock serialises starting and stopping, and an eventfd ends the thread's
// wait.
constexpr int kBatchLatencyMs = 100;
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO
                                | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW | IN_ONLYDIR;

// The events' contents are thrown away, since comparing snapshots finds what changed. The loop
// needs a non-blocking descriptor: read() then fails once the queue is empty, where a blocking one
// would hang.
void drain(int fd)
{
    alignas(inotify_event) char buf[16 * 1024];
    while (::read(fd, buf, sizeof(buf)) > 0) {
    }
}
} // namespace

std::unique_ptr<SCLocalFileSystem> SCLocalFileSystem::initWithLocalRoot(const QString& path)
{
    QString root = path;
    // "~/logs" becomes the home path plus "/logs"; "~other/logs" is left as it is.
    if (root == QLatin1String("~") || root.startsWith(QLatin1String("~/")))
        root = QDir::homePath() + root.mid(1);
    while (root.size() > 1 && root.endsWith(u'/'))
        root.chop(1);
    const QFileInfo info(root);
    if (info.exists() && (!info.isDir() || info.isSymLink()))
        return nullptr;
    if (!info.exists() && !QDir().mkpath(root))
        return nullptr;
    return std::unique_ptr<SCLocalFileSystem>(new SCLocalFileSystem(root));
}

SCLocalFileSystem::SCLocalFileSystem(QString root) : m_root(std::move(root)) {}

SCLocalFileSystem::~SCLocalFileSystem()
{
    // Joining the thread first means no further main-thread call can be queued; clearing the flag
    // then turns those already queued into no-ops.
    stopWatching();
    *m_alive = false;
}

bool SCLocalFileSystem::startWatching()
{
    std::lock_guard lock(m_fsEventLock);
    if (m_watching.load())
        return true;
    // A watch that ended by itself (its folder was gone) still holds its
    // thread and stop descriptor until it is joined here.
    endWatchingThread();
    const int inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    const int stopFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (inotifyFd < 0 || stopFd < 0) {
        if (inotifyFd >= 0)
            ::close(inotifyFd);
        if (stopFd >= 0)
            ::close(stopFd);
        VQ_LOG_WARN("SupportTool") << "cannot set up watching";
        return true;
    }
    // Set before the thread exists: the thread clears the flag itself when its first snapshot
    // fails, and setting it afterwards could overwrite that.
    m_watching = true;
    m_snapshotReady = false;
    m_stopFd = stopFd;
    m_thread = std::thread([this, inotifyFd, stopFd] { watchingMain(inotifyFd, stopFd); });
    return true;
}

void SCLocalFileSystem::stopWatching()
{
    std::lock_guard lock(m_fsEventLock);
    m_watching = false;
    endWatchingThread();
}

void SCLocalFileSystem::endWatchingThread()
{
    if (!m_thread.joinable())
        return;
    const uint64_t one = 1;
    // The counter is never read back, so the descriptor stays readable and the stop is noticed
    // even when written before the thread reaches poll().
    [[maybe_unused]] const ssize_t n = ::write(m_stopFd, &one, sizeof(one));
    m_thread.join();
    ::close(m_stopFd);
    m_stopFd = -1;
    // Reset after the join, because the thread may still set it while finishing its first
    // snapshot.
    m_snapshotReady = false;
}

void SCLocalFileSystem::addWatches(int inotifyFd, const SCFileNode& tree, const QString& relativePath)
{
    if (!tree.file.isDirectory())
        return;
    // Adding a watch twice keeps one: each snapshot catches new folders.
    ::inotify_add_watch(inotifyFd, QFile::encodeName(m_root + relativePath).constData(), kWatchMask);
    // The root's "/" becomes an empty prefix, so child "a" gets "/a" rather than "//a", and its
    // child "b" gets "/a/b".
    const QString prefix = relativePath == QLatin1String("/") ? QString() : relativePath;
    for (const auto& child : tree.children)
        addWatches(inotifyFd, *child, prefix + u'/' + child->file.fileName());
}

void SCLocalFileSystem::watchingMain(int inotifyFd, int stopFd)
{
    m_lastTree = SCFileTree::constructTreeNodeWithPath(m_root, QStringLiteral("/"), m_exclusions);
    if (!m_lastTree) {
        ::close(inotifyFd);
        m_watching = false;
        return;
    }
    m_fileByIDInTheLastTree = SCFileTree::constructHashByIDWithTree(*m_lastTree);
    addWatches(inotifyFd, *m_lastTree, QStringLiteral("/"));
    m_snapshotReady = true;

    pollfd fds[2] = {{inotifyFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        if (fds[1].revents)
            break;
        if (!(fds[0].revents & POLLIN))
            continue;
        // With events at 0, 60 and 130 ms and then silence, the wait below starts over each time
        // and one snapshot is taken near 230 ms.
        drain(inotifyFd);
        // One snapshot per batch: wait for the rest of a burst of events.
        while (::poll(fds, 2, kBatchLatencyMs) > 0 && !fds[1].revents)
            drain(inotifyFd);
        if (fds[1].revents)
            break;
        examineChanges();
        if (m_lastTree)
            addWatches(inotifyFd, *m_lastTree, QStringLiteral("/"));
    }
    ::close(inotifyFd);
    // Ended by a failed wait as much as by a stop: the next start begins anew.
    m_watching = false;
}

void SCLocalFileSystem::examineChanges()
{
    if (!m_watching.load())
        return;
    std::unique_ptr<SCFileNode> tree = SCFileTree::constructTreeNodeWithPath(m_root, QStringLiteral("/"), m_exclusions);
    if (!tree)
        return;
    QHash<quint64, SCFile> byID = SCFileTree::constructHashByIDWithTree(*tree);
    SCFileListener* listener = m_listener;
    if (listener) {
        // An id found in both snapshots counts as the same file wherever it lies, so a rename that
        // keeps the id gives neither a removal nor an addition. Revisions are compared for regular
        // files only.
        for (auto it = m_fileByIDInTheLastTree.cbegin(); it != m_fileByIDInTheLastTree.cend(); ++it) {
            const auto now = byID.constFind(it.key());
            if (now == byID.cend())
                listener->fileRemoved(this, it.key());
            else if (it->isRegularFile() && it->revisionID() != now->revisionID())
                listener->fileUpdated(this, it.key());
        }
        for (auto it = byID.cbegin(); it != byID.cend(); ++it) {
            if (!m_fileByIDInTheLastTree.contains(it.key()))
                listener->fileAdded(this, it.key());
        }
        // Posted last, so the main thread hears of a change after its file calls.
        if (!SCFileTree::isActualFileTreeEqual(*tree, *m_lastTree)) {
            // The captured copy of m_alive keeps the flag in existence after this object is gone,
            // so it can be read before the object is touched.
            platform::RunLoop::performOnMain([this, listener, alive = m_alive] {
                if (*alive)
                    listener->eventOccurredFromFileWatcher(this);
            });
        }
    }
    // Replaced with or without a listener, so one set later is not told of old changes.
    m_lastTree = std::move(tree);
    m_fileByIDInTheLastTree = std::move(byID);
}

quint64 SCLocalFileSystem::startRefreshingEntireFileTree(const std::function<void(quint64, bool)>& done)
{
    const quint64 transaction = m_transactionIDAcc.fetch_add(1);
    std::unique_ptr<SCFileNode> tree = SCFileTree::constructTreeNodeWithPath(m_root, QStringLiteral("/"), m_exclusions);
    const bool success = tree != nullptr;
    if (tree) {
        // Built before the write lock is taken, so readers wait only for the swap. When the walk
        // fails, the old index stays in use.
        QHash<quint64, SCFile> byID = SCFileTree::constructHashByIDWithTree(*tree);
        QWriteLocker lock(&m_treeLock);
        m_rootNode = std::move(tree);
        m_nodeByFileID = std::move(byID);
    }
    // The lock is already released here, so done may itself call getFileWithID().
    if (done)
        done(transaction, success);
    return transaction;
}

std::optional<SCFile> SCLocalFileSystem::getFileWithID(quint64 fileID) const
{
    QReadLocker lock(&m_treeLock);
    const auto it = m_nodeByFileID.constFind(fileID);
    if (it == m_nodeByFileID.cend())
        return std::nullopt;
    return *it;
}

QString SCLocalFileSystem::fullPathWithRelativePath(const QString& relativePath) const
{
    if (relativePath.isEmpty())
        return {};
    QString path = m_root;
    // With root "/data", "/a//b/" gives "/data/a/b" and "/" gives "/data".
    for (const QString& part : relativePath.split(u'/', Qt::SkipEmptyParts))
        path += u'/' + part;
    return path;
}
