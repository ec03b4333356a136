// Gate actions under the work loop's mutex; the held lock is kept per thread
// so that a sleep or a transfer wait inside an action can give it up.
#include "kernel/qxmtp/driver/QXCommandGate.h"

namespace qxmtp {
namespace {
thread_local std::unique_lock<std::mutex>* t_heldGate = nullptr;
}

IOReturn QXCommandGate::runAction(Action action, void* arg0, void* arg1, void* arg2, void* arg3)
{
    std::shared_ptr<QXWorkLoop> workLoop = m_workLoop;
    if (!workLoop || !action)
        return kIOReturnNotAttached;
    if (t_heldGate) // already inside an action of this work loop
        return action(m_owner, arg0, arg1, arg2, arg3);
    std::unique_lock<std::mutex> lock(workLoop->gateLock());
    t_heldGate = &lock;
    const IOReturn result = action(m_owner, arg0, arg1, arg2, arg3);
    t_heldGate = nullptr;
    return result;
}

void QXCommandGate::commandSleep(const std::function<bool()>& woken)
{
    std::shared_ptr<QXWorkLoop> workLoop = m_workLoop;
    if (!workLoop || !t_heldGate)
        return;
    workLoop->sleepers().wait(*t_heldGate, woken);
}

void QXCommandGate::commandWakeup()
{
    if (std::shared_ptr<QXWorkLoop> workLoop = m_workLoop)
        workLoop->sleepers().notify_all();
}

QXGateRelease::QXGateRelease() : m_held(t_heldGate)
{
    if (m_held) {
        m_held->unlock();
        t_heldGate = nullptr;
    }
}

QXGateRelease::~QXGateRelease()
{
    if (m_held) {
        m_held->lock();
        t_heldGate = m_held;
    }
}

} // namespace qxmtp
