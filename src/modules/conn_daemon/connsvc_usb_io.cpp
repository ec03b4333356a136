// Link I/O of one phone. The USB stack's event thread runs every completion
// and never waits: a bulk-in completion that finds the read queue full parks
// its bytes, and the read thread queues them and issues the read again once it
// has made room. So the read thread, which may wait for room in the write
// queue while it answers a request, never holds up the bulk-out completions
// that make that room.
#include "modules/conn_daemon/connsvc_usb_io.h"

#include "modules/conn_daemon/connsvc_usb_dispatch.h"
#include "modules/trace/qxtrace.h"

#include <new>
#include <system_error>
#include <vector>

#include <pthread.h>

namespace {

// Moves bytes between a phone's USB link and two in-memory queues. Outgoing messages enter the
// write queue through the push functions; the write thread gathers them into transfers, and each
// finished transfer signals that thread or the waiting producers. Incoming reads land in the read
// queue or in the parked list, and the read thread pulls whole messages out and hands them on. The
// device object carries the shared state: queues with their locks, events, in-flight counters and
// interrupt flags. Where both are needed, the parked-reads lock is taken before the read queue's
// lock. Threads are started once and stopped after the device is marked as closing.
constexpr uint8_t kPadByte = 0x5A;
// Stands in when the packet size passed for padding is 0. Boundaries of 512 and 1024 byte packets
// are multiples of 64 too, so a transfer ending on one of them still gets its pad byte.
constexpr uint32_t kDefaultMaxPacketSize = 64;
// A waiting producer looks at the queue again at least this often.
constexpr unsigned long kPushRecheckMs = 1000;

// The bytes are uninitialised and the result is null when memory runs out, so callers test it
// before use. Ownership is shared, which lets a transfer's completion hold the memory until it has
// run.
ConnsvcUsbBuffer allocBuffer(uint32_t size)
{
    return ConnsvcUsbBuffer(new (std::nothrow) uint8_t[size]);
}

// The next read of a completed one: its buffer again while the transfer size is unchanged.
void issueNextRead(const ConnsvcUsbDevicePtr& device, const std::shared_ptr<ConnsvcUsbInterface>& interface,
                   ConnsvcUsbBuffer buffer, uint32_t size)
{
    // The configured size is read for each new transfer, so a changed configuration takes effect
    // read by read while older reads finish with the size they were issued with.
    const uint32_t current = Connsvc_USB_DeviceConfiguration(*device).UsbBufferSize;
    if (size != current) {
        CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "update read buffer size %u", current);
        buffer = allocBuffer(current);
        size = current;
        // Without a buffer this read is not issued again, so one fewer read circulates on the
        // link.
        if (!buffer) {
            CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Usb buffer(no %d) allocation failed ", 0);
            return;
        }
    }
    // Offset 0 and the full size: the whole buffer is offered again, however much of it the
    // previous read filled.
    Connsvc_USB_ReadSomeAsync(device, interface, buffer, size, 0, size);
}

} // namespace

// Shared by both queues, so the caller passes the queue together with the lock that belongs to it.
// It does not wait and signals nobody; waking the consumer is left to the caller.
long Connsvc_USB_QueuePush(_CONNSVC_USB_DEVICE& device, ConnsvcByteRing& queue, std::mutex& lock,
                           const uint8_t* data, uint32_t length)
{
    // Tested before the lock is taken, so a close that starts just afterwards may still let one
    // push through.
    const uint32_t state = device.DeviceState.load();
    if (state == CONNSVC_USB_DEVICE_STATE_CLOSING) {
        CONN_TRACE(CONNSVC_AREA_USB_QUEUE, TRACE_LEVEL_INFO, "UsbDevice is dying.(%u)", state);
        return CONN_ERROR_FAILURE;
    }
    // The free-space test and the push share one hold of the lock; otherwise two producers could
    // both see room for one message, and the second would not fit.
    std::lock_guard<std::mutex> guard(lock);
    if (queue.Free() < length) {
        CONN_TRACE(CONNSVC_AREA_USB_QUEUE, TRACE_LEVEL_VERBOSE, "Queue is full(%u/%u)", queue.Size(), queue.Capacity());
        return CONN_ERROR_QUEUE_FULL;
    }
    queue.Push(data, length);
    return CONN_STATUS_SUCCESS;
}

