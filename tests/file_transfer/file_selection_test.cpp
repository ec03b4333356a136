// The byte-count and remaining-time texts, and the selection utilities on small temporary trees.
#include "common/FileSelection.h"
#include "common/FileTransferTexts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>

#include <cmath>

namespace {

// Checks FileUtil's size and time texts and its selection helpers against exact expected values.
// The selection tests build real files in a QTemporaryDir, which deletes the tree when the test
// ends. One helper turns names into file URLs, and another turns the resulting URLs back into
// paths relative to the folder. A walk's content and order can then be compared as one list.
void writeFile(const QString& path, qsizetype size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A size of 0 still leaves an existing, empty file, which the walk tests below depend on.
    f.write(QByteArray(size, 'x'));
}

// Every URL must lie under root, since the prefix is cut by length and not checked. With root
// /tmp/x, /tmp/x/top/a.txt becomes top/a.txt.
QStringList relative(const QList<QUrl>& urls, const QString& root)
{
    QStringList out;
    for (const QUrl& url : urls)
        out << url.toLocalFile().mid(root.size() + 1);
    return out;
}

// The names need not exist on disk; the tests pass "missing" to get a URL with nothing behind it.
QList<QUrl> urlsOf(const QString& root, const QStringList& names)
{
    QList<QUrl> urls;
    for (const QString& name : names)
        urls << QUrl::fromLocalFile(root + u'/' + name);
    return urls;
}

} // namespace

