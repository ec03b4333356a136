// Trace back end: one lock serialises formatting and output; a filtered-out
// call costs two comparisons and takes no lock.
#include "modules/trace/qxtrace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <syslog.h>

namespace {

constexpr int kDebugBufferCount = 100;
// The terminator is included, so a caller's formatted text is cut after 2047 characters. The
// prefix, project and function name are added later in a std::string and don't count against this.
constexpr int kDebugBufferSize = 2048;
constexpr uint64_t kDefaultArea = 0xFFFFFFFF;
constexpr unsigned long kDefaultLevel = 2;
constexpr unsigned long kDefaultLimit = 0x500000;
constexpr const char* kDefaultProject = "Zolvx";
constexpr const char* kDefaultLogDir = "Nortavo\\Zolvx";
#ifdef QXTRACE_CLIENT_LIBRARY
constexpr const char* kDefaultLogName = "connlib";
#else
constexpr const char* kDefaultLogName = "connsvc";
#endif

struct AreaLabel {
    unsigned long Area;
    const char* Prefix;
};

// The two builds differ in which area value earns which label.
#ifdef QXTRACE_CLIENT_LIBRARY
constexpr AreaLabel kAreaLabels[] = {{1, "General : "}, {64, "Service : "}, {128, "Setting : "}, {256, "Socket : "}};
#else
// Labels match whole values, not bits: in this build an area of 2 or 64 has no entry and gets
// kOtherAreaPrefix.
constexpr AreaLabel kAreaLabels[] = {{1, "General : "}, {8, "Service : "}, {16, "Setting : "}, {32, "Socket : "}};
#endif
constexpr const char* kOtherAreaPrefix = "All : ";

// The two filter values are atomic because DbgOut reads them before it takes traceLock.
std::atomic<uint64_t> g_DebugArea{kDefaultArea};
std::atomic<unsigned long> g_DebugLevel{kDefaultLevel};
// The strings, the limit and the sink are plain objects, so they are read and written under
// traceLock.
std::string g_Project = kDefaultProject;
std::string g_LogDir = kDefaultLogDir;
std::string g_LogName = kDefaultLogName;
unsigned long g_Limit = kDefaultLimit;

char g_DebugBuffer[kDebugBufferCount][kDebugBufferSize];
// 0 marks a free buffer and 1 a taken one; static storage starts them all at 0.
std::atomic<int> g_DebugBufferBusy[kDebugBufferCount];

std::mutex traceLock;
DbgSink g_Sink;

const char* labelPrefix(unsigned long area)
{
    for (const AreaLabel& label : kAreaLabels) {
        if (label.Area == area)
            return label.Prefix;
    }
    return kOtherAreaPrefix;
}

// Claims the first free buffer by swapping its flag from 0 to 1, or returns -1 when none is free.
// The caller gives the buffer back by storing 0.
int takeBuffer()
{
    for (int i = 0; i < kDebugBufferCount; ++i) {
        int expected = 0;
        if (g_DebugBufferBusy[i].compare_exchange_strong(expected, 1))
            return i;
    }
    return -1;
}

} // namespace

// A null string or a zero number selects the default, so level 0 means 2, not silence. An empty
// project string is kept as it is and drops the project bracket from each line.
void DlSetDebugParameter(const char* project, const char* logDir, const char* logName, unsigned long area,
                         unsigned long level, unsigned long limit)
{
    std::lock_guard<std::mutex> lock(traceLock);
    g_Project = project ? project : kDefaultProject;
    g_LogDir = logDir ? logDir : kDefaultLogDir;
    g_LogName = logName ? logName : kDefaultLogName;
    g_DebugArea.store(area ? area : kDefaultArea);
    g_DebugLevel.store(level ? level : kDefaultLevel);
    g_Limit = limit ? limit : kDefaultLimit;
    for (auto& busy : g_DebugBufferBusy)
        busy.store(0);
}

long DbgOut(unsigned long area, unsigned long level, const char* function, unsigned long line, bool flag,
            const char* format, ...)
{
    // A line passes when its area shares a bit with the mask and its level is not above the limit.
    // With the defaults, area 8 at level 2 passes and area 8 at level 3 is dropped.
    if ((area & g_DebugArea.load(std::memory_order_relaxed)) == 0
        || level > g_DebugLevel.load(std::memory_order_relaxed))
        return 0;

    // Held until the line has been delivered, sink call included. The mutex is not recursive, so a
    // sink must not call DbgOut, DbgSetSink or DbgGetParameters.
    std::lock_guard<std::mutex> lock(traceLock);
    const int index = takeBuffer();
    if (index < 0)
        return 0;
    char* text = g_DebugBuffer[index];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, kDebugBufferSize, format, args);
    va_end(args);

    std::string message = labelPrefix(area);
    if (!g_Project.empty())
        message += "[" + g_Project + "]";
    message += "[";
    message += function ? function : "";
    message += ":" + std::to_string(line) + "\t] ";
    message += text;

    if (g_Sink)
        g_Sink(LOG_ERR, message);
    else
        syslog(LOG_ERR, "%s", message.c_str());
    g_DebugBufferBusy[index].store(0);
    return 0;
}

// Emits a heading line, then one line per 32 bytes. A length of 40 gives rows at 00000000 and
// 00000020, the second with 8 bytes and 24 blank cells. Null data or a length of 0 or less leaves
// just the heading.
void HexDump(const char* function, int line, const unsigned char* data, int length)
{
    DbgOut(1, 5, "HexDump", line, false, "%s():%05dline [%d]", function ? function : "", line, length);
    if (!data || length <= 0)
        return;
    static const char kHex[] = "0123456789abcdef";
    for (int offset = 0; offset < length; offset += 32) {
        // A full row takes 11 characters for the offset, 98 for the hex, 3 for the separator and
        // 34 for the text, plus the terminator: 147 of the 512.
        char out[512];
        int pos = std::snprintf(out, sizeof out, "%08x | ", offset);
        for (int i = 0; i < 32; ++i) {
            if (offset + i < length) {
                out[pos++] = kHex[data[offset + i] >> 4];
                out[pos++] = kHex[data[offset + i] & 0xF];
            } else {
                // Blank cells are as wide as hex ones, so the text column of a short last row
                // lines up with the rows above.
                out[pos++] = ' ';
                out[pos++] = ' ';
            }
            out[pos++] = ' ';
            if (i == 15 || i == 31)
                out[pos++] = ' ';
        }
        out[pos++] = ' ';
        out[pos++] = '|';
        out[pos++] = ' ';
        for (int i = 0; i < 32 && offset + i < length; ++i) {
            const unsigned char c = data[offset + i];
            out[pos++] = (c >= ' ' && c <= '~' && c != '%' && c != '\\') ? char(c) : '.';
            if (i == 15 || i == 31)
                out[pos++] = ' ';
        }
        out[pos] = '\0';
        DbgOut(1, 5, "HexDumpLine", line, false, "%s", out);
    }
}

void DbgSetSink(DbgSink sink)
{
    std::lock_guard<std::mutex> lock(traceLock);
    g_Sink = std::move(sink);
}

DbgParameters DbgGetParameters()
{
    // Taken under the lock that DlSetDebugParameter holds, so the six values come from the same
    // call and not from a half-finished change.
    std::lock_guard<std::mutex> lock(traceLock);
    return {g_Project, g_LogDir, g_LogName, g_DebugArea.load(), g_DebugLevel.load(), g_Limit};
}