// Loops until the message is stored or can't be: each pass tests the capacity, tries the push, and
// on a full queue wakes the write thread and sleeps. With 800 of 1000 bytes stored, a 300 byte
// message waits; one of 1200 bytes is dropped at once. It can block for long, so it does not
// belong on the thread that runs the completions.
void Connsvc_USB_WriteQueuePushWait(_CONNSVC_USB_DEVICE& device, const uint8_t* data, uint32_t length)
{
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(device.UsbWriteQueueLock);
            // Tested on each pass rather than once, because Connsvc_USB_QueuesResize may shrink
            // the queue while a producer sleeps here.
            if (length > device.UsbWriteQueue.Capacity()) {
                // No amount of waiting would make room for it.
                CONN_TRACE_FAIL(CONNSVC_AREA_USB_QUEUE, TRACE_LEVEL_ERROR,
                                "Message longer than the write queue (%u/%u), dropped", length,
                                device.UsbWriteQueue.Capacity());
                return;
            }
        }
        const long status = Connsvc_USB_QueuePush(device, device.UsbWriteQueue, device.UsbWriteQueueLock, data, length);
        if (status == CONN_STATUS_SUCCESS) {
            ConnSvc_WakeupSignal(&device.UsbWriteQueueEvent);
            return;
        }
        // These two figures serve the traces below; the decision to wait or give up rests on the
        // push status alone.
        uint32_t stored = 0;
        uint32_t capacity = 0;
        {
            std::lock_guard<std::mutex> guard(device.UsbWriteQueueLock);
            stored = device.UsbWriteQueue.Size();
            capacity = device.UsbWriteQueue.Capacity();
        }
        // A status other than a full queue means the device is closing, and this is how a waiting
        // producer gets out of the loop during a shutdown.
        if (status != CONN_ERROR_QUEUE_FULL) {
            CONN_TRACE_FAIL(CONNSVC_AREA_USB_QUEUE, TRACE_LEVEL_ERROR, "Queue push fail (%u/%u)", stored, capacity);
            return;
        }
        CONN_TRACE(CONNSVC_AREA_USB_QUEUE, TRACE_LEVEL_INFO, "Queue push full and wait (%u/%u)", stored, capacity);
        // The write thread must be awake before this thread sleeps, as it is the one that makes
        // room. The timed wait bounds the cost of a missed signal to about a second and lets the
        // closing state be noticed.
        ConnSvc_WakeupSignal(&device.UsbWriteQueueEvent);
        ConnSvc_TimedWaitSignal(&device.UsbWriteQueueAvailableEvent, kPushRecheckMs);
        CONN_TRACE(CONNSVC_AREA_USB_QUEUE, TRACE_LEVEL_VERBOSE, "Queue available (%u/%u)", stored, capacity);
    }
}

// The result is an item already on the device's list, or an empty pointer, in which case the
// request must not be sent. Listing comes first and the state test second, and that order must
// stay.
std::shared_ptr<_REQUEST_ITEM> Connsvc_USB_RequestItemAlloc(_CONNSVC_USB_DEVICE& device, uint32_t requestId)
{
    std::shared_ptr<_REQUEST_ITEM> item = ConnRequestItemAlloc(&device.RequestItemList, requestId);
    if (!item) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB_QUEUE, TRACE_LEVEL_ERROR, "Request Item allocation fail");
        return {};
    }
    // Looked at after the item is listed: a close that set the state later
    // empties the list after this, and one that set it earlier is seen here.
    // An item left behind would hold its stream, and through it the device.
    if (device.DeviceState.load() == CONNSVC_USB_DEVICE_STATE_CLOSING) {
        CONN_TRACE(CONNSVC_AREA_USB_QUEUE, TRACE_LEVEL_INFO, "UsbDevice is dying: request %u not sent", requestId);
        ConnRequestItemFree(&device.RequestItemList, item);
        return {};
    }
    return item;
}

