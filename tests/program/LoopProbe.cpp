#include "LoopProbe.h"

#include "MainLoopWatch.h"
#include "XDisplay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QRegularExpression>

#include <xcb/xcb.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace programtest {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPingPeriod = std::chrono::milliseconds(50);
constexpr auto kWindowLookup = std::chrono::milliseconds(500);
// A ping unanswered this long has the main thread sampled: what the samples
// leave unexplained is judged, and the time before the first one is not.
constexpr auto kSampleAfter = std::chrono::milliseconds(25);
// A main thread away this long is rare enough that its stack is worth a
// debugger's pause: samples name the system call, the stack names the code.
constexpr auto kStackAfter = std::chrono::seconds(10);

// A start-up of the program, from the log line holding `from` to the next
// holding one of `until`: a mirroring view's OpenGL set-up, up to its stream's
// client starting (or the mirroring ending first). On the software rasteriser
// the tests run on, the driver's loading, the view's shaders and the window
// compositor's own take about the limit each (profiles show the dynamic loader
// and LLVM's code generation on the main thread); a GPU's driver does not.
// Full screen moves the view onto a window of its own: that window's
// compositor comes first, then the view's set-up in its new context.
struct StartUpMarks {
    const char* from;
    std::initializer_list<const char*> until;
};
const StartUpMarks kStartUps[] = {
    {"[initializeGL] GL_VERSION:", {"VQNewPSSClientOperator Started", "Screen Share Status changes to Disabled"}},
    {"entering full screen", {"[initializeGL] GL_VERSION:"}},
};

// Whether log bytes from `since` on reach into a start-up of the log.
bool withinStartUp(const QByteArray& log, qint64 since)
{
    for (const StartUpMarks& marks : kStartUps) {
        for (qsizetype from = log.indexOf(marks.from); from >= 0; from = log.indexOf(marks.from, from + 1)) {
            // A start-up whose end has not been logged yet holds on to the
            // present, a ping sent after its last line included.
            qsizetype end = log.size() + 1;
            for (const char* until : marks.until) {
                const qsizetype at = log.indexOf(until, from);
                if (at >= 0)
                    end = std::min(end, at + qsizetype(std::strlen(until)));
            }
            if (since < end)
                return true;
        }
    }
    return false;
}

// Whether the window says it takes the window manager's ping.
bool answersPings(xcb_connection_t* c, xcb_window_t window, xcb_atom_t protocols, xcb_atom_t ping)
{
    xcb_get_property_reply_t* property =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, protocols, XCB_ATOM_ATOM, 0, 32), nullptr);
    bool found = false;
    if (property) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(property));
        for (int i = 0; i < xcb_get_property_value_length(property) / 4 && !found; ++i)
            found = atoms[i] == ping;
    }
    std::free(property);
    return found;
}


