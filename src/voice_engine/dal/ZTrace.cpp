// The voice engine's trace line over syslog (identity "NAE", daemon facility).
#include "voice_engine/dal/ZTrace.h"

#include "voice_engine/dal/ZTraceRateLimiter.h"

#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>
#include <syslog.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <system_error>
#include <thread>

std::atomic<uint64_t> g_dwZTraceLevel{0};
std::mutex ZTraceMutex;

namespace {
std::atomic<uint32_t> traceTimeBase{0};
std::once_flag s_syslogInited;
std::mutex limiterMutex;
ZTraceRateLimiter limiter;
std::atomic<ZTraceObserver> traceObserver{nullptr};

uint64_t steadyMs()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

void toSystemLog(const std::string& line)
{
    std::call_once(s_syslogInited, [] { openlog("NAE", LOG_PID | LOG_CONS | LOG_PERROR, LOG_DAEMON); });
    syslog(LOG_ERR, "%s", line.c_str());
}

// The system log answers in its own time: with no logger listening, each line
// goes to the system console instead, which on a serial console takes
// milliseconds a line. The engine traces from the program's main thread and
// from its real-time audio threads, so one thread of its own writes the lines
// to the system log, in the order they were traced. It is never destroyed: static
// objects destroyed at exit still trace; the exit hook writes what is left and
// from then on lines are written by their caller.
class TraceWriter {
public:
    static TraceWriter& instance()
    {
        static TraceWriter* writer = [] {
            auto* created = new TraceWriter;
            std::atexit([] { instance().finish(); });
            return created;
        }();
        return *writer;
    }

    void post(std::string line)
    {
        // A forked child has no writer thread, and the lock may have been held
        // by it at the fork.
        if (getpid() != m_owner) {
            toSystemLog(line);
            return;
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        // A flood waits for room rather than growing without end or losing lines.
        m_room.wait(lock, [this] { return m_pending.size() < kMaxPending || !m_running; });
        if (!m_running) {
            lock.unlock();
            toSystemLog(line);
            return;
        }
        m_pending.push_back(std::move(line));
        ++m_posted;
        m_ready.notify_one();
    }

    void flush()
    {
        if (getpid() != m_owner)
            return;
        std::unique_lock<std::mutex> lock(m_mutex);
        const uint64_t wanted = m_posted;
        m_room.wait(lock, [this, wanted] { return m_written >= wanted || !m_running; });
    }

private:
    static constexpr size_t kMaxPending = 4096;

    TraceWriter()
    {
        try {
            m_thread = std::thread([this] { run(); });
            m_running = true;
        } catch (const std::system_error&) {
            // No thread to be had: each caller writes its own lines.
            return;
        }
        // A child forked while this thread is inside the system log would
        // find the log's lock held for good, and its own first line would
        // never return: a fork waits for the line being written.
        pthread_atfork([] { instance().m_writing.lock(); }, [] { instance().m_writing.unlock(); },
                       [] { instance().m_writing.unlock(); });
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_ready.wait(lock, [this] { return !m_pending.empty() || m_stopping; });
            if (m_pending.empty())
                return;
            const std::string next = std::move(m_pending.front());
            m_pending.pop_front();
            lock.unlock();
            {
                std::lock_guard<std::mutex> writing(m_writing);
                toSystemLog(next);
            }
            lock.lock();
            ++m_written;
            m_room.notify_all();
        }
    }

    void finish()
    {
        if (getpid() != m_owner)
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_running)
                return;
            m_stopping = true;
        }
        m_ready.notify_one();
        m_thread.join(); // it writes every pending line before it ends
        std::deque<std::string> late;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_running = false;
            late.swap(m_pending); // traced while the thread was ending
            m_room.notify_all();
        }
        for (const std::string& line : late)
            toSystemLog(line);
    }

    std::mutex m_mutex;
    std::mutex m_writing;
    std::condition_variable m_ready;
    std::condition_variable m_room;
    std::deque<std::string> m_pending;
    std::thread m_thread;
    const pid_t m_owner = getpid();
    bool m_running = false;
    bool m_stopping = false;
    uint64_t m_posted = 0;
    uint64_t m_written = 0;
};

void emit(const char* line)
{
    if (g_dwZTraceLevel.load() == 2) {
        std::lock_guard<std::mutex> lock(ZTraceMutex);
        std::printf("%s\n", line);
    }
    TraceWriter::instance().post(line);
}

void emitFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
void emitFormatted(const char* format, ...)
{
    char line[kZTraceLineMax + 1];
    va_list args;
    va_start(args, format);
    ZTraceFormatLine(line, ZTraceStampMs(), format, args);
    va_end(args);
    emit(line);
}
} // namespace

uint32_t ZTraceWallClockMs()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    return uint32_t(now.tv_sec) * 1000u + uint32_t(now.tv_usec / 1000);
}

void ZTraceSetTimeBase(uint32_t wallClockMs)
{
    traceTimeBase.store(wallClockMs);
}

uint32_t ZTraceStampMs()
{
    return ZTraceWallClockMs() - traceTimeBase.load();
}

size_t ZTraceFormatLine(char* line, uint32_t t, const char* format, va_list args)
{
    const size_t capacity = kZTraceLineMax + 1;
    int prefix = std::snprintf(line, capacity, "[NAE] %02u:%02u:%02u.%03u ", t / 3600000u % 24u, t / 60000u % 60u,
                               t / 1000u % 60u, t % 1000u);
    if (prefix < 0) {
        line[0] = '\0';
        return 0;
    }
    int body = std::vsnprintf(line + prefix, capacity - size_t(prefix), format, args);
    if (body < 0) {
        line[prefix] = '\0';
        return size_t(prefix);
    }
    size_t length = size_t(prefix) + size_t(body);
    return length > kZTraceLineMax ? kZTraceLineMax : length;
}

void ZTraceFlush()
{
    TraceWriter::instance().flush();
}

void ZTraceSetObserver(ZTraceObserver observer)
{
    traceObserver.store(observer);
}

void _ZTrace(const char* format, ...)
{
    if (const ZTraceObserver observer = traceObserver.load())
        observer(format);
    // Lines that peer input can trigger per packet would otherwise let a
    // peer flood the system log.
    uint32_t suppressed = 0;
    bool admitted;
    {
        std::lock_guard<std::mutex> lock(limiterMutex);
        admitted = limiter.admit(format, steadyMs(), suppressed);
    }
    if (suppressed)
        emitFormatted("suppressed %u lines of \"%.80s\"", suppressed, format);
    if (!admitted)
        return;

    char line[kZTraceLineMax + 1];
    va_list args;
    va_start(args, format);
    ZTraceFormatLine(line, ZTraceStampMs(), format, args);
    va_end(args);
    emit(line);
}
