// Registration with the crash reporter over its local socket: a reporter
// already up, one that comes up late, one that is missing, and the real
// reporter's service.
#include "LiveUpdateTestSupport.h"

#include "CrashReporter/CrashReporterService.h"
#include "live_update/CrashReporterSettingUpOperator.h"
#include "platform/HandOver.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <mutex>
#include <optional>

namespace {

// The reporter's side on a thread of its own, apart from the registration's loop.
class ReporterThread {
public:
    // The constructor returns before the server listens, so a test that needs it up calls
    // waitUntilListening(). Server, sockets and loop are created inside the thread function and so
    // belong to that thread.
    explicit ReporterThread(QString path, int listenAfterMs = 0) : m_path(std::move(path))
    {
        m_thread.reset(QThread::create([this, listenAfterMs] {
            // The delay plays a reporter that comes up late; until it is over there is no socket
            // to connect to.
            QThread::msleep(listenAfterMs);
            QLocalServer server;
            server.setSocketOptions(QLocalServer::UserAccessOption);
            server.listen(m_path);
            QObject::connect(&server, &QLocalServer::newConnection, [&] {
                QLocalSocket* socket = server.nextPendingConnection();
                QObject::connect(socket, &QLocalSocket::readyRead, [this, socket] {
                    // One readyRead may bring several lines or part of one. An unfinished line
                    // stays buffered until its end arrives.
                    while (socket->canReadLine()) {
                        std::lock_guard lock(m_mutex);
                        m_lines << socket->readLine().trimmed();
                        // Answering is what makes the registration count as accepted.
                        socket->write("{\"result\":null}\n");
                    }
                });
            });
            QEventLoop loop;
            // Called from the test's thread, so the quit is queued to the loop's own thread. One
            // posted before exec() starts is kept and ends the loop as soon as it runs.
            m_quit = [&loop] { QMetaObject::invokeMethod(&loop, platform::handOver([&loop] { loop.quit(); })); };
            // Set after listen() and after m_quit is filled, so whoever sees true may connect and
            // may call m_quit.
            m_ready = true;
            loop.exec();
        }));
        m_thread->start();
    }
    // Waits for m_ready first, because m_quit is empty until the thread has come that far.
    ~ReporterThread()
    {
        vqtest::spinUntil([this] { return m_ready.load(); }, 5000);
        m_quit();
        m_thread->wait(5000);
    }
    bool waitUntilListening() { return vqtest::spinUntil([this] { return m_ready.load(); }, 5000); }
    QList<QByteArray> lines()
    {
        // Returns a copy taken under the lock, as the reporter thread may be appending at the same
        // time.
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    QString m_path;
    std::unique_ptr<QThread> m_thread;
    std::function<void()> m_quit;
    std::atomic<bool> m_ready{false};
    std::mutex m_mutex;
    QList<QByteArray> m_lines;
};

class CrashRegistration : public ::testing::Test {
protected:
    // The registration on the main loop, to its end: whether the reporter answered it.
    static std::optional<bool> registered(CrashReporterSettingUpOperator& op)
    {
        std::optional<bool> accepted;
        op.registerToCrashReporter([&](bool a) { accepted = a; });
        vqtest::spinUntil([&] { return accepted.has_value(); }, 15000);
        return accepted;
    }

