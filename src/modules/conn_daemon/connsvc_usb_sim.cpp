// The daemon's end of the simulated USB bus: one event thread polls the watch
// connection and every claimed interface's pipe connection and runs the
// transfer completions, as libusb's event thread does for the real stack.
// A bus that closes takes every phone on it away, as pulled cables do; the
// event thread then watches for the bus to come back with the next phones.
// Transfers travel as packets of the pipe's maximum packet size, one Data
// frame each. A bulk-in read ends on a short packet, a zero-length packet or a
// full buffer, so a phone transfer that is a whole number of packets is only
// seen once its zero-length packet or the next transfer comes; and like the
// real stack, a write sends no zero-length packet of its own.
#include "modules/conn_daemon/connsvc_usb_backend.h"
#include "modules/conn_daemon/connsvc_usb_simbus.h"
#include "modules/protocol/conn_status.h"
#include "modules/trace/qxtrace.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Passed separately to each start-up step, so Open can spend it once on sending its request and
// again on waiting for the answer.
constexpr int kHandshakeTimeoutMs = 2000;
// How often a closed bus is looked for again (the event thread's poll period).
constexpr int kPollMs = 500;
// Bounds the wait in Close, which covers the rest of the event thread's current turn and then the
// interface's cancelled completions.
constexpr int kCloseTimeoutMs = 5000;
// The most that one recv takes from a pipe in a turn. What is left stays in the socket, and the
// next poll reports it again if a read still waits.
constexpr size_t kReadChunk = 65536;

uint32_t locationOf(const ConnsvcSimBusInterface& i)
{
    return Connsvc_USB_Util_LocationId(i.Bus, i.Ports, i.PortCount);
}

// All four fields must agree: two interfaces of one phone share vendor, product and location and
// differ only in the interface number.
bool matches(const ConnsvcSimBusInterface& i, const ConnsvcUsbInterfaceKey& key)
{
    return i.VendorId == key.VendorId && i.ProductId == key.ProductId && locationOf(i) == key.LocationId
        && i.InterfaceNumber == key.InterfaceNumber;
}

ConnsvcUsbInterfaceEntry entryOf(const ConnsvcSimBusInterface& i)
{
    ConnsvcUsbInterfaceEntry entry;
    entry.Key.VendorId = i.VendorId;
    entry.Key.ProductId = i.ProductId;
    entry.Key.LocationId = locationOf(i);
    entry.Key.InterfaceNumber = i.InterfaceNumber;
    entry.InterfaceClass = i.InterfaceClass;
    entry.InterfaceSubClass = i.InterfaceSubClass;
    entry.InterfaceProtocol = i.InterfaceProtocol;
    return entry;
}

// A completion that is due but not yet run. These are collected while the backend's lock is held
// and called after it is released, because a completion may submit the next transfer and
// ReadPipeAsync and WritePipeAsync take that same non-recursive lock.
struct PendingCall {
    ConnsvcUsbCompletion Completion;
    ConnsvcUsbTransferStatus Status;
    uint32_t Transferred;
};

class SimBackend;

// One claimed interface with its own connection to the bus. Callers only queue transfers and set
// the close request; the socket work is done by the backend's event thread. Closing goes in steps:
// m_closeRequested refuses new transfers, m_detached takes the interface off the list, and
// m_closed releases the waiting Close.
class SimInterface final : public ConnsvcUsbInterface {
public:
    // A packet size of 0, which MaxPacketSize gives for a phone that has just left, becomes 64.
    // With 0 the splitting loop in WritePipeAsync would never advance, and DeliverInbound would
    // take no packet as short, not even an empty one.
    SimInterface(SimBackend* backend, int fd, uint32_t inPacket, uint32_t outPacket)
        : m_backend(backend), m_fd(fd), m_inPacket(inPacket ? inPacket : 64), m_outPacket(outPacket ? outPacket : 64)
    {
    }
    ~SimInterface() override;

