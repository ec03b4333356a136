// The driver's USB stack over a simulated bus served on a Unix socket
// (QXUsbSimBus.h). One thread ("qxmtp-simbus") moves the frames; another
// ("qxmtp-usb-io") runs every completion and hot-plug callback in the order
// the bus reported them, so a caller may wait for the bus's answer to an
// abort, a clear-halt or a close from inside a completion. Frames the bus
// gets wrong are logged and dropped; a transfer whose answer is malformed
// ends with an I/O error, and a bus that goes away ends every transfer as a
// device that left.
#include "kernel/qxmtp/driver/QXUsbBackend.h"

#include "kernel/qxmtp/driver/QXMTPLog.h"
#include "kernel/qxmtp/driver/QXUsbSimBus.h"
#include "modules/conn_daemon/connsvc_usb_simbus.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qxmtp {
namespace {

// Bounds the write of the Watch frame, both in start() and after a reconnect, and separately
// start()'s wait for the device list. The two waits of a start add up, so a bus that accepts and
// then stays silent can hold it for up to this long twice.
constexpr int kSetUpMs = 2000;
// How often a bus that went away is looked for again.
constexpr int kRewatchMs = 500;
// After this long open() and request() give up with kIOReturnTimeout and tidy their own
// bookkeeping, so an answer that comes later finds nobody waiting.
constexpr auto kAnswerTime = std::chrono::seconds(5);
// What one recv may take, not a limit on frames: a frame close to 1 MiB comes in over some sixteen
// reads, and m_reader gathers the pieces.
constexpr std::size_t kReadChunk = 65536;

// A transfer sent to the bus and not yet ended. The entry leaves m_pending at the moment its
// completion is posted, so a Done, an abort and a lost bus cannot each end the same transfer.
struct Pending {
    std::uint32_t handle = 0;
    std::uint8_t endpoint = 0;
    // The caller's buffer, not owned here. For a transfer in it must stay valid until the
    // completion has run; for one going out the bytes were already copied into the frame.
    std::uint8_t* data = nullptr;
    // The room in `data`; handleDone() refuses an answer that claims more than this before it
    // copies anything.
    std::uint32_t length = 0;
    bool in = false;
    QXUsbCompletion completion;
};

// A request waiting for the bus's answer; `settled` once the completions the
// bus sent before its answer have run too.
struct Waiting {
    // Set directly by the I/O thread, so it can be waited for even inside a completion. `settled`
    // is set by a job on the completion thread, so waiting for it on that thread would hold up the
    // very job that sets it.
    bool answered = false;
    bool settled = false;
    IOReturn status = kIOReturnSuccess;
};

// Owns the socket and both threads. m_lock guards the shared state, and jobs run without it, so a
// callback may call back into the bus. Completions and hot-plug news go through one first-in,
// first-out queue, m_jobs; the order in which things are posted is therefore the order callers
// see.
class Bus : public std::enable_shared_from_this<Bus> {
public:
    explicit Bus(std::string path) : m_path(std::move(path)) {}
    ~Bus() { stop(); }

    IOReturn start();
    void stop();
    std::vector<QXUsbInterfaceInfo> enumerate(std::uint16_t vendorId);
    void setHotplugHandler(std::uint16_t vendorId, QXUsbBackend::HotplugHandler handler);

    // The interface side.
    IOReturn open(const QXUsbInterfaceInfo& interface, std::uint32_t* handle);
    IOReturn submit(std::uint32_t handle, const QXUsbInterfaceInfo& info, std::uint8_t endpoint, std::uint8_t* data,
                    std::uint32_t length, std::uint32_t timeoutMs, QXUsbCompletion completion);
    IOReturn submitControl(std::uint32_t handle, const QXUsbSetup& setup, std::uint8_t* data, std::uint32_t timeoutMs,
                           QXUsbCompletion completion);
    // Abort and close wait until the completions they caused have run, unless
    // called from a completion; a clear-halt only waits for the answer.
    IOReturn request(simbus::Kind kind, std::uint32_t handle, std::uint8_t endpoint);
    void forget(std::uint32_t handle);

private:
    using Lock = std::unique_lock<std::mutex>;

    // Needs the lock, as start() writes m_completionId under it.
    bool onCompletionThread() const { return std::this_thread::get_id() == m_completionId; }
    void post(std::function<void()> job); // lock held
    void queue(std::vector<std::uint8_t> frame); // lock held
    void wake();
    std::shared_ptr<Waiting> ask(std::uint32_t id, std::vector<std::uint8_t> frame); // lock held
    bool wait(Lock& lock, const std::shared_ptr<Waiting>& waiting, bool settled);

