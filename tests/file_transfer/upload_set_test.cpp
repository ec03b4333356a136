// The sharing-channel upload set against a recording controller: entries,
// message sequences, pacing, cancel, failures and the long-name notice.
#include "FileTransferDoubles.h"
#include "QtTestUtil.h"

#include "common/FileSelection.h"
#include "platform/NotificationCenter.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

using namespace fttest;

namespace {

// Creates the parent folders as needed and returns the bytes written, so a caller can compare them
// with what was sent.
QByteArray writeRandomFile(const QString& path, qsizetype size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The memory may start uninitialized because the loop below sets each byte, with values from 0
    // to 255.
    QByteArray bytes(size, Qt::Uninitialized);
    for (auto& b : bytes)
        b = static_cast<char>(QRandomGenerator::global()->bounded(256));
    QFile f(path);
    // An ASSERT cannot be used here: it returns without a value, and this function has one to
    // return.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return bytes;
}

// Runs the set as the controller would once the phone agreed, until it stops.
void runToEnd(KMSFileSetUploader& set, RecordingUploadController& controller,
              const std::function<void()>& eachPass = {})
{
    // The controller is both the set's delegate and its parent operator, and both links have to be
    // in place before the set starts.
    set.setDelegate(&controller);
    set.setParentOperator(&controller);
    set.start();
    // Each turn of the wait pumps the controller and hands it eachPass, which lets a test step in
    // while a file is going out. If the set does not stop in time the ASSERT fails, but it leaves
    // only this helper.
    ASSERT_TRUE(vqtest::spinUntil([&] {
        controller.pump(set, eachPass);
        return controller.stopped;
    }, 30000));
}

} // namespace

TEST(KMSFileSetUploader, PlainFilesGoOutInChunksOf1024WithExactSequences)
{
    QTemporaryDir dir;
    QByteArray expected;
    // The sizes sit around the chunk limit: nothing, one byte, exactly one chunk, one byte more,
    // and a long file that ends in a partial chunk.
    const struct {
        const char* name;
        qsizetype size;
    } files[] = {{"empty.bin", 0}, {"one.bin", 1}, {"k.bin", 1024}, {"k1.bin", 1025}, {"big.bin", 3 * 1024 * 1024 + 7}};
    QList<QUrl> urls;
    for (const auto& f : files) {
        // The contents are joined in sending order, so one comparison at the end covers the bytes
        // of all five files.
        expected += writeRandomFile(dir.path() + u'/' + QLatin1String(f.name), f.size);
        urls << QUrl::fromLocalFile(dir.path() + u'/' + QLatin1String(f.name));
    }
    platform::ErrorPtr error;
    auto set = KMSFileSetUploader::createWithFileURLs(urls, 5, &error);
    ASSERT_TRUE(set);
    ASSERT_EQ(set->kmsFileInfos().size(), 5);
    EXPECT_EQ(set->kmsFileInfos().at(3)->fileName(), QStringLiteral("k1.bin"));
    EXPECT_EQ(set->kmsFileInfos().at(3)->fileSize(), 1025);
    // Files picked one by one have no full path and are announced by their bare name; entries from
    // a folder walk carry both.
    EXPECT_TRUE(set->kmsFileInfos().at(3)->fullPath().isEmpty());

    auto popup = std::make_shared<RecordingUploadPopup>();
    set->setPopupController(popup);
    QList<bool> transferStates;
    set->setTransferingFileHandler([&](bool v) { transferStates << v; });
    RecordingUploadController controller;
    runToEnd(*set, controller);

    // Exactly one stop, and it carries no error.
    EXPECT_EQ(controller.stops, std::vector<platform::ErrorPtr>{nullptr});
    EXPECT_EQ(controller.data, expected);
    QStringList head = controller.messages.mid(0, 12);
    // A 40 opens each file and a 42 closes it, both with the name, and each 41 between them gives
    // the size of one chunk. The empty file has no 41, 1024 bytes make one, and 1025 make two,
    // 1024 and 1.
    EXPECT_EQ(head, (QStringList{"40:empty.bin", "42:empty.bin", "40:one.bin", "41:1", "42:one.bin", "40:k.bin",
                                 "41:1024", "42:k.bin", "40:k1.bin", "41:1024", "41:1", "42:k1.bin"}));
    EXPECT_EQ(controller.messages.value(12), QStringLiteral("40:big.bin"));
    EXPECT_EQ(controller.messages.last(), QStringLiteral("42:big.bin"));
    // The big file is 3072 full chunks and one of 7 bytes, so 3073 chunk messages stand between
    // its opening and closing ones, after the 12 of the small files.
    EXPECT_EQ(controller.messages.size(), 12 + 1 + 3073 + 1);
    EXPECT_EQ(popup->calls.first(), QStringLiteral("start:5:") + QFileInfo(dir.path()).fileName());
    EXPECT_EQ(popup->calls.last(), QStringLiteral("finished:1"));
    EXPECT_EQ(popup->calls.count(QStringLiteral("next")), 5);
    // The handler hears of the set as a whole, once at its start and once at its end, not of each
    // file.
    EXPECT_EQ(transferStates, (QList<bool>{true, false}));
}

