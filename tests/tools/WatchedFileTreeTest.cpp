// The watched file tree: which ids a folder reports as added, removed or
// changed, and what its snapshots leave out.
#include "SupportTool/SCLocalFileSystem.h"
#include "QtTestUtil.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The listener's ids are inode numbers, so this gives the id to expect for a path. lstat doesn't
// follow a link, and a path that doesn't exist gives 0.
quint64 inode(const QString& path)
{
    struct stat st{};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return quint64(st.st_ino);
}

// Rewrites an existing file in place, so it keeps its inode number and therefore its id. Missing
// folders are not created.
void write(const QString& path, const QByteArray& data)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(data);
}

// Collects the reported ids, to be compared with inode(). The tests wait on changes, look at the
// lists, and call clear() before the next step so that each sees its own reports only.
struct Listener : SCFileListener {
    QMutex mutex;
    QList<quint64> added, removed, updated;
    int changes = 0;
    void eventOccurredFromFileWatcher(SCLocalFileSystem*) override { ++changes; }
    void fileAdded(SCLocalFileSystem*, quint64 id) override { QMutexLocker l(&mutex); added.append(id); }
    void fileRemoved(SCLocalFileSystem*, quint64 id) override { QMutexLocker l(&mutex); removed.append(id); }
    void fileUpdated(SCLocalFileSystem*, quint64 id) override { QMutexLocker l(&mutex); updated.append(id); }
    void clear()
    {
        QMutexLocker l(&mutex);
        added.clear();
        removed.clear();
        updated.clear();
        changes = 0;
    }
};

// Starts each test with a watched, still empty folder whose first snapshot is done. The listener
// is declared before fs, so it is destroyed after it and outlives the watch.
struct WatchedTree : ::testing::Test {
    QTemporaryDir dir;
    QString root = dir.filePath("reports");
    Listener listener;
    std::unique_ptr<SCLocalFileSystem> fs;
    void SetUp() override
    {
        fs = SCLocalFileSystem::initWithLocalRoot(root);
        ASSERT_TRUE(fs);
        fs->setListener(&listener);
        ASSERT_TRUE(fs->startWatching());
        // Changes are reported against a snapshot; a file written before the first one could end
        // up in it and never be reported as added.
        ASSERT_TRUE(vqtest::spinUntil([&] { return fs->hasFirstSnapshot(); }));
    }
    // Waits for the change report of the next examined batch.
    bool waitForChange() { return vqtest::spinUntil([&] { return listener.changes > 0; }, 5000); }
};

} // namespace

TEST_F(WatchedTree, AddRenameAndRecreate)
{
    write(root + "/a_1.crash", "x");
    ASSERT_TRUE(waitForChange());
    EXPECT_EQ(listener.added, QList<quint64>{inode(root + "/a_1.crash")});
    listener.clear();

    // A rename keeps the inode number, so the same id is still there and counts as neither added
    // nor removed.
    QFile::rename(root + "/a_1.crash", root + "/b_1.crash");
    ASSERT_TRUE(waitForChange());
    EXPECT_TRUE(listener.added.isEmpty());
    EXPECT_TRUE(listener.removed.isEmpty());
    listener.clear();

    // A new file number under the old name: both exist for a moment so the
    // numbers differ.
    const quint64 before = inode(root + "/b_1.crash");
    write(root + "/.new", "y");
    const quint64 after = inode(root + "/.new");
    QFile::remove(root + "/b_1.crash");
    QFile::rename(root + "/.new", root + "/b_1.crash");
    ASSERT_TRUE(waitForChange());
    // The steps may be examined in more than one batch, so the first report need not hold the
    // removal yet.
    ASSERT_TRUE(vqtest::spinUntil([&] { return !listener.removed.isEmpty(); }));
    EXPECT_TRUE(listener.removed.contains(before));
    EXPECT_TRUE(listener.added.contains(after));
}

TEST_F(WatchedTree, RewriteWithinTheSameSecondIsNoChange)
{
    const QString file = root + "/r.crash";
    write(file, "1234");
    ASSERT_TRUE(waitForChange());
    // Kept so that the rewrite can be given the very same modification time.
    const QDateTime stamp = QFileInfo(file).lastModified();
    listener.clear();

    // Four bytes again, in place: with the time put back, number, size and second are all as
    // before and only the contents differ.
    write(file, "abcd");
    QFile f(file);
    f.open(QIODevice::ReadWrite);
    f.setFileTime(stamp, QFileDevice::FileModificationTime);
    f.close();
    // Without it there might be no report to wait for, and an empty updated list would prove
    // nothing.
    write(root + "/marker", "m"); // a change the batch does report
    ASSERT_TRUE(waitForChange());
    EXPECT_TRUE(listener.updated.isEmpty());
    listener.clear();

    // Five bytes in place of four, so the revision changes even if the second doesn't.
    write(file, "abcde");
    ASSERT_TRUE(waitForChange());
    EXPECT_EQ(listener.updated, QList<quint64>{inode(file)});
}