// How long a thread of this process waited for a processor, in nanoseconds
// (the calling thread's when tid is 0).
qint64 probeWaitedForCpuNs(pid_t tid = 0)
{
    QFile file(tid ? QStringLiteral("/proc/self/task/%1/schedstat").arg(tid) : QStringLiteral("/proc/thread-self/schedstat"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = file.readAll().split(' ');
    return fields.size() >= 2 ? fields[1].trimmed().toLongLong() : 0;
}

// What the probe's connection heard: the answers to its pings, each with
// the moment it came in and how long its reader had waited for a processor
// since the wake-up that read it, and the ends of windows. A thread of its own reads them, so the
// probe's other work (a look-up of the window, a wait for the display's
// watch) never makes an answer look late.
struct Inbox {
    struct Heard {
        bool destroyed = false;
        uint32_t value = 0; // the ping's stamp, or the window that ended
        Clock::time_point at;
        qint64 readerLate = 0;
    };
    std::mutex mutex;
    std::deque<Heard> heard;
    std::atomic<pid_t> readerTid{0};

    std::deque<Heard> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(heard, {});
    }
};

void readAnswers(xcb_connection_t* c, xcb_atom_t protocols, xcb_atom_t ping, Inbox* inbox, const std::atomic<bool>* stop)
{
    inbox->readerTid = pid_t(::gettid());
    pollfd readable{xcb_get_file_descriptor(c), POLLIN, 0};
    // Only the wait that delayed a read counts against the answer: the
    // reader's waits over the rest of a long stall (it wakes every 5 ms) are
    // none of the ping's, and on a busy machine they took a stopped
    // program's whole stall away.
    qint64 waitedAtWake = probeWaitedForCpuNs();
    while (!stop->load() && !xcb_connection_has_error(c)) {
        while (xcb_generic_event_t* generic = xcb_poll_for_event(c)) {
            Inbox::Heard heard{false, 0, Clock::now(), 0};
            bool keep = false;
            if ((generic->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* answer = reinterpret_cast<const xcb_client_message_event_t*>(generic);
                keep = answer->type == protocols && answer->data.data32[0] == ping;
                heard.value = answer->data.data32[1];
            } else if ((generic->response_type & 0x7f) == XCB_DESTROY_NOTIFY) {
                keep = true;
                heard.destroyed = true;
                heard.value = reinterpret_cast<const xcb_destroy_notify_event_t*>(generic)->window;
            }
            std::free(generic);
            if (keep) {
                heard.readerLate = probeWaitedForCpuNs() - waitedAtWake;
                std::lock_guard<std::mutex> lock(inbox->mutex);
                inbox->heard.push_back(heard);
            }
        }
        waitedAtWake = probeWaitedForCpuNs();
        ::poll(&readable, 1, 5);
    }
}

qint64 fileSize(const QString& path) { return QFileInfo(path).size(); }

}  // namespace

// What the program's main thread was doing at one moment of a late turn, as
// the kernel tells it: on a processor (or waiting for one), or asleep in a
// system call (the call and its first argument), or in none (a page fault).
struct Sample {
    Clock::time_point at;
    QByteArray what;
    // Asleep on a futex while the display's server, the program's reader of
    // the display or its software rasteriser's threads had work: waiting on
    // a reply or a frame the display or the rasteriser still made; asleep in
    // a poll meanwhile: waiting for the ping they had not handed over.
    bool onDisplay = false;
    // How many times the main thread had been given a processor (-1: not
    // known): the same count at two samples that found it asleep means it
    // slept all the time between them.
    qint64 runs = -1;
};

namespace {

// The threads of the program a main-thread wait may be a wait for: the
// toolkit's reader of the display connection and the software rasteriser's
// workers (a GPU's work on a real machine).
struct DisplayThreads {
    QList<qint64> tids;
    Clock::time_point listed;
};

void listDisplayThreads(qint64 pid, DisplayThreads& threads)
{
    threads.tids.clear();
    threads.listed = Clock::now();
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + QLatin1Char('/') + task + QStringLiteral("/comm"));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QByteArray name = comm.readAll().trimmed();
        if (name == "QXcbEventQueue" || name.startsWith("llvmpipe-"))
            threads.tids << task.toLongLong();
    }
}

// A thread's state letter from its stat line ('?' when it is gone).
char threadState(const QString& statPath)
{
    QFile stat(statPath);
    if (!stat.open(QIODevice::ReadOnly))
        return '?';
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && close + 2 < line.size() ? line[close + 2] : '?';
}

bool displayBusy(qint64 pid, qint64 serverPid, const DisplayThreads& threads)
{
    if (serverPid > 0 && threadState(QStringLiteral("/proc/%1/stat").arg(serverPid)) == 'R')
        return true;
    for (qint64 tid : threads.tids)
        if (threadState(QStringLiteral("/proc/%1/task/%2/stat").arg(pid).arg(tid)) == 'R')
            return true;
    return false;
}

// What the descriptors of the process are open on ("socket:[...]",
// "anon_inode:inotify", a path), read every so often: a descriptor being
// closed has already left the process's table when the call is sampled.
using Descriptors = QHash<long, QByteArray>;