TEST(KMSFileSetUploader, FolderEntriesLeaveEmptyFoldersOutAndNameFilesByFullPath)
{
    QTemporaryDir dir;
    writeRandomFile(dir.path() + QStringLiteral("/top/a.txt"), 2000);
    writeRandomFile(dir.path() + QStringLiteral("/top/sub/b.txt"), 10);
    QDir().mkpath(dir.path() + QStringLiteral("/top/empty"));
    const auto walk = FileUtil::listAllItemsFromURLs({QUrl::fromLocalFile(dir.path() + QStringLiteral("/top"))});
    ASSERT_TRUE(walk);
    // The root ends in a slash and is cut from the front of each path, which leaves names such as
    // "top/sub/b.txt".
    const QString root = dir.path() + u'/';
    platform::ErrorPtr error;
    // The walk begins with the folder itself, so mid(1) drops that entry and passes on only what
    // lies inside.
    auto set = KMSFileSetUploader::createWithFileURLs(walk->mid(1), root, 9, &error);
    ASSERT_TRUE(set);
    // Both lists leave out the empty folder, so they keep the same length and an index means the
    // same file in each.
    ASSERT_EQ(set->kmsFileInfos().size(), 2);
    ASSERT_EQ(set->fileURLs().size(), 2);
    EXPECT_EQ(set->kmsFileInfos().at(1)->fileName(), QStringLiteral("top/sub/b.txt"));
    EXPECT_EQ(set->kmsFileInfos().at(1)->fullPath(), root + QStringLiteral("top/sub/b.txt"));
    EXPECT_EQ(set->kmsFileInfos().at(1)->parentFolder(), QStringLiteral("clear"));

    RecordingUploadController controller;
    runToEnd(*set, controller);
    // The messages name files by full path, not by the shorter fileName. The 2000 bytes go out as
    // 1024 and 976, and the next file starts a chunk of its own.
    EXPECT_EQ(controller.messages, (QStringList{"40:" + root + "top/a.txt", "41:1024", "41:976", "42:" + root + "top/a.txt",
                                                "40:" + root + "top/sub/b.txt", "41:10", "42:" + root + "top/sub/b.txt"}));
}

// A selection past the limit announces its first 10000 entries, each read
// from its own URL, and leaves the rest out; empty-folder markers count for
// nothing.
TEST(KMSFileSetUploader, ASelectionOf10001AnnouncesTheFirst10000)
{
    QTemporaryDir dir;
    QList<QUrl> urls;
    // The <= makes one file more than the limit, f0 to f10000, so the last one is the entry that
    // must be left out.
    for (int i = 0; i <= KMSFileSetUploader::kMaxEntries; ++i) {
        const QString path = dir.path() + QStringLiteral("/f%1").arg(i);
        // Opening for writing is enough to create the empty file, and the temporary QFile closes
        // it at once.
        QFile(path).open(QIODevice::WriteOnly);
        urls << QUrl::fromLocalFile(path);
    }
    QList<QUrl> walk = urls;
    // The marker sits well inside the limit. If it used up a place, f9999 would drop out; if it
    // shifted the lists against each other, entries after the fifth would have the wrong URL.
    walk.insert(5, QUrl::fromLocalFile(dir.path() + u'/' + FileUtil::kEmptyFolderMarker));
    platform::ErrorPtr error;
    const std::shared_ptr<KMSFileSetUploader> sets[] = {
        KMSFileSetUploader::createWithFileURLs(urls, 1, &error),
        KMSFileSetUploader::createWithFileURLs(walk, dir.path() + u'/', 1, &error)};
    for (const auto& set : sets) {
        ASSERT_TRUE(set);
        ASSERT_EQ(set->kmsFileInfos().size(), KMSFileSetUploader::kMaxEntries);
        EXPECT_EQ(set->fileURLs(), urls.mid(0, KMSFileSetUploader::kMaxEntries));
        EXPECT_EQ(set->kmsFileInfos().last()->fileName(), QStringLiteral("f9999"));
    }
}