    long ReadPipeAsync(uint8_t* buffer, uint32_t length, ConnsvcUsbCompletion completion) override;
    long WritePipeAsync(const uint8_t* buffer, uint32_t length, ConnsvcUsbCompletion completion) override;
    void Close() override;
    // Both directions use endpoint 1; the top bit of a USB endpoint address marks the
    // device-to-host direction.
    uint8_t BulkInPipe() const override { return 0x81; }
    uint8_t BulkOutPipe() const override { return 0x01; }

    // The event thread's side; the backend's lock is held.
    struct Read {
        // The caller's memory, filled in place by the event thread, so it must stay valid until
        // the completion runs.
        uint8_t* Buffer;
        uint32_t Length;
        ConnsvcUsbCompletion Completion;
        uint32_t Filled = 0;
    };
    struct Write {
        std::vector<uint8_t> Frame;
        // Counts bytes of Frame, framing included, whereas Length is the caller's byte count and
        // is what the completion reports.
        size_t Sent;
        uint32_t Length;
        ConnsvcUsbCompletion Completion;
    };

    SimBackend* m_backend;
    int m_fd;
    const uint32_t m_inPacket;
    const uint32_t m_outPacket;
    bool m_closeRequested = false;
    bool m_detached = false; // off the event thread's list, its completions under way
    bool m_closed = false;   // every completion has run
    bool m_gone = false; // the bus ended the connection: the phone left
    std::deque<Read> m_reads;
    std::deque<Write> m_writes;
    ConnsvcSimBusFrameReader m_reader;
    std::deque<std::vector<uint8_t>> m_inbound; // bulk-in packets not yet read
    size_t m_inboundOffset = 0;                 // into the first of them
};

// Owns the watch connection, the list of phones present and the open interfaces. The event thread
// runs Run, which alone reads the sockets once Start has made it; the other methods look things up
// or change state under m_lock and use Wake to have the change noticed.
class SimBackend final : public ConnsvcUsbBackend {
public:
    explicit SimBackend(std::string path) : m_path(std::move(path)) {}
    ~SimBackend() override { Stop(); }

    long Start() override;
    void Stop() override;
    long Enumerate(uint16_t vendorId, std::vector<ConnsvcUsbInterfaceEntry>& entries) override;
    long RegisterHotplug(uint16_t vendorId, HotplugHandler handler) override;
    void UnregisterHotplug() override;
    std::shared_ptr<ConnsvcUsbInterface> Open(const ConnsvcUsbInterfaceKey& key, long* error) override;
    uint32_t DeviceSpeed(const ConnsvcUsbInterfaceKey& key) override;
    uint32_t MaxPacketSize(const ConnsvcUsbInterfaceKey& key, bool in) override;
    long SerialNumberDescriptor(const ConnsvcUsbInterfaceKey& key, uint8_t* descriptor, uint32_t* received) override;

    // Ends the current poll early, so that a new transfer or a close request need not wait for the
    // poll period to run out.
    void Wake();
    bool OnEventThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

    // Guards the phone list, the hot-plug handler, the list of pipes and each listed pipe's queues
    // and flags. It must not be held while a completion or the hot-plug handler runs.
    std::mutex m_lock;
    // Signalled when the first snapshot ends, when the watch closes and when interfaces become
    // closed; Start and Close wait on it with their own conditions.
    std::condition_variable m_changed;

private:
    void Run();
    void HandleControl(std::vector<PendingCall>& calls,
                       std::vector<std::pair<uint32_t, ConnsvcUsbInterfaceEntry>>& events);
    // The watch ended: every phone on the bus leaves.
    void CloseControl(std::vector<std::pair<uint32_t, ConnsvcUsbInterfaceEntry>>& events);
    // A closed bus is watched again once it serves; the lock is not held.
    void Rewatch();
    void ServicePipe(SimInterface& pipe, short revents, std::vector<PendingCall>& calls);
    void DeliverInbound(SimInterface& pipe, std::vector<PendingCall>& calls);
    static void FailAll(SimInterface& pipe, ConnsvcUsbTransferStatus status, std::vector<PendingCall>& calls);
    // The lock must be held, and the result points into m_present, so it is good only until the
    // lock is released.
    const ConnsvcSimBusInterface* FindLocked(const ConnsvcUsbInterfaceKey& key) const;