// As the two threads use the status: success gives one whole message and its length,
// CONN_ERROR_NO_MEMORY says the front message is longer than the capacity offered, and other
// values mean no whole message is there yet.
long Connsvc_USB_QueuePullMsg(_CONNSVC_USB_DEVICE& /*device*/, ConnsvcByteRing& queue, std::mutex& lock,
                              uint8_t* destination, int capacity, uint32_t* length)
{
    std::lock_guard<std::mutex> guard(lock);
    return Connsvc_USB_RingPullMsg(queue, destination, capacity, length);
}

// Knows nothing of parked reads. Emptying the read queue with it would leave their bytes to follow
// later, so Connsvc_USB_ReadQueueClear exists for that queue.
void Connsvc_USB_QueueClear(_CONNSVC_USB_DEVICE& /*device*/, ConnsvcByteRing& queue, std::mutex& lock)
{
    std::lock_guard<std::mutex> guard(lock);
    queue.Clear();
}

void Connsvc_USB_ReadQueueClear(const ConnsvcUsbDevicePtr& device)
{
    std::deque<ConnsvcParkedRead> parked;
    {
        // Both locks are held while both stores are emptied, parked reads first as in the
        // completion path. A completion therefore can't slip bytes in between the two steps, and
        // the reverse order elsewhere could deadlock.
        std::lock_guard<std::mutex> guard(device->ParkedReadsLock);
        // Swapped into a local list so that the reads are issued again below with no lock held.
        parked.swap(device->ParkedReads);
        std::lock_guard<std::mutex> queueGuard(device->UsbReadQueueLock);
        device->UsbReadQueue.Clear();
    }
    // Their bytes belonged to the old link; their reads carry on.
    for (ConnsvcParkedRead& read : parked)
        issueNextRead(device, read.Interface, read.Buffer, read.Size);
}

void Connsvc_USB_QueuesResize(_CONNSVC_USB_DEVICE& device, uint32_t writeSize, uint32_t readSize)
{
    {
        // This lock is released before the read side is handled, so producers and the write thread
        // are held up just for their own queue's change.
        std::lock_guard<std::mutex> guard(device.UsbWriteQueueLock);
        if (!device.UsbWriteQueue.Resize(writeSize))
            CONN_TRACE_FAIL(CONNSVC_AREA_USB_QUEUE, TRACE_LEVEL_WARNING, "Write queue resize to %u dropped its bytes",
                            writeSize);
    }
    // Taken ahead of the read queue's lock, in the same order as in the completion. It also keeps
    // a completion from choosing between pushing and parking while the capacity changes.
    std::lock_guard<std::mutex> parkedGuard(device.ParkedReadsLock);
    std::lock_guard<std::mutex> guard(device.UsbReadQueueLock);
    if (!device.UsbReadQueue.Resize(readSize))
        CONN_TRACE_FAIL(CONNSVC_AREA_USB_QUEUE, TRACE_LEVEL_WARNING, "Read queue resize to %u dropped its bytes",
                        readSize);
}

// Puts count reads in flight, each with a buffer of its own. As a completed read issues its
// successor, that number then sustains itself: 4 reads of 16384 bytes keep 65536 bytes on offer to
// the phone.
long Connsvc_USB_ReadSomeAsyncOnce(const ConnsvcUsbDevicePtr& device, uint32_t count)
{
    // Held for the whole start, so two callers can't both find the flag clear and double the
    // number of reads.
    std::lock_guard<std::mutex> guard(device->ReadingStartedLock);
    if (device->ReadingStarted.load()) {
        CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "already Reading");
        return CONN_STATUS_SUCCESS;
    }
    device->ReadingStarted = 1;
    const ConnsvcUsbHandle handle = Connsvc_USB_DeviceHandle(*device);
    if (!handle) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "hDevice is NULL");
        return CONN_ERROR_FAILURE;
    }
    const uint32_t size = Connsvc_USB_DeviceConfiguration(*device).UsbBufferSize;
    for (uint32_t i = 0; i < count; ++i) {
        ConnsvcUsbBuffer buffer = allocBuffer(size);
        if (!buffer) {
            CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Usb buffer(no %u) allocation failed ", i);
            return CONN_ERROR_NO_MEMORY;
        }
        Connsvc_USB_ReadSomeAsync(device, handle->Interface, buffer, size, 0, size);
    }
    return CONN_STATUS_SUCCESS;
}

