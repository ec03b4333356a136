// The support tool on a real display with stand-ins for journalctl, pkexec
// and the application: what the archive holds, cancelling, the journal
// rotation and the picture of the screen.
#include "SupportTool/SupportToolController.h"
#include "SupportTool/SupportToolWindow.h"
#include "QtTestUtil.h"
#include "ToolTestFiles.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace tooltest;

// Gives each test a private world in a temporary directory: shell scripts in place of the real
// programs, a fake /proc, and log and report folders with known contents. The tests drive
// SupportToolController directly or through SupportToolWindow, then judge the result by the files
// left behind, the archive's listing and the window's buttons and status text. The scripts run as
// separate processes, so tests wait for their marks with spinUntil instead of looking once. PATH
// and HOME belong to the whole process, so they are saved on construction and put back in
// TearDown.
struct SupportTool : ::testing::Test {
    QTemporaryDir dir;
    QByteArray savedPath = qgetenv("PATH");
    QByteArray savedHome = qgetenv("HOME");
    SupportToolController::Settings settings;

    void SetUp() override
    {
        // The journalctl script writes its argument file for --rotate alone. Other calls print
        // "journal" and their arguments, which lets a test read the command line out of the log
        // copy. Through exec the sleep takes over the shell's process, so ending that process
        // leaves no sleep behind.
        const QString bin = dir.filePath("bin");
        // Stand-ins: each notes its arguments; journalctl then follows "forever".
        write(bin + "/journalctl",
              "#!/bin/sh\nif [ \"$1\" = --rotate ]; then echo \"$@\" >> \"" + dir.filePath("journalctl.argv").toUtf8()
                  + "\"; exit 0; fi\necho \"journal $*\"\nexec sleep 30\n",
              true);
        // This script notes the command it is given but does not run it. The ":-" form replaces an
        // empty value as well as an unset one, so FAKE_PKEXEC_OUT set to "" still prints
        // "rotated".
        write(bin + "/pkexec", "#!/bin/sh\necho \"$@\" >> \"" + dir.filePath("pkexec.argv").toUtf8()
                                   + "\"\necho ${FAKE_PKEXEC_OUT:-rotated}\nexit ${FAKE_PKEXEC_RC:-0}\n", true);
        write(bin + "/veloquin", "#!/bin/sh\ntouch \"" + dir.filePath("launched").toUtf8() + "\"\n", true);
        qputenv("PATH", bin.toLocal8Bit() + ":" + savedPath);
        qputenv("HOME", dir.filePath("home").toLocal8Bit());
        QDir().mkpath(dir.filePath("home"));
        // A process entry with neither comm nor status, which the search for the application has
        // to get past.
        QDir().mkpath(dir.filePath("proc/1"));
        settings.applicationPath = bin + "/veloquin";
        settings.pkexecPath = bin + "/pkexec";
        settings.applicationName = "veloquin";
        settings.procRoot = dir.filePath("proc");
        settings.mtpLogFolder = dir.filePath("MTP");
        settings.reportsFolder = dir.filePath("reports");
        settings.systemReportsFolder = dir.filePath("coredump");
        QDir().mkpath(settings.systemReportsFolder);
        write(settings.mtpLogFolder + "/old.log", "old");
        write(settings.mtpLogFolder + "/keep.txt", "keep");
        write(dir.filePath("precious.log"), "not ours");
        // The link has the .log ending that removal looks for, but its target lies outside the
        // folder. Removal that followed links would destroy precious.log.
        QFile::link(dir.filePath("precious.log"), settings.mtpLogFolder + "/link.log");
    }
    void TearDown() override
    {
        qputenv("PATH", savedPath);
        qputenv("HOME", savedHome);
    }
};

} // namespace

