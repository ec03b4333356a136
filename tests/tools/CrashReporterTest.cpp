// The crash reporter's monitor, alert window, usage upload and named
// connection, up to a registered child crashing end to end.
#include "CrashReporter/CrashHandler.h"
#include "CrashReporter/CrashLogMonitor.h"
#include "CrashReporter/CrashLogUploader.h"
#include "CrashReporter/CrashReporterService.h"
#include "CrashReporter/LogWindowController.h"
#include "CrashReporter/UsageDataUploader.h"
#include "CRM/XMLPropertyList.h"
#include "CountingRemote.h"
#include "LoopbackHttpServer.h"
#include "QtTestUtil.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The tests' fixed present. Report names and process times are offsets from it, so results do not
// depend on the real clock.
const QDateTime kNow(QDate(2026, 12, 14), QTime(12, 0, 0));

// Stands in for the alert window and records what the monitor hands over. It starts idle, so
// unless a test says otherwise the window never keeps the program running.
struct Sink : CrashLogSink {
    QList<QPair<QString, QString>> added;
    int updates = 0;
    bool idle = true;
    void addCrashLog(const QString& name, const QString& path, const QDateTime&) override { added.append({name, path}); }
    void updateContents() override { ++updates; }
    bool isIdle() const override { return idle; }
};

// Writes a small report whose time stands in its file name as name_yyyy-MM-dd-HHmmss_host.crash.
// The file's own timestamps come from the real clock, so the name is what places a report before
// or after a process's end. The folder must exist already.
QString writeReport(const QString& folder, const QString& name, const QDateTime& time)
{
    const QString path = folder + "/" + name + "_" + time.toString("yyyy-MM-dd-HHmmss") + "_host.crash";
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("Process: " + name.toUtf8() + " [1]\nVersion: 1\n");
    return path;
}

// A monitor with its clock, process check and upload replaced by fields a test can change. The
// monitor is declared last and so destroyed first: its callbacks and its upload thread use the
// fields above it.
struct MonitorFixture : ::testing::Test {
    QTemporaryDir dir;
    QDateTime now = kNow;
    // Pids the monitor is told are running. Any pid not in here counts as ended at the next check.
    QSet<qint32> alive;
    // Counted on the upload threads, read once the monitor's end has joined them.
    int usageUploads = 0;
    Sink sink;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<CrashLogMonitor> monitor;

    void SetUp() override
    {
        defaults = std::make_unique<platform::UserDefaults>(dir.filePath("defaults.conf"));
        CrashLogMonitor::Environment env;
        env.reportsFolder = dir.filePath("reports");
        // The callbacks read the fixture's fields at every call, so a test can move the clock or
        // end a process after the monitor was made.
        env.now = [this] { return now; };
        env.isAlive = [this](qint32 pid) { return alive.contains(pid); };
        env.usageUpload = [this] { ++usageUploads; };
        env.defaults = defaults.get();
        monitor = std::make_unique<CrashLogMonitor>(env);
        monitor->setLogWindowC(&sink);
        // The folder has to be there before writeReport, which does not create it.
        QDir().mkpath(env.reportsFolder);
    }
    QString writeReport(const QString& name, const QDateTime& time)
    {
        // The leading colons reach the free function; without them the member's own name would
        // hide it.
        return ::writeReport(dir.filePath("reports"), name, time);
    }
};

} // namespace

// Processes 1 and 2 ended 11 and 12 seconds ago and are dropped. Process 3 ended 3 seconds ago and
// stays, because its report may still turn up.
TEST_F(MonitorFixture, CleanupDropsRecordsEndedMoreThanTenSecondsAgo)
{
    for (auto [pid, ago] : {std::pair{1, 11}, {2, 12}, {3, 3}})
        monitor->insertDeadProcess(KCRInfo{pid, "p", kNow.addSecs(-60), kNow.addSecs(-ago), {}});
    monitor->removeDeadProcess();
    EXPECT_EQ(monitor->deadProcesses().keys(), QList<qint32>{3});
}