QByteArray readDescriptor(qint64 pid, const QString& fd)
{
    char link[256];
    const QByteArray path = QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(fd).toLocal8Bit();
    const ssize_t n = ::readlink(path.constData(), link, sizeof link - 1);
    return n > 0 ? QByteArray(link, int(n)) : QByteArray();
}

void listDescriptors(qint64 pid, Descriptors& descriptors)
{
    descriptors.clear();
    for (const QString& fd : QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        descriptors.insert(fd.toLong(), readDescriptor(pid, fd));
}

QByteArray descriptorTarget(qint64 pid, long fd, const Descriptors& known)
{
    const QByteArray now = readDescriptor(pid, QString::number(fd));
    return now.isEmpty() ? known.value(fd) : now;
}

QByteArray syscallName(qint64 pid, long number, const QByteArray& firstArgument, const QByteArray& secondArgument,
                       const Descriptors& known)
{
#if defined(__x86_64__)
    static const std::pair<long, const char*> kNames[] = {
        {0, "read"}, {1, "write"}, {3, "close"}, {7, "poll"}, {9, "mmap"}, {10, "mprotect"}, {11, "munmap"},
        {23, "select"}, {35, "nanosleep"}, {42, "connect"}, {44, "sendto"}, {45, "recvfrom"}, {46, "sendmsg"},
        {47, "recvmsg"}, {56, "clone"}, {59, "execve"}, {61, "wait4"}, {74, "fsync"}, {75, "fdatasync"},
        {202, "futex"}, {230, "clock_nanosleep"}, {232, "epoll_wait"}, {257, "openat"}, {262, "newfstatat"},
        {271, "ppoll"}, {435, "clone3"},
    };
    for (const auto& [n, name] : kNames) {
        if (n == number) {
            // A loop's poll watches its wake-up and its sockets; a wait for
            // one socket or one child watches one or a few.
            if (n == 7 || n == 271)
                return QByteArray(name) + "(" + QByteArray::number(secondArgument.toLongLong(nullptr, 16))
                       + " descriptors)";
            const bool withFd = n == 0 || n == 1 || n == 3 || n == 74 || n == 75 || (n >= 42 && n <= 47);
            if (!withFd)
                return name;
            const long fd = long(firstArgument.toLongLong(nullptr, 16));
            const QByteArray target = descriptorTarget(pid, fd, known);
            return QByteArray(name) + "(fd " + QByteArray::number(qlonglong(fd))
                   + (target.isEmpty() ? QByteArray() : ", " + target) + ")";
        }
    }
#else
    Q_UNUSED(pid);
    Q_UNUSED(firstArgument);
    Q_UNUSED(secondArgument);
    Q_UNUSED(known);
#endif
    return "system call " + QByteArray::number(number);
}

QByteArray sampleMainThread(qint64 pid, const Descriptors& known)
{
    const char state = threadState(QStringLiteral("/proc/%1/task/%1/stat").arg(pid));
    if (state == '?')
        return {};
    if (state == 'R')
        return "on a processor or waiting for one";
    if (state == 'T' || state == 't')
        return "stopped";
    QFile call(QStringLiteral("/proc/%1/task/%1/syscall").arg(pid));
    const QList<QByteArray> fields = call.open(QIODevice::ReadOnly) ? call.readAll().trimmed().split(' ') : QList<QByteArray>();
    const QByteArray how = state == 'D' ? "in the kernel, not to be woken" : "asleep";
    if (fields.isEmpty() || fields[0] == "running")
        return how;
    const long number = fields[0].toLong();
    if (number < 0)
        return how + " outside a system call (a page fault)";
    return how + " in " + syscallName(pid, number, fields.value(1).mid(2), fields.value(2).mid(2), known);
}

// A poll of the event loop, which watches its wake-up, its timers and the
// program's sockets; a wait for one socket's answer or one child watches one
// to four descriptors, and is a stall of its own.
bool inTheLoopsPoll(const QByteArray& what)
{
    static const QRegularExpression poll(QStringLiteral("^asleep in p?poll\\((\\d+) descriptors\\)"));
    const QRegularExpressionMatch match = poll.match(QString::fromLatin1(what));
    return match.hasMatch() && match.captured(1).toInt() >= 5;
}

// The times the main thread had been given a processor, from its schedstat.
qint64 mainThreadRuns(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/task/%1/schedstat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = file.readAll().split(' ');
    return fields.size() >= 3 ? fields[2].trimmed().toLongLong() : -1;
}

// How long of from..to the samples found the main thread waiting on the
// display or the rasteriser: each such sample counts until the next one,
// at most 20 ms (a sampler that got no processor for longer knows no more),
// unless the next one found the same wait and the thread had not run
// between them: then it slept through.
qint64 displayWaitDuring(const std::deque<Sample>& samples, Clock::time_point from, Clock::time_point to)
{
    Clock::duration waited{};
    for (auto it = samples.cbegin(); it != samples.cend(); ++it) {
        if (!it->onDisplay || it->at < from || it->at >= to)
            continue;
        const auto next = std::next(it);
        const Clock::time_point until = std::min(next != samples.cend() ? next->at : to, to);
        const bool sleptThrough = next != samples.cend() && next->onDisplay && it->runs >= 0 && next->runs == it->runs
                                  && next->what == it->what;
        waited += sleptThrough ? until - it->at : std::min<Clock::duration>(until - it->at, std::chrono::milliseconds(20));
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(waited).count();
}

// The samples between two moments, most frequent first, each with its share.
QString summarize(const std::deque<Sample>& samples, Clock::time_point from, Clock::time_point to)
{
    QMap<QByteArray, int> counts;
    int total = 0;
    for (const Sample& sample : samples) {
        if (sample.at >= from && sample.at <= to) {
            ++counts[sample.what + (sample.onDisplay ? " with the display or the rasteriser busy" : "")];
            ++total;
        }
    }
    if (total == 0)
        return QStringLiteral("the main thread was not sampled");
    QList<std::pair<int, QByteArray>> ranked;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        ranked.append({it.value(), it.key()});
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList parts;
    for (const auto& [count, what] : ranked)
        parts << QStringLiteral("%1 (%2 of %3 samples)").arg(QString::fromLatin1(what)).arg(count).arg(total);
    return QStringLiteral("the main thread meanwhile: ") + parts.join(QStringLiteral(", "));
}


} // namespace

// Times when the display answered nobody: a client holding the server
// grabbed (a screen-capture tool does, for its whole capture) or a server
// waiting for a processor. A ping cannot be answered then, whatever the
// program does, so a ping's time loses its overlap with them.
class ServerWatch {
public:
    // One question answered: a span when it took longer than the slack.
    void answered(Clock::time_point asked, Clock::time_point answered, bool slow)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (slow) {
                m_spans.push_back({asked, answered});
                while (m_spans.size() > 4096)
                    m_spans.pop_front();
            }
            m_lastAsked = asked;
        }
        m_caughtUp.notify_all();
    }

    // Waits (at most `patience`) until a question asked at or after `at` has
    // been answered: the spans up to `at` are then all known, however late
    // the watch's thread got a processor after the display came back.
    void catchUp(Clock::time_point at, Clock::duration patience)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_caughtUp.wait_for(lock, patience, [&] { return m_lastAsked >= at; });
    }

    // How long of from..to the display was away, in nanoseconds.
    qint64 awayDuring(Clock::time_point from, Clock::time_point to) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Clock::duration away{};
        Clock::time_point covered = from;
        for (const Span& span : m_spans) {
            const Clock::time_point begin = std::max(span.from, covered);
            const Clock::time_point end = std::min(span.to, to);
            if (end > begin) {
                away += end - begin;
                covered = end;
            }
        }
        return std::chrono::duration_cast<std::chrono::nanoseconds>(away).count();
    }