    void runIo();
    void runCompletions();
    bool writeOut(); // lock held
    void handleFrame(std::uint8_t kind, const std::vector<std::uint8_t>& body); // lock held
    void handleDone(const std::vector<std::uint8_t>& body);                     // lock held
    void handleAnswer(const std::vector<std::uint8_t>& body, bool opened);      // lock held
    void lost(const char* why);                                                 // lock held
    bool watchAgain(Lock& lock);                                                // lock held, let go meanwhile
    void failPending(IOReturn status, const std::function<bool(const Pending&)>& which); // lock held

    const std::string m_path;
    std::mutex m_lock;
    std::condition_variable m_changed;
    // While running, only the I/O thread replaces this, which is why it may poll and read it
    // without the lock. stop() closes it once that thread is joined. After a loss the old
    // descriptor stays here until a reconnect or a stop.
    int m_fd = -1;
    // A pipe that breaks the I/O thread out of its poll: [0] is polled and drained there, [1] is
    // written by wake(). Both are -1 while the bus is stopped.
    int m_wake[2] = {-1, -1};
    std::thread m_io;
    std::thread m_completions;
    std::thread::id m_completionId;
    // True from start() to stop(), whatever the socket does. m_connected goes down and up in
    // between as the bus leaves and returns.
    bool m_running = false;
    bool m_connected = false;
    // While false, arrivals belong to the first device list and are recorded without hot-plug
    // news; once true, a new device is announced.
    bool m_snapshotDone = false;
    bool m_stopCompletions = false;
    ConnsvcSimBusFrameReader m_reader;
    std::deque<std::vector<std::uint8_t>> m_outgoing;
    // How much of the front frame of m_outgoing has already been sent; zero whenever a new frame
    // comes to the front.
    std::size_t m_outOffset = 0;
    std::deque<std::function<void()>> m_jobs;
    // One counter for requests, transfers and handles. Neither a stop nor a reconnect resets it,
    // so a handle from an earlier connection is not mistaken for a new one.
    std::uint32_t m_nextId = 1;
    std::map<std::uint32_t, Pending> m_pending;                  // by transfer id
    std::map<std::uint32_t, std::shared_ptr<Waiting>> m_waiting; // by request id
    // A handle missing here takes no transfers. Entries go when a close is answered or given up,
    // when the device leaves, and when the bus is lost.
    std::map<std::uint32_t, std::uint32_t> m_handles;            // open handle -> location
    // Kept apart from m_waiting because a close or abort asked from a completion has no waiter,
    // yet its answer must still end the transfers it was aimed at.
    std::map<std::uint32_t, std::uint32_t> m_closing;            // close request -> handle
    std::map<std::uint32_t, std::pair<std::uint32_t, std::uint8_t>> m_aborting; // abort request -> handle, endpoint
    // One record per interface, so a device with two interfaces appears twice with the same
    // location.
    std::vector<QXUsbInterfaceInfo> m_present;
    QXUsbBackend::HotplugHandler m_hotplug;
    std::uint16_t m_hotplugVendor = 0;
};

// Connects, asks for the watch, starts both threads and returns when the first device list is
// complete, so that enumerate() is useful straight away. A second call while running changes
// nothing and succeeds. On failure everything is taken down again and start() may be called anew.
IOReturn Bus::start()
{
    Lock lock(m_lock);
    if (m_running)
        return kIOReturnSuccess;
    const int fd = ConnsvcSimBus_Connect(m_path);
    if (fd < 0) {
        QXIOLog("qxmtp-usb: simulated USB bus %s not reachable\n", m_path.c_str());
        return kIOReturnNotAttached;
    }
    // The pipe is non-blocking at both ends: the loops that drain it end when it is empty, and
    // wake(), which runs under the lock, cannot stall on a full pipe.
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0
        || !ConnsvcSimBus_WriteAll(fd, simbus::frame(simbus::Watch), kSetUpMs)) {
        QXIOLog("qxmtp-usb: simulated USB bus %s refused the watch\n", m_path.c_str());
        ::close(fd);
        // If pipe2 itself failed, both ends are still -1 and the loop closes nothing.
        for (int& end : m_wake) {
            if (end >= 0)
                ::close(end);
            end = -1;
        }
        return kIOReturnNotAttached;
    }
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    m_fd = fd;
    // Set before the I/O thread exists, as that thread leaves its loop as soon as it finds this
    // false.
    m_running = true;
    m_connected = true;
    m_stopCompletions = false;
    m_completions = std::thread([this] { runCompletions(); });
    pthread_setname_np(m_completions.native_handle(), "qxmtp-usb-io");
    // The new thread has to take m_lock before it can run a job, and start() still holds it here,
    // so no job runs before the id is known.
    m_completionId = m_completions.get_id();
    m_io = std::thread([this] { runIo(); });
    pthread_setname_np(m_io.native_handle(), "qxmtp-simbus");
    // The devices already on the bus are enumerated at once after a start.
    if (!m_changed.wait_for(lock, std::chrono::milliseconds(kSetUpMs), [this] { return m_snapshotDone || !m_connected; })
        || !m_snapshotDone) {
        QXIOLog("qxmtp-usb: simulated USB bus %s gave no device list\n", m_path.c_str());
        // stop() takes the same lock and joins threads that need it, so it has to be released
        // first.
        lock.unlock();
        stop();
        return kIOReturnNotAttached;
    }
    QXIOLog("qxmtp-usb: on the simulated USB bus %s\n", m_path.c_str());
    return kIOReturnSuccess;
}

