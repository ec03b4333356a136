// The pure transfer rules: which files an offer keeps, where a dropped
// folder set lands, and how a kept duplicate is named.
#include "KMS/Controller/KMSTransferPlan.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Checks the transfer planning functions by their return values, with no file data moved. Lists of
// names and sizes stand for what is to be received, while mkdir and touch put the names on disk
// that a plan has to avoid. A name ending in :@@: marks a folder, other names are files. Tests
// that need a disk each make a temporary directory of their own, so they share no state and can
// run in any order.
std::shared_ptr<KMSFileInfo> entry(const QString& name, qint64 size)
{
    auto info = std::make_shared<KMSFileInfo>();
    info->setFileName(name);
    info->setFileSize(size);
    return info;
}

void touch(const QString& path)
{
    // The fatal assertion needs a void function and leaves only this helper, so the calling test
    // goes on after a failure.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

QUrl file(const QString& name)
{
    // These paths are not created, so the filter has to work from the URL alone.
    return QUrl::fromLocalFile(QStringLiteral("/home/u/") + name);
}

} // namespace

TEST(OfferEntries, LongNamesAreCountedAndClippingsLeftOutOfPlainSets)
{
    // With a limit of 100 the extension is not counted: 100 letters plus .jpg pass at 104
    // characters, while 101 letters plus .jpg fail.
    const QString name100(100, u'a');
    const QString name101(101, u'b');
    const QList<QUrl> urls = {file(QStringLiteral("x.textClipping")), file(name100 + QStringLiteral(".jpg")),
                              file(QStringLiteral("y.textClipping")), file(name101 + QStringLiteral(".jpg")),
                              file(QStringLiteral("photo.png"))};

    const kmsplan::OfferEntries plain = kmsplan::filterOfferEntries(urls, false, 100);
    EXPECT_EQ(plain.kept, (QList<QUrl>{urls[1], urls[4]}));
    EXPECT_EQ(plain.invalidNames, 1) << "only the long name counts";

    // A folder set keeps clippings: they are files inside the folders.
    const kmsplan::OfferEntries folder = kmsplan::filterOfferEntries(urls, true, 100);
    EXPECT_EQ(folder.kept, (QList<QUrl>{urls[0], urls[1], urls[2], urls[4]}));
    EXPECT_EQ(folder.invalidNames, 1);
}

TEST(FolderPlan, ExistingTopNamesAreNumberedAndOneTopKeepsOneNumber)
{
    QTemporaryDir dir;
    // The expected paths are built from the very string handed to the planner, with symbolic links
    // already resolved.
    const QString d = QDir(dir.path()).canonicalPath();
    QDir(d).mkdir(QStringLiteral("Trip"));
    QDir(d).mkdir(QStringLiteral("Trip (1)"));
    touch(d + QStringLiteral("/notes.txt"));

    // Trip and Trip (1) are taken, so all four entries under Trip move to Trip (2) together; fresh
    // is free and keeps its name.
    const auto plan = kmsplan::planFolderSet(
        d, {entry(QStringLiteral("Trip:@@:"), 0), entry(QStringLiteral("Trip/day1/a.jpg"), 5),
            entry(QStringLiteral("Trip/empty:@@:"), 0), entry(QStringLiteral("Trip/b.jpg"), 0),
            entry(QStringLiteral("notes.txt"), 3), entry(QStringLiteral("fresh/c.txt"), 1)});

    // Six entries give four files, since two carry the folder mark. The mark decides and not the
    // size: b.jpg is empty but still a file.
    ASSERT_EQ(plan.files.size(), 4);
    EXPECT_EQ(plan.filePaths, (QStringList{d + QStringLiteral("/Trip (2)/day1/a.jpg"), d + QStringLiteral("/Trip (2)/b.jpg"),
                                           d + QStringLiteral("/notes.txt (1)"), d + QStringLiteral("/fresh/c.txt")}))
        << "an empty file keeps its name; a top-level file is numbered after its extension";
    // Only marked folders are listed; day1 and fresh appear just as parents within file paths.
    EXPECT_EQ(plan.folders, (QStringList{d + QStringLiteral("/Trip (2)"), d + QStringLiteral("/Trip (2)/empty")}));
}

TEST(FolderPlan, NamesThatLeaveTheFolderGetNoPath)
{
    QTemporaryDir dir;
    const QString d = QDir(dir.path()).canonicalPath();
    const QStringList hostile = {QStringLiteral("../outside.txt"), QStringLiteral("a/../../outside.txt"),
                                 QStringLiteral("/etc/x:@@:"), QStringLiteral("ok/..:@@:"), QStringLiteral("a\\b/c.txt")};
    QList<std::shared_ptr<KMSFileInfo>> entries;
    for (const QString& name : hostile)
        entries << entry(name, name.endsWith(QStringLiteral(":@@:")) ? 0 : 4);
    const auto plan = kmsplan::planFolderSet(d, entries);
    // A refused name may show up as an empty path. The slash in the prefix keeps a sibling folder
    // whose name merely begins the same way from passing.
    for (const QString& path : plan.filePaths)
        EXPECT_TRUE(path.isEmpty() || path.startsWith(d + u'/')) << path.toStdString();
    for (const QString& folder : plan.folders)
        EXPECT_TRUE(folder.startsWith(d + u'/')) << folder.toStdString();
    // value() also gives an empty string for a missing index, so this holds whether or not a
    // refused name keeps its slot.
    EXPECT_TRUE(plan.filePaths.value(0).isEmpty());
    EXPECT_TRUE(plan.filePaths.value(1).isEmpty());
}

TEST(DuplicateNames, KeepBothTakesTheFirstFreeNumberAndCountingSeesOnlyOwnNames)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    touch(d + QStringLiteral("/a.jpg"));
    touch(d + QStringLiteral("/a(1).jpg"));
    touch(d + QStringLiteral("/README"));
    // The number goes before the extension and without a space, unlike the folder plan's
    // "notes.txt (1)"; a name without an extension gets it at the end.
    EXPECT_EQ(kmsplan::keepBothName(d, QStringLiteral("a.jpg")), QStringLiteral("a(2).jpg"));
    EXPECT_EQ(kmsplan::keepBothName(d, QStringLiteral("README")), QStringLiteral("README(1)"));
    // Only a.jpg and README count. If "../a.jpg" were cut down to its last part, the result would
    // be 3.
    EXPECT_EQ(kmsplan::countExisting(d, {entry(QStringLiteral("a.jpg"), 1), entry(QStringLiteral("b.jpg"), 1),
                                         entry(QStringLiteral("README"), 1), entry(QStringLiteral("../a.jpg"), 1)}),
              2);
}
