// The one tagged logger: lines go to standard error and, when enabled, to
// syslog. Free of Qt so the daemon and the client library can use it too.
#pragma once

#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace platform::log {

enum class Level { Error = 1, Warning = 2, Info = 3, Debug = 4, Verbose = 5 };

// Writes one line "[tag] message". Lines above the current threshold are dropped.
void write(Level level, std::string_view tag, std::string_view message);

// The threshold starts at Info: state changes, warnings and errors. The
// environment variable VQ_LOG_LEVEL ("error", "warning", "info", "debug",
// "verbose") sets another; the traffic of the channels (every message read
// and written) shows from "debug" on.
void setThreshold(Level level);
Level threshold();
// The level of one of the names above; none for any other text.
std::optional<Level> levelNamed(const char* name);

// Also sends every line to syslog under the given identity (the daemon and the library).
void enableSyslog(const char* ident);

// Replaces standard error as the destination (tests capture lines this way);
// an empty function restores it.
using Sink = std::function<void(Level, std::string_view tag, std::string_view message)>;
void setSink(Sink sink);

// Builds a line with << and writes it when the statement ends.
class Line {
public:
    Line(Level level, std::string_view tag) : m_level(level), m_tag(tag) {}
    ~Line() { write(m_level, m_tag, m_stream.str()); }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;
    template <typename T> Line& operator<<(const T& value)
    {
        m_stream << value;
        return *this;
    }

private:
    Level m_level;
    std::string m_tag;
    std::ostringstream m_stream;
};

} // namespace platform::log

#define VQ_LOG_ERROR(tag) ::platform::log::Line(::platform::log::Level::Error, tag)
#define VQ_LOG_WARN(tag) ::platform::log::Line(::platform::log::Level::Warning, tag)
#define VQ_LOG_INFO(tag) ::platform::log::Line(::platform::log::Level::Info, tag)
#define VQ_LOG_DEBUG(tag) ::platform::log::Line(::platform::log::Level::Debug, tag)