private:
    struct Span {
        Clock::time_point from, to;
    };
    mutable std::mutex m_mutex;
    std::condition_variable m_caughtUp;
    std::deque<Span> m_spans;
    Clock::time_point m_lastAsked;
};

// Asks the display for the focus, which needs nothing of any other client,
// and keeps each answer slower than the slack as a time the display was away.
// The watch's own wait for a processor, which comes when the answer wakes it,
// is no absence of the display's: on a busy machine it made a stopped
// program's stall look like the display away, and the stall went unreported.
static void watchServer(xcb_connection_t* c, ServerWatch* watch, const std::atomic<bool>* stop)
{
    constexpr auto kSlack = std::chrono::milliseconds(10);
    while (!stop->load() && !xcb_connection_has_error(c)) {
        const qint64 waitedBefore = probeWaitedForCpuNs();
        const Clock::time_point asked = Clock::now();
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        const Clock::time_point read = Clock::now();
        const Clock::time_point answered =
            std::max(asked, read - std::chrono::nanoseconds(probeWaitedForCpuNs() - waitedBefore));
        watch->answered(asked, answered, answered - asked > kSlack);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Samples what the program's main thread does while a ping is unanswered
// past kSampleAfter, on a thread of its own, so that the probe's look-ups
// and its waits for the display's watch leave no gap in the samples.
// The main thread's stack, from a debugger where one is installed and may
// attach; empty otherwise.
QString mainThreadStack(qint64 pid)
{
    const std::string command = "timeout 60 gdb -batch -nx -p " + std::to_string(pid)
                                + " -ex 'thread apply 1 bt 40' 2>/dev/null";
    FILE* gdb = ::popen(command.c_str(), "r");
    if (!gdb)
        return {};
    QByteArray out;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, gdb)) > 0)
        out.append(buffer, qsizetype(n));
    ::pclose(gdb);
    QStringList frames;
    for (const QByteArray& line : out.split('\n'))
        if (line.startsWith('#'))
            frames << QString::fromLocal8Bit(line);
    return frames.join(QLatin1Char('\n'));
}

