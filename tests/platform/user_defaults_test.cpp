#include "platform/UserDefaults.h"
#include "DiskFaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

using platform::UserDefaults;

TEST(UserDefaults, RegisteredDefaultsAnswerButAreNeverWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("test.conf");
    {
        UserDefaults defaults(path);
        defaults.registerDefaults({{"VELOQUIN_MODE", 1}, {"StartAtLogIn", true}});
        EXPECT_EQ(defaults.integerForKey("VELOQUIN_MODE"), 1);
        EXPECT_TRUE(defaults.boolForKey("StartAtLogIn"));
        EXPECT_FALSE(defaults.hasStoredValue("VELOQUIN_MODE"));
        EXPECT_FALSE(defaults.objectForKey("Missing").isValid());

        defaults.setInteger("VELOQUIN_MODE", 2);
        defaults.setObject("List", QVariantList{QVariantMap{{"a", "b"}}, 3});
        defaults.synchronize();
    }
    UserDefaults reread(path);
    EXPECT_EQ(reread.integerForKey("VELOQUIN_MODE"), 2);
    EXPECT_FALSE(reread.hasStoredValue("StartAtLogIn"));
    const QVariantList list = reread.arrayForKey("List");
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].toMap().value("a").toString(), "b");

    reread.removeObject("VELOQUIN_MODE");
    EXPECT_FALSE(reread.objectForKey("VELOQUIN_MODE").isValid());
}

TEST(UserDefaults, StandardStoreLivesUnderTheXdgConfigFolder)
{
    EXPECT_TRUE(UserDefaults::standardUserDefaults().filePath().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
    EXPECT_TRUE(UserDefaults::standardUserDefaults().filePath().endsWith("Veloquin/Veloquin.conf"));
}

// The disk never holds up the caller: with the file's lock held elsewhere (as
// a slow disk or another writer would), a change and a synchronize return at
// once and reads answer from memory; the file has it once the lock goes.
TEST(UserDefaults, ChangesReturnWhileTheFileIsHeldAndReachItAfter)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("held.conf");
    UserDefaults defaults(path);
    QLockFile held(path + QStringLiteral(".lock"));
    ASSERT_TRUE(held.tryLock(0));
    std::atomic<bool> released{false};
    std::thread holder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        released = true;
        held.unlock();
    });
    defaults.setInteger("VELOQUIN_MODE", 3);
    defaults.synchronize();
    const bool returnedWhileHeld = !released;
    EXPECT_EQ(defaults.integerForKey("VELOQUIN_MODE"), 3);
    defaults.waitUntilWritten();
    holder.join();
    EXPECT_TRUE(returnedWhileHeld) << "the caller waited for the file";
    EXPECT_EQ(QSettings(path, QSettings::IniFormat).value("VELOQUIN_MODE").toInt(), 3);
}

// Another writer of the same file (the crash reporter's window) keeps its
// keys, and the store reads them back with its next write.
TEST(UserDefaults, AnotherWritersKeysAreKeptAndReadBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("shared.conf");
    UserDefaults defaults(path);
    defaults.setObject("Mine", "a");
    defaults.waitUntilWritten();
    {
        QSettings other(path, QSettings::IniFormat);
        other.setValue("Theirs", "b");
    }
    defaults.removeObject("Mine");
    defaults.waitUntilWritten();
    EXPECT_EQ(defaults.stringForKey("Theirs"), "b");
    EXPECT_FALSE(defaults.hasStoredValue("Mine"));
    QSettings file(path, QSettings::IniFormat);
    EXPECT_EQ(file.value("Theirs").toString(), "b");
    EXPECT_FALSE(file.contains("Mine"));
}

// A key removed and set again before the store writes loses its old children,
// in memory and in the file: whether the write of the set is the next one or
// one already held at the disk when both changes came.
TEST(UserDefaults, AKeyRemovedAndSetAgainLeavesItsOldChildrenBehind)
{
    for (const bool writeUnderWay : {false, true}) {
        SCOPED_TRACE(writeUnderWay ? "a write under way" : "no write under way");
        QTemporaryDir dir;
        const QString path = dir.filePath("children.conf");
        {
            QSettings file(path, QSettings::IniFormat);
            file.setValue("Phones/a", 1);
            file.setValue("Phones/b", 2);
            file.setValue("Other", 3);
        }
        UserDefaults defaults(path);
        QLockFile held(path + QStringLiteral(".lock"));
        std::thread holder;
        if (writeUnderWay) {
            ASSERT_TRUE(held.tryLock(0));
            defaults.setInteger("Other", 4);
            // The writer takes "Other" and waits for the file.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            holder = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                held.unlock();
            });
        }
        defaults.removeObject("Phones");
        defaults.setObject("Phones", "x");
        EXPECT_TRUE(defaults.waitUntilWritten());
        if (holder.joinable())
            holder.join();
        EXPECT_EQ(defaults.stringForKey("Phones"), "x");
        EXPECT_FALSE(defaults.hasStoredValue("Phones/a"));
        QSettings file(path, QSettings::IniFormat);
        EXPECT_EQ(file.value("Phones").toString(), "x");
        EXPECT_FALSE(file.contains("Phones/a"));
        EXPECT_FALSE(file.contains("Phones/b"));
        EXPECT_EQ(file.value("Other").toInt(), writeUnderWay ? 4 : 3);
    }
}