    std::string m_path;
    int m_control = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    // Written by the event thread only and not reset when the bus closes. That is why phones of a
    // returning bus are reported as arrivals, while those of the first snapshot are left to
    // Enumerate.
    bool m_snapshotDone = false;
    bool m_controlOpen = false;
    ConnsvcSimBusFrameReader m_controlReader;
    std::vector<ConnsvcSimBusInterface> m_present;
    HotplugHandler m_hotplug;
    uint16_t m_hotplugVendor = 0;
    // The shared ownership keeps an interface alive while its transfers are queued, even if the
    // caller has dropped its own pointer.
    std::vector<std::shared_ptr<SimInterface>> m_pipes;
};

SimInterface::~SimInterface()
{
    // Run sets the descriptor to -1 when it closes an interface; one that was ended by Stop still
    // has its descriptor open and is closed here.
    if (m_fd >= 0)
        ::close(m_fd);
}

long SimInterface::ReadPipeAsync(uint8_t* buffer, uint32_t length, ConnsvcUsbCompletion completion)
{
    // Submitting only queues the read. Even if packets are already waiting in m_inbound, they are
    // handed over on the event thread's next turn, so the completion never runs inside this call.
    std::lock_guard<std::mutex> lock(m_backend->m_lock);
    if (m_closeRequested || m_closed)
        return CONN_ERROR_FAILURE;
    if (m_gone)
        return CONN_ERROR_DEVICE_NOT_FOUND;
    m_reads.push_back({buffer, length, std::move(completion), 0});
    m_backend->Wake();
    return CONN_STATUS_SUCCESS;
}

long SimInterface::WritePipeAsync(const uint8_t* buffer, uint32_t length, ConnsvcUsbCompletion completion)
{
    // A write of no bytes is a zero-length packet.
    std::vector<uint8_t> frame;
    uint32_t offset = 0;
    // The loop runs at least once, so a length of 0 still makes one empty frame. With a packet
    // size of 512, 1200 bytes become frames of 512, 512 and 176, and 1024 bytes become two frames
    // of 512 with nothing after them. The bytes are copied here, so the caller's buffer is not
    // needed after the return.
    do {
        const uint32_t n = std::min(m_outPacket, length - offset);
        const std::vector<uint8_t> packet = ConnsvcSimBus_Frame(CONNSVC_SIMBUS_DATA, buffer + offset, n);
        frame.insert(frame.end(), packet.begin(), packet.end());
        offset += n;
    } while (offset < length);
    std::lock_guard<std::mutex> lock(m_backend->m_lock);
    if (m_closeRequested || m_closed)
        return CONN_ERROR_FAILURE;
    if (m_gone)
        return CONN_ERROR_DEVICE_NOT_FOUND;
    m_writes.push_back({std::move(frame), 0, length, std::move(completion)});
    m_backend->Wake();
    return CONN_STATUS_SUCCESS;
}

void SimInterface::Close()
{
    std::unique_lock<std::mutex> lock(m_backend->m_lock);
    if (m_closed)
        return;
    // Set before the wake-up, so the turn that follows sees it. If the wait below times out, the
    // request stands and the event thread still carries it out.
    m_closeRequested = true;
    m_backend->Wake();
    // A completion or hot-plug handler that waited here would block the very thread that has to
    // set m_closed. The request is left for the next turn, and the interface is not yet closed on
    // return.
    if (m_backend->OnEventThread()) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Close on the event thread");
        return;
    }
    if (!m_backend->m_changed.wait_for(lock, std::chrono::milliseconds(kCloseTimeoutMs), [this] { return m_closed; }))
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Simulated interface close timed out");
}