    // With reporterPresent, launching is replaced by a stub that notes the path and reports
    // success without starting anything. Otherwise the default launcher stays and looks for a file
    // that the temporary folder does not contain.
    CrashReporterSettingUpOperator::Settings settings(bool reporterPresent)
    {
        CrashReporterSettingUpOperator::Settings s;
        s.socketPath = QDir(dir.path()).filePath("VeloquinCrashReporter_1.0");
        s.reporterPath = QDir(dir.path()).filePath("VeloquinCrashReporter");
        s.executableName = QStringLiteral("veloquin");
        s.pid = 4242;
        s.retryDelayMs = 100;
        if (reporterPresent)
            s.launch = [this](const QString& path) {
                launched << path;
                return true;
            };
        return s;
    }
    QTemporaryDir dir;
    QStringList launched;
};

TEST_F(CrashRegistration, ReporterUpIsRegisteredAtOnceWithNameAndPid)
{
    ReporterThread reporter(settings(true).socketPath);
    ASSERT_TRUE(reporter.waitUntilListening());
    auto s = settings(true);
    s.retryDelayMs = 5000;  // a retry would show as seconds, far beyond any scheduling delay
    CrashReporterSettingUpOperator op(s);
    QElapsedTimer timer;
    timer.start();
    op.startCrashReporter();
    // The limit lies below the 5000 ms retry delay, so a single retry would already break it.
    EXPECT_LT(timer.elapsed(), 4000);  // no retry was needed
    EXPECT_EQ(launched, QStringList{settings(true).reporterPath});
    ASSERT_TRUE(vqtest::spinUntil([&] { return !reporter.lines().isEmpty(); }));
    EXPECT_EQ(reporter.lines().first(), R"({"call":"addProcess","name":"veloquin","pid":4242})");
}

TEST_F(CrashRegistration, SlowReporterIsFoundOnARetry)
{
    // The thread sleeps 400 ms before it listens, so an attempt made right away finds no socket.
    ReporterThread reporter(settings(true).socketPath, 400);
    auto s = settings(true);
    s.retryDelayMs = 300;  // ten retries leave three seconds for a reporter that listens after 0.4 s
    CrashReporterSettingUpOperator op(s);
    EXPECT_EQ(registered(op), std::optional<bool>(true));
    // The attempts that found no socket leave no trace here, and the one that succeeds sends its
    // line once.
    EXPECT_EQ(reporter.lines().size(), 1);
}

// A reporter that is never there, or that takes the call and never answers,
// costs a log line; the main loop keeps turning all the while.
TEST_F(CrashRegistration, ASilentReporterNeverHoldsUpTheMainLoop)
{
    struct Case {
        const char* what;
        bool listening;
        const char* logged;
    };
    for (const Case c : {Case{"no reporter", false, "[CrashReport] CrashReporter connectionWithRegisteredName Fail!"},
                         Case{"a reporter that never answers", true, "[CrashReport] CrashReporter registered appName : veloquin"}}) {
        SCOPED_TRACE(c.what);
        // No handler is connected, so when it listens a client can connect and write, but nothing
        // is ever sent back.
        QLocalServer silent;
        auto s = settings(true);
        s.socketPath = QDir(dir.path()).filePath(c.listening ? "silent" : "absent");
        s.retries = 3;
        s.retryDelayMs = 100;
        // Bounds the wait for an answer, so the silent reporter costs about 400 ms and not the
        // length of a default.
        s.replyMs = 400;
        if (c.listening)
            ASSERT_TRUE(silent.listen(s.socketPath));
        std::vector<std::string> logged;
        // Keeps messages of this one tag, so that unrelated log lines do not disturb the count
        // below.
        platform::log::setSink([&](platform::log::Level, std::string_view tag, std::string_view message) {
            if (tag == "CrashReport")
                logged.emplace_back(message);
        });
        // Counts how often the main loop gets to run. At 10 ms a tick, waits of 300 to 400 ms
        // leave room for some 30 ticks; asking for 5 allows for a busy machine.
        int turns = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
        ticker.start(10);
        CrashReporterSettingUpOperator op(s);
        op.startCrashReporter();
        EXPECT_TRUE(op.isRegistering()) << "the start waited for the reporter";
        ASSERT_TRUE(vqtest::spinUntil([&] { return !op.isRegistering(); }, 10000));
        // The sink refers to the local vector, so it has to be removed before this pass of the
        // loop ends.
        platform::log::setSink(nullptr);
        EXPECT_GE(turns, 5) << "the loop stood still while the registration waited";
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0], c.logged);
    }
}

TEST_F(CrashRegistration, NoReporterGivesUpAfterTheRetries)
{
    auto s = settings(true);
    s.retries = 3;
    CrashReporterSettingUpOperator op(s);
    // An explicit false shows that the operator gave up by itself; running into the 15 s limit
    // would leave the optional empty.
    EXPECT_EQ(registered(op), std::optional<bool>(false));
}