// Adds one more read beside those already circulating and does not look at ReadingStarted. Its
// completion issues the next one like any other, so each call raises the number in flight by one
// until a read ends without a successor.
void Connsvc_USB_ReadPacket(const ConnsvcUsbDevicePtr& device)
{
    const ConnsvcUsbHandle handle = Connsvc_USB_DeviceHandle(*device);
    if (!handle) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "hDevice is NULL");
        return;
    }
    const uint32_t size = Connsvc_USB_DeviceConfiguration(*device).UsbBufferSize;
    ConnsvcUsbBuffer buffer = allocBuffer(size);
    if (!buffer) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Usb buffer(no %d) allocation failed ", 0);
        return;
    }
    Connsvc_USB_ReadSomeAsync(device, handle->Interface, buffer, size, 0, size);
}

long Connsvc_USB_ReadSomeAsync(const ConnsvcUsbDevicePtr& device, const std::shared_ptr<ConnsvcUsbInterface>& interface,
                               const ConnsvcUsbBuffer& buffer, uint32_t size, uint32_t offset, uint32_t length)
{
    // The offset is tested first so that size - offset can't wrap around. With size 512 and offset
    // 500, a length of 20 exceeds the remaining 12 and is refused; adding offset and length
    // instead could overflow.
    if (!interface || !buffer || offset > size || length > size - offset)
        return CONN_ERROR_INVALID_PARAMETER;
    // Counted before the submission, because the completion may run on the event thread before
    // ReadPipeAsync returns, and it counts down.
    ++device->UsbReadCount;
    // The interface is held weakly: its own transfers must not keep it alive.
    std::weak_ptr<ConnsvcUsbInterface> weak = interface;
    // The completion holds the device and the buffer, so both stay alive as long as the transfer
    // can still write into that memory.
    const long status = interface->ReadPipeAsync(
        buffer.get() + offset, length,
        [device, weak, buffer, size, offset, length](ConnsvcUsbTransferStatus result, uint32_t transferred) {
            Connsvc_USB_OnRead(device, weak.lock(), buffer, size, offset, length, transferred, result);
        });
    // A refused submission runs no completion, so the count is taken back here.
    if (status < 0) {
        --device->UsbReadCount;
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_WARNING, "ReadPipeAsync failed %ld", status);
    }
    return status;
}