TEST_F(WatchedTree, NewFolderNamesAndLinks)
{
    const QString outside = dir.filePath("staged");
    QDir().mkpath(outside + "/inner");
    write(outside + "/inner/deep.crash", "d");
    write(outside + "/" + QString(100, 'n'), "ok");
    write(outside + "/" + QString(101, 'n'), "too long");
    QDir().mkpath(outside + "/" + QString(101, 'd'));
    write(outside + "/" + QString(101, 'd') + "/under.crash", "gone with its folder");
    QFile::link(outside + "/inner/deep.crash", outside + "/link.crash");
    // The tree is built outside and moved in with one rename, so it appears complete at once.
    QFile::rename(outside, root + "/staged");
    ASSERT_TRUE(waitForChange());
    const QString s = root + "/staged";
    // A name of 100 characters is still taken and one of 101 is not, whether file or folder; the
    // long folder hides under.crash as well. The link is left out too.
    QList<quint64> expected{inode(s), inode(s + "/inner"), inode(s + "/inner/deep.crash"),
                            inode(s + "/" + QString(100, 'n'))};
    // The order of the reports is not part of the check.
    std::sort(expected.begin(), expected.end());
    QList<quint64> added = listener.added;
    std::sort(added.begin(), added.end());
    EXPECT_EQ(added, expected);
}

TEST_F(WatchedTree, StoppedFoldersAreSilentAndTheIndexNeedsARefresh)
{
    fs->stopWatching();
    EXPECT_FALSE(fs->isWatchingNow());
    write(root + "/late.crash", "z");
    const quint64 id = inode(root + "/late.crash");
    EXPECT_FALSE(fs->getFileWithID(id));
    // The result tells whether the tree had been refreshed before: 0 the first time, 1 the second.
    EXPECT_EQ(fs->startRefreshingEntireFileTree(), 0u);
    EXPECT_EQ(fs->startRefreshingEntireFileTree(), 1u);
    const auto file = fs->getFileWithID(id);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->fileName(), "late.crash");
    // A leading slash makes no difference, while an empty path gives no full path at all.
    EXPECT_EQ(fs->fullPathWithRelativePath("/late.crash"), fs->fullPathWithRelativePath("late.crash"));
    EXPECT_EQ(fs->fullPathWithRelativePath("late.crash"), root + "/late.crash");
    EXPECT_TRUE(fs->fullPathWithRelativePath("").isEmpty());

    // Watching again after a stop reports each change once.
    ASSERT_TRUE(fs->startWatching());
    ASSERT_TRUE(vqtest::spinUntil([&] { return fs->hasFirstSnapshot(); }));
    listener.clear();
    write(root + "/again.crash", "a");
    ASSERT_TRUE(waitForChange());
    EXPECT_EQ(listener.added, QList<quint64>{inode(root + "/again.crash")});
    EXPECT_TRUE(listener.changes == 1);
}

// A watch whose first snapshot failed ends by itself; watching again once the
// folder is back starts afresh and leaves no descriptor behind.
TEST(SCLocalFileSystem, WatchingAgainAfterTheWatchEndedByItself)
{
    QTemporaryDir dir;
    const QString root = dir.filePath("reports");
    const auto fs = SCLocalFileSystem::initWithLocalRoot(root);
    ASSERT_TRUE(fs);
    Listener listener;
    fs->setListener(&listener);
    // The listing opens a descriptor itself, but does so on each call, so two counts can still be
    // compared. System adds sockets and pipes, which Files alone would leave out.
    const auto openDescriptors = [] { return QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size(); };
    const qsizetype before = openDescriptors();
    // The folder was made by initWithLocalRoot; without it the first snapshot can't be taken.
    ASSERT_TRUE(QDir(root).removeRecursively());
    ASSERT_TRUE(fs->startWatching());
    ASSERT_TRUE(vqtest::spinUntil([&] { return !fs->isWatchingNow(); })) << "the watch did not end by itself";

    ASSERT_TRUE(QDir().mkpath(root));
    ASSERT_TRUE(fs->startWatching());
    ASSERT_TRUE(vqtest::spinUntil([&] { return fs->hasFirstSnapshot(); }));
    write(root + "/new.crash", "n");
    ASSERT_TRUE(vqtest::spinUntil([&] { return listener.changes > 0; }, 5000));
    EXPECT_EQ(listener.added, QList<quint64>{inode(root + "/new.crash")});
    // Releases what the watch holds before the count, and ends it while the listener, declared
    // after fs and so destroyed first, still exists.
    fs->stopWatching();
    EXPECT_EQ(openDescriptors(), before);
}

TEST(SCLocalFileSystem, RootMustBeAFolder)
{
    QTemporaryDir dir;
    write(dir.filePath("file"), "x");
    EXPECT_FALSE(SCLocalFileSystem::initWithLocalRoot(dir.filePath("file")));
    // A missing root is created along with its parents; only something else in its place is
    // refused.
    EXPECT_TRUE(SCLocalFileSystem::initWithLocalRoot(dir.filePath("made/on/demand")));
    EXPECT_TRUE(QFileInfo(dir.filePath("made/on/demand")).isDir());
}

TEST(SCFileTree, RevisionIsSecondsSince2001AndSize)
{
    // 978307200 is the start of 2001 in Unix time, so five seconds later with 12 bytes gives
    // "5-12".
    EXPECT_EQ(scRevisionID(978307200 + 5, 12), "5-12");
    // The seconds are an unsigned 32-bit number: one second before 2001 wraps around to
    // 4294967295.
    EXPECT_EQ(scRevisionID(978307200 - 1, 0), "4294967295-0");
}