// Ends the I/O thread first, then fails what is left, then lets the completion thread run its
// queue empty, so completions still owed have run when this returns. It joins the completion
// thread and so must not be called from a completion or a hot-plug callback.
void Bus::stop()
{
    {
        Lock lock(m_lock);
        if (!m_running)
            return;
        m_running = false;
        // Without this the I/O thread would notice the stop only when its poll timed out.
        wake();
    }
    if (m_io.joinable())
        m_io.join();
    {
        Lock lock(m_lock);
        // Nothing answers from now on.
        if (m_connected)
            lost(nullptr);
        // Set after lost() has posted its jobs. runCompletions() looks at the queue before it
        // heeds this flag, so those jobs still run.
        m_stopCompletions = true;
        m_changed.notify_all();
    }
    if (m_completions.joinable())
        m_completions.join();
    // Both threads are gone, so the descriptors they used without the lock can be closed.
    Lock lock(m_lock);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    for (int& end : m_wake) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
    m_outgoing.clear();
    m_outOffset = 0;
    m_reader = ConnsvcSimBusFrameReader();
    // Makes the next start() wait for a fresh device list instead of accepting the old one as
    // complete.
    m_snapshotDone = false;
}

// Works on the list kept up to date by Arrived and Left and asks the bus nothing. The result is a
// copy, one entry per interface; it is empty when the bus is lost or stopped.
std::vector<QXUsbInterfaceInfo> Bus::enumerate(std::uint16_t vendorId)
{
    Lock lock(m_lock);
    std::vector<QXUsbInterfaceInfo> result;
    for (const QXUsbInterfaceInfo& interface : m_present) {
        if (interface.vendorId == vendorId)
            result.push_back(interface);
    }
    return result;
}

// Stores the handler without calling it for devices already present; those come from enumerate().
// News already queued carries its own copy of the handler it was posted with, so a replaced
// handler may still be called for it.
void Bus::setHotplugHandler(std::uint16_t vendorId, QXUsbBackend::HotplugHandler handler)
{
    Lock lock(m_lock);
    m_hotplugVendor = vendorId;
    m_hotplug = std::move(handler);
}

void Bus::post(std::function<void()> job)
{
    m_jobs.push_back(std::move(job));
    m_changed.notify_all();
}

void Bus::queue(std::vector<std::uint8_t> frame)
{
    m_outgoing.push_back(std::move(frame));
    wake();
}

void Bus::wake()
{
    if (m_wake[1] >= 0) {
        const std::uint8_t byte = 1;
        // The result can be ignored: if the pipe is full, unread bytes already in it will wake the
        // poll.
        [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &byte, 1);
    }
}

// Registers the waiter and queues the frame under one hold of the lock, so the answer cannot be
// handled before there is an entry for it. The caller removes the entry from m_waiting when it
// stops waiting.
std::shared_ptr<Waiting> Bus::ask(std::uint32_t id, std::vector<std::uint8_t> frame)
{
    auto waiting = std::make_shared<Waiting>();
    m_waiting[id] = waiting;
    queue(std::move(frame));
    return waiting;
}

// Lets go of the lock while it waits, so a caller must expect handles, transfers and the
// connection to have changed. False means that the time ran out.
bool Bus::wait(Lock& lock, const std::shared_ptr<Waiting>& waiting, bool settled)
{
    return m_changed.wait_for(lock, kAnswerTime, [&] { return settled ? waiting->settled : waiting->answered; });
}