// Ends one bulk-in transfer and settles what becomes of it: queue the bytes and read again, park
// the bytes and leave the read for later, or let the read end.
void Connsvc_USB_OnRead(const ConnsvcUsbDevicePtr& device, const std::shared_ptr<ConnsvcUsbInterface>& interface,
                        const ConnsvcUsbBuffer& buffer, uint32_t size, uint32_t offset, uint32_t /*length*/,
                        uint32_t transferred, ConnsvcUsbTransferStatus status)
{
    --device->UsbReadCount;
    // A cancelled or failed read has no successor, so closing the interface runs the circulating
    // reads down to none.
    if (status != ConnsvcUsbTransferStatus::Completed) {
        if (status == ConnsvcUsbTransferStatus::NoDevice)
            CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_WARNING, "usb device handle closed.");
        else
            CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_WARNING, "usb device handle closed. code : %d", int(status));
        return; // the buffer goes with the last reference
    }
    // An empty transfer carries nothing to queue and goes straight on to the next read.
    if (transferred > 0) {
        bool parked = false;
        {
            std::lock_guard<std::mutex> guard(device->ParkedReadsLock);
            // Starting from the full status sends the bytes to the parked list when older ones
            // wait there, even if the queue has room by now.
            long pushed = CONN_ERROR_QUEUE_FULL;
            // Behind bytes that wait already, to keep the stream in order.
            if (device->ParkedReads.empty())
                pushed = Connsvc_USB_QueuePush(*device, device->UsbReadQueue, device->UsbReadQueueLock,
                                               buffer.get() + offset, transferred);
            if (pushed == CONN_ERROR_FAILURE)
                return; // closing
            if (pushed == CONN_ERROR_QUEUE_FULL) {
                // The buffer stays occupied and no new read is issued for it. Once all reads are
                // parked the phone can send nothing more, which carries the full queue back to the
                // sender.
                device->ParkedReads.push_back({interface, buffer, size, offset, transferred});
                parked = true;
            }
        }
        // Arrived bytes show that the phone is alive, whether they were queued or parked.
        device->KeepAliveReceived = true;
        // Needed for parked bytes too: the read thread is the one that queues them later, and it
        // must not be asleep when they arrive.
        ConnSvc_WakeupSignal(&device->UsbReadQueueEvent);
        if (parked) {
            CONN_TRACE(CONNSVC_AREA_USB_QUEUE, TRACE_LEVEL_INFO, "Read queue full, %u bytes wait", transferred);
            return;
        }
    }
    // The interface is empty when its last owner dropped it during the transfer; there is then
    // nothing left to read from.
    if (interface)
        issueNextRead(device, interface, buffer, size);
}

// Called by the read thread after it took a message out and again before it goes to sleep. The
// reads are issued again after the lock is dropped.
bool Connsvc_USB_ResumeParkedReads(const ConnsvcUsbDevicePtr& device)
{
    std::vector<ConnsvcParkedRead> resumed;
    {
        std::lock_guard<std::mutex> guard(device->ParkedReadsLock);
        // Takes the oldest first and stops at the first that does not fit, which keeps the byte
        // order. With 1000 bytes free and two parked reads of 600, the first moves and the second
        // stays, as 400 bytes are left.
        while (!device->ParkedReads.empty()) {
            ConnsvcParkedRead& front = device->ParkedReads.front();
            const long pushed = Connsvc_USB_QueuePush(*device, device->UsbReadQueue, device->UsbReadQueueLock,
                                                      front.Buffer.get() + front.Offset, front.Transferred);
            // The device is closing: waiting bytes are dropped, and reads already collected in
            // this call are not issued again.
            if (pushed == CONN_ERROR_FAILURE) {
                device->ParkedReads.clear();
                return false;
            }
            if (pushed != CONN_STATUS_SUCCESS)
                break;
            resumed.push_back(std::move(front));
            device->ParkedReads.pop_front();
        }
    }
    // A parked read whose interface had already gone is turned away by the parameter test in
    // Connsvc_USB_ReadSomeAsync.
    for (ConnsvcParkedRead& read : resumed)
        issueNextRead(device, read.Interface, read.Buffer, read.Size);
    return !resumed.empty();
}

// A bulk transfer ends at a packet shorter than the maximum. With 512 byte packets, 1024 bytes
// fill two packets exactly and would need an empty one to mark the end, so 1025 are sent; 1000
// bytes stay as they are. The buffer must have room for one byte beyond length.
uint32_t Connsvc_USB_PadTransfer(uint8_t* buffer, uint32_t length, uint32_t maxPacketSize)
{
    const uint32_t packet = maxPacketSize ? maxPacketSize : kDefaultMaxPacketSize;
    if (length == 0 || length % packet != 0)
        return length;
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_DEBUG, "avoid ZLP. send byte = (%u) + add dummy byte", length);
    buffer[length] = kPadByte;
    return length + 1;
}

