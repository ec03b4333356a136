// Wake events: one thread wakes another, and a wake that comes before the
// wait is kept until the next wait consumes it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// Shared by wake events and request items. Changed by atomic exchange while the
// owner's mutex is held.
enum SIGNAL_STATE : int32_t {
    SIGNAL_STATE_IDLE = 0,
    SIGNAL_STATE_WAIT = 1,
    SIGNAL_STATE_WAKEUP = 2,
};

struct _EVENT_ITEM {
    std::mutex EventLock;
    std::condition_variable EventSignal;
    std::atomic<int32_t> SignalState{SIGNAL_STATE_IDLE};
};

void ConnSvc_InitEvent(_EVENT_ITEM* event);
void ConnSvc_DestEvent(_EVENT_ITEM* event);
void ConnSvc_WakeupSignal(_EVENT_ITEM* event);
void ConnSvc_WakeupAllSignal(_EVENT_ITEM* event);
void ConnSvc_WaitSignal(_EVENT_ITEM* event);
// 0 when woken, -7 when the time passed first.
long ConnSvc_TimedWaitSignal(_EVENT_ITEM* event, unsigned long milliseconds);