class Sampler {
public:
    // The main thread's stack taken in the present stall, if it lasted.
    QString stack() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stack;
    }

    // The oldest unanswered ping was sent then (none: the epoch).
    void setOldestPending(Clock::time_point at) { m_oldestPending.store(at.time_since_epoch().count()); }

    std::deque<Sample> samples() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_samples;
    }

    pid_t tid() const { return m_tid.load(); }

    void run(qint64 pid, qint64 serverPid, const std::atomic<bool>* stop)
    {
        m_tid = pid_t(::gettid());
        DisplayThreads displayThreads;
        Descriptors descriptors;
        Clock::time_point listed;
        bool stackTaken = false;
        while (!stop->load()) {
            const Clock::time_point now = Clock::now();
            if (now - listed > kWindowLookup) {
                listDescriptors(pid, descriptors);
                listed = now;
            }
            const Clock::time_point oldest{Clock::duration(m_oldestPending.load())};
            if (oldest.time_since_epoch().count() == 0) {
                stackTaken = false;
            } else if (!stackTaken && now - oldest > kStackAfter) {
                stackTaken = true;
                QString stack = mainThreadStack(pid);
                std::lock_guard<std::mutex> lock(m_mutex);
                m_stack = std::move(stack);
            }
            if (oldest.time_since_epoch().count() != 0 && now - oldest > kSampleAfter) {
                const qint64 runs = mainThreadRuns(pid);
                Sample sample{now, sampleMainThread(pid, descriptors)};
                // Read on both sides of the state: unchanged, nothing ran between.
                sample.runs = mainThreadRuns(pid) == runs ? runs : -1;
                // Asleep in its loop's poll, the main thread waits for the
                // ping itself, which the display's server or the toolkit's
                // reader of the connection has not handed over yet.
                if (sample.what.startsWith("asleep in futex") || inTheLoopsPoll(sample.what)) {
                    if (Clock::now() - displayThreads.listed > kWindowLookup)
                        listDisplayThreads(pid, displayThreads);
                    sample.onDisplay = displayBusy(pid, serverPid, displayThreads);
                }
                std::lock_guard<std::mutex> lock(m_mutex);
                m_samples.push_back(sample);
                while (m_samples.size() > 4096)
                    m_samples.pop_front();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

private:
    std::atomic<Clock::rep> m_oldestPending{0};
    std::atomic<pid_t> m_tid{0};
    mutable std::mutex m_mutex;
    std::deque<Sample> m_samples;
    QString m_stack;
};

struct LoopProbe::Run {
    qint64 pid = 0;
    qint64 serverPid = 0;
    QString logPath;
    std::atomic<bool> stop{false};
    // The stamps of the last ping sent and the last one answered.
    std::atomic<uint32_t> sent{0};
    std::atomic<uint32_t> answered{0};
    std::mutex mutex;
    QStringList stalls;
    QStringList startUps;
    ServerWatch server;
    Sampler sampler;
    std::thread thread;
    std::thread serverThread;
    std::thread samplerThread;
};

qint64 mainThreadWaitedForCpuNs(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/task/%1/schedstat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = file.readAll().split(' ');
    return fields.size() >= 2 ? fields[1].trimmed().toLongLong() : 0;
}

// The same for every thread of a process (0 when none is given or it is gone).
static qint64 processWaitedForCpuNs(qint64 pid)
{
    if (pid <= 0)
        return 0;
    qint64 waited = 0;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks + QLatin1Char('/') + task + QStringLiteral("/schedstat"));
        if (file.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> fields = file.readAll().split(' ');
            waited += fields.size() >= 2 ? fields[1].trimmed().toLongLong() : 0;
        }
    }
    return waited;
}