// The id of the Open request becomes the handle on success, and is entered in m_handles only then,
// so no transfer can be submitted on an open that was refused.
IOReturn Bus::open(const QXUsbInterfaceInfo& interface, std::uint32_t* handle)
{
    Lock lock(m_lock);
    if (!m_connected)
        return kIOReturnNotAttached;
    const std::uint32_t id = m_nextId++;
    simbus::OpenRequest open;
    open.request = id;
    open.location = interface.locationId;
    open.interfaceNumber = interface.interfaceNumber;
    const std::shared_ptr<Waiting> waiting = ask(id, simbus::frame(simbus::Open, simbus::encodeOpen(open)));
    if (!wait(lock, waiting, false)) {
        // With the entry gone, a late Opened is logged and dropped. The Close queued next is not
        // registered either, so its Answer ends the same way.
        m_waiting.erase(id);
        // It may still open on the bus: give it back when it does.
        if (m_connected)
            queue(simbus::frame(simbus::Close, simbus::encodeHandleRequest(simbus::Close, {id, m_nextId++, 0})));
        QXIOLog("qxmtp-usb: the simulated bus did not answer an open\n");
        return kIOReturnTimeout;
    }
    m_waiting.erase(id);
    if (waiting->status != kIOReturnSuccess)
        return waiting->status;
    m_handles[id] = interface.locationId;
    *handle = id;
    return kIOReturnSuccess;
}

// On any error returned here the completion is dropped without being called. On success it runs
// later on the completion thread, at most once.
IOReturn Bus::submit(std::uint32_t handle, const QXUsbInterfaceInfo& info, std::uint8_t endpoint, std::uint8_t* data,
                     std::uint32_t length, std::uint32_t timeoutMs, QXUsbCompletion completion)
{
    const auto described = std::find_if(info.endpoints.begin(), info.endpoints.end(),
                                        [&](const QXUsbEndpointInfo& e) { return e.address == endpoint; });
    // A null buffer is accepted with length 0, which is a zero-length transfer.
    if (described == info.endpoints.end() || described->type == QXUsbTransferType::Control
        || described->type == QXUsbTransferType::Isochronous || (length && !data))
        return kIOReturnBadArgument;
    // The limit is 1048512 bytes: that length is still sent, one byte more is refused, because the
    // frame must also hold the header.
    if (length > simbus::kMaxTransferLength)
        return kIOReturnNoResources;
    Lock lock(m_lock);
    if (!m_connected || !m_handles.count(handle))
        return kIOReturnNoDevice;
    const std::uint32_t id = m_nextId++;
    simbus::TransferRequest request;
    request.handle = handle;
    request.transfer = id;
    request.endpoint = endpoint;
    request.length = length;
    request.timeoutMs = timeoutMs;
    // The top bit of a USB endpoint address gives the direction: 0x81 is in and sends no data,
    // 0x02 is out and has its bytes copied into the frame.
    const bool in = (endpoint & 0x80) != 0;
    if (!in && length)
        request.data.assign(data, data + length);
    // Entered under the same hold of the lock that queues the frame, so a quick Done finds its
    // transfer.
    m_pending[id] = Pending{handle, endpoint, data, length, in, std::move(completion)};
    queue(simbus::frame(simbus::Transfer, simbus::encodeTransfer(request)));
    return kIOReturnSuccess;
}

// Like submit(), but the length and direction come from the set-up packet. A bmRequestType of 0xA1
// has its top bit set, so wLength bytes are expected in; 0x21 sends wLength bytes out. wLength is
// 16 bits wide and needs no check against the frame limit.
IOReturn Bus::submitControl(std::uint32_t handle, const QXUsbSetup& setup, std::uint8_t* data, std::uint32_t timeoutMs,
                            QXUsbCompletion completion)
{
    if (setup.wLength && !data)
        return kIOReturnBadArgument;
    Lock lock(m_lock);
    if (!m_connected || !m_handles.count(handle))
        return kIOReturnNoDevice;
    const std::uint32_t id = m_nextId++;
    simbus::ControlRequest request;
    request.handle = handle;
    request.transfer = id;
    request.setup = setup;
    request.timeoutMs = timeoutMs;
    const bool in = (setup.bmRequestType & 0x80) != 0;
    if (!in && setup.wLength)
        request.data.assign(data, data + setup.wLength);
    // Endpoint 0 stands for the control pipe among the pending transfers.
    m_pending[id] = Pending{handle, 0, data, setup.wLength, in, std::move(completion)};
    queue(simbus::frame(simbus::Control, simbus::encodeControl(request)));
    return kIOReturnSuccess;
}

