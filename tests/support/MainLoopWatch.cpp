#include "MainLoopWatch.h"
#include "SanitizedBuild.h"

#include <QMetaEnum>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace vqtest {
namespace {

// Instrumented code runs several times slower; the same handlers get the
// same share of the limit.
constexpr int kDefaultLimitMs = kSanitizedBuild ? 1000 : 250;

// How many race reports the ThreadSanitizer runtime has examined, counted by
// the report filter every program of such a build links
// (scripts/sanitize/tsan_report_filter.cpp); absent from other builds.
extern "C" unsigned long vq_sanitizer_reports_examined() __attribute__((weak));

unsigned long sanitizerReports()
{
    return vq_sanitizer_reports_examined ? vq_sanitizer_reports_examined() : 0;
}

struct Frame {
    const char* className;
    QString objectName;
    QEvent::Type type;
};

struct State {
    int limitMs = kDefaultLimitMs;
    int depth = 0;
    int startUps = 0;
    // Own time, in nanoseconds, at the last moment the loop was known to turn.
    qint64 lastSign = 0;
    unsigned long reportsAtSign = 0;
    // What began first, at the shallowest depth, since that moment.
    bool haveFirst = false;
    int firstDepth = 0;
    Frame first{};
    std::vector<Frame> stack;
    QTimer* heartbeat = nullptr;
    int schedstat = -1;
    // The display server's main thread, when the test says which it is.
    int serverSchedstat = -1;
    // Time on a processor, in nanoseconds, at the last reading and the last sign.
    qint64 onCpu = 0;
    qint64 onCpuAtSign = 0;
    qint64 longest = 0;
    QString longestWhat;
    std::function<void(const QString&, bool)> onStall;
};

State& state()
{
    static State s;
    return s;
}

QString describe(const Frame& frame)
{
    const char* type = QMetaEnum::fromType<QEvent::Type>().valueToKey(frame.type);
    QString text = type ? QString::fromLatin1(type) : QStringLiteral("event %1").arg(int(frame.type));
    text += QStringLiteral(" to ") + QString::fromLatin1(frame.className);
    if (!frame.objectName.isEmpty())
        text += QStringLiteral(" \"%1\"").arg(frame.objectName);
    return text;
}

// "<on cpu ns> <waiting for a cpu ns> <slices>" of an open schedstat file.
bool readSchedstat(int fd, qint64* onCpu, qint64* waited)
{
    if (fd < 0)
        return false;
    char buffer[96];
    const ssize_t n = pread(fd, buffer, sizeof buffer - 1, 0);
    if (n <= 0)
        return false;
    buffer[n] = 0;
    char* end = nullptr;
    *onCpu = qint64(std::strtoull(buffer, &end, 10));
    *waited = qint64(std::strtoull(end, nullptr, 10));
    return true;
}

// The main thread's time less what it, and the display server whose
// replies a paint waits for, spent waiting for a processor: a busy or
// two-core machine stretches a turn's wall time, not this.
qint64 ownTimeNs()
{
    State& s = state();
    qint64 own =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    qint64 waited = 0;
    if (readSchedstat(s.schedstat, &s.onCpu, &waited))
        own -= waited;
    qint64 serverCpu = 0, serverWaited = 0;
    if (readSchedstat(s.serverSchedstat, &serverCpu, &serverWaited))
        own -= serverWaited;
    return own;
}

void judge(qint64 now)
{
    State& s = state();
    const qint64 turn = now - s.lastSign;
    if (turn <= s.longest && turn <= qint64(s.limitMs) * 1000000)
        return;
    const QString what = s.haveFirst ? describe(s.first) : (s.stack.empty() ? QString() : describe(s.stack.back()));
    if (turn > s.longest) {
        s.longest = turn;
        s.longestWhat = what;
    }
    if (turn <= qint64(s.limitMs) * 1000000)
        return;
    QString line = QStringLiteral("the main thread left its event loop for %1 ms (limit %2 ms, %3 ms of it on a processor) handling %4")
                       .arg(turn / 1000000)
                       .arg(s.limitMs)
                       .arg(s.schedstat >= 0 ? (s.onCpu - s.onCpuAtSign) / 1000000 : -1)
                       .arg(what);
    // The runtime symbolizes a report's stacks before its filter drops a
    // race of Qt's own threads, a second and more for a new site, while the
    // thread that raced keeps what the main thread may wait for (a share of a
    // paint, on Qt's pool): such a turn measures the sanitizer, not the handler.
    const unsigned long reports = sanitizerReports() - s.reportsAtSign;
    if (reports > 0)
        line += QStringLiteral(", while the sanitizer examined %1 race reports").arg(reports);
    const bool declared = s.startUps > 0 || reports > 0;
    if (s.onStall)
        s.onStall(line, declared);
    else if (!declared)
        std::fprintf(stderr, "%s\n", qPrintable(line));
}

void mark(qint64 now)
{
    State& s = state();
    s.lastSign = now;
    s.onCpuAtSign = s.onCpu;
    s.reportsAtSign = sanitizerReports();
    s.haveFirst = false;
}

} // namespace

