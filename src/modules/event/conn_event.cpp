// Wake events over a mutex, a condition variable and a sticky wake state.
// Deadlines run on the steady clock so a change of the wall clock moves none.
#include "modules/event/conn_event.h"

#include "modules/protocol/conn_status.h"
#include "modules/trace/qxtrace.h"

#include <chrono>

// Lets a thread sleep until another signals it, with SignalState as the memory between them. A
// wake stores WAKEUP and notifies; a wait returns at once if WAKEUP is already there, and
// otherwise sleeps. Either way the wait leaves IDLE behind, so several wakes before one wait count
// as one. The state changes under EventLock.
void ConnSvc_InitEvent(_EVENT_ITEM* event)
{
    std::lock_guard<std::mutex> lock(event->EventLock);
    event->SignalState.exchange(SIGNAL_STATE_IDLE);
}

void ConnSvc_DestEvent(_EVENT_ITEM* event)
{
    std::lock_guard<std::mutex> lock(event->EventLock);
    event->SignalState.exchange(SIGNAL_STATE_IDLE);
}

void ConnSvc_WakeupSignal(_EVENT_ITEM* event)
{
    CONN_TRACE(CONNSVC_AREA_GENERAL, TRACE_LEVEL_INFO, "signal %p", static_cast<void*>(event));
    std::lock_guard<std::mutex> lock(event->EventLock);
    // Storing the state under the lock keeps a waiter from checking it, missing this change and
    // then sleeping through the notify.
    event->SignalState.exchange(SIGNAL_STATE_WAKEUP);
    event->EventSignal.notify_one();
}

void ConnSvc_WakeupAllSignal(_EVENT_ITEM* event)
{
    CONN_TRACE(CONNSVC_AREA_GENERAL, TRACE_LEVEL_INFO, "signal_all %p", static_cast<void*>(event));
    std::lock_guard<std::mutex> lock(event->EventLock);
    event->SignalState.exchange(SIGNAL_STATE_WAKEUP);
    event->EventSignal.notify_all();
}

void ConnSvc_WaitSignal(_EVENT_ITEM* event)
{
    std::unique_lock<std::mutex> lock(event->EventLock);
    if (event->SignalState.exchange(SIGNAL_STATE_WAIT) == SIGNAL_STATE_WAKEUP) {
        CONN_TRACE(CONNSVC_AREA_GENERAL, TRACE_LEVEL_INFO, "already signaled");
        event->SignalState.exchange(SIGNAL_STATE_IDLE);
        return;
    }
    // The predicate sends a spurious wakeup back to sleep; the lock is released while sleeping, so
    // a waker can get in.
    event->EventSignal.wait(lock, [event] { return event->SignalState.load() == SIGNAL_STATE_WAKEUP; });
    event->SignalState.exchange(SIGNAL_STATE_IDLE);
}

long ConnSvc_TimedWaitSignal(_EVENT_ITEM* event, unsigned long milliseconds)
{
    // Taken before the lock, so time spent waiting for EventLock counts against the timeout.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock<std::mutex> lock(event->EventLock);
    if (event->SignalState.exchange(SIGNAL_STATE_WAIT) == SIGNAL_STATE_WAKEUP) {
        event->SignalState.exchange(SIGNAL_STATE_IDLE);
        return 0;
    }
    const bool woken = event->EventSignal.wait_until(
        lock, deadline, [event] { return event->SignalState.load() == SIGNAL_STATE_WAKEUP; });
    event->SignalState.exchange(SIGNAL_STATE_IDLE);
    return woken ? CONN_STATUS_SUCCESS : CONN_ERROR_TIMEOUT;
}