// The program may end once the window is idle and no process is registered as live. The test takes
// each condition away in turn, then lets the process end and looks at the end time recorded for
// it.
TEST_F(MonitorFixture, IdleChecksEndTheProgram)
{
    QSignalSpy exits(monitor.get(), &CrashLogMonitor::idleTimeout);
    sink.idle = false;
    monitor->findDeadProcess();
    EXPECT_EQ(exits.count(), 0) << "a busy window keeps it running";
    sink.idle = true;
    monitor->addProcess("", 77); // registers nothing, resets the counter
    EXPECT_TRUE(monitor->liveProcesses().isEmpty());
    // With the window idle and nothing registered, a single check after the reset is enough to ask
    // for the exit.
    monitor->findDeadProcess();
    EXPECT_EQ(exits.count(), 1);

    alive.insert(5);
    monitor->addProcess("tool", 5);
    monitor->findDeadProcess();
    EXPECT_EQ(exits.count(), 1) << "a live process keeps it running";
    EXPECT_EQ(monitor->findProcessByName("tool", true), 5);
    alive.clear();
    // A minute passes before anyone looks. The lookup itself finds pid 5 gone, answers 0 and files
    // it as dead.
    now = kNow.addSecs(60);
    EXPECT_EQ(monitor->findProcessByName("tool", true), 0);
    // The end is set 15 seconds before the moment of the lookup: found at +60, recorded as +45.
    // Without this allowance a report written just after the real end would seem older than it and
    // never match.
    EXPECT_EQ(monitor->deadProcesses().value(5).tend, kNow.addSecs(45)) << "seen up to 15 s late";
}

// Two runs of tool ended 30 and 5 seconds ago. A report from 20 seconds ago would fit the first
// run, but a name is matched by its latest end, so it is passed over.
TEST_F(MonitorFixture, ReportsMatchTheLatestEndOfEachName)
{
    monitor->insertDeadProcess(KCRInfo{1, "tool", kNow.addSecs(-100), kNow.addSecs(-30), {}});
    monitor->insertDeadProcess(KCRInfo{2, "tool", kNow.addSecs(-100), kNow.addSecs(-5), {}});
    // This agent's report lies after its end and would match by time, yet it must not be offered:
    // the name itself is left out.
    monitor->insertDeadProcess(KCRInfo{3, "VeloquinViaWiFiAgent", kNow.addSecs(-100), kNow.addSecs(-5), {}});
    writeReport("tool", kNow.addSecs(-20)); // before the later end: not its report
    writeReport("VeloquinViaWiFiAgent", kNow);
    monitor->searchCrashLog();
    EXPECT_TRUE(sink.added.isEmpty());
    // A report from the very second of the end still counts, so the comparison includes equality.
    const QString path = writeReport("tool", kNow.addSecs(-5));
    monitor->searchCrashLog();
    ASSERT_EQ(sink.added.size(), 1);
    EXPECT_EQ(sink.added[0], qMakePair(QString("tool"), path));
    // One update after two searches: a search that finds nothing leaves the window alone.
    EXPECT_EQ(sink.updates, 1);
    // The matched run's record is used up, so its report is not offered again. The older run's
    // record stays until the cleanup drops it.
    EXPECT_FALSE(monitor->deadProcesses().contains(2));
    EXPECT_TRUE(monitor->deadProcesses().contains(1));
}

// Ends another program, an unknown pid and then the application twice. The second end of pid 11
// finds no live record and so must not start a second upload.
TEST_F(MonitorFixture, OnlyTheApplicationsEndStartsTheUsageUpload)
{
    monitor->addProcess("tool", 10);
    monitor->addProcess("veloquin", 11);
    monitor->appTerminated(10);
    monitor->appTerminated(12); // never registered
    EXPECT_EQ(usageUploads, 0);
    monitor->appTerminated(11);
    monitor->appTerminated(11);
    // Pids 10 and 11 are on record; the unregistered 12 left nothing behind.
    EXPECT_EQ(monitor->deadProcesses().size(), 2);
    // As at the program's idle exit, the upload has ended before the monitor goes.
    ASSERT_TRUE(vqtest::spinUntil([&] { return !monitor->isUploadingUsage(); }, 10000));
    monitor.reset(); // joins the upload's thread
    // Read after the join, so the count needs no atomic.
    EXPECT_EQ(usageUploads, 1);
}