void Connsvc_USB_SendAsync(const ConnsvcUsbDevicePtr& device, const ConnsvcUsbBuffer& buffer, uint32_t length)
{
    const ConnsvcUsbHandle handle = Connsvc_USB_DeviceHandle(*device);
    // The bytes have already left the write queue, so without a handle they are dropped here.
    if (!handle) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_WARNING, "usb send abort");
        return;
    }
    // Raised before the submission for the same reason as the read count: the completion may come
    // first.
    const int32_t count = ++device->UsbWriteCount;
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_VERBOSE, "usb send (write count %d)", count);
    // The buffer is captured although the completion does not use it; the capture keeps the memory
    // alive until the transfer ends.
    const long status =
        handle->Interface->WritePipeAsync(buffer.get(), length,
                                          [device, buffer, length](ConnsvcUsbTransferStatus result,
                                                                   uint32_t transferred) {
                                              Connsvc_USB_OnSend(device, length, transferred, result);
                                          });
    if (status < 0) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_WARNING, "WritePipeAsync failed %ld", status);
        // No completion follows a refused submission, so it is run by hand on the calling thread.
        // Without it the write count would stay raised and the write thread would go on holding
        // back small messages.
        Connsvc_USB_OnSend(device, length, 0, ConnsvcUsbTransferStatus::Failed);
    }
}

// Runs on the event thread, or on the write thread when a submission was refused. It settles the
// count and passes the turn on without waiting for anything but a short lock.
void Connsvc_USB_OnSend(const ConnsvcUsbDevicePtr& device, uint32_t /*length*/, uint32_t /*transferred*/,
                        ConnsvcUsbTransferStatus status)
{
    // Lowered before the signals below, so that a write thread woken by them finds the new count
    // when it decides whether a small batch may go.
    --device->UsbWriteCount;
    bool empty = false;
    {
        std::lock_guard<std::mutex> guard(device->UsbWriteQueueLock);
        empty = device->UsbWriteQueue.Size() == 0;
    }
    // An empty queue is news for producers, a filled one for the write thread. If 200 bytes were
    // held back while a transfer was in flight, this signal is what gets them sent.
    if (empty)
        ConnSvc_WakeupAllSignal(&device->UsbWriteQueueAvailableEvent);
    else
        ConnSvc_WakeupSignal(&device->UsbWriteQueueEvent);
    if (status == ConnsvcUsbTransferStatus::Completed) {
        device->KeepAliveReceived = true;
    } else if (status == ConnsvcUsbTransferStatus::NoDevice) {
        CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_WARNING, "usb closed");
    } else {
        CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_WARNING, "usb closed. code : %d", int(status));
    }
}