TEST_F(SupportTool, ArchiveHoldsCopiesMtpFolderAndNewReports)
{
    // Written before start(), this report must be missing from the archive listing below.
    write(settings.reportsFolder + "/before_1.crash", "made before the collection");
    SupportToolController controller(settings);
    // True asks for the old MTP logs to be removed; the checks below expect the .log entries gone
    // and keep.txt left.
    ASSERT_TRUE(controller.start(true));
    EXPECT_TRUE(vqtest::spinUntil([&] { return QFile::exists(dir.filePath("launched")); }));
    EXPECT_FALSE(QFile::exists(settings.mtpLogFolder + "/old.log"));
    // Asks about the link itself, since exists() would follow it and report on the target.
    EXPECT_FALSE(QFileInfo(settings.mtpLogFolder + "/link.log").isSymLink());
    EXPECT_EQ(readAll(dir.filePath("precious.log")), "not ours") << "links are not followed";
    EXPECT_TRUE(QFile::exists(settings.mtpLogFolder + "/keep.txt"));
    // The reports below have to appear while the folders are being watched, so the test waits for
    // the watch before writing them.
    ASSERT_TRUE(vqtest::spinUntil([&] { return controller.isWatchReady(); }));

    // The same name turns up in both report folders. Waiting for the user's copy to be noticed
    // before writing the system's fixes their order. Three files are then counted, but the archive
    // holds one same_1.crash, with the system's content.
    write(settings.reportsFolder + "/same_1.crash", "user copy");
    write(settings.reportsFolder + "/user_2.crash", "user");
    ASSERT_TRUE(vqtest::spinUntil([&] { return controller.addedFileIDs().size() == 2; }));
    write(settings.systemReportsFolder + "/same_1.crash", "system copy");
    ASSERT_TRUE(vqtest::spinUntil([&] { return controller.addedFileIDs().size() == 3; }));
    // Both journal copies have started (on a busy machine the second may come well after the first).
    ASSERT_TRUE(vqtest::spinUntil([&] { return readAll(controller.systemLogCopy()).contains("journal"); }));
    // saveLogs() ends the collection, so a copy still empty at that point would make the content
    // checks below fail by chance.
    ASSERT_TRUE(vqtest::spinUntil([&] { return readAll(controller.kernelLogCopy()).contains("journal"); }));

    // A folder where staging once lived is somebody's: it stays.
    const QString oldStaging = dir.filePath("home/tmp/VeloquinLog_1");
    // The folder has the same base name as the archive saved below, so cleaning up by name under
    // HOME would take it away.
    write(oldStaging + "/mine.txt", "mine");
    const QString archive = dir.filePath("out/VeloquinLog_1");
    QDir().mkpath(dir.filePath("out"));
    // The name is passed without a suffix, and the archive is then expected at that name plus
    // ".zip".
    ASSERT_TRUE(controller.saveLogs(archive));
    EXPECT_FALSE(controller.isCollecting());
    EXPECT_TRUE(QFile::exists(oldStaging + "/mine.txt"));

    const QString zip = archive + ".zip";
    EXPECT_EQ(listing(zip), (QStringList{"MTP/", "MTP/keep.txt", "kernel.log", "same_1.crash", "system.log",
                                         "user_2.crash"}));
    QProcess unzip;
    unzip.start("unzip", {"-p", zip, "same_1.crash"});
    unzip.waitForFinished();
    EXPECT_EQ(unzip.readAllStandardOutput(), "system copy");
    unzip.start("unzip", {"-p", zip, "system.log"});
    unzip.waitForFinished();
    // The journalctl script echoed its arguments into the copy, so these checks on the text are
    // checks on the options it was started with.
    const QByteArray system = unzip.readAllStandardOutput();
    EXPECT_TRUE(system.contains("-f")) << system.toStdString();
    EXPECT_TRUE(system.contains("-t veloquin")) << system.toStdString();
    unzip.start("unzip", {"-p", zip, "kernel.log"});
    unzip.waitForFinished();
    EXPECT_TRUE(unzip.readAllStandardOutput().startsWith("journal -k -f"));
}

namespace {

// A "veloquin" entry of the fake /proc, run by the given real user.
void writeProcess(const QString& proc, int pid, qint64 uid)
{
    // The name ends in a newline, as in a real comm file, so a reader has to strip it before
    // comparing.
    write(QString("%1/%2/comm").arg(proc).arg(pid), "veloquin\n");
    // A status file lists four user ids: real, effective, saved and file system. The repeated %1
    // fills them all from the one arg() call.
    write(QString("%1/%2/status").arg(proc).arg(pid),
          QString("Name:\tveloquin\nUid:\t%1\t%1\t%1\t%1\n").arg(uid).toUtf8());
}

} // namespace

// Another user's session may run the application too: only this user's counts.
TEST_F(SupportTool, AnotherUsersApplicationIsNotTakenForTheUsers)
{
    // Adding 1 gives an id that differs from the test's own whoever runs the suite.
    writeProcess(settings.procRoot, 4241, ::getuid() + 1);
    SupportToolController controller(settings);
    EXPECT_FALSE(controller.isApplicationRunning());
    ASSERT_TRUE(controller.start(false));
    EXPECT_TRUE(vqtest::spinUntil([&] { return QFile::exists(dir.filePath("launched")); }));
    controller.freeCollection();
}