// Sends an Abort, ClearHalt or Close and waits for its answer. For Abort and Close it waits for
// `settled`, which comes after the completions the answer caused, so a caller that gets the bus's
// status back may release its transfer buffers.
IOReturn Bus::request(simbus::Kind kind, std::uint32_t handle, std::uint8_t endpoint)
{
    Lock lock(m_lock);
    if (!m_connected)
        return kIOReturnNoDevice;
    const std::uint32_t id = m_nextId++;
    if (kind == simbus::Close)
        m_closing[id] = handle;
    else if (kind == simbus::Abort)
        m_aborting[id] = {handle, endpoint};
    const std::shared_ptr<Waiting> waiting
        = ask(id, simbus::frame(kind, simbus::encodeHandleRequest(kind, {handle, id, endpoint})));
    const bool settles = kind != simbus::ClearHalt;
    // Waiting here for `settled` would block the thread that has to set it. The entry in m_closing
    // or m_aborting stays, so the answer still ends the transfers; success here means asked, not
    // finished.
    if (settles && onCompletionThread()) {
        // The completions run once this one returns; nobody waits for the answer.
        m_waiting.erase(id);
        return kIOReturnSuccess;
    }
    const bool answered = wait(lock, waiting, settles);
    m_waiting.erase(id);
    if (!answered) {
        QXIOLog("qxmtp-usb: the simulated bus did not answer request %u\n", unsigned(kind));
        // What the request was to end ends here, since the bus will not report it.
        if (kind == simbus::Close) {
            m_closing.erase(id);
            m_handles.erase(handle);
            failPending(kIOReturnAborted, [&](const Pending& p) { return p.handle == handle; });
        } else if (kind == simbus::Abort) {
            // Removed before the transfers are failed, so a late Abort answer cannot end transfers
            // submitted on this endpoint since.
            m_aborting.erase(id);
            failPending(kIOReturnAborted, [&](const Pending& p) { return p.handle == handle && p.endpoint == endpoint; });
        }
        return kIOReturnTimeout;
    }
    return waiting->status;
}

// Does nothing if the handle is already gone, as after an answered close or a lost bus.
void Bus::forget(std::uint32_t handle)
{
    Lock lock(m_lock);
    m_handles.erase(handle);
}

// Runs one job at a time without the lock. It returns only when the queue is empty and a stop was
// asked for, so nothing posted before the stop is lost.
void Bus::runCompletions()
{
    Lock lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [this] { return !m_jobs.empty() || m_stopCompletions; });
        if (m_jobs.empty())
            return;
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        job();
        // A completion may hold the last reference to an interface, whose destructor closes it and
        // takes m_lock; destroying the job with the lock held would deadlock.
        job = nullptr; // what the job held goes outside the lock
        lock.lock();
    }
}

