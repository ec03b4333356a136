// The voice engine's trace line: every part of the engine writes through it.
// One system-log entry per line, stamped with the time since engine start-up.
// Each format may write a burst of lines per second and the rest are counted,
// so that a peer whose packets each trigger a line cannot flood the log.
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

// Wall-clock milliseconds (seconds x 1000 + microseconds / 1000, modulo
// 2^32). The engine takes it as the trace time base when it starts; a line is
// stamped with now minus the base in unsigned 32-bit arithmetic, which stays
// the elapsed time across the counter's wrap.
uint32_t ZTraceWallClockMs();
void ZTraceSetTimeBase(uint32_t wallClockMs);
// The stamp a line written now gets.
uint32_t ZTraceStampMs();

// Longest line, prefix included, without the terminator.
inline constexpr size_t kZTraceLineMax = 1023;

// Writes "[NAE] hh:mm:ss.mmm " and the formatted message into line (which
// holds kZTraceLineMax + 1 octets), cut to fit; returns the line's length.
size_t ZTraceFormatLine(char* line, uint32_t elapsedMs, const char* format, va_list args);

void _ZTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The system log's copy of a line is written by a thread of its own; this
// returns once every line traced before it has been written there.
void ZTraceFlush();

// Lets a test see which lines the engine writes: the observer gets every
// line's format, before the rate limit. Null removes it.
using ZTraceObserver = void (*)(const char* format);
void ZTraceSetObserver(ZTraceObserver observer);
