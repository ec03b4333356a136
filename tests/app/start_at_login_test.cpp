// Start at login: the autostart entry's Exec quoting, and the entry's life
// as the setting is switched, the application moved, or the entry unreadable.
#include "DiskFaults.h"
#include "app/AbruptEnd.h"
#include "app/DesktopEntryExec.h"
#include "app/StartAtLoginController.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>

namespace {

TEST(DesktopEntryExec, ArgumentsAreQuotedByTheDesktopEntryRulesAndReadBack)
{
    struct Case {
        QString argument;
        QString written;
    };
    const std::vector<Case> cases = {
        {"/usr/bin/veloquin", "/usr/bin/veloquin"},
        {"/opt/My Apps/veloquin", "\"/opt/My Apps/veloquin\""},
        {"/opt/a\"b/veloquin", "\"/opt/a\\\\\"b/veloquin\""},
        {"/opt/$HOME/`x`/veloquin", "\"/opt/\\\\$HOME/\\\\`x\\\\`/veloquin\""},
        {"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\""},
        {"/opt/100%/veloquin", "/opt/100%%/veloquin"},
        {"/opt/100% sure/veloquin", "\"/opt/100%% sure/veloquin\""},
        {"/opt/line\nbreak", "\"/opt/line\\nbreak\""},
        {"/opt/semi;colon", "\"/opt/semi;colon\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DesktopEntryExec::quoteArgument(c.argument), c.written) << c.argument.toStdString();
        EXPECT_EQ(DesktopEntryExec::splitArguments(c.written), QStringList{c.argument}) << c.argument.toStdString();
    }
    EXPECT_EQ(DesktopEntryExec::splitArguments("veloquin  --x \"a b\"\\s%%c"),
              (QStringList{"veloquin", "--x", "a b", "%c"}));
}

struct AutostartFolder : ::testing::Test {
    QTemporaryDir dir;
    QString folder = dir.path() + "/autostart";
    StartAtLoginController controller{folder};
    const QString app = "/opt/Velo quin/bin/veloquin";

    // What the writer has put in the folder by now.
    QStringList entries()
    {
        controller.waitUntilWritten();
        return QDir(folder).entryList(QDir::Files);
    }
};

TEST_F(AutostartFolder, YesTwiceWritesOneEntryAndNoRemovesIt)
{
    EXPECT_FALSE(controller.willStartAtLogin(app));
    controller.setStartAtLoginEnabled(app, true);
    controller.setStartAtLoginEnabled(app, true);
    EXPECT_EQ(entries(), QStringList{"veloquin.desktop"});
    EXPECT_TRUE(controller.willStartAtLogin(app));
    QFile file(controller.entryPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("\nExec=\"/opt/Velo quin/bin/veloquin\"\n"));

    controller.setStartAtLoginEnabled(app, false);
    EXPECT_TRUE(entries().isEmpty());
    controller.setStartAtLoginEnabled(app, false);
    EXPECT_TRUE(entries().isEmpty());
}

TEST_F(AutostartFolder, AnEntryOfAMovedApplicationIsNotOurs)
{
    controller.setStartAtLoginEnabled("/old/place/veloquin", true);
    EXPECT_FALSE(controller.willStartAtLogin(app));
    controller.waitUntilWritten();
    EXPECT_FALSE(controller.willStartAtLogin(app));
    // NO leaves an entry that is not ours alone; YES makes it name this executable.
    controller.setStartAtLoginEnabled(app, false);
    EXPECT_EQ(entries(), QStringList{"veloquin.desktop"});
    controller.setStartAtLoginEnabled(app, true);
    EXPECT_TRUE(controller.willStartAtLogin(app));
    EXPECT_FALSE(controller.willStartAtLogin("/old/place/veloquin"));
}

// The entry is written on the controller's own thread: a change answers at
// once, and one still unwritten when the controller ends is written first.
TEST_F(AutostartFolder, AChangeAnswersAtOnceAndIsWrittenBeforeTheControllerEnds)
{
    {
        StartAtLoginController own{folder};
        own.setStartAtLoginEnabled(app, true);
        EXPECT_TRUE(own.willStartAtLogin(app));
        EXPECT_FALSE(own.willStartAtLogin("/old/place/veloquin"));
    }
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"veloquin.desktop"});
    EXPECT_TRUE(controller.willStartAtLogin(app));
    {
        StartAtLoginController own{folder};
        own.setStartAtLoginEnabled(app, false);
        EXPECT_FALSE(own.willStartAtLogin(app));
    }
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
}

