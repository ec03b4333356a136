// The event thread, its hand-over to the caller's callback, and the list
// updates an object event asks for.
#include "MTPBrowser/vqudmtpsdk/SdkEvents.h"

#include "platform/Log.h"

#include <algorithm>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace vqudmtp {
namespace {

constexpr std::uint16_t kStopRecord = 0xFFFF;
// Limits how long the pump sleeps before it looks at m_stop again, so stop() gets through even
// when nothing wakes the poll.
constexpr int kPollMilliseconds = 200;

} // namespace

EventPump::EventPump(Device& device) : m_device(device) {}

EventPump::~EventPump() { stop(); }

bool EventPump::onPumpThread() const { return std::this_thread::get_id() == m_pumpId.load(); }

std::uint32_t EventPump::listen(MTP_EVENT_CALLBACK callback, void* context)
{
    std::lock_guard<std::mutex> threadLock(m_threadLock);
    // A running thread is kept, so a later call only exchanges the callback and its context.
    if (!m_thread.joinable()) {
        std::shared_ptr<qxmtp::QXMTPUserClient> client = m_device.clientRef();
        if (!client)
            return QXSTATUS_NO_DEVICE_ATTACHED;
        m_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_fd < 0)
            return QXSTATUS_INSUFFICIENT_RESOURCE;
        std::uint32_t options = 0;
        if (client->registerNotificationPort(m_fd, 0, 0) != qxmtp::kIOReturnSuccess
            || client->clientMemoryForType(0, &options, &m_queue) != qxmtp::kIOReturnSuccess || !m_queue) {
            close(m_fd);
            m_fd = -1;
            return 0x1000000Fu; // INITIALIZE_EVENTCB_FAILED
        }
        // stop() leaves m_stop set, so it is cleared before the new thread can read it. On a first
        // start, events that arrive before the callback is stored below are dropped by deliver().
        m_stop = false;
        m_thread = std::thread([this] { run(); });
    }
    std::lock_guard<std::mutex> lock(m_listenerLock);
    m_callback = callback;
    m_context = context;
    return QXSTATUS_SUCCESS;
}

void EventPump::withdraw()
{
    if (onPumpThread()) {
        // The callback holds the listener lock on this very thread.
        m_callback = nullptr;
        m_context = nullptr;
        return;
    }
    // deliver() holds this lock for the length of a callback, so once this returns to another
    // thread, the old callback is no longer running and its context may be released.
    std::lock_guard<std::mutex> lock(m_listenerLock);
    m_callback = nullptr;
    m_context = nullptr;
}

void EventPump::stop()
{
    withdraw();
    std::lock_guard<std::mutex> threadLock(m_threadLock);
    m_stop = true;
    // A thread cannot join itself, so a call from inside a callback only sets the flag, and the
    // loop ends after the callback has returned.
    if (!m_thread.joinable() || onPumpThread())
        return;
    if (std::shared_ptr<qxmtp::QXMTPUserClient> client = m_device.clientRef())
        call(*client, qxmtp::kMTPStopListenEventNotification, {});
    // The thread uses m_fd and m_queue without a lock, so both are released only after it has
    // ended.
    m_thread.join();
    m_thread = std::thread();
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
    m_queue.reset();
}

void EventPump::run()
{
    m_pumpId = std::this_thread::get_id();
    pthread_setname_np(pthread_self(), "vqudmtp-events");
    std::uint8_t record[64];
    while (!m_stop.load()) {
        pollfd wait{m_fd, POLLIN, 0};
        if (poll(&wait, 1, kPollMilliseconds) > 0) {
            // Reading resets the eventfd's counter; otherwise poll would keep returning at once
            // for signals already dealt with. The queue is drained below even after a timeout.
            std::uint64_t signals = 0;
            [[maybe_unused]] const ssize_t taken = read(m_fd, &signals, sizeof signals);
        }
        std::uint32_t size = sizeof record;
        while (!m_stop.load() && m_queue->dequeue(record, &size)) {
            const std::optional<EventRecord> event = decodeEventRecord({record, size});
            // size is the room on the way in and the record's length on the way out. Without this
            // reset, a short record would leave too little room for a longer one after it.
            size = sizeof record;
            if (!event)
                continue;
            if (event->code == kStopRecord)
                return;
            handle(*event);
        }
    }
}