TEST_F(SupportTool, RunningApplicationIsNotStartedAgainAndCancelWritesNothing)
{
    writeProcess(settings.procRoot, 4242, ::getuid());
    SupportToolController controller(settings);
    QSignalSpy finished(&controller, &SupportToolController::collectingChanged);
    ASSERT_TRUE(controller.start(false));
    EXPECT_TRUE(QFile::exists(settings.mtpLogFolder + "/old.log")) << "removal was not asked for";
    // An empty name stands for a cancelled save: the result is false, yet the collection ends.
    EXPECT_FALSE(controller.saveLogs(QString()));
    EXPECT_FALSE(controller.isCollecting());
    // One change for the start and one for the end; a repeated signal would raise the count.
    EXPECT_EQ(finished.count(), 2);
    EXPECT_FALSE(QFile::exists(dir.filePath("launched")));
    EXPECT_TRUE(QDir(dir.path()).entryList({"*.zip"}, QDir::Files).isEmpty());
}

TEST_F(SupportTool, AnApplicationThatCannotStartKeepsIdleAndTheWindowSaysSo)
{
    settings.applicationPath = dir.filePath("bin/not-there");
    SupportToolController controller(settings);
    SupportToolWindow window(controller);
    // A child widget's isVisible() is true only while its window is shown too, so the status text
    // checks need this.
    window.show();
    window.onButtonStart();
    EXPECT_FALSE(controller.isCollecting());
    EXPECT_TRUE(window.startButton()->isEnabled());
    EXPECT_FALSE(window.stopButton()->isEnabled());
    EXPECT_TRUE(window.statusText()->isVisible());
    EXPECT_TRUE(window.statusText()->text().contains(settings.applicationPath)) << window.statusText()->text().toStdString();

    // A start that works clears the message and hands Stop the collection.
    settings.applicationPath = dir.filePath("bin/veloquin");
    // A second controller and window are built from the corrected settings, and the first pair
    // stays idle beside them.
    SupportToolController working(settings);
    SupportToolWindow second(working);
    second.show();
    second.onButtonStart();
    EXPECT_TRUE(second.stopButton()->isEnabled());
    EXPECT_FALSE(second.startButton()->isEnabled());
    EXPECT_FALSE(second.statusText()->isVisible());
    working.freeCollection();
    EXPECT_FALSE(second.stopButton()->isEnabled());
}

TEST_F(SupportTool, RotationRunsOneProgramWithArgumentsAndTellsWhatItCameTo)
{
    struct Case {
        const char* rc;
        const char* out;
        bool ok;
        const char* says;
    };
    // Codes 126 and 127 must both be told as missing rights. The script prints "rotated" for them
    // despite the empty text, so the message has to follow from the exit code and not from the
    // output. For 1 the program's own words must reach the user.
    for (const Case& c : {Case{"0", "rotated", true, "were rotated"},
                          Case{"126", "", false, "administrator rights were not given"},
                          Case{"127", "", false, "administrator rights were not given"},
                          Case{"1", "Failed to rotate journal", false, "Failed to rotate journal"}}) {
        SupportToolController controller(settings);
        SupportToolWindow window(controller);
        window.show();
        // A child process gets its environment when it starts, so both values must be set before
        // the button is pressed.
        qputenv("FAKE_PKEXEC_RC", c.rc);
        qputenv("FAKE_PKEXEC_OUT", c.out);
        window.onButtonClearLogs();
        EXPECT_EQ(controller.lastActionFailed(), !c.ok) << c.rc;
        EXPECT_TRUE(window.statusText()->isVisible()) << c.rc;
        EXPECT_TRUE(window.statusText()->text().contains(c.says)) << c.rc << ": " << window.statusText()->text().toStdString();
    }
    qunsetenv("FAKE_PKEXEC_RC");
    qunsetenv("FAKE_PKEXEC_OUT");
    // Each run appends one line. Four runs give five pieces, the last one empty after the final
    // newline; the size check below keeps calls[0] in range.
    const QList<QByteArray> calls = readAll(dir.filePath("pkexec.argv")).split('\n');
    ASSERT_GE(calls.size(), 4);
    EXPECT_TRUE(calls[0].endsWith("journalctl --rotate")) << calls[0].toStdString();
    EXPECT_TRUE(calls[0].startsWith("/")) << "pkexec is given the program's full path";

    // Without pkexec nothing runs and the window says what is missing.
    settings.pkexecPath = dir.filePath("bin/no-pkexec");
    SupportToolController noEscalation(settings);
    // The path names no file, so the failure has to come from the missing program and not from an
    // exit code.
    EXPECT_FALSE(noEscalation.rotateLogs());
    EXPECT_TRUE(noEscalation.statusText().contains("pkexec"));

    // With the rights already held, journalctl runs itself.
    settings.hasAdministratorRights = true;
    SupportToolController root(settings);
    EXPECT_TRUE(root.rotateLogs());
    // The pkexec script did not pass its command on, so this single line can only come from the
    // direct run.
    EXPECT_EQ(readAll(dir.filePath("journalctl.argv")).trimmed(), "--rotate");
    EXPECT_EQ(readAll(dir.filePath("pkexec.argv")).split('\n').size(), calls.size()) << "pkexec not asked again";
}

