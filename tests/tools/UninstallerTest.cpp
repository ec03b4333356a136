// The uninstaller on a fake prefix, home, sysfs and /proc, with stand-ins for
// systemctl and pkexec that note their arguments.
#include "CrashReporter/UsageDataUploader.h"
#include "LoopbackHttpServer.h"
#include "QtTestUtil.h"
#include "ToolTestFiles.h"
#include "Uninstaller/UninstallController.h"
#include "Uninstaller/UninstallerUsageReport.h"
#include "Uninstaller/UninstallerWindow.h"

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QPushButton>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace {

using namespace tooltest;

// Reads the state letter that follows the command name in the real /proc. The name stands in
// parentheses and may itself hold a ')', so the search goes from the end: in "4711 (sleep) S 1"
// the last ')' is at 11 and the letter at 13. A zombie, "Z", counts as ended, as it may linger
// until its parent collects it.
bool running(qint64 pid)
{
    // Once the process is gone the file can't be opened and the text is empty, which the next line
    // takes as not running.
    const QByteArray stat = readAll(QString("/proc/%1/stat").arg(pid));
    return !stat.isEmpty() && stat.mid(stat.lastIndexOf(')') + 2, 1) != "Z";
}

struct Uninstall : ::testing::Test {
    QTemporaryDir dir;
    QByteArray savedPath = qgetenv("PATH");
    UninstallController::Settings settings;
    // Built from dir, so it has to be declared after it: members are initialised in the order of
    // declaration.
    QString bin = dir.filePath("bin");

    void SetUp() override
    {
        // The daemon's unit is enabled and active while files unit.enabled and unit.active exist.
        const QByteArray unit = dir.filePath("unit").toUtf8();
        // Both stand-ins also note their calls, in order, in the file "calls".
        const QByteArray calls = dir.filePath("calls").toUtf8();
        // The order of the cases matters: "*enable*" matches is-enabled too, so the query has to
        // be caught first or asking would switch the unit on. The queries answer by exit code, 0
        // for yes; a call that matches no case is noted and succeeds.
        write(bin + "/systemctl", "#!/bin/sh\necho \"$@\" >> \"" + dir.filePath("systemctl.argv").toUtf8() + "\"\n"
                                  "echo \"systemctl $*\" >> \"" + calls + "\"\n"
                                  "case \"$*\" in\n"
                                  "  *is-active*) [ -e " + unit + ".active ] && exit 0; exit 3;;\n"
                                  "  *is-enabled*) [ -e " + unit + ".enabled ] && exit 0; exit 1;;\n"
                                  "  *disable*) rm -f " + unit + ".enabled;;\n"
                                  "  *enable*) touch " + unit + ".enabled;;\n"
                                  "  *stop*) rm -f " + unit + ".active;;\n"
                                  "  *start*) touch " + unit + ".active;;\n"
                                  "esac\nexit 0\n", true);
        // FAKE_PKEXEC_GATE: waits, boundedly, until that file exists.
        write(bin + "/pkexec", "#!/bin/sh\necho \"$@\" >> \"" + dir.filePath("pkexec.argv").toUtf8() + "\"\n"
                               "echo \"pkexec $*\" >> \"" + calls + "\"\n"
                               "if [ -n \"$FAKE_PKEXEC_GATE\" ]; then i=0; while [ ! -e \"$FAKE_PKEXEC_GATE\" ] && [ $i -lt 400 ];"
                               " do sleep 0.05; i=$((i+1)); done; fi\n"
                               "[ -n \"$FAKE_PKEXEC_RC\" ] && exit $FAKE_PKEXEC_RC\nexec \"$@\"\n", true);
        qputenv("PATH", bin.toLocal8Bit() + ":" + savedPath);
        settings.prefix = dir.filePath("prefix");
        // The last entry is never created below: a listed path that isn't there must not reach the
        // rm command. "libexec/veloquin" is a folder and has to go with its contents.
        settings.applicationPaths = {"bin/veloquin", "share/applications/veloquin.desktop", "libexec/veloquin",
                                     "bin/not-installed"};
        settings.driverPaths = {"lib/systemd/user/vq_conn_service.service", "lib/udev/rules.d/70-vq.rules"};
        settings.driverUnit = "vq_conn_service.service";
        settings.userDataFolders = {dir.filePath("home/.config/Veloquin"), dir.filePath("home/.local/share/Veloquin")};
        settings.autostartEntry = dir.filePath("home/.config/autostart/veloquin.desktop");
        settings.procRoot = dir.filePath("proc");
        settings.sysfsRoot = dir.filePath("sys");
        // Looked for as a program of this name: DriverBoxOnlyWithTheOtherProduct puts one into bin
        // to make it count as installed.
        settings.otherProduct = "Tessarine";
        // The same number as the "3f7c" that plugPhone writes, which is hexadecimal text without a
        // prefix.
        settings.vendorId = 0x3f7c;
        // Every pause the controller asks for shrinks to a millisecond, whatever its argument, so
        // its waiting loops don't slow the tests.
        settings.sleep = [](int) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
        // Six files in all, a number the cancel test relies on. "bin/someone-else" is in neither
        // list of paths and must survive each run.
        for (const char* p : {"bin/veloquin", "share/applications/veloquin.desktop", "libexec/veloquin/helper",
                                 "lib/systemd/user/vq_conn_service.service", "lib/udev/rules.d/70-vq.rules",
                                 "bin/someone-else"})
            write(settings.prefix + "/" + QString::fromUtf8(p), "x");
        write(dir.filePath("home/.config/Veloquin/Veloquin.conf"), "[General]");
        write(dir.filePath("home/.local/share/Veloquin/usageData.plist"), "x");
        write(settings.autostartEntry, "[Desktop Entry]");
        // Sits beside the Veloquin folder in .config, to show that the removal stays inside the
        // listed folders.
        write(dir.filePath("home/.config/other.conf"), "not ours");
        QDir().mkpath(settings.sysfsRoot + "/bus/usb/devices/1-1");
        // A connected device of another vendor: the search has something to read, yet must not ask
        // about it.
        write(settings.sysfsRoot + "/bus/usb/devices/1-1/idVendor", "1d6b\n");
    }
    void TearDown() override
    {
        // The environment belongs to the whole test process, so whatever a test set would
        // otherwise leak into the next one.
        qputenv("PATH", savedPath);
        qunsetenv("FAKE_PKEXEC_RC");
        qunsetenv("FAKE_PKEXEC_GATE");
    }
    // Adds a second device, with the vendor id from the settings. Removing its idVendor file again
    // is how a test unplugs it.
    void plugPhone() { write(settings.sysfsRoot + "/bus/usb/devices/1-2/idVendor", "3f7c\n"); }
    // A running "veloquin" of the given real user (this one by default).
    qint64 startApplication(qint64 uid = ::getuid())
    {
        // The process is real, a sleep of 30 seconds, so that a signal has a true target; only its
        // entry under the fake procRoot calls it "veloquin". Both go by the same pid, which lets
        // running() look it up in the real /proc. A process that no test ends goes away by itself
        // after the 30 seconds.
        qint64 pid = 0;
        QProcess::startDetached("sleep", {"30"}, {}, &pid);
        write(settings.procRoot + QString("/%1/comm").arg(pid), "veloquin\n");
        // The Uid line carries four ids, the real one first; arg() replaces each %1, so all four
        // are the same here.
        write(settings.procRoot + QString("/%1/status").arg(pid),
              QString("Name:\tveloquin\nUid:\t%1\t%1\t%1\t%1\n").arg(uid).toUtf8());
        return pid;
    }
    // Files only, relative to the prefix. An emptied folder doesn't show here and needs a check of
    // its own.
    QStringList prefixFiles()
    {
        QStringList out;
        QDirIterator it(settings.prefix, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            out.append(QDir(settings.prefix).relativeFilePath(it.next()));
        // QDirIterator promises no order, and the callers compare whole lists.
        out.sort();
        return out;
    }
};

} // namespace

// The box decides what confirm gets for the drivers. With no other product it stays hidden and
// checked, so the drivers go too; with one it appears unchecked, and they stay unless the user
// asks.
TEST_F(Uninstall, DriverBoxOnlyWithTheOtherProduct)
{
    {
        UninstallController controller(settings);
        UninstallerWindow window(controller);
        // The window is never shown, so isVisible() would be false in both cases; isVisibleTo
        // tells whether the box would show along with its window.
        EXPECT_FALSE(window.driverCheck()->isVisibleTo(&window));
        EXPECT_TRUE(window.driverCheck()->isChecked());
    }
    write(bin + "/Tessarine", "#!/bin/sh\n", true);
    // A new controller and window, built once the other program is in place.
    UninstallController controller(settings);
    UninstallerWindow window(controller);
    EXPECT_TRUE(window.driverCheck()->isVisibleTo(&window));
    EXPECT_FALSE(window.driverCheck()->isChecked());
}

TEST_F(Uninstall, RunRemovesExactlyTheListedPaths)
{
    // Started before the controller, so the run has an instance to stop.
    const qint64 app = startApplication();
    UninstallController controller(settings);
    UninstallerWindow window(controller);
    QSignalSpy completed(&controller, &UninstallController::completed);
    window.clickConfirmButton();
    // The second click must not start another run; the single completed signal and the single
    // pkexec line below confirm it.
    window.clickConfirmButton();
    EXPECT_FALSE(controller.confirm(true)) << "one run per program";
    ASSERT_TRUE(vqtest::spinUntil([&] { return completed.count() == 1; }, 20000));
    EXPECT_TRUE(completed[0][0].toBool()) << completed[0][1].toStringList().join(' ').toStdString();
    // 60 is the value of a finished run; the failed one in FailedOrRefusedRemoval has to stay
    // below it.
    EXPECT_EQ(window.progressBar()->value(), 60);
    EXPECT_TRUE(window.progressBar()->isVisibleTo(&window));
    EXPECT_FALSE(window.okButton()->isVisibleTo(&window));
    EXPECT_FALSE(running(app));

    EXPECT_EQ(prefixFiles(), QStringList{"bin/someone-else"});
    // prefixFiles leaves folders out, so a remaining empty folder would pass the line above.
    EXPECT_FALSE(QFileInfo::exists(settings.prefix + "/libexec/veloquin"));
    for (const QString& folder : settings.userDataFolders)
        EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(QFile::exists(settings.autostartEntry));
    EXPECT_TRUE(QFile::exists(dir.filePath("home/.config/other.conf")));

    const QList<QByteArray> rm = readAll(dir.filePath("pkexec.argv")).trimmed().split('\n');
    ASSERT_EQ(rm.size(), 1) << "one privileged program";
    const QString p = settings.prefix;
    // One command for everything: the driver paths first, then the application's, each in the
    // order of the settings and without "bin/not-installed". The "--" keeps rm from taking a path
    // for an option.
    EXPECT_EQ(QString::fromUtf8(rm[0]),
              "/bin/rm -Rf -- " + p + "/lib/systemd/user/vq_conn_service.service " + p + "/lib/udev/rules.d/70-vq.rules "
                  + p + "/bin/veloquin " + p + "/share/applications/veloquin.desktop " + p + "/libexec/veloquin");
    // The newline in the text makes sure that the unit is the last argument of the call.
    EXPECT_TRUE(readAll(dir.filePath("systemctl.argv")).contains("--user disable vq_conn_service.service\n"));
    EXPECT_TRUE(readAll(dir.filePath("systemctl.argv")).contains("--user stop vq_conn_service.service\n"));
    // Has to end the test when there is no alert, since the pointer is used below.
    ASSERT_TRUE(window.completeAlert());
    // The window reports its end only when the alert is accepted, so the spy can still be attached
    // after the run.
    QSignalSpy finished(&window, &UninstallerWindow::finished);
    window.completeAlert()->accept();
    EXPECT_EQ(finished.count(), 1);
}

// A suite the Debian package installed is removed through the package
// manager, never file by file behind its back.
TEST_F(Uninstall, APackagedSuiteIsRemovedByThePackageManager)
{
    settings.packageName = "veloquin";
    qputenv("FAKE_PKEXEC_RC", "0"); // noted, not run
    UninstallController controller(settings);
    QSignalSpy completed(&controller, &UninstallController::completed);
    ASSERT_TRUE(controller.confirm(true));
    ASSERT_TRUE(vqtest::spinUntil([&] { return completed.count() == 1; }, 20000));
    // The whole file is this one line, so no rm was requested beside it.
    EXPECT_EQ(readAll(dir.filePath("pkexec.argv")).trimmed(), "/usr/bin/dpkg --remove veloquin");
    // A build-tree install under another prefix is never taken for the package's.
    EXPECT_EQ(UninstallController::installedPackage(settings.prefix), QString());
}

// Yes to the question means "look again", not "go on regardless". The first answer leaves the
// phone in place and brings a second question; during the second the phone goes, the next look
// finds none and the run goes on with asked at 2.
TEST_F(Uninstall, DeviceQuestionRepeatsUntilUnplugged)
{
    plugPhone();
    UninstallController controller(settings);
    int asked = 0;
    controller.deviceQuestion = [&] {
        // Removing the vendor file is enough to unplug the phone, although its folder stays.
        if (++asked == 2)
            QFile::remove(settings.sysfsRoot + "/bus/usb/devices/1-2/idVendor");
        return true;
    };
    QSignalSpy completed(&controller, &UninstallController::completed);
    ASSERT_TRUE(controller.confirm(true));
    ASSERT_TRUE(vqtest::spinUntil([&] { return completed.count() == 1; }, 20000));
    EXPECT_EQ(asked, 2);
}

// Another user's session runs the application too, under a lower process id:
// only this user's instance is stopped.
TEST_F(Uninstall, OnlyTheUsersOwnApplicationIsStopped)
{
    // Both processes in truth belong to this user, so a signal to the wrong one would succeed and
    // show up below. Only the Uid line in the fake status file sets them apart.
    const qint64 others = startApplication(::getuid() + 1);
    const qint64 own = startApplication();
    // A search that stops at the first match by name would meet the other user's process first.
    // Process ids can wrap around, so the order is checked, not assumed.
    ASSERT_LT(others, own);
    UninstallController controller(settings);
    QSignalSpy completed(&controller, &UninstallController::completed);
    ASSERT_TRUE(controller.confirm(false));
    ASSERT_TRUE(vqtest::spinUntil([&] { return completed.count() == 1; }, 20000));
    EXPECT_FALSE(running(own));
    EXPECT_TRUE(running(others)) << "another user's application was signalled";
    ::kill(pid_t(others), SIGKILL);
}

TEST_F(Uninstall, CancelAtTheDeviceQuestionOnlyStopsTheApplication)
{
    plugPhone();
    const qint64 app = startApplication();
    UninstallController controller(settings);
    // The answer no ends the run with cancelled in place of completed.
    controller.deviceQuestion = [] { return false; };
    QSignalSpy cancelled(&controller, &UninstallController::cancelled);
    ASSERT_TRUE(controller.confirm(true));
    ASSERT_TRUE(vqtest::spinUntil([&] { return cancelled.count() == 1; }, 20000));
    EXPECT_FALSE(running(app));
    // Stopping the application and clearing its autostart entry both come before the device
    // question, so this entry is gone even though the user then backed out.
    EXPECT_FALSE(QFile::exists(settings.autostartEntry));
    // All six files from SetUp, drivers included.
    EXPECT_EQ(prefixFiles().size(), 6);
    EXPECT_TRUE(QFileInfo::exists(settings.userDataFolders[0]));
    EXPECT_FALSE(QFile::exists(dir.filePath("pkexec.argv")));
    EXPECT_FALSE(QFile::exists(dir.filePath("systemctl.argv")));
}

// Any autostart entry that shows as "Veloquin" would start the removed
// program at the next login; other entries, and a name that is only an
// action's, stay.
TEST_F(Uninstall, EveryAutostartEntryNamedVeloquinGoes)
{
    const QString autostart = QFileInfo(settings.autostartEntry).path();
    // The entries that stay each miss on one point: another Name although Exec matches, a name in
    // lower case, a Name outside the [Desktop Entry] group, or a file without the .desktop ending.
    // Spaces around the key and the value don't count.
    const struct {
        const char* file;
        const char* content;
        bool removed;
    } entries[] = {
        {"veloquin-old.desktop", "[Desktop Entry]\nType=Application\nName=Veloquin\nExec=/opt/old/veloquin\n", true},
        {"spaced.desktop", "[Desktop Entry]\nName = Veloquin \n", true},
        {"other.desktop", "[Desktop Entry]\nName=Other\nExec=veloquin\n", false},
        {"lower.desktop", "[Desktop Entry]\nName=veloquin\n", false},
        {"action.desktop", "[Desktop Entry]\nName=Tool\n[Desktop Action open]\nName=Veloquin\n", false},
        {"notes.txt", "[Desktop Entry]\nName=Veloquin\n", false},
    };
    for (const auto& e : entries)
        write(autostart + "/" + e.file, e.content);

    UninstallController controller(settings);
    // Autostart entries go before the device question, so a run cancelled there is enough and
    // nothing else needs removing.
    controller.deviceQuestion = [] { return false; };
    QSignalSpy cancelled(&controller, &UninstallController::cancelled);
    plugPhone();
    ASSERT_TRUE(controller.confirm(true));
    ASSERT_TRUE(vqtest::spinUntil([&] { return cancelled.count() == 1; }, 20000));
    // SetUp wrote it without a Name line, so it can only be found by its path.
    EXPECT_FALSE(QFile::exists(settings.autostartEntry)) << "the application's own entry goes whatever it holds";
    for (const auto& e : entries)
        EXPECT_EQ(QFile::exists(autostart + "/" + e.file), !e.removed) << e.file;
}

TEST_F(Uninstall, FailedOrRefusedRemoval)
{
    {
        qputenv("FAKE_PKEXEC_RC", "1");
        UninstallController controller(settings);
        UninstallerWindow window(controller);
        QSignalSpy completed(&controller, &UninstallController::completed);
        window.clickConfirmButton();
        ASSERT_TRUE(vqtest::spinUntil([&] { return completed.count() == 1; }, 20000));
        EXPECT_FALSE(completed[0][0].toBool());
        // The signal's second argument lists what could not be removed, as full paths, and the
        // window shows them to the user.
        EXPECT_TRUE(completed[0][1].toStringList().contains(settings.prefix + "/bin/veloquin"));
        EXPECT_TRUE(window.statusText()->text().contains(settings.prefix + "/bin/veloquin"));
        EXPECT_LT(window.progressBar()->value(), 60);
    }
    // pkexec exits with 126 when the user dismisses the password dialog. That counts as a change
    // of mind: cancelled, not a failed completion.
    qputenv("FAKE_PKEXEC_RC", "126");
    QFile::remove(dir.filePath("pkexec.argv"));
    UninstallController controller(settings);
    QSignalSpy cancelled(&controller, &UninstallController::cancelled);
    // With false the drivers stay, so the request may only name the application's paths.
    ASSERT_TRUE(controller.confirm(false));
    ASSERT_TRUE(vqtest::spinUntil([&] { return cancelled.count() == 1; }, 20000));
    EXPECT_TRUE(QFile::exists(settings.prefix + "/bin/veloquin"));
    EXPECT_FALSE(readAll(dir.filePath("pkexec.argv")).contains("vq_conn_service.service")) << "drivers kept";
}

// The administrator request comes at once after Yes: the daemon's unit is
// disabled before it, and the daemon, which may take its time to end, is
// stopped after the answer, while the progress bar shows.
TEST_F(Uninstall, TheAdministratorIsAskedBeforeTheDaemonIsStopped)
{
    write(dir.filePath("unit.enabled"), "");
    write(dir.filePath("unit.active"), "");
    UninstallController controller(settings);
    QSignalSpy completed(&controller, &UninstallController::completed);
    ASSERT_TRUE(controller.confirm(true));
    ASSERT_TRUE(vqtest::spinUntil([&] { return completed.count() == 1; }, 20000));
    EXPECT_TRUE(completed[0][0].toBool());
    const QStringList calls = QString::fromUtf8(readAll(dir.filePath("calls"))).split('\n', Qt::SkipEmptyParts);
    // Gives the position of the first call that begins so, or -1. The -1 is cast because all
    // returns of a lambda must have the same type.
    const auto at = [&](const QString& start) {
        for (qsizetype i = 0; i < calls.size(); ++i) {
            if (calls[i].startsWith(start))
                return i;
        }
        return qsizetype(-1);
    };
    const qsizetype disable = at("systemctl --user disable vq_conn_service.service");
    const qsizetype request = at("pkexec ");
    const qsizetype stop = at("systemctl --user stop vq_conn_service.service");
    // This one check covers all three positions: with disable at 0 or more, a missing request or
    // stop, being -1, fails one of the comparisons below.
    ASSERT_GE(disable, 0) << calls.join('\n').toStdString();
    EXPECT_LT(disable, request) << calls.join('\n').toStdString();
    EXPECT_LT(request, stop) << calls.join('\n').toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("unit.enabled")));
    EXPECT_FALSE(QFile::exists(dir.filePath("unit.active")));
}