long SimBackend::Start()
{
    if (m_running)
        return CONN_STATUS_SUCCESS;
    // Both ends are non-blocking: Run drains the pipe until a read fails, and Wake must not block
    // when the pipe is full.
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "wake pipe failed %d", errno);
        return CONN_ERROR_FAILURE;
    }
    m_control = ConnsvcSimBus_Connect(m_path);
    if (m_control < 0) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Simulated bus %s not reachable", m_path.c_str());
        Stop();
        return CONN_ERROR_FAILURE;
    }
    if (!ConnsvcSimBus_WriteAll(m_control, ConnsvcSimBus_Frame(CONNSVC_SIMBUS_WATCH, nullptr, 0),
                                kHandshakeTimeoutMs)) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Simulated bus watch failed");
        Stop();
        return CONN_ERROR_FAILURE;
    }
    ::fcntl(m_control, F_SETFL, O_NONBLOCK);
    m_controlOpen = true;
    // Must be set before the thread starts, because Run loops on it and would otherwise return at
    // once.
    m_running = true;
    m_thread = std::thread([this] { Run(); });
    pthread_setname_np(m_thread.native_handle(), "connsvc-usb-io");

    // Enumeration right after start-up must see the phones already on the bus.
    std::unique_lock<std::mutex> lock(m_lock);
    // The wait also ends when the watch closes, so a bus that hangs up early fails the start
    // without using the whole time limit. The second test tells that case from a finished
    // snapshot.
    if (!m_changed.wait_for(lock, std::chrono::milliseconds(kHandshakeTimeoutMs),
                            [this] { return m_snapshotDone || !m_controlOpen; })
        || !m_snapshotDone) {
        // Stop takes this lock and joins the event thread, which needs it too, so keeping it here
        // would deadlock.
        lock.unlock();
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Simulated bus gave no device list");
        Stop();
        return CONN_ERROR_FAILURE;
    }
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_WARNING, "Simulated USB bus %s", m_path.c_str());
    return CONN_STATUS_SUCCESS;
}

void SimBackend::Stop()
{
    // The exchange lets only the first call join the thread; later ones, such as the destructor's,
    // go through the clean-up and find nothing left. It must not be called from a completion or a
    // hot-plug handler, since the event thread cannot join itself.
    if (m_running.exchange(false)) {
        Wake();
        if (m_thread.joinable())
            m_thread.join();
    }
    std::vector<PendingCall> calls;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const std::shared_ptr<SimInterface>& pipe : m_pipes) {
            FailAll(*pipe, ConnsvcUsbTransferStatus::Cancelled, calls);
            pipe->m_closed = true;
        }
        m_pipes.clear();
        m_changed.notify_all();
    }
    // With the event thread gone, the cancelled completions run on the caller's thread, again
    // outside the lock.
    for (PendingCall& call : calls)
        call.Completion(call.Status, call.Transferred);
    if (m_control >= 0)
        ::close(m_control);
    m_control = -1;
    for (int& fd : m_wake) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void SimBackend::Wake()
{
    if (m_wake[1] >= 0) {
        const uint8_t byte = 1;
        // The result does not matter when the pipe is full: the bytes already in it will end the
        // poll just as well.
        [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &byte, 1);
    }
}

long SimBackend::Enumerate(uint16_t vendorId, std::vector<ConnsvcUsbInterfaceEntry>& entries)
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (const ConnsvcSimBusInterface& i : m_present) {
        if (i.VendorId == vendorId)
            entries.push_back(entryOf(i));
    }
    return CONN_STATUS_SUCCESS;
}

long SimBackend::RegisterHotplug(uint16_t vendorId, HotplugHandler handler)
{
    // Run calls a copy of the handler taken under the lock, so a handler may itself call Enumerate
    // or register again without deadlock.
    std::lock_guard<std::mutex> lock(m_lock);
    m_hotplugVendor = vendorId;
    m_hotplug = std::move(handler);
    return CONN_STATUS_SUCCESS;
}

void SimBackend::UnregisterHotplug()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_hotplug = nullptr;
}

const ConnsvcSimBusInterface* SimBackend::FindLocked(const ConnsvcUsbInterfaceKey& key) const
{
    for (const ConnsvcSimBusInterface& i : m_present) {
        if (matches(i, key))
            return &i;
    }
    return nullptr;
}