// The usage upload runs on a thread of the monitor's: the program does not end
// by itself while the upload waits for the usage host, and its end cuts the
// request short instead of leaving the thread running.
TEST(CrashReporterUsageUpload, IdleExitWaitsForTheUploadAndTheEndCutsItShort)
{
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "the host never answers" : "the host accepts");
        QTemporaryDir dir;
        LoopbackHttpServer server;
        server.setAnswer(R"({"RESULT":{"RC":0}})");
        server.setSilent(silent);
        const QString usageFile = dir.filePath("usageData.plist");
        {
            // The inner block closes the file, so the record is fully on disk before an upload
            // reads it.
            QFile f(usageFile);
            f.open(QIODevice::WriteOnly);
            f.write(*XMLPropertyList::dataWithValue(QVariantMap{{"pn", "Veloquin30"}}));
        }
        platform::UserDefaults defaults(dir.filePath("d.conf"));
        QDateTime now = kNow;
        CrashLogMonitor::Environment env;
        env.reportsFolder = dir.filePath("reports");
        env.now = [&] { return now; };
        // Processes count as alive throughout, so the explicit appTerminated below is what ends
        // the application.
        env.isAlive = [](qint32) { return true; };
        env.defaults = &defaults;
        // The upload uses the server and the file name by reference on the monitor's thread. Both
        // are declared before the monitor and outlive it.
        env.usageUpload = [&] { UsageDataUploader(usageFile, server.baseUrl()).sendUsageData(); };
        auto monitor = std::make_unique<CrashLogMonitor>(env);
        Sink sink;
        monitor->setLogWindowC(&sink);
        QSignalSpy exits(monitor.get(), &CrashLogMonitor::idleTimeout);

        monitor->addProcess("veloquin", 11);
        monitor->appTerminated(11);
        // Waits until the request has reached the server, so the checks below see an upload that
        // is truly under way.
        ASSERT_TRUE(vqtest::spinUntil([&] { return server.requests().size() == 1; }, 10000));
        // Thirty seconds on, the cleanup drops the dead record. From here the upload alone can
        // hold the program back.
        now = kNow.addSecs(30);
        monitor->removeDeadProcess();
        ASSERT_TRUE(monitor->deadProcesses().isEmpty());
        if (!silent) {
            // The thread ends a little after the answer, so the check is repeated until it asks
            // for the exit. The loop stops there, which keeps the count at one.
            EXPECT_TRUE(vqtest::spinUntil([&] {
                monitor->findDeadProcess();
                return exits.count() == 1;
            }, 10000)) << "the ended upload keeps the program running";
            EXPECT_FALSE(QFile::exists(usageFile));
            continue;
        }
        monitor->findDeadProcess();
        monitor->findDeadProcess();
        EXPECT_EQ(exits.count(), 0) << "the program would end while the upload waits for its answer";
        EXPECT_TRUE(monitor->isUploadingUsage());
        QElapsedTimer ending;
        ending.start();
        // Destroying the monitor has to cancel the request and join the thread. Joining alone
        // would sit out the request's timeout.
        monitor.reset(); // the program's end
        EXPECT_LT(ending.elapsed(), 30000) << "the end waited out the request's 60 s";
        // The connection closing on the server's side shows the request was really dropped, not
        // just abandoned by the monitor.
        EXPECT_TRUE(vqtest::spinUntil([&] { return server.openConnections() == 0; }, 10000))
            << "the request was left waiting for its answer";
        EXPECT_TRUE(QFile::exists(usageFile)) << "kept for the next upload";
    }
}

// The start-up scan needs no process record: it goes through the reports of the reporter itself
// and of the application by name, and leaves those of tool alone.
TEST_F(MonitorFixture, OwnAndTheApplicationsReportsAreOfferedUntilAnswered)
{
    writeReport("veloquin-crash-reporter", kNow);
    writeReport("veloquin", kNow.addSecs(-60));
    writeReport("tool", kNow);
    monitor->searchAuxiliaryProcessCrash();
    EXPECT_EQ(sink.added.size(), 2) << "not another program's";
    // The stored value is the time of the newest answered report under the program's name. A
    // report of exactly that time counts as answered.
    defaults->setObject("veloquin-crash-reporter", kNow);
    defaults->setObject("veloquin", kNow.addSecs(-60));
    sink.added.clear();
    monitor->searchAuxiliaryProcessCrash();
    EXPECT_TRUE(sink.added.isEmpty());
}