// Takes the device by value, so the thread holds its own reference and the device can't vanish
// under the loop.
void Connsvc_USB_WriteThread(ConnsvcUsbDevicePtr device)
{
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "starts %p", static_cast<void*>(device.get()));
    for (;;) {
        ConnSvc_WaitSignal(&device->UsbWriteQueueEvent);
        // The flag is looked at after each wake-up; the stop function sets it before signalling,
        // so the wake-up that is meant to end the thread finds it set.
        if (device->UsbWriteThreadInterrupted) {
            CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "interrupted");
            break;
        }
        uint32_t transferSize = Connsvc_USB_DeviceConfiguration(*device).UsbBufferSize;
        {
            // The continue goes back to waiting for the event. Small messages thus gather while
            // the link is busy, and the completion of the transfer in flight signals again.
            std::lock_guard<std::mutex> guard(device->UsbWriteQueueLock);
            // While a transfer is in flight only a full transfer's worth goes at once.
            if (device->UsbWriteQueue.Size() < transferSize && device->UsbWriteCount.load() > 0)
                continue;
        }
        while (!device->UsbWriteThreadInterrupted) {
            // Read anew for each transfer, as the configuration may change while the queue is
            // being drained.
            transferSize = Connsvc_USB_DeviceConfiguration(*device).UsbBufferSize;
            // The extra byte is room for the pad that Connsvc_USB_PadTransfer may append to a full
            // transfer.
            ConnsvcUsbBuffer buffer = allocBuffer(transferSize + 1);
            if (!buffer) {
                CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "buffer alloc failed");
                break;
            }
            uint32_t total = 0;
            long status = CONN_STATUS_SUCCESS;
            // Packs whole messages until the next does not fit or none is left. With a transfer
            // size of 16384 and three messages of 6000 bytes, two go together as 12000, and the
            // third opens the next transfer because only 4384 bytes remain.
            while (status == CONN_STATUS_SUCCESS) {
                uint32_t length = 0;
                status = Connsvc_USB_QueuePullMsg(*device, device->UsbWriteQueue, device->UsbWriteQueueLock,
                                                  buffer.get() + total, int(transferSize - total), &length);
                if (status == CONN_STATUS_SUCCESS)
                    total += length;
            }
            // With nothing gathered yet the whole buffer was on offer, so this status means the
            // front message exceeds a full transfer.
            if (total == 0 && status == CONN_ERROR_NO_MEMORY) {
                // A message longer than any transfer goes alone, so it neither blocks the queue nor spins.
                uint32_t messageLength = 0;
                {
                    std::lock_guard<std::mutex> guard(device->UsbWriteQueueLock);
                    messageLength = Connsvc_USB_RingFrontMessageLength(device->UsbWriteQueue);
                }
                // The lock was released after the length was read, so the queue may have been
                // cleared since. A length of 0 or a failing pull ends this round, and the thread
                // waits for the next signal.
                buffer = messageLength ? allocBuffer(messageLength + 1) : nullptr;
                if (!buffer
                    || Connsvc_USB_QueuePullMsg(*device, device->UsbWriteQueue, device->UsbWriteQueueLock, buffer.get(),
                                                int(messageLength), &total)
                           != CONN_STATUS_SUCCESS) {
                    CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "buffer alloc failed");
                    break;
                }
                CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_WARNING, "Message longer than a transfer (%u/%u), sent alone",
                           messageLength, transferSize);
            }
            if (total > 0) {
                total = Connsvc_USB_PadTransfer(buffer.get(), total, device->UsbBulkOutMaxPacketSize);
                Connsvc_USB_SendAsync(device, buffer, total);
                continue;
            }
            CONN_TRACE(CONNSVC_AREA_USB_QUEUE, TRACE_LEVEL_VERBOSE, "Write Queue Empty : %ld", status);
            // The queue is drained, so each producer asleep for lack of room may try again.
            ConnSvc_WakeupAllSignal(&device->UsbWriteQueueAvailableEvent);
            break;
        }
    }
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "ends");
}