std::shared_ptr<ConnsvcUsbInterface> SimBackend::Open(const ConnsvcUsbInterfaceKey& key, long* error)
{
    ConnsvcSimBusAddress address;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const ConnsvcSimBusInterface* present = FindLocked(key);
        if (!present) {
            *error = CONN_ERROR_DEVICE_NOT_FOUND;
            return {};
        }
        // The address is copied out because the event thread may change m_present as soon as the
        // lock is released. The handshake below then runs without the lock and does not hold up
        // the other pipes.
        address.Bus = present->Bus;
        address.PortCount = present->PortCount;
        std::memcpy(address.Ports, present->Ports, sizeof address.Ports);
        address.InterfaceNumber = present->InterfaceNumber;
    }
    const int fd = ConnsvcSimBus_Connect(m_path);
    if (fd < 0) {
        *error = CONN_ERROR_FAILURE;
        return {};
    }
    const std::vector<uint8_t> body = ConnsvcSimBus_EncodeAddress(address);
    ConnsvcSimBusFrameReader reader;
    uint8_t kind = 0;
    std::vector<uint8_t> answer;
    // Starts as a failure, so an exchange that breaks off before a status is decoded reports an
    // error; a refusal by the bus passes on its own status.
    int32_t status = CONN_ERROR_FAILURE;
    if (!ConnsvcSimBus_WriteAll(fd, ConnsvcSimBus_Frame(CONNSVC_SIMBUS_OPEN, body.data(), body.size()),
                                kHandshakeTimeoutMs)
        || !ConnsvcSimBus_ReadFrame(fd, reader, &kind, &answer, kHandshakeTimeoutMs) || kind != CONNSVC_SIMBUS_OPENED
        || !ConnsvcSimBus_DecodeStatus(answer, &status) || status != 0) {
        ::close(fd);
        *error = status != 0 ? status : long(CONN_ERROR_FAILURE);
        return {};
    }
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    // MaxPacketSize takes the lock itself, so this must stay outside the locked blocks.
    auto pipe = std::make_shared<SimInterface>(this, fd, MaxPacketSize(key, true), MaxPacketSize(key, false));
    // The phone may speak at once: what came in with the answer is its first transfers.
    while (reader.Next(&kind, &answer)) {
        if (kind == CONNSVC_SIMBUS_DATA)
            pipe->m_inbound.push_back(std::move(answer));
    }
    // Moved only after its whole frames are drained. A partly received frame stays in the reader
    // and is completed by the event thread's next recv.
    pipe->m_reader = std::move(reader);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // From here on the event thread sees the pipe; until now nothing else could reach it, so
        // it was filled without the lock.
        m_pipes.push_back(pipe);
        Wake();
    }
    *error = CONN_STATUS_SUCCESS;
    return pipe;
}

uint32_t SimBackend::DeviceSpeed(const ConnsvcUsbInterfaceKey& key)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const ConnsvcSimBusInterface* i = FindLocked(key);
    // A speed above 4 is reported as 0, the same as for a phone that is not there.
    return i && i->Speed <= 4 ? i->Speed : 0;
}

uint32_t SimBackend::MaxPacketSize(const ConnsvcUsbInterfaceKey& key, bool in)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const ConnsvcSimBusInterface* i = FindLocked(key);
    if (!i)
        return 0;
    return in ? i->BulkInMaxPacketSize : i->BulkOutMaxPacketSize;
}

long SimBackend::SerialNumberDescriptor(const ConnsvcUsbInterfaceKey& key, uint8_t* descriptor, uint32_t* received)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const ConnsvcSimBusInterface* i = FindLocked(key);
    if (!i)
        return CONN_ERROR_FAILURE;
    // Tells a phone without a serial descriptor from one that is not there. Neither case writes to
    // the outputs.
    if (i->SerialDescriptor.empty())
        return 5;
    // The caller's buffer must hold CONN_USB_STRING_DESCRIPTOR_SIZE bytes; a longer descriptor is
    // cut to that size.
    const size_t n = std::min<size_t>(i->SerialDescriptor.size(), CONN_USB_STRING_DESCRIPTOR_SIZE);
    std::memcpy(descriptor, i->SerialDescriptor.data(), n);
    *received = uint32_t(n);
    return CONN_STATUS_SUCCESS;
}