// The answer the window stores for the application's reports is what the next
// reporter's start-up scan compares with the reports' own times. The report was
// found live, so the window got the end seen for the process, which lies
// before the report's time; an older unanswered report waits behind it.
TEST(CrashReporterAnswers, AnAnsweredReportOfTheApplicationIsNotOfferedAtTheNextStart)
{
    for (const bool submit : {false, true}) {
        SCOPED_TRACE(submit ? "submitted" : "cancelled");
        QTemporaryDir dir;
        const QString reports = dir.filePath("reports");
        QDir().mkpath(reports);
        platform::UserDefaults defaults(dir.filePath("d.conf"));
        int uploads = 0;
        // This upload calls done before it returns, so a submission is finished when actionSubmit
        // comes back.
        LogWindowController window(&defaults, [&](const QStringList&, std::function<void()> done) {
            ++uploads;
            done();
        });
        QDateTime now = kNow;
        CrashLogMonitor::Environment env;
        env.reportsFolder = reports;
        env.now = [&] { return now; };
        env.isAlive = [](qint32) { return true; };
        env.defaults = &defaults;
        {
            // The first reporter lives in this block and is gone before the next one starts. What
            // passes between them is the stored defaults and the reports folder.
            CrashLogMonitor monitor(env);
            monitor.setLogWindowC(&window);
            monitor.addProcess("veloquin", 11);
            writeReport(reports, "veloquin", kNow);
            now = kNow.addSecs(1);
            monitor.appTerminated(11);
            monitor.searchCrashLog();
            ASSERT_EQ(window.state(), LogWindowController::AlertShown);
            // Added directly to the window while the alert is up, so one answer has to cover both
            // reports.
            window.addCrashLog("veloquin", writeReport(reports, "veloquin", kNow.addSecs(-60)), kNow.addSecs(-60));
            ASSERT_EQ(window.logData().size(), 2);
            // Refusing the alert ends the matter at once. Accepting opens the window, and the
            // reports go out on the submit that follows, both in one upload.
            window.answerAlert(submit);
            if (submit)
                window.actionSubmit();
            EXPECT_EQ(uploads, submit ? 1 : 0);
        }
        Sink next;
        // A fresh monitor on the same defaults and folder plays the next start. Had the process's
        // end been stored instead of the report's time, the report would look newer than the
        // answer and be offered again.
        CrashLogMonitor monitor(env);
        monitor.setLogWindowC(&next);
        monitor.searchAuxiliaryProcessCrash();
        EXPECT_TRUE(next.added.isEmpty()) << next.added.value(0).second.toStdString();
    }
}

namespace {

// A window whose uploads end when the test says so: the handler keeps the texts and the done
// callback, and the window stays busy until a test calls it.
struct WindowFixture : ::testing::Test {
    QTemporaryDir dir;
    platform::UserDefaults defaults{dir.filePath("d.conf")};
    QList<QStringList> submitted;
    std::function<void()> pendingDone;
    LogWindowController window{&defaults, [this](const QStringList& texts, std::function<void()> done) {
                                   submitted.append(texts);
                                   pendingDone = done;
                               }};
    // The path follows from name and number, so calling it twice with the same pair gives the same
    // report, which a test uses to offer a duplicate.
    QString report(const QString& name, int n)
    {
        const QString path = dir.filePath(QString("%1_%2.crash").arg(name).arg(n));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QString("report %1 of %2").arg(n).arg(name).toUtf8());
        return path;
    }
};

} // namespace

// Of three additions one counts: the second repeats a path and the third names a file that cannot
// be read.
TEST_F(WindowFixture, OneReportHasNoPagingAndSubmitEndsIdleAfterUpload)
{
    window.addCrashLog("tool", report("tool", 1), kNow);
    window.addCrashLog("tool", report("tool", 1), kNow); // same path once
    window.addCrashLog("tool", dir.filePath("missing"), kNow);
    ASSERT_EQ(window.logData().size(), 1);
    // Adding a report shows nothing by itself; the alert comes with this call.
    window.updateContents();
    ASSERT_EQ(window.state(), LogWindowController::AlertShown);
    ASSERT_TRUE(window.alert());
    window.answerAlert(true);
    EXPECT_EQ(window.state(), LogWindowController::WindowShown);
    // Asks whether the button would show if the window did, so the result does not depend on the
    // window being on screen.
    EXPECT_FALSE(window.prevButton()->isVisibleTo(&window));
    EXPECT_EQ(window.windowTitle(), LogWindowController::text("msg_window_title"));
    window.actionSubmit();
    ASSERT_EQ(submitted.size(), 1);
    EXPECT_EQ(submitted[0], QStringList{"report 1 of tool"});
    EXPECT_FALSE(window.isIdle()) << "an upload still runs";
    // The window counts as idle once the upload reports its end, not when it is submitted.
    // Otherwise the monitor could end the program in the middle of an upload.
    pendingDone();
    EXPECT_TRUE(window.isIdle());
}

// Reports 1 and 2 gather behind the alert and report 3 arrives with the window open. New pages go
// to the end, so the page shown stays the first of three.
TEST_F(WindowFixture, ReportsArrivingDuringTheAlertWaitAndPage)
{
    window.addCrashLog("tool", report("tool", 1), kNow);
    window.updateContents();
    window.addCrashLog("tool", report("tool", 2), kNow);
    window.updateContents(); // waits behind the alert
    window.answerAlert(true);
    window.addCrashLog("other", report("other", 3), kNow);
    window.updateContents(); // a page at once
    EXPECT_EQ(window.windowTitle(), LogWindowController::text("msg_window_title") + " (1/3)");
    EXPECT_FALSE(window.prevButton()->isEnabled());
    EXPECT_TRUE(window.nextButton()->isEnabled());
    window.actionNext();
    window.actionNext();
    // One step more than there are pages: the index goes 0, 1, 2 and stays at 2.
    window.actionNext();
    EXPECT_EQ(window.logIndex(), 2);
    EXPECT_FALSE(window.nextButton()->isEnabled());
}

