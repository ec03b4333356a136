// The provider's work loop and the command gates on it: one mutex that every
// gate action holds, and one condition variable for the sleepers in a gate.
// A thread that waits for a transfer while it holds the gate gives it up for
// the wait, as a gate sleep does, so completions that need the gate get in.
#pragma once

#include "kernel/qxmtp/driver/IOReturn.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace qxmtp {

class QXWorkLoop {
public:
    std::mutex& gateLock() { return m_lock; }
    std::condition_variable& sleepers() { return m_sleepers; }

private:
    std::mutex m_lock;
    std::condition_variable m_sleepers;
};

class QXCommandGate {
public:
    // A gate action: the owner and four untyped arguments.
    using Action = IOReturn (*)(void* owner, void* arg0, void* arg1, void* arg2, void* arg3);

    explicit QXCommandGate(void* owner) : m_owner(owner) {}

    // Attaching to a work loop; a gate without one refuses every action.
    void attach(std::shared_ptr<QXWorkLoop> workLoop) { m_workLoop = std::move(workLoop); }
    void detach() { m_workLoop.reset(); }

    // Runs the action with the work loop's gate held; kIOReturnNotAttached
    // when the gate hangs on no work loop.
    IOReturn runAction(Action action, void* arg0 = nullptr, void* arg1 = nullptr, void* arg2 = nullptr,
                       void* arg3 = nullptr);

    // Inside an action only: gives the gate up until `woken` holds, and takes it again.
    void commandSleep(const std::function<bool()>& woken);
    // Wakes the gate's sleepers; each checks its own condition.
    void commandWakeup();

private:
    void* m_owner;
    std::shared_ptr<QXWorkLoop> m_workLoop;
};

// Gives up the gate the calling thread holds (if any) for its lifetime.
class QXGateRelease {
public:
    QXGateRelease();
    ~QXGateRelease();
    QXGateRelease(const QXGateRelease&) = delete;
    QXGateRelease& operator=(const QXGateRelease&) = delete;

private:
    std::unique_lock<std::mutex>* m_held;
};

} // namespace qxmtp