TEST(KMSFileSetUploader, CancelInFileTwoEndsItThenSendCancelsThenSilence)
{
    QTemporaryDir dir;
    writeRandomFile(dir.path() + QStringLiteral("/a.bin"), 1025);
    writeRandomFile(dir.path() + QStringLiteral("/b.bin"), 50000);
    writeRandomFile(dir.path() + QStringLiteral("/c.bin"), 10);
    platform::ErrorPtr error;
    auto set = KMSFileSetUploader::createWithFileURLs(
        {QUrl::fromLocalFile(dir.path() + QStringLiteral("/a.bin")), QUrl::fromLocalFile(dir.path() + QStringLiteral("/b.bin")),
         QUrl::fromLocalFile(dir.path() + QStringLiteral("/c.bin"))},
        3, &error);
    ASSERT_TRUE(set);
    set->setInvalidFileNameCount(2);
    QVariantMap notice;
    int observer = 0;
    // The address of observer serves only as a key for removing the callback later; its value is
    // not used.
    platform::NotificationCenter::defaultCenter().addObserver(
        &observer, QStringLiteral("ShowFileTransferStopPopup"), [&](const platform::Notification& n) { notice = n.userInfo; });

    RecordingUploadController controller;
    bool canceled = false;
    runToEnd(*set, controller, [&] {
        // a.bin gives one full chunk and a last byte, so the third full chunk is the second one of
        // b.bin. The flag is needed because the count can still be 3 on a later pass, and the
        // cancel must be sent once.
        if (!canceled && controller.messages.count(QStringLiteral("41:1024")) == 3) {
            canceled = true;
            // 2048 is two chunks of b.bin alone; the 1025 bytes of a.bin are not part of it.
            EXPECT_EQ(set->transferFileInfo().value(QStringLiteral("BYTES_TRANSFER")).toULongLong(), 2048u);
            set->fileTransferPopupControllerDidCancelByUser();
        }
    });
    platform::NotificationCenter::defaultCenter().removeObserver(&observer);
    // Completions that still come find the set cancelled.
    controller.pendingCompletions += 3;
    controller.pump(*set);
    // Gives queued work time to run, so that a late message or a second stop would show up in the
    // checks below.
    vqtest::spinFor(50);

    EXPECT_EQ(controller.stops, std::vector<platform::ErrorPtr>{nullptr});
    // The cancel closes the file in progress with its 42 before the 44 goes out. Nothing follows,
    // so c.bin is not announced at all.
    EXPECT_EQ(controller.messages.mid(controller.messages.size() - 4),
              (QStringList{"41:1024", "41:1024", "42:b.bin", "44"}));
    // Only the counts at the start of the message are compared, not the wording after them.
    EXPECT_EQ(notice.value(QStringLiteral("MESSAGE")).toString().left(6), QStringLiteral("1 of 3"));
}

// A file deleted after the selection goes out as an empty file, and the set
// goes on with the next one.
TEST(KMSFileSetUploader, AFileGoneBeforeItsTurnGoesOutEmpty)
{
    QTemporaryDir dir;
    for (const char* name : {"/a.bin", "/b.bin", "/c.bin"})
        writeRandomFile(dir.path() + QLatin1String(name), 10);
    platform::ErrorPtr error;
    auto set = KMSFileSetUploader::createWithFileURLs(
        {QUrl::fromLocalFile(dir.path() + QStringLiteral("/a.bin")), QUrl::fromLocalFile(dir.path() + QStringLiteral("/b.bin")),
         QUrl::fromLocalFile(dir.path() + QStringLiteral("/c.bin"))},
        4, &error);
    ASSERT_TRUE(set);
    // The set already holds an entry for b.bin, made while the file existed, so the loss shows
    // only when its turn comes.
    QFile::remove(dir.path() + QStringLiteral("/b.bin"));
    auto popup = std::make_shared<RecordingUploadPopup>();
    set->setPopupController(popup);
    RecordingUploadController controller;
    runToEnd(*set, controller);
    EXPECT_EQ(controller.stops, std::vector<platform::ErrorPtr>{nullptr});
    // b.bin is opened and closed with no 41 between, just like a file of 0 bytes, and c.bin
    // follows as usual.
    EXPECT_EQ(controller.messages,
              (QStringList{"40:a.bin", "41:10", "42:a.bin", "40:b.bin", "42:b.bin", "40:c.bin", "41:10", "42:c.bin"}));
    // The popup must not be told of a failure either, as the set counts as finished without error.
    EXPECT_FALSE(popup->calls.contains(QStringLiteral("fail:1")));
}