LoopProbe::LoopProbe() = default;
LoopProbe::~LoopProbe() { end(); }

bool LoopProbe::watching() const { return m_run != nullptr; }

void LoopProbe::begin(const QString& displayName, const QString& authorityFile, qint64 pid, const QString& logPath,
                      qint64 serverPid)
{
    end();
    m_run = std::make_unique<Run>();
    m_run->pid = pid;
    m_run->serverPid = serverPid;
    m_run->logPath = logPath;
    const QByteArray display = displayName.toLocal8Bit();
    const QByteArray cookie = cookieOf(authorityFile);
    const qint64 limitNs = qint64(vqtest::MainLoopWatch::limitMs()) * 1000000;
    Run* run = m_run.get();
    const auto connect = [display, cookie] { return connectToDisplay(display, cookie); };
    run->samplerThread = std::thread([run] { run->sampler.run(run->pid, run->serverPid, &run->stop); });
    run->serverThread = std::thread([run, connect] {
        xcb_connection_t* c = connect();
        if (c && !xcb_connection_has_error(c))
            watchServer(c, &run->server, &run->stop);
        if (c)
            xcb_disconnect(c);
    });
    run->thread = std::thread([run, display, connect, limitNs] {
        xcb_connection_t* c = connect();
        if (!c || xcb_connection_has_error(c)) {
            std::lock_guard<std::mutex> lock(run->mutex);
            run->stalls << QStringLiteral("the loop probe cannot open the display %1").arg(QString::fromLatin1(display));
            if (c)
                xcb_disconnect(c);
            return;
        }
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS");
        const xcb_atom_t ping = atom(c, "_NET_WM_PING");
        const xcb_atom_t pidAtom = atom(c, "_NET_WM_PID");
        // The toolkit sends its answer to the root window for those that
        // watch its structure; its children's ends come with the substructure.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c);
        Inbox inbox;
        std::thread reader(readAnswers, c, protocols, ping, &inbox, &run->stop);
        while (inbox.readerTid.load() == 0 && !run->stop.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));

        struct Sent {
            uint32_t stamp;
            Clock::time_point at;
            qint64 waited;
            qint64 probeWaited;
            qint64 samplerWaited;
            qint64 serverWaited;
            qint64 logSize;
        };
        std::deque<Sent> pending;
        // A stall long enough for the sampler to have taken the main thread's stack.
        const auto withStack = [&](qint64 awayNs) {
            const QString stack = run->sampler.stack();
            if (awayNs < std::chrono::duration_cast<std::chrono::nanoseconds>(kStackAfter).count() || stack.isEmpty())
                return QString();
            return QStringLiteral("\nits stack %1 s in:\n").arg(kStackAfter.count()) + stack;
        };
        const auto pendingChanged = [&] {
            run->sampler.setOldestPending(pending.empty() ? Clock::time_point{} : pending.front().at);
        };
        uint32_t stamp = 1;
        xcb_window_t target = XCB_WINDOW_NONE;
        Clock::time_point lookedUp;
        Clock::time_point frozenUntil; // pings sent before the end of a reported stall
        const auto findWindow = [&] {
            target = XCB_WINDOW_NONE;
            xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
            if (!tree)
                return;
            const xcb_window_t* children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree) && target == XCB_WINDOW_NONE; ++i) {
                xcb_get_property_reply_t* property = xcb_get_property_reply(
                    c, xcb_get_property(c, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
                const bool ours = property && xcb_get_property_value_length(property) == 4
                                  && *static_cast<const uint32_t*>(xcb_get_property_value(property)) == uint32_t(run->pid);
                std::free(property);
                // Only the toolkit's own windows answer; its client leader and
                // selection owners carry the process id too, and no protocols.
                if (ours && answersPings(c, children[i], protocols, ping))
                    target = children[i];
            }
            std::free(tree);
        };
        while (!run->stop.load() && !xcb_connection_has_error(c)) {
            const Clock::time_point now = Clock::now();
            if (target == XCB_WINDOW_NONE || now - lookedUp > kWindowLookup) {
                findWindow();
                lookedUp = now;
            }
            if (target != XCB_WINDOW_NONE) {
                xcb_client_message_event_t event{};
                event.response_type = XCB_CLIENT_MESSAGE;
                event.format = 32;
                event.window = target;
                event.type = protocols;
                event.data.data32[0] = ping;
                event.data.data32[1] = stamp;
                event.data.data32[2] = target;
                xcb_send_event(c, 0, target, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
                xcb_flush(c);
                run->sent.store(stamp);
                pending.push_back({stamp++, now, mainThreadWaitedForCpuNs(run->pid), probeWaitedForCpuNs(),
                                   probeWaitedForCpuNs(run->sampler.tid()), processWaitedForCpuNs(run->serverPid),
                                   fileSize(run->logPath)});
                pendingChanged();
            }
            const Clock::time_point until = now + kPingPeriod;
            while (Clock::now() < until && !run->stop.load()) {
                for (const Inbox::Heard& heard : inbox.take()) {
                    if (heard.destroyed) {
                        if (heard.value == target) {
                            // Its pings will never be answered.
                            target = XCB_WINDOW_NONE;
                            pending.clear();
                            pendingChanged();
                        }
                        continue;
                    }
                    const Clock::time_point answered = heard.at;
                    while (!pending.empty() && pending.front().stamp <= heard.value) {
                        const Sent sent = pending.front();
                        pending.pop_front();
                        pendingChanged();
                        if (sent.stamp != heard.value || sent.at < frozenUntil)
                            continue;
                        std::deque<Sample> samples = run->sampler.samples();
                        const auto tookNs = [&] {
                            return std::chrono::duration_cast<std::chrono::nanoseconds>(answered - sent.at).count()
                                   - (mainThreadWaitedForCpuNs(run->pid) - sent.waited)
                                   - heard.readerLate
                                   // The display away, its server waiting for a
                                   // processor, or the main thread seen waiting on
                                   // the display or the rasteriser: one cause seen
                                   // three ways, counted once.
                                   - std::max({run->server.awayDuring(sent.at, answered),
                                               processWaitedForCpuNs(run->serverPid) - sent.serverWaited,
                                               displayWaitDuring(samples, sent.at, answered)});
                        };
                        qint64 took = tookNs();
                        if (took <= limitNs)
                            continue;
                        // Late as far as is known: judged once the display's
                        // watch has answered past this ping's answer.
                        run->server.catchUp(answered, std::chrono::seconds(2));
                        samples = run->sampler.samples();
                        took = tookNs();
                        if (took <= limitNs)
                            continue;
                        frozenUntil = answered;
                        QFile log(run->logPath);
                        QByteArray whole;
                        if (log.open(QIODevice::ReadOnly))
                            whole = log.readAll();
                        const QByteArray logged = whole.mid(sent.logSize, 4000);
                        std::lock_guard<std::mutex> lock(run->mutex);
                        (withinStartUp(whole, sent.logSize) ? run->startUps : run->stalls)
                            << QStringLiteral("the program's main thread left its event loop for %1 ms "
                                              "(limit %2 ms); %3 (the probe's sampler waited %4 ms for a "
                                              "processor); it logged meanwhile:\n%5")
                                   .arg(took / 1000000)
                                   .arg(limitNs / 1000000)
                                   .arg(summarize(samples, sent.at, answered))
                                   .arg((probeWaitedForCpuNs(run->sampler.tid()) - sent.samplerWaited) / 1000000)
                                   .arg(QString::fromLocal8Bit(logged).trimmed())
                                   + withStack(took);
                    }
                    // Judged: a waitForAnswer() may end the watch now.
                    run->answered.store(std::max(run->answered.load(), heard.value));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        // A loop still away when the watch ends: the oldest unanswered ping
        // of a process that still runs.
        reader.join();
        for (const Inbox::Heard& heard : inbox.take())
            while (!heard.destroyed && !pending.empty() && pending.front().stamp <= heard.value)
                pending.pop_front();
        while (!pending.empty() && pending.front().at < frozenUntil)
            pending.pop_front();
        if (!pending.empty() && ::kill(pid_t(run->pid), 0) == 0) {
            const Clock::time_point now = Clock::now();
            const qint64 away = std::chrono::duration_cast<std::chrono::nanoseconds>(now - pending.front().at).count()
                                - (mainThreadWaitedForCpuNs(run->pid) - pending.front().waited)
                                - (probeWaitedForCpuNs() - pending.front().probeWaited)
                                - std::max(run->server.awayDuring(pending.front().at, now),
                                           processWaitedForCpuNs(run->serverPid) - pending.front().serverWaited);
            if (away > limitNs) {
                std::lock_guard<std::mutex> lock(run->mutex);
                run->stalls << QStringLiteral("the program's main thread had not come back to its event loop "
                                              "for %1 ms when the watch ended")
                                       .arg(away / 1000000)
                                   + withStack(away);
            }
        }
        xcb_disconnect(c);
    });
}

QStringList LoopProbe::stallsSoFar() const
{
    if (!m_run)
        return {};
    std::lock_guard<std::mutex> lock(m_run->mutex);
    return m_run->stalls;
}

bool LoopProbe::waitForAnswer(int timeoutMs)
{
    if (!m_run)
        return false;
    const uint32_t after = m_run->sent.load();
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < until) {
        if (m_run->answered.load() > after)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

QStringList LoopProbe::end()
{
    m_startUps.clear();
    if (!m_run)
        return {};
    m_run->stop.store(true);
    m_run->thread.join();
    m_run->serverThread.join();
    m_run->samplerThread.join();
    QStringList stalls;
    {
        std::lock_guard<std::mutex> lock(m_run->mutex);
        stalls = m_run->stalls;
        m_startUps = m_run->startUps;
    }
    m_run.reset();
    return stalls;
}

} // namespace programtest