void SimBackend::FailAll(SimInterface& pipe, ConnsvcUsbTransferStatus status, std::vector<PendingCall>& calls)
{
    // A read reports the bytes it had already received, while a write reports 0 even if part of
    // its frame was sent. Clearing the queues ensures that no completion is called twice.
    for (SimInterface::Read& read : pipe.m_reads)
        calls.push_back({std::move(read.Completion), status, read.Filled});
    pipe.m_reads.clear();
    for (SimInterface::Write& write : pipe.m_writes)
        calls.push_back({std::move(write.Completion), status, 0});
    pipe.m_writes.clear();
}

void SimBackend::DeliverInbound(SimInterface& pipe, std::vector<PendingCall>& calls)
{
    // Every turn either uses up a packet or ends a read. A packet cut by a
    // full buffer leaves its rest to the next read.
    while (!pipe.m_reads.empty() && !pipe.m_inbound.empty()) {
        const std::vector<uint8_t>& packet = pipe.m_inbound.front();
        SimInterface::Read& read = pipe.m_reads.front();
        // With 512-byte packets and a read of 1024, packets of 512 and 200 end the read at 712.
        // With a read of 300, a 512-byte packet fills it, the offset stays at 300, and the next
        // read starts with the remaining 212 bytes.
        const uint32_t n = uint32_t(std::min<size_t>(packet.size() - pipe.m_inboundOffset, read.Length - read.Filled));
        if (n)
            std::memcpy(read.Buffer + read.Filled, packet.data() + pipe.m_inboundOffset, n);
        read.Filled += n;
        pipe.m_inboundOffset += n;
        bool shortPacket = false;
        if (pipe.m_inboundOffset >= packet.size()) {
            // Judged by the whole packet, not by what was left of it: the last 212 bytes of a full
            // 512-byte packet do not end a read, but the tail of a 200-byte packet does. An empty
            // packet counts as short and ends the read with what it has.
            shortPacket = packet.size() < pipe.m_inPacket;
            pipe.m_inbound.pop_front();
            pipe.m_inboundOffset = 0;
        }
        if (!shortPacket && read.Filled < read.Length)
            continue;
        calls.push_back({std::move(read.Completion), ConnsvcUsbTransferStatus::Completed, read.Filled});
        pipe.m_reads.pop_front();
    }
}

