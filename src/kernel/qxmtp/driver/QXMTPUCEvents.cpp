// The client's side of the phone's events: its queue, created when the
// caller registers an eventfd and mapped by the caller; the stop record that
// tells the reader notification has ended; and records posted to the others.
#include "kernel/qxmtp/driver/QXMTPUCStructures.h"
#include "kernel/qxmtp/driver/QXMTPUserClient.h"

#include <new>

namespace qxmtp {
namespace {

constexpr std::uint16_t kStopEventCode = 0xFFFF;

} // namespace

IOReturn com_nortavo_driver_QXMTPUC::registerNotificationPort(int eventFd, std::uint32_t, std::uint32_t)
{
    std::shared_ptr<QXMTPEventQueue> queue;
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        // A second registration keeps the queue and its unread records.
        if (!m_EventQueue) {
            m_EventQueue = std::shared_ptr<QXMTPEventQueue>(new (std::nothrow) QXMTPEventQueue);
            if (!m_EventQueue) {
                QXLOG_RAW(kQXLogError, ":[ERRO]IODataQueue::withCapacity F");
                return kIOReturnSuccess;
            }
        }
        queue = m_EventQueue;
    }
    if (const std::shared_ptr<QXMTPDriver> driver = provider())
        driver->registerUserClientNotifyQueue(queue);
    if (!queue->setNotificationPort(eventFd))
        QXLOG_ERRO("port %d not kept: the caller is not woken", eventFd);
    return kIOReturnSuccess;
}

IOReturn com_nortavo_driver_QXMTPUC::clientMemoryForType(std::uint32_t type, std::uint32_t* options,
                                                         std::shared_ptr<QXMTPEventQueue>* memory)
{
    if (memory)
        memory->reset();
    if (options)
        *options = 0;
    if (type != 0) {
        QXLOG_RAW(kQXLogError, ":[ERRO]Unknown memory type %d\n", int(type));
        return kIOReturnNoMemory;
    }
    std::lock_guard<std::mutex> lock(m_queueLock);
    if (!m_EventQueue) {
        QXLOG_VERB("MEMSHRE is NULL");
        return kIOReturnNoMemory;
    }
    if (memory)
        *memory = m_EventQueue;
    return kIOReturnSuccess;
}

void com_nortavo_driver_QXMTPUC::StopNotification()
{
    std::shared_ptr<QXMTPEventQueue> queue;
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        queue = m_EventQueue;
    }
    if (!queue)
        return;
    const std::shared_ptr<QXMTPDriver> driver = provider();
    // Detached first, so that no event of the phone follows the stop record.
    if (driver && driverOpenForThis(driver))
        driver->unregisterUserClientNotifyQueue(queue.get());
    else
        QXLOG_ERRO("fProvider is not opened yet");
    USB_MTP_EVENT stop{};
    stop.code = kStopEventCode;
    queue->enqueue(&stop, sizeof stop);
    QXLOG_INFO("STOP NOTY SENT");
}

IOReturn com_nortavo_driver_QXMTPUC::stopListenEventNotification(ExternalMethodArguments*)
{
    StopNotification();
    return kIOReturnSuccess;
}

IOReturn com_nortavo_driver_QXMTPUC::broadcastApplicationEvent(ExternalMethodArguments* args)
{
    std::shared_ptr<QXMTPEventQueue> own;
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        own = m_EventQueue;
    }
    const std::span<const std::uint8_t> record = inputBytes(*args);
    return provider()->broadcastApplicationEvent(own.get(), record.data(), std::uint32_t(record.size()));
}

} // namespace qxmtp
