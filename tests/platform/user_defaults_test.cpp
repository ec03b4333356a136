#include "platform/UserDefaults.h"

#include <QLockFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