void setMainLoopStallHandler(std::function<void(const QString&, bool)> handler)
{
    state().onStall = std::move(handler);
}

MainLoopWatch::StartUp::StartUp() { ++state().startUps; }
MainLoopWatch::StartUp::~StartUp() { --state().startUps; }

int MainLoopWatch::limitMs() { return state().limitMs; }

int MainLoopWatch::longestTurnMs(QString* what)
{
    if (what)
        *what = state().longestWhat;
    return int(state().longest / 1000000);
}

void MainLoopWatch::resetLongest()
{
    state().longest = 0;
    state().longestWhat.clear();
}

void MainLoopWatch::start()
{
    State& s = state();
    if (s.heartbeat)
        return;
    const int limit = qEnvironmentVariableIntValue("VQ_MAIN_LOOP_LIMIT_MS");
    if (limit > 0)
        s.limitMs = limit;
    const QByteArray path = "/proc/self/task/" + QByteArray::number(qlonglong(syscall(SYS_gettid))) + "/schedstat";
    s.schedstat = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    const QByteArray server = qgetenv("VQ_TEST_DISPLAY_SERVER_PID");
    if (server.toLongLong() > 0)
        s.serverSchedstat = ::open(("/proc/" + server + "/schedstat").constData(), O_RDONLY | O_CLOEXEC);
    // Timers fire in nested loops too: a beat inside a handler means a loop
    // turned there, so the handler's turn ends at the beat.
    s.heartbeat = new QTimer;
    s.heartbeat->setTimerType(Qt::PreciseTimer);
    s.heartbeat->setInterval(10);
    s.heartbeat->start();
}

WatchedApplication::WatchedApplication(int& argc, char** argv) : QApplication(argc, argv) { MainLoopWatch::start(); }

WatchedApplication::~WatchedApplication()
{
    State& s = state();
    delete s.heartbeat;
    s.heartbeat = nullptr;
    if (s.schedstat >= 0)
        ::close(s.schedstat);
    s.schedstat = -1;
    if (s.serverSchedstat >= 0)
        ::close(s.serverSchedstat);
    s.serverSchedstat = -1;
}

bool WatchedApplication::notify(QObject* receiver, QEvent* event)
{
    // Other threads' events (Qt's own threads may still deliver while the
    // application goes) never touch the watch's state, which is the main thread's.
    if (QThread::currentThread() != thread())
        return QApplication::notify(receiver, event);
    State& s = state();
    if (!s.heartbeat)
        return QApplication::notify(receiver, event);
    if (s.depth == 0) {
        mark(ownTimeNs());
    } else if (receiver == s.heartbeat && event->type() == QEvent::Timer) {
        const qint64 now = ownTimeNs();
        judge(now);
        mark(now);
    }
    ++s.depth;
    s.stack.push_back({receiver->metaObject()->className(), receiver->objectName(), event->type()});
    if (!s.haveFirst || s.depth < s.firstDepth) {
        s.haveFirst = true;
        s.firstDepth = s.depth;
        s.first = s.stack.back();
    }
    bool result = false;
    try {
        result = QApplication::notify(receiver, event);
    } catch (...) {
        s.stack.pop_back();
        --s.depth;
        throw;
    }
    s.stack.pop_back();
    if (--s.depth == 0)
        judge(ownTimeNs());
    return result;
}

} // namespace vqtest
