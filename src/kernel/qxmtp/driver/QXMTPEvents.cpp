// The phone's interrupt events: one read stays pending on the interrupt pipe
// and every event reaches each registered client queue as a 24-byte record;
// a client may also post a record of its own to the other clients.
#include "kernel/qxmtp/driver/QXMTPDriver.h"

#include <algorithm>

namespace qxmtp {

static constexpr const char* kOwner = "com_nortavo_driver_QXMTP";

void com_nortavo_driver_QXMTP::fnEvtReadComplete(void* parameter, IOReturn status, std::uint32_t transferred)
{
    QXLOG_ENTER();
    auto* pool = static_cast<IntrPipeBuffers*>(parameter);
    if (CheckStopping("fnEvtReadComplete")) {
        QXLOG_RAW(kQXLogError, ":[ERRO]STP");
        return;
    }
    if (status != kIOReturnSuccess) {
        QXLOG_ERRO("INT RD F %x", unsigned(status));
        if (status == kIOReturnAborted)
            return;
        const IOReturn cleared = CheckPipe(fIntrPipe.get(), status == kIOUSBPipeStalled);
        if (cleared != kIOReturnSuccess) {
            QXLOG_RAW(kQXLogError, ":[ERRO]CLS STALL F %x", unsigned(cleared));
            if (cleared == kIOReturnAborted)
                return;
        }
    } else if (pool->PipeBuffer) {
        QXHEXDUMP(kQXLogDump, kOwner, "EVT IN", pool->PipeBuffer, int(transferred));
        USB_MTP_EVENT event{};
        std::memcpy(&event, pool->PipeBuffer, sizeof event);
        _broadcastEvent(&event);
    }
    const IOReturn armed = armInterruptRead();
    if (armed != kIOReturnSuccess)
        QXLOG_RAW(kQXLogError, ":[ERRO]INT RD F %x", unsigned(armed));
}

void com_nortavo_driver_QXMTP::_broadcastEvent(const USB_MTP_EVENT* event)
{
    QXLOG_ENTER();
    std::lock_guard<std::mutex> lock(m_queueSetLock);
    if (!_clientDataQueueSet) {
        QXLOG_WARN("_clientDataQueueSet is NULL");
        return;
    }
    if (_clientDataQueueSet->empty()) {
        QXLOG_NOTI("No DT Q");
        return;
    }
    for (const std::shared_ptr<QXDataQueue>& queue : *_clientDataQueueSet)
        if (!queue->enqueue(event, kQXEventRecordSize))
            QXLOG_ERRO("ENQ F");
}

void com_nortavo_driver_QXMTP::registerUserClientNotifyQueue(const std::shared_ptr<QXDataQueue>& queue)
{
    QXLOG_ENTER();
    std::lock_guard<std::mutex> lock(m_queueSetLock);
    if (!_clientDataQueueSet) {
        QXLOG_WARN("_clientDataQueueSet is NULL");
        return;
    }
    if (queue && std::find(_clientDataQueueSet->begin(), _clientDataQueueSet->end(), queue)
                     == _clientDataQueueSet->end())
        _clientDataQueueSet->push_back(queue);
}

void com_nortavo_driver_QXMTP::unregisterUserClientNotifyQueue(const QXDataQueue* queue)
{
    QXLOG_ENTER();
    std::lock_guard<std::mutex> lock(m_queueSetLock);
    if (!_clientDataQueueSet) {
        QXLOG_WARN("_clientDataQueueSet is NULL");
        return;
    }
    std::erase_if(*_clientDataQueueSet, [queue](const std::shared_ptr<QXDataQueue>& q) { return q.get() == queue; });
}

IOReturn com_nortavo_driver_QXMTP::broadcastApplicationEvent(const QXDataQueue* sender, const void* structureInput,
                                                             std::uint32_t structureInputSize)
{
    QXLOG_ENTER();
    if (structureInputSize != kQXEventRecordSize || !structureInput) {
        QXLOG_ERRO("structureInputSize %d !=  USB_MTP_EVENT", int(structureInputSize));
        return kIOReturnBadArgument;
    }
    std::lock_guard<std::mutex> lock(m_queueSetLock);
    if (!_clientDataQueueSet) {
        QXLOG_WARN("_clientDataQueueSet is NULL");
        return kIOReturnUnsupportedMode;
    }
    if (_clientDataQueueSet->empty()) {
        QXLOG_NOTI("No Q");
        return kIOReturnSuccess;
    }
    for (const std::shared_ptr<QXDataQueue>& queue : *_clientDataQueueSet) {
        if (queue.get() == sender)
            continue;
        if (!queue->enqueue(structureInput, kQXEventRecordSize)) {
            USB_MTP_EVENT event{};
            std::memcpy(&event, structureInput, sizeof event);
            QXLOG_ERRO("ENQ F (code %x)", unsigned(event.code));
            return kIOReturnOverrun;
        }
    }
    return kIOReturnSuccess;
}

} // namespace qxmtp
