// The support archive: what lands in it, and that nothing is left behind.
#include "SupportTool/Zip.h"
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