TEST_F(AutostartFolder, HiddenOrForeignGroupEntriesDoNotCount)
{
    QDir().mkpath(folder);
    auto write = [&](const QByteArray& content) {
        QFile file(controller.entryPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    };
    write("[Desktop Entry]\nExec=\"/opt/Velo quin/bin/veloquin\"\nHidden=true\n");
    EXPECT_FALSE(controller.willStartAtLogin(app));
    write("[Desktop Action x]\nExec=\"/opt/Velo quin/bin/veloquin\"\n[Desktop Entry]\nExec=other\n");
    EXPECT_FALSE(controller.willStartAtLogin(app));
}

TEST_F(AutostartFolder, AnUnreadableEntryIsLeftUnchanged)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "file permissions do not bind the superuser";
    controller.setStartAtLoginEnabled("/elsewhere/veloquin", true);
    controller.waitUntilWritten();
    QFile::setPermissions(controller.entryPath(), QFile::WriteOwner);
    controller.setStartAtLoginEnabled(app, true);
    controller.waitUntilWritten();
    EXPECT_FALSE(controller.willStartAtLogin(app));
    QFile::setPermissions(controller.entryPath(), QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_TRUE(controller.willStartAtLogin("/elsewhere/veloquin"));
}

// An entry that is no plain file (a pipe with no writer would hold an open
// for ever) is neither read nor replaced, and the answers and the change
// come back at once.
TEST_F(AutostartFolder, AnEntryThatIsNoPlainFileIsNotOpened)
{
    QDir().mkpath(folder);
    const QByteArray pipe = QFile::encodeName(controller.entryPath());
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
    // Lets a reader stuck in its open go, so that the test can end.
    const auto release = [&] {
        const int fd = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    };
    const auto bounded = [&](const char* what, std::function<void()> act) {
        auto done = std::async(std::launch::async, std::move(act));
        if (done.wait_for(std::chrono::seconds(2)) == std::future_status::ready)
            return;
        ADD_FAILURE() << what << " waited on the pipe";
        while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
            release();
    };
    bounded("the answer", [&] { EXPECT_FALSE(controller.willStartAtLogin(app)); });
    bounded("the change", [&] {
        controller.setStartAtLoginEnabled(app, true);
        controller.waitUntilWritten();
    });
    EXPECT_FALSE(controller.willStartAtLogin(app));
    const QFileInfo entry(controller.entryPath());
    EXPECT_TRUE(entry.exists() && !entry.isFile()) << "the pipe was replaced";
}

// The program's abrupt end (its display went away) writes the autostart
// change still queued before the process ends.
TEST(AbruptEnd, TheQueuedAutostartChangeIsWrittenBeforeTheEnd)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The ending process runs this test afresh under folders of its own: it
    // is told the folder this one reads.
    if (qEnvironmentVariableIsEmpty("VQ_ABRUPT_END_CONFIG"))
        qputenv("VQ_ABRUPT_END_CONFIG", qgetenv("XDG_CONFIG_HOME"));
    const QByteArray config = qgetenv("VQ_ABRUPT_END_CONFIG");
    const QString app = "/opt/abrupt/veloquin";
    EXPECT_EXIT(
        {
            qputenv("XDG_CONFIG_HOME", config);
            StartAtLoginController::sharedInstance().setStartAtLoginEnabled(app, true);
            AbruptEnd::endAfterPendingWrites(3);
        },
        ::testing::ExitedWithCode(3), "");
    StartAtLoginController reader(QString::fromLocal8Bit(config) + "/autostart");
    EXPECT_TRUE(reader.willStartAtLogin(app)) << "the queued change was lost";
    QFile::remove(reader.entryPath());
}

// A disk that is full, refuses the folder or fails at any write, sync or
// close: the entry names this executable whole, or the one that was there
// stays as it was and the answer is NO.
TEST(AutostartDisk, AFailingDiskLeavesTheOldEntryWholeAndTheAnswerNo)
{
    VQ_SKIP_WITHOUT_DISK_FAULTS();
    const QString app = "/opt/veloquin/bin/veloquin";
    int refused = 0;
    disk_faults::everyDiskFailure([&](const disk_faults::Fault& fault) {
        SCOPED_TRACE(disk_faults::describe(fault));
        QTemporaryDir dir;
        StartAtLoginController controller{dir.path()};
        controller.setStartAtLoginEnabled("/old/place/veloquin", true);
        controller.waitUntilWritten();
        const QByteArray old = disk_faults::contentsOf(controller.entryPath());
        bool struck;
        {
            disk_faults::Scope scope(fault, true);
            controller.setStartAtLoginEnabled(app, true);
            controller.waitUntilWritten();
            struck = scope.struck();
        }
        const QByteArray now = disk_faults::contentsOf(controller.entryPath());
        if (controller.willStartAtLogin(app)) {
            EXPECT_TRUE(now.contains("\nExec=/opt/veloquin/bin/veloquin\n") && now.endsWith("enabled=true\n")) << now.constData();
        } else {
            ++refused;
            EXPECT_EQ(now, old);
        }
        EXPECT_EQ(disk_faults::entriesOf(dir.path()), QStringList{"veloquin.desktop"});
        return struck;
    });
    EXPECT_GT(refused, 0);
}

} // namespace
