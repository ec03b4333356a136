// The support archive: what lands in it, and that nothing is left behind.
#include "SupportTool/Zip.h"
#include "DiskFaults.h"
#include "ToolTestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace tooltest;

QByteArray member(const QString& archive, const QString& name)
{
    QProcess unzip;
    unzip.start("unzip", {"-p", archive, name});
    unzip.waitForFinished();
    return unzip.readAllStandardOutput();
}

} // namespace

TEST(Zip, LaterNameWinsMissingSkippedFoldersWhole)
{
    QTemporaryDir dir;
    write(dir.filePath("user/r.crash"), "user copy");
    write(dir.filePath("system/r.crash"), "system copy");
    write(dir.filePath("mtp/a.log"), "driver");
    QFile::link(dir.filePath("user/r.crash"), dir.filePath("mtp/link.log"));
    const QString archive = dir.filePath("out.zip");
    Zip zip(archive);
    const QString staging = zip.stagingPath();
    EXPECT_TRUE(QFileInfo(staging).isDir());
    zip.addFilePath(dir.filePath("user/r.crash"));
    zip.addFilePath(dir.filePath("system/r.crash"));
    zip.addFilePath(dir.filePath("missing"));
    zip.addFilePath(dir.filePath("mtp/"));
    ASSERT_TRUE(zip.close());
    EXPECT_FALSE(QFileInfo::exists(staging));
    EXPECT_EQ(listing(archive), (QStringList{"mtp/", "mtp/a.log", "r.crash"}));
    EXPECT_EQ(member(archive, "r.crash"), "system copy");
}

TEST(Zip, EmptyAndUnwritableArchives)
{
    QTemporaryDir dir;
    {
        Zip zip(dir.filePath("empty.zip"));
        ASSERT_TRUE(zip.close());
        // Only the end-of-central-directory record.
        EXPECT_EQ(QFileInfo(dir.filePath("empty.zip")).size(), 22);
    }
    Zip bad(dir.filePath("no/such/folder/x.zip"));
    const QString staging = bad.stagingPath();
    EXPECT_FALSE(bad.close());
    EXPECT_FALSE(QFileInfo::exists(staging));
}

// A disk that is full, refuses the folder or fails at any open, write, sync,
// close or rename: the archive is whole under its name, or the close says why
// and the file that was there stays as it was, with nothing beside it. A disk
// whose every sync fails never holds an archive.
TEST(Zip, AFailingDiskLeavesAWholeArchiveOrTheOldFile)
{
    VQ_SKIP_WITHOUT_DISK_FAULTS();
    using disk_faults::Call;
    QTemporaryDir inputs;
    write(inputs.filePath("system.log"), QByteArray(150000, 's'));
    write(inputs.filePath("mtp/a.log"), "driver");
    int refused = 0;
    disk_faults::everyDiskFailure([&](const disk_faults::Fault& fault) {
        SCOPED_TRACE(disk_faults::describe(fault));
        QTemporaryDir dir;
        const QString archive = dir.filePath("logs.zip");
        write(archive, "an earlier archive");
        Zip zip(archive);
        zip.addFilePath(inputs.filePath("system.log"));
        zip.addFilePath(inputs.filePath("mtp"));
        bool closed, struck;
        {
            disk_faults::Scope scope(fault);
            closed = zip.close();
            struck = scope.struck();
        }
        if (closed) {
            EXPECT_EQ(listing(archive), (QStringList{"mtp/", "mtp/a.log", "system.log"}));
            EXPECT_EQ(member(archive, "system.log"), QByteArray(150000, 's'));
            EXPECT_FALSE(struck && !fault.once && fault.call == Call::Sync && fault.nth == 1)
                << "the disk refused the archive";
        } else {
            ++refused;
            EXPECT_FALSE(zip.errorString().isEmpty());
            EXPECT_EQ(disk_faults::contentsOf(archive), "an earlier archive");
        }
        EXPECT_EQ(disk_faults::entriesOf(dir.path()), QStringList{"logs.zip"});
        return struck;
    }, {Call::Close}, {Call::Rename});
    EXPECT_GT(refused, 0);
}
