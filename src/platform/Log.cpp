// Logger back end: a mutex keeps lines from different threads whole.
#include "platform/Log.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <mutex>
#include <syslog.h>

namespace platform::log {

std::optional<Level> levelNamed(const char* name)
{
    if (!name)
        return std::nullopt;
    static const std::pair<const char*, Level> kNames[] = {{"error", Level::Error}, {"warning", Level::Warning},
                                                           {"info", Level::Info},   {"debug", Level::Debug},
                                                           {"verbose", Level::Verbose}};
    for (const auto& [text, level] : kNames) {
        if (std::strcmp(name, text) == 0)
            return level;
    }
    return std::nullopt;
}

namespace {
std::mutex g_mutex;
Sink g_sink;
bool g_syslog = false;
std::atomic<int> g_threshold{static_cast<int>(levelNamed(std::getenv("VQ_LOG_LEVEL")).value_or(Level::Info))};

int syslogPriority(Level level)
{
    switch (level) {
    case Level::Error: return LOG_ERR;
    case Level::Warning: return LOG_WARNING;
    case Level::Info: return LOG_NOTICE;
    case Level::Debug: return LOG_INFO;
    case Level::Verbose: return LOG_DEBUG;
    }
    return LOG_DEBUG;
}
} // namespace

void write(Level level, std::string_view tag, std::string_view message)
{
    if (static_cast<int>(level) > g_threshold.load(std::memory_order_relaxed))
        return;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_sink) {
        g_sink(level, tag, message);
    } else {
        std::fprintf(stderr, "[%.*s] %.*s\n", int(tag.size()), tag.data(), int(message.size()),
                     message.data());
    }
    if (g_syslog) {
        std::string line(message);
        syslog(syslogPriority(level), "[%.*s] %s", int(tag.size()), tag.data(), line.c_str());
    }
}

void setThreshold(Level level) { g_threshold.store(static_cast<int>(level)); }
Level threshold() { return static_cast<Level>(g_threshold.load()); }

void enableSyslog(const char* ident)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    openlog(ident, LOG_PID, LOG_USER);
    g_syslog = true;
}

void setSink(Sink sink)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_sink = std::move(sink);
}

} // namespace platform::log
