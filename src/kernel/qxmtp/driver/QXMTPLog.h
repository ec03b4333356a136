// The driver's leveled log: one fixed line format ("[file][function()][line]",
// a level tag, the text), the level and sink settings, and the hex dumps of
// transferred bytes. Lines go to standard error, or to syslog with type 2;
// the unconditional lines always go to standard error.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace qxmtp {

enum QXLogLevelValue : int {
    kQXLogBugs = 1,
    kQXLogError = 2,
    kQXLogWarning = 3,
    kQXLogNotice = 4,
    kQXLogInfo = 5,
    kQXLogVerbose = 6,
    kQXLogDump = 7,
};

// Process-wide settings: read without a lock by every thread; a line written
// while one changes follows the old or the new value.
int logLevel();
int logType();
void setLogLevel(int level);
void setLogType(int type);

// A leveled line of level L is written when the level is not 99 and is at least L.
bool logLevelEnabled(int level);

// Receives every written line (level 0 for the unconditional ones). Tests
// capture lines this way; an empty function restores the standard sinks.
using QXLogWriter = std::function<void(int level, std::string_view line)>;
void setLogWriter(QXLogWriter writer);

// printf-style writers behind the macros below.
void logLine(int level, const char* file, const char* function, int line, const char* tag, const char* format, ...)
    __attribute__((format(printf, 6, 7)));
void logUnconditional(const char* format, ...) __attribute__((format(printf, 1, 2)));
// An unconditional line that carries the prefix and its own tag.
void logUnconditionalLine(const char* file, const char* function, int line, const char* tag, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// The driver's properties "QXLogLevel" and "QXLogType": numbers, or texts that
// make the property count as missing.
using QXPropertyValue = std::variant<std::int64_t, std::string>;
using QXPropertyDictionary = std::map<std::string, QXPropertyValue>;
constexpr const char* kQXLogLevelKey = "QXLogLevel";
constexpr const char* kQXLogTypeKey = "QXLogType";

// Hex dump of transferred bytes: header, one line per 16 bytes, trailer with the count.
void HexDump(int level, const char* owner, const char* caller, int line, const char* title, const unsigned char* data,
             int count);
void HexDumpLine(int level, const unsigned char* data, int remaining, int offset);

} // namespace qxmtp

// "[file][function()][line][TAG] text"
#define QXLOG(level, tag, ...)                                                                                         \
    do {                                                                                                               \
        if (::qxmtp::logLevelEnabled(level))                                                                           \
            ::qxmtp::logLine(level, __FILE__, __func__, __LINE__, tag, __VA_ARGS__);                                   \
    } while (0)
#define QXLOG_BUGS(...) QXLOG(::qxmtp::kQXLogBugs, "[BUGS] ", __VA_ARGS__)
#define QXLOG_ERRO(...) QXLOG(::qxmtp::kQXLogError, "[ERRO] ", __VA_ARGS__)
#define QXLOG_WARN(...) QXLOG(::qxmtp::kQXLogWarning, "[WARN] ", __VA_ARGS__)
#define QXLOG_NOTI(...) QXLOG(::qxmtp::kQXLogNotice, "[NOTI] ", __VA_ARGS__)
#define QXLOG_INFO(...) QXLOG(::qxmtp::kQXLogInfo, "[INFO] ", __VA_ARGS__)
#define QXLOG_VERB(...) QXLOG(::qxmtp::kQXLogVerbose, "[VERB] ", __VA_ARGS__)
// Lines whose text brings its own tag (":[ERRO]STP") or none.
#define QXLOG_RAW(level, ...) QXLOG(level, "", __VA_ARGS__)
#define QXLOG_ENTER() QXLOG_VERB("Enter")
// Written whatever the level.
#define QXIOLog(...) ::qxmtp::logUnconditional(__VA_ARGS__)
#define QXIOLOG_ERRO(...) ::qxmtp::logUnconditionalLine(__FILE__, __func__, __LINE__, "[ERRO] ", __VA_ARGS__)
#define QXHEXDUMP(level, owner, title, data, count)                                                                    \
    do {                                                                                                               \
        if (::qxmtp::logLevelEnabled(level))                                                                           \
            ::qxmtp::HexDump(level, owner, __func__, __LINE__, title, data, count);                                    \
    } while (0)