// Both refusing the alert and closing the window forget the waiting reports. For the reporter's
// own report the time is stored too, which keeps the next start-up scan from offering it again.
TEST_F(WindowFixture, CancelAndClosingForgetAndRememberOwnReports)
{
    window.addCrashLog("veloquin-crash-reporter", report("veloquin-crash-reporter", 1), kNow);
    window.updateContents();
    window.answerAlert(false);
    EXPECT_EQ(window.state(), LogWindowController::Idle);
    EXPECT_TRUE(window.logData().isEmpty());
    EXPECT_EQ(defaults.objectForKey("veloquin-crash-reporter").toDateTime(), kNow);
    EXPECT_TRUE(submitted.isEmpty());
    EXPECT_TRUE(QFile::exists(dir.filePath("veloquin-crash-reporter_1.crash"))) << "cancelled reports stay on disk";

    window.addCrashLog("tool", report("tool", 2), kNow);
    window.updateContents();
    window.answerAlert(true);
    // Qt's close() returns false when the close event is refused. The window handles it itself and
    // goes back to Idle.
    EXPECT_FALSE(window.close());
    EXPECT_EQ(window.state(), LogWindowController::Idle);
}

namespace {

struct UsageFixture : ::testing::Test {
    QTemporaryDir dir;
    LoopbackHttpServer server;
    QString file = dir.filePath("usageData.plist");
    void writeUsage(const QVariantMap& record)
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(*XMLPropertyList::dataWithValue(record));
    }
    // Runs one upload as the monitor would, off the test's thread. sendUsageData blocks until the
    // request is over, so the test waits in spinUntil meanwhile.
    void upload()
    {
        std::atomic<bool> done{false}; // set on the uploading thread as it ends
        QThread* t = QThread::create([&] { UsageDataUploader(file, server.baseUrl()).sendUsageData(); });
        // With no receiver object given, Qt calls this on the thread that emits the signal, hence
        // the atomic.
        QObject::connect(t, &QThread::finished, [&] { done = true; });
        t->start();
        ASSERT_TRUE(vqtest::spinUntil([&] { return done.load(); }, 20000));
        // The signal comes shortly before the thread has really ended, and deleting a running
        // QThread aborts the program.
        t->wait();
        delete t;
    }
};

} // namespace

// The record is deleted when RESULT holds an RC that is the number 0. A refusal, an empty answer,
// an RC outside RESULT and the text "0" leave the file for a later upload.
TEST_F(UsageFixture, AcceptedAnswerDeletesOthersKeep)
{
    struct Case {
        QByteArray answer;
        bool deleted;
    } cases[] = {{R"({"RESULT":{"RC":0}})", true}, {R"({"RESULT":{"RC":1}})", false}, {"", false},
                 {R"({"RC":0})", false}, {R"({"RESULT":{"RC":"0"}})", false}};
    for (const Case& c : cases) {
        writeUsage({{"pn", "Veloquin30"}});
        server.setAnswer(c.answer);
        upload();
        EXPECT_EQ(!QFile::exists(file), c.deleted) << c.answer.toStdString();
    }
    // One request for each of the five cases, so a refused upload is not repeated on its own.
    EXPECT_EQ(server.requests().size(), 5);
}

// The body is the word response, an equals sign and the record as JSON without spaces. The quote
// and the newline inside pn show that JSON escapes are applied to the text.
TEST_F(UsageFixture, BodyIsResponseAndCompactJson)
{
    writeUsage({{"pn", "a\"b\nc"}, {"rs", QVariantMap{{"ct", 1}}}});
    upload();
    ASSERT_EQ(server.requests().size(), 1);
    const RecordedRequest r = server.requests()[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/usage/");
    EXPECT_EQ(r.body, QByteArray(R"(response={"pn":"a\"b\nc","rs":{"ct":1}})"));
    EXPECT_EQ(r.headers.value("content-type"), "application/x-www-form-urlencoded");
}

// The uq entry is the machine's id. It is left out of the logged record but stays in the request.
TEST_F(UsageFixture, TheRecordIsLoggedWithoutTheMachinesId)
{
    writeUsage({{"pn", "Veloquin30"}, {"uq", "c2VjcmV0LW1hY2hpbmU="}});
    std::vector<std::string> lines;
    platform::log::setSink([&lines](platform::log::Level, std::string_view tag, std::string_view message) {
        if (tag == "Usage")
            lines.emplace_back(message);
    });
    upload();
    platform::log::setSink({});
    EXPECT_NE(std::find(lines.begin(), lines.end(), R"(sendUsageData> usageFileDataInfo: {"pn":"Veloquin30"})"),
              lines.end());
    // Searches for the start of the id, so a shortened id in the log fails as well.
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("c2VjcmV0"), std::string::npos) << line;
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(server.requests()[0].body.contains("c2VjcmV0")) << "the service still gets the id";
}

