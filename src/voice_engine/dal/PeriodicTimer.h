// The engine's periodic timer: one process-wide tick that calls a handler
// every period from a thread of its own (never a signal handler).
#pragma once

#include <atomic>
#include <cstdint>

using LITimerProc = void (*)();

// The jitter-buffer clock's last ideal tick time; arming resets it to 0.
extern std::atomic<uint32_t> g_timer_last_timeout;

// Arms the tick: handler every periodMs, the first one period after arming.
// Arming again replaces the running timer. Only the period and the handler
// are used; returns 0.
uint32_t LITimeSetEvent(uint32_t periodMs, uint32_t resolution, LITimerProc handler, void* user, uint32_t flags);
// Disarms the tick; after it returns the handler is not running and will
// not be called again. Not to be called from the handler. Returns 0.
int LIKillTimerEvent(void* id);