// Refused, the administrator request leaves the daemon as it found it.
TEST_F(Uninstall, ARefusedAdministratorRequestPutsTheDaemonBack)
{
    qputenv("FAKE_PKEXEC_RC", "126");
    const QString unit = dir.filePath("unit");
    // Both states are tried because putting the daemon back must not switch on one that was off.
    for (const bool wasOn : {true, false}) {
        SCOPED_TRACE(wasOn ? "enabled and running" : "disabled and stopped");
        for (const char* state : {".enabled", ".active"}) {
            if (wasOn)
                write(unit + state, "");
            else
                QFile::remove(unit + state);
        }
        // A controller serves one run only, so each round needs its own.
        UninstallController controller(settings);
        QSignalSpy cancelled(&controller, &UninstallController::cancelled);
        ASSERT_TRUE(controller.confirm(true));
        ASSERT_TRUE(vqtest::spinUntil([&] { return cancelled.count() == 1; }, 20000));
        EXPECT_EQ(QFile::exists(unit + ".enabled"), wasOn);
        EXPECT_EQ(QFile::exists(unit + ".active"), wasOn);
        EXPECT_TRUE(QFile::exists(settings.prefix + "/lib/systemd/user/vq_conn_service.service"));
    }
}

TEST_F(Uninstall, ClosingTheWindowAnswersNoBeforeTheRunAndWaitsForItsEnd)
{
    {
        UninstallController controller(settings);
        UninstallerWindow window(controller);
        window.show();
        QSignalSpy finished(&window, &UninstallerWindow::finished);
        // Before a run the window may close, and that alone reports the end, without any alert.
        EXPECT_TRUE(window.close());
        EXPECT_EQ(finished.count(), 1) << "the program ends";
        EXPECT_FALSE(controller.uninstallState());
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("pkexec.argv")));
    EXPECT_TRUE(QFile::exists(settings.prefix + "/bin/veloquin"));

    const QString gate = dir.filePath("gate");
    qputenv("FAKE_PKEXEC_GATE", gate.toLocal8Bit());
    UninstallController controller(settings);
    UninstallerWindow window(controller);
    window.show();
    QSignalSpy finished(&window, &UninstallerWindow::finished);
    window.clickConfirmButton();
    ASSERT_TRUE(vqtest::spinUntil([&] { return QFile::exists(dir.filePath("pkexec.argv")); }, 20000));
    EXPECT_FALSE(window.close()) << "the run goes on in its window";
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(finished.count(), 0);
    write(gate, "");
    ASSERT_TRUE(vqtest::spinUntil([&] { return window.completeAlert() != nullptr; }, 20000));
    window.completeAlert()->accept();
    EXPECT_EQ(finished.count(), 1);
}

