// The process list, the conflicting-application checks, the one-instance
// guard with its "reopen" request, and the detached relaunch.
#include "AppDoubles.h"
#include "QtTestUtil.h"

#include "app/SelfRelaunch.h"
#include "app/SingleInstanceGuard.h"
#include "app/VQMutexCheck.h"
#include "app/ZRProcesses.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <optional>

#include <unistd.h>

namespace {

// Builds an entry with the same four keys that getProcessList() fills in. The process id and the
// user id are fixed, because the conflict tests below vary only the name and the executable.
QVariantMap process(const QString& name, const QString& executable)
{
    return {{ZRProcessNameKey, name}, {ZRProcessExecutableKey, executable}, {ZRProcessIdKey, "42"}, {ZRProcessUserIdKey, "0"}};
}

TEST(ZRProcesses, ListsThisProcessWithItsExecutableAndUser)
{
    const QList<QVariantMap> list = ZRProcesses::getProcessList();
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const auto self = std::find_if(list.begin(), list.end(), [&](const QVariantMap& e) { return e.value(ZRProcessIdKey) == pid; });
    ASSERT_NE(self, list.end());
    // The executable is listed as a bare file name without its folder, so the full application
    // path is cut down before comparing.
    EXPECT_EQ(self->value(ZRProcessExecutableKey).toString(), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    EXPECT_FALSE(self->value(ZRProcessNameKey).toString().isEmpty());
    // No other user's process may appear, so each entry must carry this process's real user id as
    // decimal text.
    for (const QVariantMap& entry : list)
        EXPECT_EQ(entry.value(ZRProcessUserIdKey).toString(), QString::number(::getuid()));
}

TEST(ZRProcesses, SkipsEntriesThatAreNoProcessOrCannotBeRead)
{
    // This folder takes the place of the system's process folder, so the result does not depend on
    // what is running.
    QTemporaryDir proc;
    QDir(proc.path()).mkpath("self");       // not a process id
    QDir(proc.path()).mkpath("123");        // no comm, no exe
    QDir(proc.path()).mkpath("124");
    QFile comm(proc.path() + "/124/comm");
    ASSERT_TRUE(comm.open(QIODevice::WriteOnly));
    // The reader drops the newline at the end: the name expected below is "veloquin" alone.
    comm.write("veloquin\n");
    comm.close();
    // The executable's name comes from the link's target, not from the link, which is called
    // "exe".
    ASSERT_TRUE(QFile::link("/usr/bin/veloquin-somewhere", proc.path() + "/124/exe"));
    const QList<QVariantMap> list = ZRProcesses::getProcessList(proc.path());
    // Stops the test unless there is exactly one entry, as list[0] below needs it.
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].value(ZRProcessIdKey), "124");
    EXPECT_EQ(list[0].value(ZRProcessNameKey), "veloquin");
    EXPECT_EQ(list[0].value(ZRProcessExecutableKey), "veloquin-somewhere");
}

TEST(VQMutexCheck, TheFirstRunningApplicationIsNamedAndTheRestAreNotChecked)
{
    struct Case {
        const char* what;
        QList<QVariantMap> processes;
        bool conflict;
        QStringList alerts;
    };
    const QString lumoText = "Nortavo Lumo is running. Please close Nortavo Lumo, and then run Veloquin again.";
    const QString tessarineText = "Nortavo Tessarine is running. Please close Nortavo Tessarine, and then run Veloquin again.";
    // The order of the checks decides which alert appears, not the order of the processes: in the
    // third case Tessarine is listed first, yet Lumo is named. The last case shows that the
    // executable is matched, since a process merely named "Lumo" raises nothing.
    const std::vector<Case> cases = {
        {"nothing running", {process("bash", "bash")}, false, {}},
        {"the earlier product", {process("x", "Lumo")}, true, {"alert " + lumoText}},
        {"both: only the first alert", {process("t", "Tessarine"), process("l", "Lumo")}, true, {"alert " + lumoText}},
        {"the migration product", {process("t", "Tessarine")}, true, {"alert " + tessarineText}},
        {"same process name, other executable", {process("Lumo", "lumo-viewer")}, false, {}},
    };
    for (const Case& c : cases) {
        apptest::Log log;
        apptest::AlertsDouble alerts(log);
        // The callback supplies the case's processes instead of the real list, and the log is new
        // for each case, so no alert carries over.
        VQMutexCheck check(&alerts, {}, [&] { return c.processes; });
        EXPECT_EQ(check.anyConflictingApplicationRunning(), c.conflict) << c.what;
        EXPECT_EQ(log.lines(), c.alerts) << c.what;
        for (const VQAlert& alert : alerts.shown) {
            EXPECT_EQ(alert.messageText, "Notification");
            EXPECT_EQ(alert.buttons, QStringList{"OK"});
        }
    }
}