void EventPump::handle(const EventRecord& record)
{
    MTP_COMMON_NODE* node = nullptr;
    {
        // The lock ends with this block, before deliver(): the callback may call back into the
        // SDK, for instance mtpApplyOperationNotification, which takes the same non-recursive
        // mutex.
        std::lock_guard<std::mutex> lock(m_device.callLock);
        if (m_device.gone)
            return;
        // For the store events this parameter is a storage id, not an object handle.
        const std::uint32_t handle = record.params[0];
        auto known = m_device.objects.find(handle);
        switch (record.code) {
        case MTP_EVENT_OBJECT_ADDED: {
            if (known != m_device.objects.end() && !known->second->removed) {
                node = known->second->common();
                break;
            }
            ObjectInfo info;
            if (readObjectInfo(m_device, handle, &info) != QXSTATUS_SUCCESS)
                return;
            // An object is handed on only when its parent is known and present, so a file added to
            // a folder that was never listed is dropped. count() runs before the index, which
            // would otherwise insert an empty entry.
            const bool parentKnown = info.parent == 0
                ? std::any_of(m_device.storages.begin(), m_device.storages.end(),
                              [&](const auto& s) { return s->node.Common.ID == info.storageId && !s->removed; })
                : m_device.objects.count(info.parent) && !m_device.objects[info.parent]->removed;
            if (!parentKnown)
                return;
            node = recordFor(m_device, handle, info)->common();
            break;
        }
        // The record is only looked up here; it is marked and taken out of its listing when the
        // caller applies the event.
        case MTP_EVENT_OBJECT_REMOVED:
            if (known == m_device.objects.end())
                return;
            node = known->second->common();
            break;
        // No storage is read here, so the callback gets a null node and has to go by the event's
        // parameters.
        case MTP_EVENT_STORE_ADDED:
            break;
        case MTP_EVENT_STORE_REMOVED: {
            auto storage = std::find_if(m_device.storages.begin(), m_device.storages.end(),
                                        [&](const auto& s) { return s->node.Common.ID == handle; });
            if (storage == m_device.storages.end())
                return;
            (*storage)->removed = true;
            node = &(*storage)->node.Common;
            break;
        }
        default:
            VQ_LOG_DEBUG(kLogTag) << "event 0x" << std::hex << record.code << " not handed on";
            return;
        }
    }
    deliver(record.code, node, record);
}

void EventPump::deliver(std::uint32_t code, MTP_COMMON_NODE* node, const EventRecord& record)
{
    // Lives on this stack frame, so the callback may use the pointer only until it returns.
    MTP_EVENT_DATA data{};
    data.Device = &m_device.node;
    data.Code = record.code;
    data.TransactionID = record.transactionId;
    std::copy(std::begin(record.params), std::end(record.params), data.Parameters);
    std::lock_guard<std::mutex> lock(m_listenerLock);
    if (m_callback)
        m_callback(code, node, &data, m_context);
}

} // namespace vqudmtp

using namespace vqudmtp;

extern "C" uint32_t mtpRequestEventNotifyEx(MTP_DEVICE_NODE* device, MTP_EVENT_CALLBACK callback, void* context)
{
    Device* record = findDevice(device);
    if (!record)
        return QXSTATUS_NO_DEVICE_ATTACHED;
    EventPump* pump = nullptr;
    {
        std::lock_guard<std::mutex> lock(record->callLock);
        if (record->gone)
            return QXSTATUS_NO_DEVICE_ATTACHED;
        if (!record->events && !callback)
            return QXSTATUS_SUCCESS;
        if (!record->events)
            record->events = std::make_unique<EventPump>(*record);
        pump = record->events.get();
    }
    // The pump lives as long as its device record; its own locks order the rest.
    if (!callback) {
        pump->withdraw();
        return QXSTATUS_SUCCESS;
    }
    // Runs without the call lock: stop() holds the pump's thread lock while it joins, and the
    // joined thread may be waiting for the call lock in handle(). Holding it here could close that
    // circle.
    return pump->listen(callback, context);
}

extern "C" uint32_t mtpApplyOperationNotification(MTP_EVENT_DATA* data, MTP_COMMON_NODE** node,
                                                  MTP_COMMON_NODE** parent)
{
    // Cleared first, so both outputs are null on each error return.
    if (node)
        *node = nullptr;
    if (parent)
        *parent = nullptr;
    if (!data)
        return QXSTATUS_INVALID_PARAMETER;
    Device* device = findDevice(data->Device);
    if (!device)
        return QXSTATUS_NO_DEVICE_ATTACHED;
    std::lock_guard<std::mutex> lock(device->callLock);
    auto known = device->objects.find(data->Parameters[0]);
    if (known == device->objects.end())
        return QXSTATUS_NODE_IS_NOT_EXISTED;
    ObjectRecord* record = known->second.get();
    auto listing = device->listings.find({record->storageId, record->parent});
    if (data->Code == MTP_EVENT_OBJECT_ADDED) {
        if (record->removed)
            return QXSTATUS_NODE_IS_NOT_EXISTED;
        // Without a stored listing there is nothing to update; relist() will read the object with
        // the rest. The search keeps an event applied twice, or an object relist() already found,
        // from being listed twice.
        if (listing != device->listings.end()) {
            auto& list = record->folder ? listing->second.folders : listing->second.files;
            if (std::find(list.begin(), list.end(), record) == list.end())
                list.push_back(record);
        }
    } else if (data->Code == MTP_EVENT_OBJECT_REMOVED) {
        // The record itself stays in objects, so its node can still be handed back below.
        record->removed = true;
        if (listing != device->listings.end()) {
            std::erase(listing->second.folders, record);
            std::erase(listing->second.files, record);
        }
    } else {
        return QXSTATUS_INVALID_PARAMETER;
    }
    if (node)
        *node = record->common();
    if (parent) {
        // At the storage's top the parent is the storage's own node. If the parent is not known,
        // the output stays null and the call still succeeds.
        if (record->parent != 0) {
            auto up = device->objects.find(record->parent);
            *parent = up == device->objects.end() ? nullptr : up->second->common();
        } else {
            for (auto& storage : device->storages)
                if (storage->node.Common.ID == record->storageId)
                    *parent = &storage->node.Common;
        }
    }
    return QXSTATUS_SUCCESS;
}
