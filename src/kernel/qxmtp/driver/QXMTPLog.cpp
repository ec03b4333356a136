// Level test, line formatting and the two sinks of the driver's log.
#include "kernel/qxmtp/driver/QXMTPLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <syslog.h>

namespace qxmtp {
namespace {

std::atomic<int> g_logLevel{2};
std::atomic<int> g_logType{1};
std::mutex g_writerLock;
QXLogWriter g_writer;
std::once_flag g_syslogOpened;

constexpr int kSilentLevel = 99;
constexpr std::size_t kLineSize = 512;

const char* baseName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

int syslogPriority(int level)
{
    switch (level) {
    case kQXLogBugs: return LOG_CRIT;
    case kQXLogError: return LOG_ERR;
    case kQXLogWarning: return LOG_WARNING;
    case kQXLogNotice: return LOG_NOTICE;
    case kQXLogInfo: return LOG_INFO;
    default: return LOG_DEBUG;
    }
}

void emit(int level, const char* text)
{
    std::lock_guard<std::mutex> lock(g_writerLock);
    if (g_writer) {
        g_writer(level, text);
        return;
    }
    // The unconditional lines stay on standard error whatever the sink.
    if (level != 0 && g_logType.load(std::memory_order_relaxed) == 2) {
        std::call_once(g_syslogOpened, [] { openlog("qxmtp", LOG_PID, LOG_USER); });
        syslog(syslogPriority(level), "%s", text);
        return;
    }
    const std::size_t length = std::strlen(text);
    const bool newline = length > 0 && text[length - 1] == '\n';
    std::fprintf(stderr, newline ? "%s" : "%s\n", text);
}

} // namespace

int logLevel() { return g_logLevel.load(std::memory_order_relaxed); }
int logType() { return g_logType.load(std::memory_order_relaxed); }
void setLogLevel(int level) { g_logLevel.store(level, std::memory_order_relaxed); }
void setLogType(int type) { g_logType.store(type, std::memory_order_relaxed); }

bool logLevelEnabled(int level)
{
    const int current = g_logLevel.load(std::memory_order_relaxed);
    return current != kSilentLevel && current >= level;
}

void setLogWriter(QXLogWriter writer)
{
    std::lock_guard<std::mutex> lock(g_writerLock);
    g_writer = std::move(writer);
}

static void formatLine(char (&text)[kLineSize], const char* file, const char* function, int line, const char* tag,
                       const char* format, va_list args)
{
    const int used = std::snprintf(text, sizeof text, "[%s][%s()][%05d]%s", baseName(file), function, line, tag);
    if (used >= 0 && std::size_t(used) < sizeof text)
        std::vsnprintf(text + used, sizeof text - std::size_t(used), format, args);
}

void logLine(int level, const char* file, const char* function, int line, const char* tag, const char* format, ...)
{
    char text[kLineSize];
    va_list args;
    va_start(args, format);
    formatLine(text, file, function, line, tag, format, args);
    va_end(args);
    emit(level, text);
}

void logUnconditionalLine(const char* file, const char* function, int line, const char* tag, const char* format, ...)
{
    char text[kLineSize];
    va_list args;
    va_start(args, format);
    formatLine(text, file, function, line, tag, format, args);
    va_end(args);
    emit(0, text);
}

void logUnconditional(const char* format, ...)
{
    char text[kLineSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    emit(0, text);
}

void HexDump(int level, const char* owner, const char* caller, int line, const char* title, const unsigned char* data,
             int count)
{
    if (!logLevelEnabled(level))
        return;
    logLine(level, __FILE__, __func__, __LINE__, "", "%s : %s():%05dline [%s]", owner, caller, line, title);
    for (int offset = 0; data && offset < count; offset += 16)
        HexDumpLine(level, data + offset, count - offset, offset);
    logLine(level, __FILE__, __func__, __LINE__, "", "0x%08x", unsigned(count));
}

void HexDumpLine(int level, const unsigned char* data, int remaining, int offset)
{
    if (!logLevelEnabled(level))
        return;
    char text[kLineSize];
    int used = std::snprintf(text, sizeof text, "%08x | ", unsigned(offset));
    for (int i = 0; i < 16; ++i) {
        if (i < remaining)
            used += std::snprintf(text + used, sizeof text - std::size_t(used), "%02x", data[i]);
        else
            used += std::snprintf(text + used, sizeof text - std::size_t(used), "  ");
        used += std::snprintf(text + used, sizeof text - std::size_t(used), i == 7 ? "  " : " ");
    }
    used += std::snprintf(text + used, sizeof text - std::size_t(used), " | ");
    const int shown = remaining < 16 ? remaining : 16;
    for (int i = 0; i < shown; ++i) {
        const unsigned char byte = data[i];
        text[used++] = (byte >= 0x20 && byte <= 0x7E) ? char(byte) : '.';
        if (i == 7)
            text[used++] = ' ';
    }
    text[used] = '\0';
    logLine(level, __FILE__, __func__, __LINE__, "", "%s", text);
}

} // namespace qxmtp
