// The voice engine's trace line: every part of the engine writes through it.
// One system-log entry per line, stamped with the local time of day; each
// format may write a burst of lines per second, the rest are counted.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <mutex>

// 2 adds standard output as a destination; the engine sets 0 when it starts.
extern std::atomic<uint64_t> g_dwZTraceLevel;
// Serialises the standard-output destination.
extern std::mutex ZTraceMutex;

// Milliseconds since local midnight, the stamp of every line. (Epoch
// milliseconds cut to 32 bits, as a stamp, wrap every 49.7 days and read as a
// clock hours away from the real one.)
uint32_t ZTraceLocalTimeOfDayMs();

// Longest line, prefix included, without the terminator.
inline constexpr size_t kZTraceLineMax = 1023;

// Writes "[NAE] hh:mm:ss.mmm " and the formatted message into line (which
// holds kZTraceLineMax + 1 octets), cut to fit; returns the line's length.
size_t ZTraceFormatLine(char* line, uint32_t timeOfDayMs, const char* format, va_list args);

void _ZTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Lets a test see which lines the engine writes: the observer gets every
// line's format, before the rate limit. Null removes it.
using ZTraceObserver = void (*)(const char* format);
void ZTraceSetObserver(ZTraceObserver observer);