TEST_F(CrashRegistration, MissingBinaryLogsOnlyTheLaunchFailure)
{
    std::vector<std::string> logged;
    platform::log::setSink([&](platform::log::Level, std::string_view tag, std::string_view message) {
        if (tag == "CrashReport")
            logged.emplace_back(message);
    });
    CrashReporterSettingUpOperator op(settings(false));  // the default launcher, no file there
    // The loop is not turned before the sink is removed, so the failure has to be logged within
    // this call.
    op.startCrashReporter();
    platform::log::setSink(nullptr);
    ASSERT_EQ(logged.size(), 1u);
    // rfind() from position 0 matches at the very start of the text only. The words must be
    // spelled exactly as the operator logs them.
    EXPECT_EQ(logged[0].rfind("[CrashReport] startCrashRepoter Fail! (", 0), 0u) << logged[0];
    EXPECT_NE(logged[0].find(settings(false).reporterPath.toStdString()), std::string::npos) << "names where it looked";
}

TEST_F(CrashRegistration, SendsTheExecutableFileNameByDefault)
{
    auto s = settings(true);
    // An empty name and a pid of 0 make the operator fill in its own: the file name of the running
    // program and its process id.
    s.executableName.clear();
    s.pid = 0;
    ReporterThread reporter(s.socketPath);
    ASSERT_TRUE(reporter.waitUntilListening());
    CrashReporterSettingUpOperator op(s);
    EXPECT_EQ(registered(op), std::optional<bool>(true));
    const QByteArray expected = QStringLiteral(R"({"call":"addProcess","name":"%1","pid":%2})")
                                    .arg(QFileInfo(QCoreApplication::applicationFilePath()).fileName())
                                    .arg(QCoreApplication::applicationPid())
                                    .toUtf8();
    // value(0) gives an empty array if no line arrived, so the comparison fails instead of reading
    // past the list.
    EXPECT_EQ(reporter.lines().value(0), expected);
}

// The crash reporter's own service and codec on the other end.
struct RemoteDouble : CrashReporterRemote {
    std::mutex mutex;
    QList<QPair<QString, qint32>> added;
    // Called on the service's thread, so the entry is added under the lock.
    void addProcess(const QString& name, qint32 pid) override
    {
        std::lock_guard lock(mutex);
        added.append({name, pid});
    }
    void removeProcess(qint32) override {}
    void scanMissedCrash() override {}
    qint32 findProcessByName(const QString&, bool) override { return 0; }
};

TEST_F(CrashRegistration, TheReportersServiceAcceptsTheRegistration)
{
    RemoteDouble remote;
    const QString path = settings(true).socketPath;
    std::atomic<bool> listening{false};
    std::function<void()> quit;
    // The service is built inside the thread so that its events run on that thread's loop. The
    // function refers to locals of the test, so the thread has to end before they do.
    std::unique_ptr<QThread> thread(QThread::create([&] {
        CrashReporterService service(remote);
        QEventLoop loop;
        quit = [&loop] { QMetaObject::invokeMethod(&loop, platform::handOver([&loop] { loop.quit(); })); };
        // Assigned after quit is filled, so once the test sees true it may call quit.
        listening = service.registerName(path);
        loop.exec();
    }));
    thread->start();
    ASSERT_TRUE(vqtest::spinUntil([&] { return listening.load(); }, 5000));
    auto s = settings(true);
    CrashReporterSettingUpOperator op(s);
    EXPECT_EQ(registered(op), std::optional<bool>(true));
    quit();
    // Once the thread has ended nothing writes to remote any more, so its list can be read below
    // without the lock.
    thread->wait(5000);
    ASSERT_EQ(remote.added.size(), 1);
    // Name and pid have gone through the operator's encoding and the reporter's decoding, so a
    // mismatch between the two sides would show here.
    EXPECT_EQ(remote.added.first(), qMakePair(QStringLiteral("veloquin"), qint32(4242)));
}

} // namespace
