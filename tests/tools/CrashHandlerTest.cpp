// A child that dies by a fatal signal leaves a report the analysis reads, and
// still dies by that signal.
#include "CrashReporter/CrashHandler.h"
#include "CrashReporter/CrashLogAnalysis.h"
#include "DiskFaults.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace {

[[gnu::noinline]] void writeThroughNull(volatile int* p) { *p = 1; }

int runCrashingChild(const QString& folder, int how)
{
    const QByteArray path = folder.toLocal8Bit();
    const pid_t pid = ::fork();
    if (pid == 0) {
        CrashHandler::install("9.8.7", "crashchild", path.constData());
        if (how == SIGSEGV)
            writeThroughNull(nullptr);
        else
            std::abort();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

} // namespace

TEST(CrashHandler, FatalSignalsWriteAReportAndStillKill)
{
    for (int sig : {SIGSEGV, SIGABRT}) {
        QTemporaryDir dir;
        const QString folder = dir.path() + "/state/Veloquin/CrashReports";
        const int status = runCrashingChild(folder, sig);
        ASSERT_TRUE(WIFSIGNALED(status)) << sig;
        EXPECT_EQ(WTERMSIG(status), sig);

        const QStringList files = QDir(folder).entryList(QDir::Files);
        ASSERT_EQ(files.size(), 1) << sig;
        const QStringList parts = files[0].split('_');
        ASSERT_GE(parts.size(), 3);
        EXPECT_EQ(parts[0], "crashchild");
        EXPECT_TRUE(QDateTime::fromString(parts[1], "yyyy-MM-dd-HHmmss").isValid()) << files[0].toStdString();
        EXPECT_TRUE(files[0].endsWith(".crash"));

        QFile file(QDir(folder).filePath(files[0]));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString report = QString::fromUtf8(file.readAll());
        const auto log = CrashLogAnalysis::prepareLogText(report);
        EXPECT_EQ(log.appName, "crashchild");
        EXPECT_EQ(log.appVersion, "9.8.7");
        const QVariantMap e = CrashLogAnalysis::crashLogElement(log.text);
        EXPECT_EQ(e.value("Exception Type").toString(), sig == SIGSEGV ? "SIGSEGV" : "SIGABRT");
        const QVariantMap site = CrashLogAnalysis::getCrashedLibInfo(log.text, log.appName, {});
        EXPECT_EQ(site.value("Crash Thread Num").toString(), "0");
        EXPECT_FALSE(site.value("Crashed Lib").toString().isEmpty()) << report.toStdString();
        if (sig == SIGSEGV) {
            // The faulting frame comes first, not the handler's own.
            EXPECT_EQ(site.value("Crashed Lib").toString(), "tools_crash_reporter_tests") << report.toStdString();
        }
    }
}

// What stays the same from one crash to the next: the text up to the frames
// less its numbers, and the frames' end at the program's entry.
QString shapeOf(QString report)
{
    report.replace(QRegularExpression("0x[0-9a-f]+"), "0x");
    report.replace(QRegularExpression("[0-9]+"), "#");
    const qsizetype frames = report.indexOf("Crashed:\n");
    const bool ended = report.contains("__libc_start_main") && report.endsWith("\n\n");
    return frames < 0 ? report : report.left(frames) + (ended ? "<frames to the entry>" : "<cut frames>");
}

// A disk that is full, refuses the folder or fails at any open, write, sync,
// close or rename: the reports folder holds the whole report or none, never a
// cut one for the reporter to offer.
TEST(CrashHandler, AFailingDiskLeavesAWholeReportOrNone)
{
    VQ_SKIP_WITHOUT_DISK_FAULTS();
    QTemporaryDir reference;
    runCrashingChild(reference.path(), SIGSEGV);
    const QStringList made = QDir(reference.path()).entryList(QDir::Files);
    ASSERT_EQ(made.size(), 1);
    const QString whole = shapeOf(QString::fromUtf8(disk_faults::contentsOf(reference.filePath(made[0]))));
    disk_faults::everyDiskFailure([&](const disk_faults::Fault& fault) {
        SCOPED_TRACE(disk_faults::describe(fault));
        QTemporaryDir dir;
        bool struck;
        {
            disk_faults::Scope scope(fault);
            const int status = runCrashingChild(dir.path(), SIGSEGV);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV);
            struck = scope.struck();
        }
        for (const QString& name : disk_faults::entriesOf(dir.path())) {
            const QByteArray text = disk_faults::contentsOf(dir.filePath(name));
            EXPECT_TRUE(!name.startsWith('.') && shapeOf(QString::fromUtf8(text)) == whole)
                << name.toStdString() << " holds " << text.size() << " bytes:\n" << text.constData();
        }
        return struck;
    }, {}, {disk_faults::Call::Rename});
}