// Has one reusable buffer, whose size is the longest message it accepts. If that first allocation
// fails the thread ends at once and nothing is dispatched.
void Connsvc_USB_ReadThread(ConnsvcUsbDevicePtr device)
{
    uint32_t capacity = Connsvc_USB_DeviceConfiguration(*device).SocketBufferSize;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[capacity]);
    if (!buffer) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "buffer alloc failed");
        return;
    }
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "starts %p", static_cast<void*>(device.get()));
    for (;;) {
        ConnSvc_WaitSignal(&device->UsbReadQueueEvent);
        if (device->UsbReadThreadInterrupted) {
            CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "interrupted");
            break;
        }
        while (!device->UsbReadThreadInterrupted) {
            // A changed buffer size is taken up between two messages. If the new buffer can't be
            // had, the old one stays in use and the change is tried again on the next pass.
            const uint32_t wanted = Connsvc_USB_DeviceConfiguration(*device).SocketBufferSize;
            if (wanted != capacity) {
                std::unique_ptr<uint8_t[]> resized(new (std::nothrow) uint8_t[wanted]);
                if (resized) {
                    buffer = std::move(resized);
                    capacity = wanted;
                } else {
                    CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "buffer alloc failed");
                }
            }
            uint32_t length = 0;
            const long status = Connsvc_USB_QueuePullMsg(*device, device->UsbReadQueue, device->UsbReadQueueLock,
                                                         buffer.get(), int(capacity), &length);
            if (status == CONN_STATUS_SUCCESS) {
                // Handled right here before the next message is pulled, which keeps requests in
                // order. The buffer is overwritten afterwards, so a handler that needs the bytes
                // longer must copy them.
                Connsvc_USB_OnReadPost(device, buffer.get(), length);
                // Pulling the message made room, so parked bytes move up at once instead of
                // waiting until the queue runs dry.
                Connsvc_USB_ResumeParkedReads(device);
                continue;
            }
            if (status == CONN_ERROR_NO_MEMORY) {
                // Whole, but longer than any message the phone may send: dropped so the link goes on.
                std::lock_guard<std::mutex> guard(device->UsbReadQueueLock);
                // Measured again under the lock, since the queue may have been cleared after the
                // pull failed. With a capacity of 32768, a message of 40000 bytes is thrown away
                // whole, so that the next one starts at the front.
                const uint32_t messageLength = Connsvc_USB_RingFrontMessageLength(device->UsbReadQueue);
                if (messageLength > capacity) {
                    CONN_TRACE_FAIL(CONNSVC_AREA_USB_QUEUE, TRACE_LEVEL_WARNING,
                                    "Message longer than the read buffer (%u/%u), dropped", messageLength, capacity);
                    device->UsbReadQueue.Discard(messageLength);
                    continue;
                }
            }
            // The queue may hold just the first part of a message whose rest is parked. Sleeping
            // here without trying those reads could leave both parts waiting for each other. The
            // queue lock is released by now, as this call takes the parked-reads lock first.
            if (Connsvc_USB_ResumeParkedReads(device))
                continue;
            CONN_TRACE(CONNSVC_AREA_USB_QUEUE, TRACE_LEVEL_VERBOSE, "Read Queue Empty : %ld", status);
            ConnSvc_WakeupAllSignal(&device->UsbReadQueueAvailableEvent);
            break;
        }
    }
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "ends");
}

// False can leave the write thread running when it was the second creation that failed.
// Connsvc_USB_StopThreads ends it and skips the thread that was not made.
bool Connsvc_USB_StartThreads(const ConnsvcUsbDevicePtr& device)
{
    try {
        device->UsbWriteThread = std::thread(Connsvc_USB_WriteThread, device);
        pthread_setname_np(device->UsbWriteThread.native_handle(), "connsvc-usb-wr");
        device->UsbReadThread = std::thread(Connsvc_USB_ReadThread, device);
        pthread_setname_np(device->UsbReadThread.native_handle(), "connsvc-usb-rd");
    } catch (const std::system_error&) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "thread create fail");
        return false;
    }
    return true;
}

// The device should be marked as closing beforehand: the interrupt flags don't end a producer's
// wait for room, but the closing state does. Otherwise the read thread could wait on a full queue
// that no one drains, and the join below with it.
void Connsvc_USB_StopThreads(_CONNSVC_USB_DEVICE& device)
{
    ConnSvc_WakeupAllSignal(&device.UsbWriteQueueAvailableEvent);
    ConnSvc_WakeupAllSignal(&device.UsbReadQueueAvailableEvent);
    // Each flag is set before its event is signalled; the other way round, the thread could wake,
    // see no interruption and go back to sleep.
    device.UsbWriteThreadInterrupted = true;
    ConnSvc_WakeupAllSignal(&device.UsbWriteQueueEvent);
    device.UsbReadThreadInterrupted = true;
    ConnSvc_WakeupAllSignal(&device.UsbReadQueueEvent);
    const std::thread::id self = std::this_thread::get_id();
    for (std::thread* thread : {&device.UsbWriteThread, &device.UsbReadThread}) {
        if (!thread->joinable())
            continue;
        // The stop may be reached from one of the two threads themselves. Such a thread holds its
        // own device reference, so it can finish its loop after being detached.
        if (thread->get_id() == self)
            thread->detach(); // a thread never waits for itself
        else
            thread->join();
    }
}
