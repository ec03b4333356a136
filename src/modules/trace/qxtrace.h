// Trace output of the connection daemon and the client library: filtered,
// formatted lines to the system log, one process-wide set of parameters.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Areas of the daemon's modules.
constexpr unsigned long CONNSVC_AREA_GENERAL = 1;
constexpr unsigned long CONNSVC_AREA_DATA = 2;
constexpr unsigned long CONNSVC_AREA_SERVICE = 8;
constexpr unsigned long CONNSVC_AREA_SERVICE_SOCKET = 32;
constexpr unsigned long CONNSVC_AREA_USB = 64;
constexpr unsigned long CONNSVC_AREA_USB_QUEUE = 128;

// Areas of the library's modules.
constexpr unsigned long CONNLIB_AREA_GENERAL = 1;
constexpr unsigned long CONNLIB_AREA_CONNECTION = 2;
constexpr unsigned long CONNLIB_AREA_DEVICE_HANDLE = 4;
constexpr unsigned long CONNLIB_AREA_DEVICE_SCAN = 8;
constexpr unsigned long CONNLIB_AREA_DEVICE_LIST = 16;
constexpr unsigned long CONNLIB_AREA_SOCKET = 256;
constexpr unsigned long CONNLIB_AREA_STACK = 512;

// Levels: 1 errors, 2 warnings and notable events, 3 to 5 ever finer detail.
constexpr unsigned long TRACE_LEVEL_ERROR = 1;
constexpr unsigned long TRACE_LEVEL_WARNING = 2;
constexpr unsigned long TRACE_LEVEL_INFO = 3;
constexpr unsigned long TRACE_LEVEL_DEBUG = 4;
constexpr unsigned long TRACE_LEVEL_VERBOSE = 5;

void DlSetDebugParameter(const char* project, const char* logDir, const char* logName, unsigned long area,
                         unsigned long level, unsigned long limit);

long DbgOut(unsigned long area, unsigned long level, const char* function, unsigned long line, bool flag,
            const char* format, ...) __attribute__((format(printf, 6, 7)));

void HexDump(const char* function, int line, const unsigned char* data, int length);

// Where finished lines go instead of the system log (tests read them this way);
// an empty function restores the system log. The priority is the syslog one.
using DbgSink = std::function<void(int priority, const std::string& message)>;
void DbgSetSink(DbgSink sink);

// What DlSetDebugParameter stored, for the information dump and for tests.
struct DbgParameters {
    std::string Project;
    std::string LogDir;
    std::string LogName;
    uint64_t Area;
    unsigned long Level;
    unsigned long Limit;
};
DbgParameters DbgGetParameters();

#define CONN_TRACE(area, level, ...) DbgOut((area), (level), __func__, __LINE__, false, __VA_ARGS__)
#define CONN_TRACE_FAIL(area, level, ...) DbgOut((area), (level), __func__, __LINE__, true, __VA_ARGS__)