// An answer that is no JSON is reported as such; a JSON answer that only
// refuses is not an error of its own.
TEST_F(UsageFixture, AnAnswerThatIsNoJsonIsLoggedAsAnError)
{
    struct Case {
        QByteArray answer;
        bool error;
    } cases[] = {{"<html>busy</html>", true}, {"", true}, {R"({"RESULT":{"RC":1}})", false}};
    for (const Case& c : cases) {
        writeUsage({{"pn", "Veloquin30"}});
        server.setAnswer(c.answer);
        std::vector<std::string> errors;
        // The sink runs on the uploading thread. upload() joins that thread before errors is read,
        // so the vector needs no lock.
        platform::log::setSink([&errors](platform::log::Level, std::string_view tag, std::string_view message) {
            if (tag == "Usage" && message.starts_with("Error : "))
                errors.emplace_back(message);
        });
        upload();
        platform::log::setSink({});
        EXPECT_EQ(errors.size(), c.error ? 1u : 0u) << c.answer.toStdString();
        // Whether or not it was logged as an error, an answer that does not accept keeps the
        // record.
        EXPECT_TRUE(QFile::exists(file)) << c.answer.toStdString();
    }
}

// The first upload finds no file and the second has a blank host. Neither sends anything, and the
// record survives the second.
TEST_F(UsageFixture, NoFileOrNoHostSendsNothing)
{
    upload();
    writeUsage({{"pn", "x"}});
    // Called on the test's own thread, since without a host there is no answer to wait for.
    UsageDataUploader(file, " ").sendUsageData();
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(QFile::exists(file));
}

TEST(CrashReporterService, SecondInstanceExitsAndCallsAnswer)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("VeloquinCrashReporter_1.0");
    struct Remote : CrashReporterRemote {
        QList<QPair<QString, qint32>> added;
        void addProcess(const QString& name, qint32 pid) override { added.append({name, pid}); }
        void removeProcess(qint32) override {}
        void scanMissedCrash() override {}
        qint32 findProcessByName(const QString& name, bool) override { return name == "veloquin" ? 42 : 0; }
    } remote;
    CrashReporterService first(remote);
    ASSERT_TRUE(first.registerName(path));
    // The socket must be closed to other users of the machine, as whoever can open it can register
    // and remove processes.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::WriteOther), 0);
    // The path is the lock for a single instance: while the first service holds it, a second one
    // is refused and its program can exit.
    CrashReporterService second(remote);
    EXPECT_FALSE(second.registerName(path));

    QLocalSocket client;
    client.connectToServer(path);
    ASSERT_TRUE(client.waitForConnected(2000));
    // Sends three lines in one write, the middle one no request. It must be skipped without an
    // answer and without losing the line after it.
    client.write(CrashReporterWire::addProcess("veloquin", 7) + "not json\n"
                 + CrashReporterWire::findProcessByName("veloquin", false));
    QByteArray answers;
    ASSERT_TRUE(vqtest::spinUntil([&] {
        answers += client.readAll();
        return answers.count('\n') >= 2;
    }));
    // Answers come in the order of the requests: null for addProcess, which returns nothing, and
    // 42 for the lookup.
    EXPECT_EQ(answers, "{\"result\":null}\n{\"result\":42}\n");
    EXPECT_EQ(remote.added, (QList<QPair<QString, qint32>>{{"veloquin", 7}}));
}

// A line longer than a request may be is refused whole: none of its pieces
// runs as a request of its own, and nothing after it on that connection.
TEST(CrashReporterService, OverLongRequestLineClosesTheConnection)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("VeloquinCrashReporter_1.0");
    // Counts calls of every kind, so it does not matter which piece of the long line might have
    // been run.
    CountingRemote remote;
    CrashReporterService service(remote);
    ASSERT_TRUE(service.registerName(path));

    QLocalSocket client;
    client.connectToServer(path);
    ASSERT_TRUE(client.waitForConnected(2000));
    // Its tail, cut at the length limit, would read as a whole request.
    client.write(QByteArray(64 * 1024 - 1, ' ') + CrashReporterWire::addProcess("tail", 9)
                 + CrashReporterWire::scanMissedCrash());
    QByteArray answers;
    // Also stops at the first answer, so a request that runs by mistake shows at once in the
    // comparison below and not as a timeout.
    EXPECT_TRUE(vqtest::spinUntil([&] {
        answers += client.readAll();
        return client.state() == QLocalSocket::UnconnectedState || !answers.isEmpty();
    }));
    EXPECT_EQ(answers, "");
    EXPECT_EQ(client.state(), QLocalSocket::UnconnectedState);
    // Neither the padded request nor the scan sent after it may have run.
    EXPECT_EQ(remote.calls, 0);
}