// A write the disk refuses (the folder cannot hold the file; a file grown past
// what the disk allows, as a full disk does) is not reported as written, the
// file keeps what it held, and the change reaches the file once the disk
// takes it again.
TEST(UserDefaults, AWriteTheDiskRefusesIsNotReportedAsWrittenAndIsTriedAgain)
{
    const QByteArray big(256 * 1024, 'v');
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &original), 0);
    struct Case {
        const char* name;
        const char* file;
        std::function<void(const QString& dir)> refuse;
        std::function<void(const QString& dir)> mend;
    } cases[] = {
        {"the folder is a file", "folder/test.conf",
         [](const QString& dir) {
             QFile plain(dir + "/folder");
             ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
         },
         [](const QString& dir) {
             ASSERT_TRUE(QFile::remove(dir + "/folder"));
             ASSERT_TRUE(QDir(dir).mkdir("folder"));
         }},
        {"a failing write", "test.conf",
         [&](const QString&) {
             std::signal(SIGXFSZ, SIG_IGN);
             rlimit small = original;
             small.rlim_cur = 64 * 1024;
             ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
         },
         [&](const QString&) {
             ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &original), 0);
             std::signal(SIGXFSZ, SIG_DFL);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(c.file);
        // What the file held before, where there is one.
        QByteArray held;
        if (QFileInfo(path).path() == dir.path()) {
            QSettings(path, QSettings::IniFormat).setValue("Old", 1);
            QFile before(path);
            ASSERT_TRUE(before.open(QIODevice::ReadOnly));
            held = before.readAll();
        }
        UserDefaults defaults(path);
        c.refuse(dir.path());
        defaults.setObject("Big", big);
        const bool written = defaults.waitUntilWritten();
        c.mend(dir.path());
        EXPECT_FALSE(written);
        EXPECT_EQ(defaults.dataForKey("Big"), big);
        if (!held.isEmpty()) {
            QFile after(path);
            ASSERT_TRUE(after.open(QIODevice::ReadOnly));
            EXPECT_EQ(after.readAll(), held);
        }

        defaults.synchronize();
        EXPECT_TRUE(defaults.waitUntilWritten());
        EXPECT_EQ(QSettings(path, QSettings::IniFormat).value("Big").toByteArray(), big);
    }
}

// A disk that is full, refuses the folder or fails at any open, write, sync,
// close or rename: the change is reported as written only when the file holds
// it, and one the disk did not take leaves the file as it was, with nothing
// beside it. A disk whose syncs fail from some point on never holds a change.
TEST(UserDefaults, AFailingDiskAtAnyPointLeavesTheFileWholeAndTheWriteUnreported)
{
    VQ_SKIP_WITHOUT_DISK_FAULTS();
    using disk_faults::Call;
    int refused = 0;
    disk_faults::everyDiskFailure([&](const disk_faults::Fault& fault) {
        SCOPED_TRACE(disk_faults::describe(fault));
        QTemporaryDir dir;
        const QString path = dir.filePath("test.conf");
        QSettings(path, QSettings::IniFormat).setValue("Old", 1);
        const QByteArray held = disk_faults::contentsOf(path);
        UserDefaults defaults(path);
        bool written, struck;
        {
            disk_faults::Scope scope(fault, true);
            defaults.setObject("New", 2);
            written = defaults.waitUntilWritten();
            struck = scope.struck();
        }
        if (written) {
            EXPECT_EQ(QSettings(path, QSettings::IniFormat).value("New").toInt(), 2);
            EXPECT_FALSE(fault.call == Call::Sync && !fault.once && struck) << "a failed sync passed";
        } else {
            ++refused;
            EXPECT_EQ(disk_faults::contentsOf(path), held);
        }
        EXPECT_EQ(disk_faults::entriesOf(dir.path()), QStringList{"test.conf"});
        return struck;
    }, {}, {Call::Rename});
    EXPECT_GT(refused, 0);
}