// Sends queued frames until the socket takes no more. False means the socket is broken, and the
// caller then has to call lost().
bool Bus::writeOut()
{
    while (!m_outgoing.empty()) {
        const std::vector<std::uint8_t>& frame = m_outgoing.front();
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the process.
        const ssize_t n = ::send(m_fd, frame.data() + m_outOffset, frame.size() - m_outOffset, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return true;
        if (n <= 0)
            return false;
        // After a short send the rest goes out on a later turn: if 60 bytes of a 100-byte frame
        // were taken, the next send starts at byte 60 with 40 left. The frame stays at the front,
        // so frames do not mix.
        m_outOffset += std::size_t(n);
        if (m_outOffset < frame.size())
            return true;
        m_outgoing.pop_front();
        m_outOffset = 0;
    }
    return true;
}

// Tries once to reach the bus again; true if it is connected. Connecting and writing the Watch
// happen without the lock, so other calls meanwhile get a prompt "no device" answer rather than
// waiting.
bool Bus::watchAgain(Lock& lock)
{
    // Waits a while on the wake pipe, then looks; a wake (a stop) ends the
    // wait and leaves the look to the next turn, which sees the stop first.
    pollfd wakeFd{m_wake[0], POLLIN, 0};
    lock.unlock();
    if (::poll(&wakeFd, 1, kRewatchMs) > 0) {
        std::uint8_t drain[64];
        while (::read(wakeFd.fd, drain, sizeof drain) > 0) {
        }
        lock.lock();
        return false;
    }
    int fd = ConnsvcSimBus_Connect(m_path);
    if (fd >= 0 && !ConnsvcSimBus_WriteAll(fd, simbus::frame(simbus::Watch), kSetUpMs)) {
        ::close(fd);
        fd = -1;
    }
    lock.lock();
    if (fd < 0)
        return false;
    // stop() may have come while the lock was released; the new socket is not yet in m_fd, so it
    // has to be closed here.
    if (!m_running) {
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
    // Half a frame read from the old socket, or queued for it, would put the new stream out of
    // step, so both directions start empty.
    m_reader = ConnsvcSimBusFrameReader();
    m_outgoing.clear();
    m_outOffset = 0;
    m_connected = true;
    // The devices the bus lists now arrive as plugged ones.
    m_snapshotDone = true;
    QXIOLog("qxmtp-usb: the simulated USB bus %s serves again\n", m_path.c_str());
    return true;
}

// Each turn polls and reads without the lock, then takes it to write, parse and handle frames.
// Frames are handled in the order they came, which keeps a transfer's Done ahead of the Answer to
// its abort.
void Bus::runIo()
{
    std::vector<std::uint8_t> chunk(kReadChunk);
    Lock lock(m_lock);
    while (m_running) {
        // A bus that went away (the phone's end of the cable closed) is looked
        // for again, as the next phone on the cable serves it anew.
        if (!m_connected) {
            watchAgain(lock);
            continue;
        }
        // POLLOUT is asked for only when something is queued, since an idle socket is nearly
        // always writable and the poll would spin. A frame queued during the poll wakes it through
        // the pipe.
        pollfd fds[2] = {{m_wake[0], POLLIN, 0}, {m_fd, short(POLLIN | (m_outgoing.empty() ? 0 : POLLOUT)), 0}};
        lock.unlock();
        const int ready = ::poll(fds, 2, 500);
        if (fds[0].revents & POLLIN) {
            std::uint8_t drain[64];
            while (::read(m_wake[0], drain, sizeof drain) > 0) {
            }
        }
        ssize_t got = 0;
        int readError = 0;
        if (ready > 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            got = ::recv(m_fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
            // errno is saved at once, because taking the lock and writing may change it before it
            // is looked at.
            readError = got < 0 ? errno : 0;
        }
        lock.lock();
        if (!m_running)
            break;
        if (!writeOut()) {
            lost("the simulated USB bus closed its socket");
            continue;
        }
        if (ready <= 0 || !(fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        // A read of 0 bytes means the other end closed. `got` is also 0 when nothing was read,
        // which is why the check above has to come first.
        if (got == 0 || (got < 0 && readError != EAGAIN && readError != EWOULDBLOCK && readError != EINTR)) {
            lost("the simulated USB bus went away");
            continue;
        }
        if (got < 0)
            continue;
        m_reader.Feed(chunk.data(), std::size_t(got));
        std::uint8_t kind = 0;
        std::vector<std::uint8_t> body;
        // One read may complete several frames or none, so this runs until the reader has no whole
        // frame left.
        while (m_reader.Next(&kind, &body))
            handleFrame(kind, body);
        if (m_reader.Failed()) {
            lost("the simulated USB bus sent a frame of a size no frame has");
            continue;
        }
    }
}

// Keeps m_present and m_handles in step with the bus and hands answers on. Callbacks are posted,
// not called, as the lock is held here.
void Bus::handleFrame(std::uint8_t kind, const std::vector<std::uint8_t>& body)
{
    switch (kind) {
    case simbus::Arrived: {
        QXUsbInterfaceInfo interface;
        if (!simbus::decodeInterface(body, &interface)) {
            QXIOLog("qxmtp-usb: malformed device arrival from the simulated bus dropped\n");
            return;
        }
        const auto here = [&](const QXUsbInterfaceInfo& i) { return i.locationId == interface.locationId; };
        // Worked out before the old record is removed, so an interface that arrives again replaces
        // its record without a second announcement.
        const bool known = std::any_of(m_present.begin(), m_present.end(), here);
        m_present.erase(std::remove_if(m_present.begin(), m_present.end(),
                                       [&](const QXUsbInterfaceInfo& i) {
                                           return here(i) && i.interfaceNumber == interface.interfaceNumber;
                                       }),
                        m_present.end());
        m_present.push_back(interface);
        // One piece of news per device, however many interfaces it has.
        if (m_snapshotDone && !known && m_hotplug && interface.vendorId == m_hotplugVendor)
            post([handler = m_hotplug, location = interface.locationId] { handler(true, location); });
        return;
    }
    case simbus::Left: {
        std::uint32_t location = 0;
        if (!simbus::decodeLocation(body, &location)) {
            QXIOLog("qxmtp-usb: malformed device departure from the simulated bus dropped\n");
            return;
        }
        const auto at = [&](const QXUsbInterfaceInfo& i) { return i.locationId == location; };
        const auto first = std::find_if(m_present.begin(), m_present.end(), at);
        if (first == m_present.end())
            return;
        // Taken before the erase, which would leave `first` invalid.
        const std::uint16_t vendor = first->vendorId;
        // A departure names a location, so it removes all interfaces there and makes one piece of
        // news. Transfers still pending are left alone here and end with their Done, an abort, a
        // close or the loss of the bus.
        m_present.erase(std::remove_if(m_present.begin(), m_present.end(), at), m_present.end());
        // Its interfaces take no more transfers.
        for (auto it = m_handles.begin(); it != m_handles.end();)
            it = it->second == location ? m_handles.erase(it) : std::next(it);
        if (m_hotplug && vendor == m_hotplugVendor)
            post([handler = m_hotplug, location] { handler(false, location); });
        return;
    }
    case simbus::SnapshotEnd:
        m_snapshotDone = true;
        m_changed.notify_all();
        return;
    case simbus::Opened:
    case simbus::Answer:
        handleAnswer(body, kind == simbus::Opened);
        return;
    case simbus::Done:
        handleDone(body);
        return;
    default:
        QXIOLog("qxmtp-usb: unknown frame %u from the simulated bus dropped\n", unsigned(kind));
        return;
    }
}

// Ends one transfer. An id no longer in m_pending, such as that of a transfer already failed by an
// abort, is dropped before the buffer is touched, since the caller may have released it.
void Bus::handleDone(const std::vector<std::uint8_t>& body)
{
    simbus::DoneReply done;
    if (!simbus::decodeDone(body, &done)) {
        QXIOLog("qxmtp-usb: malformed transfer answer from the simulated bus dropped\n");
        return;
    }
    auto it = m_pending.find(done.transfer);
    if (it == m_pending.end()) {
        QXIOLog("qxmtp-usb: answer to no transfer (%u) from the simulated bus dropped\n", unsigned(done.transfer));
        return;
    }
    Pending pending = std::move(it->second);
    m_pending.erase(it);
    IOReturn status = done.status;
    std::uint32_t transferred = done.transferred;
    // For a transfer in of 512 bytes, a Done with 100 transferred and 100 bytes of data fits; 100
    // with 90 bytes, or 600, does not. A transfer out must bring no data back.
    const bool fits = transferred <= pending.length
        && (pending.in ? done.data.size() == transferred : done.data.empty());
    if (!fits) {
        QXIOLog("qxmtp-usb: transfer answer that does not fit its transfer dropped\n");
        status = kIOReturnIOError;
        transferred = 0;
    } else if (pending.in && transferred) {
        // The buffer is the caller's until its completion has run.
        std::memcpy(pending.data, done.data.data(), transferred);
    }
    post([completion = std::move(pending.completion), status, transferred] { completion(status, transferred); });
}

// Posts in a fixed order: first the completions of transfers the close or abort ended, then the
// job that sets `settled`. The queue keeps that order, so a waiter wakes after those completions
// have run.
void Bus::handleAnswer(const std::vector<std::uint8_t>& body, bool opened)
{
    simbus::StatusReply reply;
    if (!simbus::decodeStatus(body, &reply)) {
        QXIOLog("qxmtp-usb: malformed answer from the simulated bus dropped\n");
        return;
    }
    // What the bus ended before this answer and never reported ends here.
    bool known = true;
    if (auto closing = m_closing.find(reply.request); closing != m_closing.end()) {
        const std::uint32_t handle = closing->second;
        m_closing.erase(closing);
        m_handles.erase(handle);
        failPending(kIOReturnAborted, [&](const Pending& p) { return p.handle == handle; });
    } else if (auto aborting = m_aborting.find(reply.request); aborting != m_aborting.end()) {
        const auto target = aborting->second;
        m_aborting.erase(aborting);
        failPending(kIOReturnAborted,
                    [&](const Pending& p) { return p.handle == target.first && p.endpoint == target.second; });
    } else {
        known = false;
    }
    auto it = m_waiting.find(reply.request);
    if (it == m_waiting.end()) {
        // Nobody waits: a request given up on, one asked from a completion, or none at all.
        if (!known)
            QXIOLog("qxmtp-usb: %s to no request (%u) from the simulated bus dropped\n", opened ? "opening" : "answer",
                    unsigned(reply.request));
        return;
    }
    std::shared_ptr<Waiting> waiting = it->second;
    waiting->answered = true;
    waiting->status = reply.status;
    m_changed.notify_all();
    // The job shares ownership of the Waiting, which may outlive the caller if that one has just
    // given up. It locks for itself because jobs run without the lock.
    post([this, waiting] {
        std::lock_guard<std::mutex> guard(m_lock);
        waiting->settled = true;
        m_changed.notify_all();
    });
}

// Ends the matching transfers with `status` and 0 bytes. The completions are posted because the
// lock is held, and a completion may well submit the next transfer.
void Bus::failPending(IOReturn status, const std::function<bool(const Pending&)>& which)
{
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (!which(it->second)) {
            ++it;
            continue;
        }
        post([completion = std::move(it->second.completion), status] { completion(status, 0); });
        it = m_pending.erase(it);
    }
}

// Puts the state back to an empty bus. The order of posting matters: completions first, then the
// waiters, then the departures, so a hot-plug handler hears of a device leaving after its
// transfers have ended. A null `why` marks a wanted stop and logs nothing.
void Bus::lost(const char* why)
{
    if (why)
        QXIOLog("qxmtp-usb: %s\n", why);
    m_connected = false;
    failPending(kIOReturnNoDevice, [](const Pending&) { return true; });
    m_handles.clear();
    m_closing.clear();
    m_aborting.clear();
    // Everyone waiting is released with "no device" instead of sitting out the time limit. The
    // entries stay in m_waiting, as each waiter removes its own.
    for (auto& [id, waiting] : m_waiting) {
        waiting->answered = true;
        waiting->status = kIOReturnNoDevice;
        post([this, waiting = waiting] {
            std::lock_guard<std::mutex> guard(m_lock);
            waiting->settled = true;
            m_changed.notify_all();
        });
    }
    // The devices go as if unplugged.
    std::vector<std::uint32_t> locations;
    // Gathers each location once, so a device with three interfaces is reported gone once.
    for (const QXUsbInterfaceInfo& interface : m_present) {
        if (interface.vendorId == m_hotplugVendor
            && std::find(locations.begin(), locations.end(), interface.locationId) == locations.end())
            locations.push_back(interface.locationId);
    }
    m_present.clear();
    if (m_hotplug) {
        for (std::uint32_t location : locations)
            post([handler = m_hotplug, location] { handler(false, location); });
    }
    m_changed.notify_all();
}

// One opened interface. It shares ownership of the Bus and may outlive the backend; after a stop
// its calls come back with "no device", as the bus is no longer connected.
class SimBusInterface final : public QXUsbInterfaceHandle {
public:
    SimBusInterface(std::shared_ptr<Bus> bus, std::uint32_t handle, QXUsbInterfaceInfo info)
        : m_bus(std::move(bus)), m_handle(handle), m_info(std::move(info))
    {
    }
    ~SimBusInterface() override { close(); }

    IOReturn transfer(std::uint8_t endpoint, std::uint8_t* data, std::uint32_t length, std::uint32_t timeoutMs,
                      QXUsbCompletion completion) override
    {
        if (m_closed)
            return kIOReturnNotOpen;
        return m_bus->submit(m_handle, m_info, endpoint, data, length, timeoutMs, std::move(completion));
    }
    IOReturn control(const QXUsbSetup& setup, std::uint8_t* data, std::uint32_t timeoutMs,
                     QXUsbCompletion completion) override
    {
        if (m_closed)
            return kIOReturnNotOpen;
        return m_bus->submitControl(m_handle, setup, data, timeoutMs, std::move(completion));
    }
    void abort(std::uint8_t endpoint) override
    {
        if (!m_closed)
            m_bus->request(simbus::Abort, m_handle, endpoint);
    }
    IOReturn clearHalt(std::uint8_t endpoint) override
    {
        if (m_closed)
            return kIOReturnNotOpen;
        return m_bus->request(simbus::ClearHalt, m_handle, endpoint);
    }
    void close() override
    {
        // The exchange lets one caller through, so an explicit close followed by the destructor,
        // or two threads closing at once, sends a single Close.
        if (m_closed.exchange(true))
            return;
        // If the bus refused, did not answer or is gone, the handle is dropped here all the same,
        // so nothing more can be submitted on it.
        if (m_bus->request(simbus::Close, m_handle, 0) != kIOReturnSuccess)
            m_bus->forget(m_handle);
    }

private:
    std::shared_ptr<Bus> m_bus;
    // The id of the Open request that opened this interface.
    std::uint32_t m_handle;
    QXUsbInterfaceInfo m_info;
    std::atomic<bool> m_closed{false};
};

// A thin shell over Bus. Its destructor stops the bus even if interfaces still share it, so no
// thread or callback outlives the backend.
class SimBusBackend final : public QXUsbBackend {
public:
    explicit SimBusBackend(std::string path) : m_bus(std::make_shared<Bus>(std::move(path))) {}
    ~SimBusBackend() override { stop(); }

    IOReturn start() override { return m_bus->start(); }
    void stop() override { m_bus->stop(); }
    std::vector<QXUsbInterfaceInfo> enumerate(std::uint16_t vendorId) override { return m_bus->enumerate(vendorId); }
    IOReturn setHotplugHandler(std::uint16_t vendorId, HotplugHandler handler) override
    {
        m_bus->setHotplugHandler(vendorId, std::move(handler));
        return kIOReturnSuccess;
    }
    // Returns null on failure. `error` may be null; if given, it is written on success too.
    std::shared_ptr<QXUsbInterfaceHandle> open(const QXUsbInterfaceInfo& interface, IOReturn* error) override
    {
        std::uint32_t handle = 0;
        const IOReturn status = m_bus->open(interface, &handle);
        if (error)
            *error = status;
        if (status != kIOReturnSuccess)
            return nullptr;
        return std::make_shared<SimBusInterface>(m_bus, handle, interface);
    }

private:
    std::shared_ptr<Bus> m_bus;
};

} // namespace

// Nothing is connected here; the socket is first tried in start(), which reports a bus that cannot
// be reached.
std::unique_ptr<QXUsbBackend> createSimBusBackend(const std::string& socketPath)
{
    return std::make_unique<SimBusBackend>(socketPath);
}

} // namespace qxmtp