TEST_F(SupportTool, ScreenshotIsAScreenSizedJpeg)
{
    const QString path = dir.filePath("shot");
    ASSERT_TRUE(SupportToolController::saveScreenshot(path));
    // Naming the format makes a file of another type load as a null image, even if it ends in
    // .jpg.
    QImage image(path + ".jpg", "JPEG");
    ASSERT_FALSE(image.isNull());
    // QScreen::size() counts device-independent pixels, so on a scaled display the picture is
    // expected in that size and not in physical pixels.
    const QSize screen = QGuiApplication::primaryScreen()->size();
    EXPECT_EQ(image.size(), screen);
}

TEST_F(SupportTool, ClosingWhileCollectingSavesFirst)
{
    SupportToolController controller(settings);
    QStringList proposals;
    // This function takes the place of the save panel. It calls done before returning, so the
    // whole save is over when close() comes back.
    SupportToolWindow window(controller, [&](QWidget*, const QString& name, const QString& suffix,
                                             std::function<void(const QString&)> done) {
        proposals.append(name + "." + suffix);
        done(QString()); // the user cancels the save panel
    });
    QSignalSpy finished(&window, &SupportToolWindow::finished);
    window.show();
    window.onButtonStart();
    EXPECT_FALSE(window.startButton()->isEnabled());
    EXPECT_TRUE(window.stopButton()->isEnabled());
    // close() is refused although the save was cancelled; the end of the program is announced by
    // finished instead, exactly once.
    EXPECT_FALSE(window.close());
    EXPECT_EQ(finished.count(), 1);
    ASSERT_EQ(proposals.size(), 1);
    EXPECT_TRUE(proposals[0].startsWith("VeloquinLog_") && proposals[0].endsWith(".zip"));
    EXPECT_FALSE(controller.isCollecting());
    EXPECT_TRUE(window.startButton()->isEnabled());
}

namespace {

// Limits the size of any file this process writes while it lives: a write
// past the limit fails as on a full disk. SIGXFSZ would end the process.
struct FileSizeLimit {
    rlimit saved{};
    void (*savedHandler)(int) = nullptr;
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // Ignoring the signal turns a write past the limit into an ordinary error. It comes before
        // the limit is lowered so that no write can meet the default action.
        savedHandler = ::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit drops. Keeping the hard limit lets the destructor raise it again
        // without special rights.
        const rlimit limit{bytes, saved.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The order mirrors the constructor: the limit goes back first, while the signal is still
    // ignored.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, savedHandler);
    }
};

// Random bytes hardly compress, so a report takes up about its full size in the archive and the
// limit is really reached.
QByteArray noise(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(QRandomGenerator::global()->generate());
    return bytes;
}

} // namespace

