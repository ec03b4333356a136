// Registered and seeded defaults, the resolution choice as stored, and the
// one-at-a-time notification queue.
#include "settings/NotiSharedOperationQueue.h"
#include "settings/Settings.h"

#include "platform/HandOver.h"
#include "platform/UserDefaults.h"

#include <QFile>
#include <QMutex>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace {
// A file that can't be opened gives an empty string, just as an empty file does.
QString storedText(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
} // namespace

TEST(SettingsKeys, RegisteredDefaultsAnswerButAreNeverWritten)
{
    QTemporaryDir dir;
    platform::UserDefaults defaults(dir.filePath("defaults.conf"));
    Settings::registerDefaults(defaults);
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    EXPECT_EQ(defaults.stringForKey(Settings::kCapturedImagePath), downloads);
    // toBool() also gives false for an invalid variant, so the isValid() check on the next line is
    // what tells a registered false from no value at all.
    EXPECT_FALSE(defaults.objectForKey(Settings::kDoNotShowQuitPopup).toBool());
    EXPECT_TRUE(defaults.objectForKey(Settings::kDoNotShowQuitPopup).isValid());

    defaults.setBool(Settings::kVeloquinMode, true);  // something else gets written
    // storedText reads the disk and not the defaults object, so the write has to be finished
    // first.
    defaults.waitUntilWritten();
    EXPECT_FALSE(storedText(defaults.filePath()).contains(Settings::kCapturedImagePath));
    EXPECT_FALSE(defaults.hasStoredValue(Settings::kCapturedImagePath));

    defaults.setObject(Settings::kCapturedImagePath, dir.path());
    Settings::registerDefaults(defaults);  // a later start registers again: the stored path wins
    EXPECT_EQ(defaults.stringForKey(Settings::kCapturedImagePath), dir.path());
    EXPECT_TRUE(QDir::isAbsolutePath(Settings::defaultSavedImagePath()));
}

TEST(SettingsKeys, PositionSliderReadsTextOrNumber)
{
    QTemporaryDir dir;
    platform::UserDefaults defaults(dir.filePath("defaults.conf"));
    EXPECT_EQ(Settings::positionSlider(defaults), 1);  // absent
    // Text and numbers give the same position, and 9 comes back as 9, so the value isn't clamped
    // to the choices that exist. Text that is no number reads as 0, which differs from the 1 of an
    // absent key.
    const std::pair<QVariant, int> cases[] = {
        {QStringLiteral("1"), 1}, {2, 2}, {QStringLiteral("3"), 3}, {QStringLiteral("9"), 9}, {QStringLiteral("x"), 0}};
    for (const auto& [stored, expected] : cases) {
        defaults.setObject(Settings::kPositionSlider, stored);
        EXPECT_EQ(Settings::positionSlider(defaults), expected) << stored.toString().toStdString();
        defaults.waitUntilWritten();
        platform::UserDefaults reread(defaults.filePath());  // the same after a round trip through the file
        EXPECT_EQ(Settings::positionSlider(reread), expected);
    }
}

TEST(SettingsKeys, SeededKeysInTheirOrder)
{
    EXPECT_EQ(Settings::seededKeys(),
              (QStringList{"IS_RECEIVED_NOTIFICATION", "IS_SHOW_POPUP_NOTI", "IS_RECEIVE_INTERNET_NOTI",
                           "CALL_VOLUME_BOOSTER", "CONTINUE_PLAY", "RegisterDisableScreenSaver",
                           "SHOW_FILE_SHARING_FIELD"}));
    EXPECT_EQ(Settings::appleLocale(), QLocale::system().name());
}

TEST(NotiSharedOperationQueue, RunsJobsOneAtATimeInOrder)
{
    QThreadPool& queue = NotiSharedOperationQueue();
    // Both calls must give the same pool; with two pools, jobs could overlap.
    EXPECT_EQ(&queue, &NotiSharedOperationQueue());
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    QMutex lock;
    QList<int> order;
    for (int i = 0; i < 12; ++i) {
        // The counters, lock and list are held by reference, but i is copied, so a job keeps its
        // own number while the loop moves on.
        queue.start(platform::handOver([&, i] {
            // If a second job started before the first had finished, it would get 2 here and most
            // would end at 2 instead of 1.
            const int now = ++running;
            most = std::max(most.load(), now);
            // The pause keeps a job counted as running for a while, so that an overlap has time to
            // show.
            QThread::msleep(2);
            {
                // QList isn't thread-safe; the lock keeps the list whole even if jobs do overlap,
                // so the order check still reports something useful.
                QMutexLocker locker(&lock);
                order << i;
            }
            --running;
        }));
    }
    ASSERT_TRUE(queue.waitForDone(10000));
    EXPECT_EQ(most.load(), 1);
    QList<int> expected;
    for (int i = 0; i < 12; ++i)
        expected << i;
    EXPECT_EQ(order, expected);
}