// Follows a crash the whole way: a forked child registers over the socket and dies, the monitor
// finds its end and its report, the alert is answered, and the crash upload and the usage upload
// both reach the local server. The crash request is then compared with one built here from the
// same report.
TEST(CrashReporterEndToEnd, RegisteredApplicationCrashesAndItsReportIsSent)
{
    QTemporaryDir dir;
    const QString reports = dir.filePath("state/Veloquin/CrashReports");
    LoopbackHttpServer server;
    // One answer serves both kinds of upload, and it accepts.
    server.setAnswer(R"({"RESULT":{"RC":0}})");
    const QString usageFile = dir.filePath("usageData.plist");
    {
        QFile f(usageFile);
        f.open(QIODevice::WriteOnly);
        f.write(*XMLPropertyList::dataWithValue(QVariantMap{{"pn", "Veloquin30"}}));
    }

    // A fixed context makes the upload repeatable, so the expected body can be built again below.
    const CrashLogAnalysis::UploadContext context{"feed", "US", "12", "en_US", kNow};
    platform::UserDefaults defaults(dir.filePath("d.conf"));
    std::atomic<int> uploadsDone{0};
    LogWindowController window(&defaults, [&](const QStringList& texts, std::function<void()> done) {
        // The texts and the callback are copied into the thread, since the handler returns to the
        // window while the upload still runs.
        QThread* t = QThread::create([&, texts, done] {
            CrashLogUploader uploader;
            uploader.context = [&] { return context; };
            uploader.host = server.baseUrl();
            uploader.threadSubmitLogs(texts);
            done();
            ++uploadsDone;
        });
        QObject::connect(t, &QThread::finished, t, &QObject::deleteLater);
        t->start();
    });
    // The clock and the process check are not replaced here, so the monitor works with its own.
    CrashLogMonitor::Environment env;
    env.reportsFolder = reports;
    env.defaults = &defaults;
    env.usageUpload = [&] { UsageDataUploader(usageFile, server.baseUrl()).sendUsageData(); };
    CrashLogMonitor monitor(env);
    ASSERT_TRUE(monitor.start());
    monitor.setLogWindowC(&window);
    // The service passes the calls it receives straight to the monitor.
    CrashReporterService service(monitor);
    const QString socketPath = dir.filePath("VeloquinCrashReporter_1.0");
    ASSERT_TRUE(service.registerName(socketPath));

    // The child waits for its registration before it crashes.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    // Made before the fork and kept alive in this scope, so the child has nothing left to convert.
    const QByteArray folder = reports.toLocal8Bit();
    const pid_t child = ::fork();
    if (child == 0) {
        // The handler is in place before the child waits, so the signal below cannot arrive
        // without it.
        CrashHandler::install("3.0.1", "veloquin", folder.constData());
        char c;
        // A read broken off by a signal returns -1 and is tried again; the byte from the parent
        // ends the wait.
        while (::read(go[0], &c, 1) < 0) {
        }
        std::raise(SIGSEGV);
        ::_exit(0);
    }
    ::close(go[0]);
    QLocalSocket client;
    client.connectToServer(socketPath);
    ASSERT_TRUE(client.waitForConnected(2000));
    client.write(CrashReporterWire::addProcess("veloquin", child));
    // The answer is sent after the call has run, so once a line is here the child is registered
    // and may be told to crash.
    ASSERT_TRUE(vqtest::spinUntil([&] { return client.canReadLine(); }));
    ASSERT_TRUE(monitor.liveProcesses().contains(child));
    ASSERT_EQ(::write(go[1], "x", 1), 1);
    ::close(go[1]);
    // Collects the child. Until that happens its pid still exists as a zombie and could pass for a
    // running process.
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    // Nothing is called by hand here: the started monitor has to notice the end and the report by
    // itself.
    ASSERT_TRUE(vqtest::spinUntil([&] { return window.state() == LogWindowController::AlertShown; }, 8000));
    window.answerAlert(true);
    ASSERT_EQ(window.logData().size(), 1);
    // Copied before the submit, while the window still holds the report, to build the expected
    // upload from.
    const QString reportText = window.logData()[0].crashLogText;
    window.actionSubmit();
    ASSERT_TRUE(vqtest::spinUntil([&] { return uploadsDone == 1 && server.requests().size() == 2; }, 20000));
    // The file goes after the answer has been read, which can be later than the server's record of
    // the request, so this waits as well.
    EXPECT_TRUE(vqtest::spinUntil([&] { return !QFile::exists(usageFile); }));

    QList<RecordedRequest> crash;
    int usage = 0;
    // The two uploads run on separate threads and may arrive in either order, so they are told
    // apart by path.
    for (const RecordedRequest& r : server.requests()) {
        if (r.path == "/crashLog/upload/crashdata/")
            crash.append(r);
        usage += r.path == "/usage/";
    }
    EXPECT_EQ(usage, 1);
    ASSERT_EQ(crash.size(), 1);
    // Default modules and no special frame: the uploader was given no rule, so this has to equal
    // the one it starts with.
    CrashLogAnalysis::CrashSiteRule rule{CrashLogAnalysis::defaultModuleSet(), {}, {}};
    const auto expected = CrashLogAnalysis::generateCcrUploadData2(CrashLogAnalysis::prepareLogText(reportText), context, rule);
    EXPECT_EQ(crash[0].body, expected.form);
    EXPECT_EQ(crash[0].headers.value("content-length"), QByteArray::number(expected.form.size()));
    EXPECT_EQ(crash[0].headers.value("content-type"), "multipart/form-data, boundary=AaB03x");
    EXPECT_TRUE(expected.fileName.startsWith("pcsw#SIGSEGV#")) << expected.fileName.toStdString();
}

