// The voice engine's trace line over syslog (identity "NAE", daemon facility).
#include "voice_engine/dal/ZTrace.h"

#include "voice_engine/dal/ZTraceRateLimiter.h"

#include <sys/time.h>
#include <syslog.h>

#include <chrono>
#include <cstdio>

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

void emit(const char* line)
{
    if (g_dwZTraceLevel.load() == 2) {
        std::lock_guard<std::mutex> lock(ZTraceMutex);
        std::printf("%s\n", line);
    }
    std::call_once(s_syslogInited, [] { openlog("NAE", LOG_PID | LOG_CONS | LOG_PERROR, LOG_DAEMON); });
    syslog(LOG_ERR, "%s", line);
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