void SimBackend::ServicePipe(SimInterface& pipe, short revents, std::vector<PendingCall>& calls)
{
    if (revents & POLLOUT) {
        while (!pipe.m_writes.empty()) {
            SimInterface::Write& write = pipe.m_writes.front();
            const ssize_t n = ::send(pipe.m_fd, write.Frame.data() + write.Sent, write.Frame.size() - write.Sent,
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            // The socket takes no more for now. Sent keeps the position, and the write stays at
            // the front until the next POLLOUT, so frames are not interleaved.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                break;
            if (n <= 0) {
                pipe.m_gone = true;
                break;
            }
            write.Sent += size_t(n);
            if (write.Sent < write.Frame.size())
                break;
            calls.push_back({std::move(write.Completion), ConnsvcUsbTransferStatus::Completed, write.Length});
            pipe.m_writes.pop_front();
        }
    }
    // Tells whether a read needs more data. If so, a hang-up goes through recv first, so that
    // bytes sent before the phone left can still complete the read, and the pipe ends when recv
    // reports the end.
    const bool reading = !pipe.m_reads.empty() && pipe.m_inbound.empty();
    if (!pipe.m_gone && !reading && (revents & (POLLHUP | POLLERR))) {
        // The bus hung up while nothing was read: what it still held is lost, as on a real unplug.
        pipe.m_gone = true;
    } else if (!pipe.m_gone && (revents & (POLLIN | POLLHUP | POLLERR))) {
        uint8_t chunk[kReadChunk];
        const ssize_t n = ::recv(pipe.m_fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            pipe.m_reader.Feed(chunk, size_t(n));
            uint8_t kind = 0;
            std::vector<uint8_t> body;
            while (pipe.m_reader.Next(&kind, &body)) {
                if (kind == CONNSVC_SIMBUS_DATA)
                    pipe.m_inbound.push_back(std::move(body));
            }
            if (pipe.m_reader.Failed())
                pipe.m_gone = true;
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            pipe.m_gone = true;
        }
    }
    // Runs whatever poll reported, because a new read may be met by packets left over from Open or
    // from an earlier recv. It also comes before the check below, so a phone's last packets
    // complete their reads before the rest fail with NoDevice.
    DeliverInbound(pipe, calls);
    if (pipe.m_gone) {
        pipe.m_inbound.clear();
        pipe.m_inboundOffset = 0;
        FailAll(pipe, ConnsvcUsbTransferStatus::NoDevice, calls);
    }
}

void SimBackend::HandleControl(std::vector<PendingCall>& /*calls*/,
                               std::vector<std::pair<uint32_t, ConnsvcUsbInterfaceEntry>>& events)
{
    uint8_t chunk[4096];
    const ssize_t n = ::recv(m_control, chunk, sizeof chunk, MSG_DONTWAIT);
    // A result of 0 is an orderly end of the connection; the three errors excluded here only mean
    // that there is nothing to read this time.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Simulated bus closed the watch");
        CloseControl(events);
        return;
    }
    if (n < 0)
        return;
    // A frame may be split between two reads; the reader keeps the incomplete part until the rest
    // arrives.
    m_controlReader.Feed(chunk, size_t(n));
    uint8_t kind = 0;
    std::vector<uint8_t> body;
    while (m_controlReader.Next(&kind, &body)) {
        ConnsvcSimBusInterface interface;
        switch (kind) {
        case CONNSVC_SIMBUS_ARRIVED:
            if (!ConnsvcSimBus_DecodeInterface(body, &interface))
                break;
            m_present.push_back(interface);
            // Event type 1 is an arrival and 2 a departure. Before the first snapshot ends nothing
            // is reported, as those phones are found through Enumerate.
            if (m_snapshotDone && m_hotplug && interface.VendorId == m_hotplugVendor)
                events.emplace_back(1, entryOf(interface));
            break;
        case CONNSVC_SIMBUS_LEFT: {
            if (!ConnsvcSimBus_DecodeInterface(body, &interface))
                break;
            const ConnsvcUsbInterfaceEntry entry = entryOf(interface);
            // The entry is found by its key, so a departure matches even if other fields of the
            // record differ from the arrival.
            auto it = std::find_if(m_present.begin(), m_present.end(),
                                   [&](const ConnsvcSimBusInterface& i) { return matches(i, entry.Key); });
            if (it != m_present.end())
                m_present.erase(it);
            if (m_snapshotDone && m_hotplug && interface.VendorId == m_hotplugVendor)
                events.emplace_back(2, entry);
            break;
        }
        case CONNSVC_SIMBUS_SNAPSHOT_END:
            m_snapshotDone = true;
            m_changed.notify_all();
            break;
        default:
            CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_WARNING, "Unknown bus frame %u", unsigned(kind));
            break;
        }
    }
    // Checked after the loop, so whole frames ahead of the bad one have already taken effect
    // before the watch is dropped.
    if (m_controlReader.Failed()) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Simulated bus sent a bad frame");
        CloseControl(events);
    }
}

void SimBackend::CloseControl(std::vector<std::pair<uint32_t, ConnsvcUsbInterfaceEntry>>& events)
{
    m_controlOpen = false;
    ::close(m_control);
    m_control = -1;
    // A fresh reader, so that half a frame from the old connection is not joined to the first
    // bytes of the next one.
    m_controlReader = ConnsvcSimBusFrameReader();
    if (m_snapshotDone && m_hotplug) {
        for (const ConnsvcSimBusInterface& interface : m_present) {
            if (interface.VendorId == m_hotplugVendor)
                events.emplace_back(2, entryOf(interface));
        }
    }
    m_present.clear();
    // Lets a Start that still waits for the snapshot give up at once.
    m_changed.notify_all();
}

void SimBackend::Rewatch()
{
    const int fd = ConnsvcSimBus_Connect(m_path);
    // Nothing has changed at this point, so the next turn of Run simply tries again.
    if (fd < 0)
        return;
    if (!ConnsvcSimBus_WriteAll(fd, ConnsvcSimBus_Frame(CONNSVC_SIMBUS_WATCH, nullptr, 0), kHandshakeTimeoutMs)) {
        ::close(fd);
        return;
    }
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    // Its phones come in the snapshot, each reported as it arrives.
    std::lock_guard<std::mutex> lock(m_lock);
    m_control = fd;
    m_controlOpen = true;
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_WARNING, "Simulated USB bus %s is back", m_path.c_str());
}

