// The sharing channel's received files on a disk that is full, refuses the
// folder or fails: at the open, at each write, at the sync and at the close.
#include "DiskFaults.h"
#include "FileTransferDoubles.h"
#include "QtTestUtil.h"

#include "file_transfer/KMSFileSetDownloader.h"

#include <QTemporaryDir>

using namespace fttest;
using disk_faults::Call;

namespace {

struct Parent : ZROperatorParent {
    std::vector<platform::ErrorPtr> stops;
    void childOperatorDidStopWithError(ZROperator*, const platform::ErrorPtr& e) override { stops.push_back(e); }
};

std::shared_ptr<KMSFileInfo> entry(const QString& name, qint64 size)
{
    auto e = std::make_shared<KMSFileInfo>();
    e->setFileName(name);
    e->setFileSize(size);
    return e;
}

QByteArray pattern(qsizetype size)
{
    QByteArray b(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        b[i] = static_cast<char>(i * 7 + i / 251);
    return b;
}

} // namespace

// Each failure ends in one of two ways a user can trust: the file whole and the
// set done, or the set failed with the popup told and no file under the name.
// A file already in the folder is never touched.
TEST(KMSFileSetDownloaderDisk, AFailingDiskLeavesTheFileWholeOrGoneAndSaysSo)
{
    VQ_SKIP_WITHOUT_DISK_FAULTS();
    const QByteArray bytes = pattern(40 * 1024 + 3);
    int failures = 0;
    disk_faults::everyDiskFailure([&](const disk_faults::Fault& fault) {
        SCOPED_TRACE(disk_faults::describe(fault));
        QTemporaryDir dir;
        const QString kept = dir.filePath(QStringLiteral("kept.bin"));
        {
            QFile f(kept);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write("whole") == 5);
        }
        RecordingPopupRegistry popups;
        Parent parent;
        auto set = std::make_shared<KMSFileSetDownloader>(
            QList<std::shared_ptr<KMSFileInfo>>{entry(QStringLiteral("a.bin"), bytes.size())}, 7, &popups,
            nullptr);
        set->setDestinationDirectory(dir.path());
        set->setParentOperator(&parent);
        set->start();
        EXPECT_TRUE(vqtest::spinUntil([&] { return set->state() == ZROperatorStateStarted; }));
        bool struck;
        {
            disk_faults::Scope scope(fault);
            set->willStartDownloadNextFile(false, {}, static_cast<quint64>(bytes.size()));
            for (qsizetype at = 0; at < bytes.size(); at += 1024)
                set->didReceiveFileData(bytes.mid(at, 1024));
            set->didFinishDownloadCurrentFile();
            EXPECT_TRUE(vqtest::spinUntil([&] { return !parent.stops.empty(); }));
            struck = scope.struck();
        }
        EXPECT_EQ(disk_faults::contentsOf(kept), QByteArray("whole"));
        if (parent.stops.empty())
            return struck;
        if (parent.stops.front()) {
            ++failures;
            EXPECT_EQ(disk_faults::entriesOf(dir.path()), QStringList{"kept.bin"});
            EXPECT_TRUE(vqtest::spinUntil([&] {
                return std::any_of(popups.popup->calls.cbegin(), popups.popup->calls.cend(),
                                   [](const QString& call) { return call.startsWith(QStringLiteral("fail:")); });
            }));
        } else {
            const QByteArray arrived = disk_faults::contentsOf(dir.filePath(QStringLiteral("a.bin")));
            EXPECT_TRUE(arrived == bytes) << "a.bin holds " << arrived.size() << " of " << bytes.size()
                                          << " bytes, and the set ended without an error";
        }
        return struck;
    }, {Call::Close});
    EXPECT_GT(failures, 0);
}