// An archive that cannot be written leaves nothing under its name, tells the
// user, and keeps the collected logs for a save to another place.
TEST_F(SupportTool, AFailedArchiveIsToldAndTheLogsWaitForAnotherPlace)
{
    // fillsUp picks the kind of failure: false for a place where no file can be created, true for
    // an existing archive whose replacement breaks off midway.
    struct Case {
        const char* what;
        QString folder;
        bool fillsUp;
    };
    QDir().mkpath(dir.filePath("small"));
    // /proc takes no new files, not even from root.
    for (const Case& c : {Case{"a folder the tool may not write", "/proc", false},
                          Case{"a write that fails half way", dir.filePath("small"), true}}) {
        SCOPED_TRACE(c.what);
        SupportToolController controller(settings);
        // The panel function below holds chosen and limited by reference, so changing them between
        // two presses of Stop changes what the next save meets.
        QString chosen;
        bool limited = false;
        const QString before = "earlier archive";
        SupportToolWindow window(controller, [&](QWidget*, const QString&, const QString&,
                                                 std::function<void(const QString&)> done) {
            // The limit applies to the whole process, so it lives just as long as the done() call,
            // and the test's own writes before and after are unaffected. The limit is 16384 bytes:
            // one report of 12288 fits, three make 36864 and do not.
            std::optional<FileSizeLimit> limit;
            if (limited)
                limit.emplace(16 * 1024);
            done(chosen);
        });
        window.show();
        window.onButtonStart();
        ASSERT_TRUE(vqtest::spinUntil([&] { return controller.isWatchReady(); }));
        // Each report fits under the limit, the three together do not.
        for (const char* name : {"a.crash", "b.crash", "c.crash"})
            write(settings.reportsFolder + "/" + name, noise(12 * 1024));
        ASSERT_TRUE(vqtest::spinUntil([&] { return controller.addedFileIDs().size() == 3; }));
        ASSERT_TRUE(vqtest::spinUntil([&] { return readAll(controller.systemLogCopy()).contains("journal"); }));
        // The path is kept because it is checked again after the collection has ended.
        const QString systemCopy = controller.systemLogCopy();

        chosen = c.folder + "/VeloquinLog_1.zip";
        if (c.fillsUp)
            write(chosen, before.toUtf8());
        // Set after the earlier archive has been written and cleared right after Stop, so that the
        // second save runs without a limit.
        limited = c.fillsUp;
        window.onButtonStop();
        limited = false;
        EXPECT_TRUE(window.statusText()->isVisible());
        EXPECT_TRUE(window.statusText()->text().contains(chosen)) << window.statusText()->text().toStdString();
        EXPECT_TRUE(window.stopButton()->isEnabled()) << "Stop saves the kept logs";
        EXPECT_FALSE(window.startButton()->isEnabled());
        EXPECT_TRUE(readAll(systemCopy).contains("journal")) << "the copy is kept";
        if (c.fillsUp) {
            // The old content must survive whole, so a failed save may not have truncated or
            // overwritten the file on its way.
            EXPECT_EQ(readAll(chosen), before.toUtf8()) << "no partial archive under the name";
            EXPECT_EQ(QDir(c.folder).entryList(QDir::Files), QStringList{"VeloquinLog_1.zip"}) << "nothing left beside it";
        }
        else {
            EXPECT_FALSE(QFile::exists(chosen));
        }

        // The same collection is saved again, without a new start, so everything in this archive
        // was kept through the failure.
        chosen = dir.filePath("VeloquinLog_2.zip");
        window.onButtonStop();
        // MTP/old.log is listed because Start in the window left the old logs alone here. link.log
        // is not, so a link in the folder stays out of the archive.
        EXPECT_EQ(listing(chosen), (QStringList{"MTP/", "MTP/keep.txt", "MTP/old.log", "a.crash", "b.crash", "c.crash",
                                                "kernel.log", "system.log"}));
        EXPECT_FALSE(window.statusText()->isVisible());
        EXPECT_TRUE(window.startButton()->isEnabled());
        EXPECT_FALSE(window.stopButton()->isEnabled());
        EXPECT_FALSE(QFile::exists(systemCopy)) << "written, the copies go";
        // Both cases share the fixture's directory. Without this clean-up the second would begin
        // with the reports already there, and they would not count as new.
        QFile::remove(chosen);
        for (const char* name : {"a.crash", "b.crash", "c.crash"})
            QFile::remove(settings.reportsFolder + "/" + name);
    }
}

// Closing the window while collecting, a save that fails keeps the program
// open with the logs kept.
TEST_F(SupportTool, ClosingWithAFailedSaveStaysOpen)
{
    SupportToolController controller(settings);
    // The panel names a place under /proc, where no file can be created, so every save in this
    // test fails.
    SupportToolWindow window(controller, [&](QWidget*, const QString&, const QString&,
                                             std::function<void(const QString&)> done) { done("/proc/VeloquinLog.zip"); });
    QSignalSpy finished(&window, &SupportToolWindow::finished);
    window.show();
    window.onButtonStart();
    // The copy needs content before the window is closed, or the last check could not tell kept
    // logs from ones that had not begun.
    ASSERT_TRUE(vqtest::spinUntil([&] { return readAll(controller.systemLogCopy()).contains("journal"); }));
    EXPECT_FALSE(window.close());
    // close() returns false after a cancelled save as well; the difference is here, where finished
    // must not be emitted because the logs are still unsaved.
    EXPECT_EQ(finished.count(), 0);
    EXPECT_TRUE(window.statusText()->isVisible());
    EXPECT_TRUE(readAll(controller.systemLogCopy()).contains("journal"));
}