void SimBackend::Run()
{
    while (m_running) {
        bool watching = true;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            watching = m_controlOpen;
        }
        // Not tried before the first snapshot: a bus lost that early makes Start fail instead. The
        // flag can be read without the lock because only this thread writes it.
        if (!watching && m_snapshotDone)
            Rewatch();
        std::vector<pollfd> fds;
        std::vector<std::shared_ptr<SimInterface>> polled;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            fds.push_back({m_wake[0], POLLIN, 0});
            // poll skips a negative descriptor and reports nothing for it, so the slot stays
            // filled while there is no watch, and pipe i is found at index 2 + i below.
            fds.push_back({m_controlOpen ? m_control : -1, POLLIN, 0});
            for (const std::shared_ptr<SimInterface>& pipe : m_pipes) {
                // With no events asked for, poll still reports a hang-up or an error, so an idle
                // pipe notices that its phone has left.
                short events = 0;
                // Reading only while a read waits lets a full phone feel back-pressure.
                if (!pipe->m_reads.empty() && pipe->m_inbound.empty())
                    events |= POLLIN;
                if (!pipe->m_writes.empty())
                    events |= POLLOUT;
                // A pipe whose phone is gone only waits for its Close.
                fds.push_back({pipe->m_gone ? -1 : pipe->m_fd, events, 0});
                polled.push_back(pipe);
            }
        }
        if (::poll(fds.data(), fds.size(), kPollMs) < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLIN) {
            uint8_t drain[64];
            while (::read(m_wake[0], drain, sizeof drain) > 0) {
            }
        }

        std::vector<PendingCall> calls;
        std::vector<std::pair<uint32_t, ConnsvcUsbInterfaceEntry>> events;
        std::vector<std::shared_ptr<SimInterface>> detached;
        HotplugHandler hotplug;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_controlOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
                HandleControl(calls, events);
            // Copied after the control frames are handled and called once the lock is released.
            hotplug = m_hotplug;
            for (size_t i = 0; i < polled.size(); ++i) {
                SimInterface& pipe = *polled[i];
                // Checked before any service, so a closing pipe takes no more data and its waiting
                // transfers end as Cancelled.
                if (pipe.m_closeRequested) {
                    FailAll(pipe, ConnsvcUsbTransferStatus::Cancelled, calls);
                    ::close(pipe.m_fd);
                    // Keeps the destructor from closing the same number again, which by then may
                    // belong to another descriptor.
                    pipe.m_fd = -1;
                    pipe.m_detached = true;
                    detached.push_back(polled[i]);
                    continue;
                }
                ServicePipe(pipe, fds[2 + i].revents, calls);
            }
            // Submissions that came in while polling are served on the next turn.
            m_pipes.erase(std::remove_if(m_pipes.begin(), m_pipes.end(),
                                         [](const std::shared_ptr<SimInterface>& p) { return p->m_detached; }),
                          m_pipes.end());
        }
        // The order matters: transfers end first, then hot-plug events are reported, and only then
        // is m_closed set, so that Close does not return while a completion may still use the
        // caller's buffers.
        for (PendingCall& call : calls)
            call.Completion(call.Status, call.Transferred);
        if (hotplug) {
            for (const auto& [type, entry] : events)
                hotplug(type, entry);
        }
        if (!detached.empty()) {
            // Closers wait until every completion of their interface has run.
            std::lock_guard<std::mutex> lock(m_lock);
            for (const std::shared_ptr<SimInterface>& pipe : detached)
                pipe->m_closed = true;
            m_changed.notify_all();
        }
    }
}

} // namespace

// Only stores the socket path; the bus is not contacted before Start.
std::unique_ptr<ConnsvcUsbBackend> Connsvc_USB_SimBackendCreate(const std::string& socketPath)
{
    return std::make_unique<SimBackend>(socketPath);
}