TEST(UninstallerUsageReport, RecordAndDeviceId)
{
    QTemporaryDir sys;
    // Lays out one network interface the way sysfs does, a folder with a type and an address file.
    auto iface = [&](const QString& name, const char* type, const char* address) {
        write(sys.filePath(name + "/type"), type);
        write(sys.filePath(name + "/address"), address);
    };
    // Two interfaces of type 1 stand among others of other types. The address comes from the type
    // 1 interface that is later by name, wlp2s0; zz-tunnel, later still, must not count.
    iface("enp1s0", "1\n", "AA:BB:CC:DD:EE:01\n");
    iface("lo", "772\n", "00:00:00:00:00:00\n");
    iface("wlp2s0", "1\n", "aa:bb:cc:dd:ee:02\n");
    iface("zz-tunnel", "65534\n", "\n");
    const auto mac = UninstallerUsageReport::getMacAddress(sys.path());
    ASSERT_TRUE(mac);
    EXPECT_EQ(*mac, "aa:bb:cc:dd:ee:02");
    const QString uq = UninstallerUsageReport::deviceId(mac);
    // 28 characters with a single '=' are 20 bytes in base64: 18 bytes give 24 characters, the
    // last two give three more and the '='.
    EXPECT_EQ(uq.size(), 28);
    EXPECT_TRUE(uq.endsWith('=') && !uq.endsWith("=="));
    // Without an address the id is a fixed value, so all such machines report the same one.
    EXPECT_EQ(UninstallerUsageReport::deviceId(std::nullopt), "2jmj7l5rSw0yVb/vlWAYkK/YBwk=");
    EXPECT_FALSE(UninstallerUsageReport::getMacAddress(sys.filePath("none")));

    // The version comes in with underscores and goes out with dots: "3_0_1" becomes "3.0.1".
    const QVariantMap record = UninstallerUsageReport::buildRecord(
        "3_0_1", "GB", "12", mac, QDateTime(QDate(2026, 12, 14), QTime(1, 2, 3)));
    const QByteArray json = QJsonDocument::fromVariant(record).toJson(QJsonDocument::Compact);
    // The text can be compared as a whole because a QVariantMap keeps its keys sorted.
    EXPECT_EQ(json, "{\"co\":\"GB\",\"dt\":\"2026-12-14 01:02:03\",\"pn\":\"Veloquin30\",\"pv\":\"3.0.1\","
                    "\"rs\":{\"Veloquin3-MAC\":{\"Install\":{\"Uninstall\":{\"ct\":1,\"va\":\"3.0.1\"}}}},"
                    "\"uk\":{\"device\":\"Mac\",\"os\":\"12\"},\"uq\":\""
                        + uq.toUtf8() + "\"}");
}

TEST(UninstallerUsageReport, PostedOnceToTheUsageHost)
{
    LoopbackHttpServer server;
    std::atomic<bool> done{false}; // set on the reporting thread as it ends
    // The call runs on a thread of its own, so this one stays free to spin while the report is on
    // its way.
    QThread* t = QThread::create([&] { UninstallerUsageReport::sendUsageData("1_2", server.baseUrl(), 5000); });
    QObject::connect(t, &QThread::finished, [&] { done = true; });
    t->start();
    ASSERT_TRUE(vqtest::spinUntil([&] { return done.load(); }, 10000));
    // finished is emitted shortly before the thread has really ended, and deleting a QThread that
    // still runs aborts the program.
    t->wait();
    delete t;
    // Has to end the test when no request came, as the lines below take the first one.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].path, "/usage/");
    // The JSON travels as the value of a form field named response, its braces and quotes
    // unescaped.
    EXPECT_TRUE(server.requests()[0].body.startsWith("response={"));
    EXPECT_TRUE(server.requests()[0].body.contains("\"pv\":\"1.2\""));
}