TEST(FileTransferTexts, ByteCountThresholdsAre1023)
{
    const struct {
        double bytes;
        const char* text;
    } cases[] = {
        {0, "0 byte"},           {1, "1 bytes"},           {1022, "1022 bytes"},
        {1023, "1.00 KB"},       {1047552, "1.00 MB"},      {1047551, "1023.00 KB"},
        {1073741824.0, "1.00 GB"}, {5.5 * 1024 * 1024, "5.50 MB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileUtil::stringFromByteCount(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

TEST(FileTransferTexts, RemainingTimeParts)
{
    // Exactly -1 gives an empty text, while another negative such as -5 is shown as 0s.
    EXPECT_EQ(FileUtil::remainTimeText(-1), QString());
    EXPECT_EQ(FileUtil::remainTimeText(59), QStringLiteral("About 59s left"));
    // A zero minutes part is left out, but the seconds stay even when they are 0.
    EXPECT_EQ(FileUtil::remainTimeText(3600), QStringLiteral("About 1h 0s left"));
    // The fraction is dropped, not rounded: 3725 is 3600 + 2 * 60 + 5.
    EXPECT_EQ(FileUtil::remainTimeText(3725.9), QStringLiteral("About 1h 2m 5s left"));
    // Estimates beyond an int's seconds, and ones that are no time at all.
    EXPECT_EQ(FileUtil::remainTimeText(2147483648.0), QStringLiteral("About 596523h 14m 8s left"));
    // The estimate is capped at 1e15 seconds: 277777777777 * 3600 + 46 * 60 + 40 is exactly that.
    EXPECT_EQ(FileUtil::remainTimeText(1e300), QStringLiteral("About 277777777777h 46m 40s left"));
    EXPECT_EQ(FileUtil::remainTimeText(-5), QStringLiteral("About 0s left"));
    // Converting a NaN to an integer is undefined in C++, so it has to be caught before the split
    // into hours, minutes and seconds.
    EXPECT_EQ(FileUtil::remainTimeText(std::nan("")), QStringLiteral("About 0s left"));
}

TEST(FileSelection, PlainFilterKeeps999VisibleFilesAndRefuses1000)
{
    QTemporaryDir dir;
    QStringList names;
    for (int i = 0; i < 1000; ++i) {
        names << QStringLiteral("f%1").arg(i);
        writeFile(dir.path() + u'/' + names.last(), 1);
    }
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    writeFile(dir.path() + QStringLiteral("/.hidden"), 1);

    // 1002 URLs go in, yet the folder, the hidden file and the missing path are dropped before the
    // limit applies, so the 999 visible files pass.
    const auto nine = FileUtil::fileURLsFilteringDirectoryFromURLs(
        urlsOf(dir.path(), names.mid(0, 999) + QStringList{"folder", ".hidden", "missing"}));
    ASSERT_TRUE(nine);
    EXPECT_EQ(nine->size(), 999);
    // A refusal is an empty optional, not a list cut down to the limit.
    EXPECT_FALSE(FileUtil::fileURLsFilteringDirectoryFromURLs(urlsOf(dir.path(), names)));
}

TEST(FileSelection, WalkMarksParentAndEmptyFoldersAndSkipsWhatIsNotSent)
{
    QTemporaryDir dir;
    const QString r = dir.path();
    writeFile(r + QStringLiteral("/top/a.txt"), 3);
    writeFile(r + QStringLiteral("/top/.hidden"), 2);
    writeFile(r + QStringLiteral("/top/.DS_Store"), 2);
    writeFile(r + QStringLiteral("/top/zero"), 0);
    writeFile(r + QStringLiteral("/top/sub/b.txt"), 1);
    QDir().mkpath(r + QStringLiteral("/top/empty"));
    QDir().mkpath(r + QStringLiteral("/lonely"));
    writeFile(r + QStringLiteral("/plain.txt"), 4);

    // The selection is deliberately not in alphabetical order: the result keeps the order selected
    // and sorts by name only inside a folder.
    const auto walk = FileUtil::listAllItemsFromURLs(urlsOf(r, {"plain.txt", "top", "lonely"}));
    ASSERT_TRUE(walk);
    // The parent marker comes first, and an empty folder is represented by a marker inside it.
    // Hidden files are sent here, unlike in the plain filter, while .DS_Store and the empty file
    // are not.
    EXPECT_EQ(relative(*walk, r), (QStringList{"velo|quin_parent_folder", "plain.txt", "top/.hidden", "top/a.txt",
                                               "top/empty/velo|quin", "top/sub/b.txt", "lonely/velo|quin"}));

    const auto empty = FileUtil::listAllItemsFromURLs(urlsOf(r, {"lonely"}));
    ASSERT_TRUE(empty);
    EXPECT_EQ(relative(*empty, r), (QStringList{"velo|quin_parent_folder", "lonely/velo|quin"}));

    // One folder among the URLs is enough, and a path that does not exist does not count as one.
    EXPECT_TRUE(FileUtil::isContainingDirectory(urlsOf(r, {"plain.txt", "lonely"})));
    EXPECT_FALSE(FileUtil::isContainingDirectory(urlsOf(r, {"plain.txt", "missing"})));
}

TEST(FileSelection, WalkLimitIs1000ItemsPerSelectedFolder)
{
    QTemporaryDir dir;
    const QString r = dir.path();
    for (int i = 0; i < 1000; ++i)
        writeFile(QStringLiteral("%1/full/f%2").arg(r).arg(i, 4, 10, QChar(u'0')), 1);
    const auto full = FileUtil::listAllItemsFromURLs(urlsOf(r, {"full"}));
    ASSERT_TRUE(full);
    // 1000 files plus the one parent marker.
    EXPECT_EQ(full->size(), 1001);

    // One more entry of any kind, even one that is not sent.
    writeFile(r + QStringLiteral("/full/zz-zero"), 0);
    EXPECT_FALSE(FileUtil::listAllItemsFromURLs(urlsOf(r, {"full"})));

    // The limit is per selected folder.
    QFile::remove(r + QStringLiteral("/full/zz-zero"));
    for (int i = 0; i < 10; ++i)
        writeFile(QStringLiteral("%1/other/g%2").arg(r).arg(i), 1);
    const auto both = FileUtil::listAllItemsFromURLs(urlsOf(r, {"full", "other"}));
    ASSERT_TRUE(both);
    // 1000 + 10 files and a single parent marker for the whole selection, not one per folder.
    EXPECT_EQ(both->size(), 1011);
}

// Entries that are not items (empty files, folders with contents) do not
// count toward the 1000, but a folder holding more entries than the walk
// reads is refused rather than walked whole; so is a walk called off.
TEST(FileSelection, WalkReadsABoundedTreeAndStopsWhenCalledOff)
{
    QTemporaryDir dir;
    const QString r = dir.path();
    // Written first because it also creates the folder that the loop below opens its files in.
    writeFile(r + QStringLiteral("/huge/deep/sent.txt"), 1);
    for (int i = 0; i < FileUtil::kMaxEntriesReadPerFolder; ++i) {
        QFile empty(QStringLiteral("%1/huge/deep/e%2").arg(r).arg(i));
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    }
    // Below huge lie deep, sent.txt and the empty files, which is two entries more than the bound.
    EXPECT_FALSE(FileUtil::listAllItemsFromURLs(urlsOf(r, {"huge"})));

    // Just within the bound, the one file with contents is the walk.
    QFile::remove(r + QStringLiteral("/huge/deep/e0"));
    // With e0 and e1 gone, deep and sent.txt bring the count to exactly kMaxEntriesReadPerFolder.
    QFile::remove(r + QStringLiteral("/huge/deep/e1"));
    const auto within = FileUtil::listAllItemsFromURLs(urlsOf(r, {"huge"}));
    ASSERT_TRUE(within);
    EXPECT_EQ(relative(*within, r), (QStringList{"velo|quin_parent_folder", "huge/deep/sent.txt"}));

    writeFile(r + QStringLiteral("/small/a.txt"), 1);
    const std::atomic<bool> cancelled{true};
    // The flag is set before the walk starts, so even a tree of one file gives no result.
    EXPECT_FALSE(FileUtil::listAllItemsFromURLs(urlsOf(r, {"small"}), &cancelled));
}

TEST(FileSelection, DragItemsComeFromTheDragDataOnly)
{
    // A drag without data gives no value instead of being dereferenced.
    EXPECT_FALSE(FileUtil::dragItemsURL(nullptr));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt")), QUrl(QStringLiteral("https://example.invalid/x"))});
    // Only local files are kept, so the https address is dropped; the space in the name survives.
    EXPECT_EQ(*FileUtil::dragItemsURL(&data), (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt"))}));
    QMimeData text;
    text.setText(QStringLiteral("/tmp/one\nrelative\n/tmp/two\n"));
    // Plain text is read line by line and only absolute paths count, so "relative" and the empty
    // piece after the last newline disappear.
    EXPECT_EQ(*FileUtil::dragItemsURL(&text),
              (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/one")), QUrl::fromLocalFile(QStringLiteral("/tmp/two"))}));
}