// The first text has no Process line and the second no Version line, so both are dropped. The
// third goes out although it names no exception and has no frames.
TEST(CrashLogUploader, ReportsWithoutProcessOrVersionAreNotSent)
{
    LoopbackHttpServer server;
    CrashLogUploader uploader;
    uploader.host = server.baseUrl();
    uploader.context = [] { return CrashLogAnalysis::UploadContext{"id", "US", "12", "en_US", kNow}; };
    std::atomic<bool> done{false}; // set on the uploading thread as it ends
    QThread* t = QThread::create([&] {
        uploader.threadSubmitLogs({"Version: 1\nException Type:  SIGSEGV\n", "Process: tool [1]\n",
                                   "Process: tool [1]\nVersion: 2\n"});
    });
    QObject::connect(t, &QThread::finished, [&] { done = true; });
    t->start();
    ASSERT_TRUE(vqtest::spinUntil([&] { return done.load(); }, 20000));
    t->wait();
    delete t;
    ASSERT_EQ(server.requests().size(), 1);
    // Shows that the one request sent is the complete report's, with its program's name as the
    // model.
    EXPECT_TRUE(server.requests()[0].body.contains("name=\"modelName\";\r\n\r\ntool\r\n"));
}

// Each request is one line of compact JSON with its keys in alphabetical order, so checkAlive
// stands before name. The newline is part of the request, as the service splits its input there.
TEST(CrashReporterWire, RequestLinesAndBadInput)
{
    EXPECT_EQ(CrashReporterWire::addProcess("veloquin", 7), "{\"call\":\"addProcess\",\"name\":\"veloquin\",\"pid\":7}\n");
    EXPECT_EQ(CrashReporterWire::removeProcess(-1), "{\"call\":\"removeProcess\",\"pid\":-1}\n");
    EXPECT_EQ(CrashReporterWire::scanMissedCrash(), "{\"call\":\"scanMissedCrash\"}\n");
    EXPECT_EQ(CrashReporterWire::findProcessByName("a", true),
              "{\"call\":\"findProcessByName\",\"checkAlive\":true,\"name\":\"a\"}\n");
    EXPECT_EQ(CrashReporterWire::result("{\"result\":42}\n"), 42);
    // An answer of null reads as 0, while something that is no answer object gives no value at
    // all. A caller can thus tell a call without a result from a broken reply.
    EXPECT_EQ(CrashReporterWire::result("{\"result\":null}\n"), 0);
    EXPECT_FALSE(CrashReporterWire::result("[]"));

    CountingRemote remote;
    // The pid has to be a whole number that fits 32 bits: 1.5, the text "1" and 4294967296, which
    // is 2 to the power 32 and would wrap to 0, are refused like a missing one.
    for (const char* bad : {"", "{}", "[1]", "{\"call\":\"addProcess\",\"name\":\"x\"}",
                            "{\"call\":\"addProcess\",\"name\":\"x\",\"pid\":1.5}",
                            "{\"call\":\"addProcess\",\"name\":\"x\",\"pid\":4294967296}",
                            "{\"call\":\"removeProcess\",\"pid\":\"1\"}", "{\"call\":\"other\"}"})
        EXPECT_FALSE(CrashReporterWire::dispatch(bad, remote)) << bad;
    // Refused lines must be turned down before the call, not after it.
    EXPECT_EQ(remote.calls, 0);
}