TEST(VQMutexCheck, CarrierApplicationsAreCheckedOnlyWhenConfigured)
{
    apptest::Log log;
    apptest::AlertsDouble alerts(log);
    // The entry with empty texts would match a blank application name, if an unconfigured check
    // still compared one.
    const QList<QVariantMap> running = {process("", ""), process("c", "CarrierUtil")};
    VQMutexCheck unconfigured(&alerts, {}, [&] { return running; });
    EXPECT_FALSE(unconfigured.needToShowCarrierApplicationWarning());
    EXPECT_FALSE(unconfigured.needToShowCarrierAssistantWarning());

    VQMutexCheck::Configuration configuration;
    // The first text is matched against the executable, the second is the name shown to the user:
    // "CarrierUtil" is found and the alert says "CU".
    configuration.carrierAssistant = {"CarrierUtil", "CU"};
    VQMutexCheck configured(&alerts, configuration, [&] { return running; });
    EXPECT_TRUE(configured.anyConflictingApplicationRunning());
    EXPECT_EQ(log.lines(), QStringList{"alert CU is running. Please close CU, and then run Veloquin again."});
}

TEST(SingleInstanceGuard, ALaterStartAsksTheRunningInstanceToReopenAndEnds)
{
    QTemporaryDir runtime;
    SingleInstanceGuard first(runtime.path());
    ASSERT_TRUE(first.claim());
    int reopens = 0;
    QObject::connect(&first, &SingleInstanceGuard::reopenRequested, [&] { ++reopens; });

    // The later start blocks while it talks; the running one answers from its loop.
    bool secondClaimed = true;
    // The second guard is built, used and destroyed within this thread, since a Qt object belongs
    // to the thread that creates it.
    std::thread later([&] {
        SingleInstanceGuard second(runtime.path());
        secondClaimed = second.claim();
    });
    // This wait must come before the join: joining first would block the loop that has to answer
    // the later start.
    ASSERT_TRUE(vqtest::spinUntil([&] { return reopens == 1; }));
    later.join();
    // The flag starts as true, so this passes only if the second claim really returned false. It
    // is read after the join, when the other thread no longer writes it.
    EXPECT_FALSE(secondClaimed);
    EXPECT_TRUE(first.claim()) << "claiming again keeps the instance";
}

TEST(SingleInstanceGuard, AnythingButReopenIsDropped)
{
    QTemporaryDir runtime;
    SingleInstanceGuard guard(runtime.path());
    ASSERT_TRUE(guard.claim());
    int reopens = 0;
    QObject::connect(&guard, &SingleInstanceGuard::reopenRequested, [&] { ++reopens; });
    // The requests are another word, a long run without a line end, and a line that only begins
    // with "reopen". The last shows that a matching beginning is not enough.
    for (const QByteArray& request : {QByteArray("quit\n"), QByteArray(4096, 'r'), QByteArray("reopen now\n")}) {
        QLocalSocket socket;
        socket.connectToServer(guard.serverName());
        ASSERT_TRUE(socket.waitForConnected(2000));
        socket.write(request);
        socket.flush();
        // This side never closes the socket, so the unconnected state means the guard ended the
        // connection. Waiting for it makes the count below cover requests already dealt with.
        ASSERT_TRUE(vqtest::spinUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 5000));
    }
    EXPECT_EQ(reopens, 0);
}

TEST(SingleInstanceGuard, TheLockOfAnInstanceThatIsGoneIsTakenOver)
{
    QTemporaryDir runtime;
    {
        SingleInstanceGuard gone(runtime.path());
        ASSERT_TRUE(gone.claim());
    }
    // A lock file left by a process that died names a process id that no longer runs.
    QFile stale(runtime.path() + "/veloquin.lock");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    // The host name is this machine's own, because a process id can only be looked up on the
    // machine where it ran.
    stale.write("999999\nveloquin\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    stale.close();
    SingleInstanceGuard next(runtime.path());
    EXPECT_TRUE(next.claim());
}

TEST(SelfRelaunch, TheDelayAndThePathReachTheShellAsArgumentsOnly)
{
    QTemporaryDir dir;
    const QString marker = dir.path() + "/started";
    const QString injected = dir.path() + "/injected";
    // A path that would run a command if it were spliced into the command text.
    const QString folder = dir.path() + "/my app; touch " + injected + " $(touch " + injected + ")";
    // The embedded paths contain slashes, so the folder is really a chain of nested ones, which
    // mkpath() creates in full.
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString program = folder + "/veloquin";
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(("#!/bin/sh\necho relaunched > '" + marker + "'\n").toUtf8());
    // Closing writes out the buffered text, and the system refuses to execute a file that is still
    // open for writing.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // Empty means that no answer has come yet, which keeps a reported false apart from silence.
    std::optional<bool> started;
    QObject context;
    SelfRelaunch::startRelaunchProcess(0.2, program, &context, [&](bool running) { started = running; });
    ASSERT_TRUE(vqtest::spinUntil([&] { return started.has_value(); }, 10000));
    EXPECT_TRUE(*started);
    // The callback's answer alone does not show that the program ran; the marker does, as only the
    // script writes it.
    ASSERT_TRUE(vqtest::spinUntil([&] { return QFile::exists(marker); }, 10000));
    // Checked once the marker exists, when the shell has already handled the path. Any earlier, a
    // missing file would prove nothing.
    EXPECT_FALSE(QFile::exists(injected));
}

} // namespace
