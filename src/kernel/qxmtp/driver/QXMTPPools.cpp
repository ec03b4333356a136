// The bulk pools' command gates on the provider's work loop and the small
// gate actions that change a pool's flags or buffer.
#include "kernel/qxmtp/driver/QXMTPDriver.h"

#include <new>

namespace qxmtp {

// Gives the IN and OUT bulk pools a command gate apiece, both on the provider's work loop, and
// holds the actions that change a pool's flags or buffer. A caller goes through runInGate() or
// runOutGate() with one of the Action functions this macro makes, which casts owner back to the
// driver and calls the method of the same name. Setup runs initPipeBuffers(), then
// allocGateForPipeMDPs(), then addPipeMDPGateToEventSource(). Teardown must detach the gates
// before releaseWorkLoop(), because detaching is skipped once fWorkLoop is empty.
#define QXMTP_GATE_ACTION(name)                                                                                        \
    IOReturn com_nortavo_driver_QXMTP::name##Action(void* owner, void* a0, void* a1, void* a2, void* a3)               \
    {                                                                                                                  \
        return static_cast<com_nortavo_driver_QXMTP*>(owner)->name(a0, a1, a2, a3);                                    \
    }

QXMTP_GATE_ACTION(SetInPoolFlags)
QXMTP_GATE_ACTION(GetInPoolFlags)
QXMTP_GATE_ACTION(SetOutPoolFlags)
QXMTP_GATE_ACTION(ReleaseInPoolPipeMDP)
QXMTP_GATE_ACTION(ReleaseOutPoolPipeMDP)
QXMTP_GATE_ACTION(WakeupOUTGate)
QXMTP_GATE_ACTION(OutPipeAsyncWrite)
QXMTP_GATE_ACTION(OutPipeAsyncWriteZLP)
QXMTP_GATE_ACTION(startURB)
QXMTP_GATE_ACTION(InPipeAsyncRead)
QXMTP_GATE_ACTION(InPipeSyncRead)
QXMTP_GATE_ACTION(AddBufferToQueue)
QXMTP_GATE_ACTION(AddBufferToQueueAfterCheckShortPacket)
QXMTP_GATE_ACTION(CompareToPipeMDPLength)

bool com_nortavo_driver_QXMTP::allocGateForPipeMDPs()
{
    // With nothrow a failed allocation gives null instead of an exception, which is what the check
    // below relies on.
    fInPool.fPipeMDPGate.reset(new (std::nothrow) QXCommandGate(this));
    if (!fInPool.fPipeMDPGate) {
        QXIOLog("%s() IN commandGate F", __func__);
        return false;
    }
    fOutPool.fPipeMDPGate.reset(new (std::nothrow) QXCommandGate(this));
    if (!fOutPool.fPipeMDPGate) {
        QXIOLog("%s() OUT commandGate F", __func__);
        return false;
    }
    return true;
}

// The gates must have been allocated first. If the OUT gate is missing, fWorkLoop stays set and
// the IN gate stays attached, so removePipeMDPGateFromEventSource() can still take it off.
bool com_nortavo_driver_QXMTP::addPipeMDPGateToEventSource()
{
    fWorkLoop = m_providerWorkLoop;
    if (!fWorkLoop) {
        QXIOLog("%s() getWorkLoop F", __func__);
        return false;
    }
    if (!fInPool.fPipeMDPGate) {
        QXIOLog("%s() addEventSource(IN commandGate) F", __func__);
        return false;
    }
    fInPool.fPipeMDPGate->attach(fWorkLoop);
    if (!fOutPool.fPipeMDPGate) {
        QXIOLog("%s() addEventSource(OUT commandGate) F", __func__);
        return false;
    }
    fOutPool.fPipeMDPGate->attach(fWorkLoop);
    return true;
}

void com_nortavo_driver_QXMTP::removePipeMDPGateFromEventSource()
{
    if (!fWorkLoop)
        return;
    QXLOG_INFO("fWorkLoop != NULL");
    if (fInPool.fPipeMDPGate) {
        QXLOG_INFO("fInPool.fPipeMDPGate != NULL");
        fInPool.fPipeMDPGate->detach();
        fInPool.fPipeMDPGate.reset();
    }
    if (fOutPool.fPipeMDPGate) {
        QXLOG_INFO("fOutPool.fPipeMDPGate != NULL");
        fOutPool.fPipeMDPGate->detach();
        fOutPool.fPipeMDPGate.reset();
    }
}

void com_nortavo_driver_QXMTP::releaseWorkLoop()
{
    if (!fWorkLoop)
        return;
    QXLOG_INFO("fWorkLoop != NULL");
    fWorkLoop.reset();
}

void com_nortavo_driver_QXMTP::releaseGateForPipeMDPs()
{
    fInPool.fPipeMDPGate.reset();
    fOutPool.fPipeMDPGate.reset();
}

// Drops existing gates, so it has to come before allocGateForPipeMDPs().
void com_nortavo_driver_QXMTP::initPipeBuffers()
{
    fInPool.fPipeMDPGate.reset();
    fOutPool.fPipeMDPGate.reset();
    fInPool.bUse = fInPool.bDataReady = 0;
    fOutPool.bUse = fOutPool.bDead = 0;
    fOutPool.PipeMDP.reset();
    fOutPool.PipeBuffer = nullptr;
}

void com_nortavo_driver_QXMTP::setCompletionInfo(QXCompletionInfo* completion, QXCompletionAction action,
                                                 void* parameter)
{
    completion->action = action;
    completion->parameter = parameter;
}

// Without a gate the action is not run and the caller gets kIOReturnNotAttached, as happens after
// teardown.
IOReturn com_nortavo_driver_QXMTP::runInGate(QXCommandGate::Action action, void* a0, void* a1, void* a2, void* a3)
{
    if (!fInPool.fPipeMDPGate)
        return kIOReturnNotAttached;
    return fInPool.fPipeMDPGate->runAction(action, a0, a1, a2, a3);
}

IOReturn com_nortavo_driver_QXMTP::runOutGate(QXCommandGate::Action action, void* a0, void* a1, void* a2, void* a3)
{
    if (!fOutPool.fPipeMDPGate)
        return kIOReturnNotAttached;
    return fOutPool.fPipeMDPGate->runAction(action, a0, a1, a2, a3);
}

// A null pointer leaves its flag as it is, so one flag can be set alone. The second and fourth
// arguments are unused here; bDataReady travels in the third.
IOReturn com_nortavo_driver_QXMTP::SetInPoolFlags(void* bUse, void*, void* bDataReady, void*)
{
    if (bUse)
        fInPool.bUse = *static_cast<std::uint8_t*>(bUse);
    if (bDataReady)
        fInPool.bDataReady = *static_cast<std::uint8_t*>(bDataReady);
    return kIOReturnSuccess;
}

IOReturn com_nortavo_driver_QXMTP::GetInPoolFlags(void* bUse, void*, void* bDataReady, void*)
{
    if (bUse)
        *static_cast<std::uint8_t*>(bUse) = fInPool.bUse;
    if (bDataReady)
        *static_cast<std::uint8_t*>(bDataReady) = fInPool.bDataReady;
    return kIOReturnSuccess;
}

IOReturn com_nortavo_driver_QXMTP::SetOutPoolFlags(void* bUse, void* bDead, void*, void*)
{
    if (bUse)
        fOutPool.bUse = *static_cast<std::uint8_t*>(bUse);
    if (bDead)
        fOutPool.bDead = *static_cast<std::uint8_t*>(bDead);
    // Wakes just when this call set bUse to 0; changing bDead alone, with a null bUse, wakes no
    // one.
    if (bUse && !fOutPool.bUse && fOutPool.fPipeMDPGate)
        fOutPool.fPipeMDPGate->commandWakeup(); // a writer waiting for the pool may go
    return kIOReturnSuccess;
}

IOReturn com_nortavo_driver_QXMTP::ReleaseInPoolPipeMDP(void*, void*, void*, void*)
{
    // PipeBuffer is a raw pointer, so it is cleared in the same step as the descriptor.
    fInPool.PipeMDP.reset();
    fInPool.PipeBuffer = nullptr;
    return kIOReturnSuccess;
}

IOReturn com_nortavo_driver_QXMTP::ReleaseOutPoolPipeMDP(void*, void*, void*, void*)
{
    fOutPool.PipeMDP.reset();
    fOutPool.PipeBuffer = nullptr;
    return kIOReturnSuccess;
}

// Ends the OUT pool's pending write: clears bUse, settles Status and copies writeSerial to
// wokenSerial, so 7 in the first gives 7 in the second. This comes before the wakeup so that the
// waiter sees final values.
IOReturn com_nortavo_driver_QXMTP::WakeupOUTGate(void* poolArgument, void* deadArgument, void* statusArgument, void*)
{
    QXLOG_INFO("Enter");
    auto* pool = static_cast<OutPipeBuffers*>(poolArgument);
    if (!pool)
        return kIOReturnBadArgument;
    const std::uint8_t dead = deadArgument ? *static_cast<std::uint8_t*>(deadArgument) : 0;
    pool->bDead = dead;
    // A pool without its buffer cannot carry a write, so a waiter is released with
    // kIOReturnNoDevice, while this method's own caller gets kIOReturnBadArgument.
    if (!pool->PipeMDP) {
        pool->bUse = 0;
        pool->bDead = 1;
        pool->Status = kIOReturnNoDevice;
        pool->wokenSerial = pool->writeSerial;
        QXIOLog("%s() OutPool PipeMDP is NULL\n", __func__);
        if (pool->fPipeMDPGate)
            pool->fPipeMDPGate->commandWakeup();
        return kIOReturnBadArgument;
    }
    if (pool->bUse) {
        pool->bUse = 0;
        // A dead pool overrides the caller's status. When the pool is alive and no status is
        // passed, Status keeps its earlier value.
        if (dead)
            pool->Status = kIOReturnNoDevice;
        else if (statusArgument)
            pool->Status = *static_cast<IOReturn*>(statusArgument);
        pool->wokenSerial = pool->writeSerial;
        pool->fPipeMDPGate->commandWakeup();
        return kIOReturnSuccess;
    }
    // No write was pending, so Status and wokenSerial stay as they were, though bDead has already
    // been updated.
    QXIOLog("%s() outpool bUse is not true\n", __func__);
    return kIOReturnBadArgument;
}

} // namespace qxmtp
