// The daemon's USB stack on libusb: one event thread handles every transfer
// completion and the hot-plug callbacks, which only hand their news on.
#include "modules/conn_daemon/connsvc_usb_libusb.h"
#include "modules/protocol/conn_status.h"
#include "modules/trace/qxtrace.h"

#include <libusb.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include <pthread.h>

namespace {

// Finds a vendor's USB interfaces through libusb, opens one that has a bulk endpoint pair and runs
// asynchronous transfers on it. The backend owns the context, the event thread and the hot-plug
// registration, and looks a device up afresh by its key for each query. An opened interface shares
// a record of its running transfers with their completions, so closing can cancel them and wait.
// If they outlast that wait, the last completion passes the handle to a separate release thread.
// The backend is started before any other use, and interfaces should be closed while the event
// thread still runs, as it delivers the cancellations.
constexpr int kEventPollUs = 100000;

// Numbers the speeds from slowest to fastest; both super speeds share 4, and anything unknown
// gives 0.
uint32_t speedOf(int speed)
{
    switch (speed) {
    case LIBUSB_SPEED_LOW: return 1;
    case LIBUSB_SPEED_FULL: return 2;
    case LIBUSB_SPEED_HIGH: return 3;
    case LIBUSB_SPEED_SUPER:
    case LIBUSB_SPEED_SUPER_PLUS: return 4;
    default: return 0;
    }
}

// Stalls, overflows and other errors all become Failed, while an unplugged device and a
// cancellation keep their own values because the completions treat or trace them apart.
ConnsvcUsbTransferStatus statusOf(libusb_transfer_status status)
{
    switch (status) {
    case LIBUSB_TRANSFER_COMPLETED: return ConnsvcUsbTransferStatus::Completed;
    case LIBUSB_TRANSFER_CANCELLED: return ConnsvcUsbTransferStatus::Cancelled;
    case LIBUSB_TRANSFER_NO_DEVICE: return ConnsvcUsbTransferStatus::NoDevice;
    default: return ConnsvcUsbTransferStatus::Failed;
    }
}

// The configuration descriptor in use, or the first one of a device not yet configured.
libusb_config_descriptor* configOf(libusb_device* device)
{
    // The caller frees a non-null result with libusb_free_config_descriptor; null means that
    // neither descriptor could be read.
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) == LIBUSB_SUCCESS)
        return config;
    if (libusb_get_config_descriptor(device, 0, &config) == LIBUSB_SUCCESS)
        return config;
    return nullptr;
}

uint32_t locationOf(libusb_device* device)
{
    // Eight entries are more than the seven tiers that USB allows. The bus and the chain of ports
    // name the socket rather than the device, so the value holds while the phone stays plugged in
    // where it is.
    uint8_t ports[8] = {};
    const int count = libusb_get_port_numbers(device, ports, int(sizeof ports));
    return Connsvc_USB_Util_LocationId(libusb_get_bus_number(device), ports, count < 0 ? 0 : count);
}

// Gives one entry per interface of the device, described by its first setting. The list is empty
// for another vendor, an unreadable descriptor or a missing configuration, and callers take empty
// as not of interest.
std::vector<ConnsvcUsbInterfaceEntry> entriesOf(libusb_device* device, uint16_t vendorId)
{
    std::vector<ConnsvcUsbInterfaceEntry> entries;
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS || descriptor.idVendor != vendorId)
        return entries;
    libusb_config_descriptor* config = configOf(device);
    if (!config)
        return entries;
    // The location is the same for all interfaces of the device, so it is worked out once ahead of
    // the loop.
    const uint32_t location = locationOf(device);
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& interface = config->interface[i];
        if (interface.num_altsetting < 1)
            continue;
        const libusb_interface_descriptor& setting = interface.altsetting[0];
        ConnsvcUsbInterfaceEntry entry;
        entry.Key.VendorId = descriptor.idVendor;
        entry.Key.ProductId = descriptor.idProduct;
        entry.Key.LocationId = location;
        entry.Key.InterfaceNumber = setting.bInterfaceNumber;
        entry.InterfaceClass = setting.bInterfaceClass;
        entry.InterfaceSubClass = setting.bInterfaceSubClass;
        entry.InterfaceProtocol = setting.bInterfaceProtocol;
        entries.push_back(entry);
    }
    libusb_free_config_descriptor(config);
    return entries;
}

// The first bulk endpoint of a direction on the interface's first setting; 0 when none.
const libusb_endpoint_descriptor* Connsvc_USB_GetPipe(const libusb_config_descriptor* config, uint8_t interfaceNumber,
                                                     bool in)
{
    // The pointer returned lies inside the configuration descriptor, so it must not be used after
    // that descriptor is freed.
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& interface = config->interface[i];
        if (interface.num_altsetting < 1 || interface.altsetting[0].bInterfaceNumber != interfaceNumber)
            continue;
        const libusb_interface_descriptor& setting = interface.altsetting[0];
        for (int e = 0; e < setting.bNumEndpoints; ++e) {
            const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
            // The top bit of an endpoint address is its direction: 0x81 is endpoint 1 towards the
            // host, 0x02 is endpoint 2 towards the device.
            const bool isIn = (endpoint.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN;
            if ((endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) == LIBUSB_TRANSFER_TYPE_BULK && isIn == in)
                return &endpoint;
        }
    }
    return nullptr;
}

// The bytes of one string descriptor in the language, their count, or -1
// (traced) when the request fails or gives fewer than minimum bytes.
int Connsvc_USB_Util_GetStringDescriptor(libusb_device_handle* handle, uint8_t index, uint16_t language,
                                         uint8_t* descriptor, int length, int minimum)
{
    // A negative status is libusb's error code, so one comparison with minimum catches both errors
    // and short answers. With a minimum of 4, an answer of 2 bytes fails; with 0, just the errors
    // do.
    const int status = libusb_get_string_descriptor(handle, index, language, descriptor, length);
    if (status < minimum) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "DeviceRequest get descriptor failed. %08x",
                        unsigned(status));
        return -1;
    }
    return status;
}

// Owns an open handle with one claimed interface and gives both back on close. Transfers may be
// submitted from several threads; their completions arrive on the event thread.
class LibusbInterface final : public ConnsvcUsbInterface {
public:
    LibusbInterface(libusb_device_handle* handle, uint8_t interfaceNumber, uint8_t in, uint8_t out,
                    ConnsvcLibusbCalls calls, std::chrono::milliseconds closeTimeout)
        : m_handle(handle), m_interfaceNumber(interfaceNumber), m_in(in), m_out(out), m_calls(std::move(calls)),
          m_closeTimeout(closeTimeout)
    {
        // Copied into the shared record because a late completion may need it after this object
        // has gone.
        m_book->Defer = m_calls.Defer;
    }
    // Closing cancels and waits, so dropping the last reference can block for as long as the close
    // timeout.
    ~LibusbInterface() override { Close(); }

    // The caller keeps the buffer alive until the completion has run. A negative result means that
    // the completion will not run at all.
    long ReadPipeAsync(uint8_t* buffer, uint32_t length, ConnsvcUsbCompletion completion) override
    {
        return submit(m_in, buffer, length, std::move(completion));
    }
    long WritePipeAsync(const uint8_t* buffer, uint32_t length, ConnsvcUsbCompletion completion) override
    {
        // libusb takes a mutable pointer but only reads an OUT transfer's buffer.
        return submit(m_out, const_cast<uint8_t*>(buffer), length, std::move(completion));
    }
    void Close() override;
    uint8_t BulkInPipe() const override { return m_in; }
    uint8_t BulkOutPipe() const override { return m_out; }

private:
    // The transfers in flight, held by the interface and by each transfer's
    // context: a completion that comes after a close gave up waiting, and
    // after the interface went, still finds it, and the last one hands the
    // handle's release on.
    struct Book {
        // Guards the set, the closing flag and the release function. Defer is set by the
        // constructor before the first transfer and is read without the lock.
        std::mutex Lock;
        std::condition_variable Idle;
        std::set<libusb_transfer*> InFlight;
        // Once set, no transfer is accepted any more, so the set can only shrink.
        bool Closing = false;
        // Empty unless a close ran out of time; then it holds the work that the last completion
        // has to hand on.
        std::function<void()> ReleaseWhenIdle;
        std::function<void(std::function<void()>)> Defer;
    };
    // One per transfer, freed by the completion, or by submit when libusb did not take the
    // transfer.
    struct Context {
        std::shared_ptr<Book> Transfers;
        ConnsvcUsbCompletion Completion;
    };

    long submit(uint8_t endpoint, uint8_t* buffer, uint32_t length, ConnsvcUsbCompletion completion);
    static void LIBUSB_CALL onTransfer(libusb_transfer* transfer);

    libusb_device_handle* m_handle;
    uint8_t m_interfaceNumber;
    uint8_t m_in;
    uint8_t m_out;
    ConnsvcLibusbCalls m_calls;
    std::chrono::milliseconds m_closeTimeout;
    const std::shared_ptr<Book> m_book = std::make_shared<Book>();
    // Only on the threads that close, one after the other.
    bool m_closed = false;
};

// Builds a transfer with its context and hands it to libusb. Each failure path frees both and
// leaves the completion uncalled, which is what the callers' counters rely on.
long LibusbInterface::submit(uint8_t endpoint, uint8_t* buffer, uint32_t length, ConnsvcUsbCompletion completion)
{
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    if (!transfer) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Alloc failed");
        return CONN_ERROR_NO_MEMORY;
    }
    auto* context = new (std::nothrow) Context{m_book, std::move(completion)};
    if (!context) {
        libusb_free_transfer(transfer);
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Alloc failed");
        return CONN_ERROR_NO_MEMORY;
    }
    // The final 0 means no time limit, so a read stays pending until data arrives, the device goes
    // or a close cancels it.
    libusb_fill_bulk_transfer(transfer, m_handle, endpoint, buffer, int(length), &LibusbInterface::onTransfer, context,
                              0);
    // Held across both the submission and the insertion. The completion may start at once on the
    // event thread, and its erase must come after the insert; otherwise a freed transfer would
    // stay in the set and a later close would cancel it.
    std::lock_guard<std::mutex> lock(m_book->Lock);
    // Tested under the same lock that Close sets it with, so a transfer is either refused here or
    // seen and cancelled there.
    if (m_book->Closing) {
        delete context;
        libusb_free_transfer(transfer);
        return CONN_ERROR_FAILURE;
    }
    const int status = m_calls.Submit(transfer);
    if (status != LIBUSB_SUCCESS) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "%s failed %d",
                        (endpoint & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN ? "ReadPipeAsync" : "WritePipeAsync",
                        status);
        delete context;
        libusb_free_transfer(transfer);
        // A vanished device is reported apart from other failures, so the caller can tell an
        // unplugged phone from a refused transfer.
        return status == LIBUSB_ERROR_NO_DEVICE ? CONN_ERROR_DEVICE_NOT_FOUND : CONN_ERROR_FAILURE;
    }
    m_book->InFlight.insert(transfer);
    return CONN_STATUS_SUCCESS;
}

void LIBUSB_CALL LibusbInterface::onTransfer(libusb_transfer* transfer)
{
    auto* context = static_cast<Context*>(transfer->user_data);
    // Taken out of the context before the completion runs, so the record outlives both the context
    // and an interface that is dropped in the meantime.
    const std::shared_ptr<Book> book = std::move(context->Transfers);
    // Runs without the lock, because a read's completion commonly submits the next read, and
    // submit takes that same lock. The length is held at 0 or above before it is made unsigned.
    context->Completion(statusOf(transfer->status), uint32_t(transfer->actual_length > 0 ? transfer->actual_length : 0));
    delete context;
    std::function<void()> release;
    {
        // Taken off the list only after its completion ran, so a Close that waits sees it done.
        std::lock_guard<std::mutex> lock(book->Lock);
        // If the completion submitted a successor, that one is already listed, so the set does not
        // look empty between two reads.
        book->InFlight.erase(transfer);
        if (book->InFlight.empty()) {
            book->Idle.notify_all();
            // Taken under the lock and run after it, so the release happens once and not while
            // other threads are kept waiting.
            release = std::move(book->ReleaseWhenIdle);
            book->ReleaseWhenIdle = nullptr;
        }
    }
    libusb_free_transfer(transfer);
    // The last transfer of a close that gave up: the handle goes back now, off
    // the event thread that runs this completion.
    if (release) {
        if (book->Defer)
            book->Defer(std::move(release));
        else
            release();
    }
}

// Stops new transfers, cancels those in flight and waits for their completions. On the event
// thread it would sit out the whole timeout, since the completions it waits for run there.
void LibusbInterface::Close()
{
    if (m_closed)
        return;
    Book& book = *m_book;
    std::unique_lock<std::mutex> lock(book.Lock);
    if (!book.Closing) {
        book.Closing = true;
        // Cancelling just asks: each transfer still ends through onTransfer, usually with the
        // status Cancelled. The lock keeps the set unchanged during the loop, and completions wait
        // for it before they erase.
        for (libusb_transfer* transfer : book.InFlight)
            m_calls.Cancel(transfer);
    }
    m_closed = true;
    // With nothing in flight this returns at once. While waiting, the lock is released so that
    // completions can take their transfers off.
    if (!book.Idle.wait_for(lock, m_closeTimeout, [&book] { return book.InFlight.empty(); })) {
        // Transfers that still point at the handle must not outlive it: it is
        // kept until the last of them has completed, which gives it back.
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "USBInterfaceClose failed %d", int(book.InFlight.size()));
        // The wait comes back holding the lock, so the set can't become empty between the failed
        // wait and this assignment. The function captures copies and not this object, which may be
        // gone when it runs.
        book.ReleaseWhenIdle = [release = m_calls.Release, handle = m_handle, number = m_interfaceNumber] {
            CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_WARNING, "Late transfers ended, interface %u given back",
                       unsigned(number));
            release(handle, number);
        };
        return;
    }
    // Nothing refers to the handle any more, and giving it back may take a while, so it is done
    // without the lock.
    lock.unlock();
    m_calls.Release(m_handle, m_interfaceNumber);
}

// Gives back the handles of interfaces whose late transfers have ended, on a
// thread of its own, started with the first such handle: the stack's event
// thread, which runs those completions, must not close a handle itself.
class ReleaseThread {
public:
    // Joins the thread, since destroying a std::thread that is still joinable would end the
    // program.
    ~ReleaseThread() { Stop(); }

    void Post(std::function<void()> job)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // After Stop there is no thread to run the job, so the caller runs it. The lock is held
        // meanwhile, so a job must not post another one.
        if (m_stopped) {
            job();
            return;
        }
        m_jobs.push_back(std::move(job));
        // The thread is made with the first job, so a run in which all closes end in time does not
        // have one.
        if (!m_thread.joinable()) {
            m_thread = std::thread([this] { run(); });
            // The name has 15 characters, the longest that Linux accepts for a thread.
            pthread_setname_np(m_thread.native_handle(), "connsvc-usb-rel");
        }
        m_changed.notify_one();
    }
    // Runs what is queued, then ends; later jobs run at once.
    void Stop()
    {
        {
            // The flag is set under the lock, so the thread can't test it and fall asleep between
            // the change and the signal.
            std::lock_guard<std::mutex> lock(m_lock);
            m_stopped = true;
            m_changed.notify_one();
        }
        // Joined after the lock is released, because the thread needs the lock to finish its
        // queue. A second call finds nothing to join.
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            m_changed.wait(lock, [this] { return m_stopped || !m_jobs.empty(); });
            // Having woken with no jobs left means that a stop was asked for. With jobs left they
            // run first, so no handle is forgotten.
            if (m_jobs.empty())
                return;
            // Moved out of the list before unlocking, as Post may add to the list and move its
            // elements while the job runs.
            std::function<void()> job = std::move(m_jobs.front());
            m_jobs.erase(m_jobs.begin());
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::function<void()>> m_jobs;
    bool m_stopped = false;
    std::thread m_thread;
};

// One libusb context with all that depends on it. The lookup methods run on the caller's thread;
// hot-plug news and transfer completions run on the event thread.
class LibusbBackend final : public ConnsvcUsbBackend {
public:
    ~LibusbBackend() override { Stop(); }

    long Start() override;
    void Stop() override;
    long Enumerate(uint16_t vendorId, std::vector<ConnsvcUsbInterfaceEntry>& entries) override;
    long RegisterHotplug(uint16_t vendorId, HotplugHandler handler) override;
    void UnregisterHotplug() override;
    std::shared_ptr<ConnsvcUsbInterface> Open(const ConnsvcUsbInterfaceKey& key, long* error) override;
    uint32_t DeviceSpeed(const ConnsvcUsbInterfaceKey& key) override;
    uint32_t MaxPacketSize(const ConnsvcUsbInterfaceKey& key, bool in) override;
    long SerialNumberDescriptor(const ConnsvcUsbInterfaceKey& key, uint8_t* descriptor, uint32_t* received) override;

private:
    static int LIBUSB_CALL onHotplug(libusb_context*, libusb_device* device, libusb_hotplug_event event, void* self);
    void hotplugEvent(libusb_device* device, bool arrived);
    // Runs fn on the device that holds the key's interface; false when there is none.
    bool withDevice(const ConnsvcUsbInterfaceKey& key, const std::function<void(libusb_device*)>& fn);
    void remember(libusb_device* device, std::vector<ConnsvcUsbInterfaceEntry> entries);

    // Null before Start and after Stop; the other methods test it and then fail or do nothing.
    libusb_context* m_context = nullptr;
    std::thread m_thread;
    ReleaseThread m_releases;
    std::atomic<bool> m_running{false};
    // Guards the handler, the vendor number and the map of known devices, which the event thread
    // and callers share. It is not held while the handler runs.
    std::mutex m_lock;
    HotplugHandler m_handler;
    uint16_t m_vendorId = 0;
    libusb_hotplug_callback_handle m_callback = 0;
    bool m_registered = false;
    // Interfaces of the devices seen, for their removal, which can no longer be described.
    std::map<libusb_device*, std::vector<ConnsvcUsbInterfaceEntry>> m_known;
};

long LibusbBackend::Start()
{
    // Starting twice is harmless: the running context is kept.
    if (m_context)
        return CONN_STATUS_SUCCESS;
    const int status = libusb_init(&m_context);
    if (status != LIBUSB_SUCCESS) {
        m_context = nullptr;
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "libusb_init failed %d", status);
        return CONN_ERROR_FAILURE;
    }
    // Set before the thread exists; otherwise the loop could find it false and end at once.
    m_running = true;
    m_thread = std::thread([this] {
        while (m_running) {
            timeval timeout{0, kEventPollUs};
            // Completions and hot-plug callbacks run inside this call. It returns after at most
            // 100000 microseconds, a tenth of a second, so the loop looks at the flag at least
            // that often when nothing is running.
            libusb_handle_events_timeout_completed(m_context, &timeout, nullptr);
        }
    });
    pthread_setname_np(m_thread.native_handle(), "connsvc-usb-io");
    return CONN_STATUS_SUCCESS;
}

// The order matters: hot-plug first so that no news starts, then the event thread, then the
// pending releases, then the device references, and the context last because all the others depend
// on it. It must not run on the event thread, which it joins.
void LibusbBackend::Stop()
{
    if (!m_context)
        return;
    UnregisterHotplug();
    if (m_running.exchange(false)) {
        // Makes the event call return at once instead of after the rest of its poll time.
        libusb_interrupt_event_handler(m_context);
        if (m_thread.joinable())
            m_thread.join();
    }
    // No completion runs any more: the handles handed on are given back before the stack ends.
    m_releases.Stop();
    {
        // References to devices have to be dropped before libusb_exit ends the context they belong
        // to.
        std::lock_guard<std::mutex> lock(m_lock);
        for (auto& [device, entries] : m_known)
            libusb_unref_device(device);
        m_known.clear();
    }
    libusb_exit(m_context);
    m_context = nullptr;
}

// The reference is taken just when the device is new to the map, so each key holds one. It also
// keeps libusb from reusing the address for another device while it serves as a key.
void LibusbBackend::remember(libusb_device* device, std::vector<ConnsvcUsbInterfaceEntry> entries)
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto [it, added] = m_known.emplace(device, std::move(entries));
    if (added)
        libusb_ref_device(device);
}

// Appends to the caller's list without clearing it, and remembers each matching device so that its
// later removal can be reported.
long LibusbBackend::Enumerate(uint16_t vendorId, std::vector<ConnsvcUsbInterfaceEntry>& entries)
{
    if (!m_context)
        return CONN_ERROR_FAILURE;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(m_context, &list);
    if (count < 0) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "IOServiceGetMatchingServices failed : %d", int(count));
        return CONN_ERROR_FAILURE;
    }
    for (ssize_t i = 0; i < count; ++i) {
        std::vector<ConnsvcUsbInterfaceEntry> found = entriesOf(list[i], vendorId);
        if (found.empty())
            continue;
        entries.insert(entries.end(), found.begin(), found.end());
        remember(list[i], std::move(found));
    }
    // The 1 drops the list's reference on each device; those remembered above survive through a
    // reference of their own.
    libusb_free_device_list(list, 1);
    return CONN_STATUS_SUCCESS;
}

long LibusbBackend::RegisterHotplug(uint16_t vendorId, HotplugHandler handler)
{
    if (!m_context)
        return CONN_ERROR_FAILURE;
    // Asked first, because not each platform's libusb build can report arrivals and removals.
    if (!libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Hot-plug is not supported here");
        return CONN_ERROR_UNSUPPORTED;
    }
    {
        // Stored before the registration, since the event thread may deliver the first event as
        // soon as the callback is in place.
        std::lock_guard<std::mutex> lock(m_lock);
        m_handler = std::move(handler);
        m_vendorId = vendorId;
    }
    // Without the enumerate flag: the phones present now were handled by the enumeration.
    const int status = libusb_hotplug_register_callback(
        m_context,
        static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
        static_cast<libusb_hotplug_flag>(0), vendorId, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
        &LibusbBackend::onHotplug, this, &m_callback);
    if (status != LIBUSB_SUCCESS) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "hot-plug registration failed %d", status);
        // Undoes the store above, so no handler stays behind that would not be called.
        std::lock_guard<std::mutex> lock(m_lock);
        m_handler = nullptr;
        return CONN_ERROR_FAILURE;
    }
    m_registered = true;
    return CONN_STATUS_SUCCESS;
}

// Stops further events, then drops the handler. A call under way on the event thread works on its
// own copy and may still finish after this returns.
void LibusbBackend::UnregisterHotplug()
{
    if (m_registered && m_context)
        libusb_hotplug_deregister_callback(m_context, m_callback);
    m_registered = false;
    std::lock_guard<std::mutex> lock(m_lock);
    m_handler = nullptr;
}

int LIBUSB_CALL LibusbBackend::onHotplug(libusb_context*, libusb_device* device, libusb_hotplug_event event, void* self)
{
    static_cast<LibusbBackend*>(self)->hotplugEvent(device, event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED);
    return 0; // stay registered
}

// An arrival is described from the device itself, a removal from what was remembered. Both then
// become one handler call per interface.
void LibusbBackend::hotplugEvent(libusb_device* device, bool arrived)
{
    HotplugHandler handler;
    uint16_t vendorId = 0;
    std::vector<ConnsvcUsbInterfaceEntry> entries;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Copied so that the handler can be called without the lock; it may then use methods of
        // the backend that take the lock.
        handler = m_handler;
        vendorId = m_vendorId;
        if (!arrived) {
            auto it = m_known.find(device);
            // A device that was not remembered was not announced either, so its removal is no
            // news.
            if (it == m_known.end())
                return;
            // The entries move out before the reference is dropped and the map element goes, as
            // they are still needed for the calls below.
            entries = std::move(it->second);
            libusb_unref_device(it->first);
            m_known.erase(it);
        }
    }
    if (arrived) {
        entries = entriesOf(device, vendorId);
        if (entries.empty())
            return;
        // Remembered even without a handler, and before the handler hears of it, so that a removal
        // that follows finds its entries.
        remember(device, entries);
    }
    if (!handler)
        return;
    // A device with three interfaces leads to three calls, each with 1 for an arrival or 2 for a
    // removal.
    for (const ConnsvcUsbInterfaceEntry& entry : entries)
        handler(arrived ? 1 : 2, entry);
}

// Lists the devices anew on each call, so the answer fits what is plugged in now. fn runs at most
// once and before this returns, which is why callers can pass lambdas that capture by reference.
bool LibusbBackend::withDevice(const ConnsvcUsbInterfaceKey& key, const std::function<void(libusb_device*)>& fn)
{
    if (!m_context)
        return false;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(m_context, &list);
    if (count < 0)
        return false;
    libusb_device* found = nullptr;
    for (ssize_t i = 0; i < count && !found; ++i) {
        libusb_device_descriptor descriptor{};
        // Vendor, product and location are compared but not the interface number; callers that
        // need the interface look for it in the configuration.
        if (libusb_get_device_descriptor(list[i], &descriptor) == LIBUSB_SUCCESS && descriptor.idVendor == key.VendorId
            && descriptor.idProduct == key.ProductId && locationOf(list[i]) == key.LocationId)
            found = libusb_ref_device(list[i]);
    }
    // The device found holds a reference of its own, so the list can go before fn uses it.
    libusb_free_device_list(list, 1);
    if (!found)
        return false;
    fn(found);
    libusb_unref_device(found);
    return true;
}

std::shared_ptr<ConnsvcUsbInterface> LibusbBackend::Open(const ConnsvcUsbInterfaceKey& key, long* error)
{
    std::shared_ptr<ConnsvcUsbInterface> result;
    *error = CONN_ERROR_DEVICE_NOT_FOUND;
    // The error set above stands if no device matches, as the lambda does not run then; each path
    // inside sets its own value.
    withDevice(key, [&](libusb_device* device) {
        libusb_config_descriptor* config = configOf(device);
        if (!config) {
            *error = CONN_ERROR_FAILURE;
            return;
        }
        const libusb_endpoint_descriptor* out = Connsvc_USB_GetPipe(config, key.InterfaceNumber, false);
        const libusb_endpoint_descriptor* in = Connsvc_USB_GetPipe(config, key.InterfaceNumber, true);
        // The addresses are copied because both pointers lead into the descriptor freed just
        // below. After that the pointers are tested for null but not followed.
        const uint8_t outAddress = out ? out->bEndpointAddress : 0;
        const uint8_t inAddress = in ? in->bEndpointAddress : 0;
        libusb_free_config_descriptor(config);
        if (!out || !in) {
            CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "No bulk pipe pair on interface %u",
                            unsigned(key.InterfaceNumber));
            *error = CONN_ERROR_DEVICE_NOT_FOUND;
            return;
        }
        libusb_device_handle* handle = nullptr;
        int status = libusb_open(device, &handle);
        if (status != LIBUSB_SUCCESS) {
            CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "USBInterfaceOpen failed %d", status);
            *error = CONN_ERROR_FAILURE;
            return;
        }
        // Lets libusb detach a kernel driver at the claim and attach it again at the release. The
        // result is ignored, as some platforms lack this, and the claim itself shows whether the
        // interface can be had.
        libusb_set_auto_detach_kernel_driver(handle, 1);
        status = libusb_claim_interface(handle, key.InterfaceNumber);
        if (status != LIBUSB_SUCCESS) {
            CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "USBInterfaceOpen failed %d", status);
            // No interface object owns the handle yet, so it has to be closed here.
            libusb_close(handle);
            *error = CONN_ERROR_FAILURE;
            return;
        }
        ConnsvcLibusbCalls calls;
        // Holds a plain pointer to the backend, so the backend has to outlive the transfers of the
        // interfaces it opened.
        calls.Defer = [this](std::function<void()> job) { m_releases.Post(std::move(job)); };
        // From here on the interface object owns the handle and closes it.
        result = Connsvc_USB_LibusbInterfaceCreate(handle, key.InterfaceNumber, inAddress, outAddress, std::move(calls));
        *error = CONN_STATUS_SUCCESS;
    });
    return result;
}

// An absent device and an unknown speed both give 0; the traces tell them apart.
uint32_t LibusbBackend::DeviceSpeed(const ConnsvcUsbInterfaceKey& key)
{
    uint32_t speed = 0;
    const bool found = withDevice(key, [&](libusb_device* device) {
        const int reported = libusb_get_device_speed(device);
        if (reported == LIBUSB_SPEED_UNKNOWN)
            CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_WARNING, "GetDeviceSpeed failed %d", reported);
        speed = speedOf(reported);
    });
    if (!found)
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_WARNING, "GetDevice failed %ld", CONN_ERROR_DEVICE_NOT_FOUND);
    return speed;
}

// Gives 0 when the device, its configuration or the endpoint can't be found.
uint32_t LibusbBackend::MaxPacketSize(const ConnsvcUsbInterfaceKey& key, bool in)
{
    uint32_t size = 0;
    withDevice(key, [&](libusb_device* device) {
        libusb_config_descriptor* config = configOf(device);
        if (!config)
            return;
        // The mask keeps the lower 11 bits, which hold the packet size; 0x0200 gives 512. Higher
        // bits have another meaning and would inflate the number.
        if (const libusb_endpoint_descriptor* endpoint = Connsvc_USB_GetPipe(config, key.InterfaceNumber, in))
            size = endpoint->wMaxPacketSize & 0x07FF;
        else
            CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_WARNING, "No Ep");
        libusb_free_config_descriptor(config);
    });
    return size;
}

// Delivers the raw string descriptor, with its two header bytes and UTF-16 text, not a finished
// string. received is written on success only, and the caller's buffer must hold
// CONN_USB_STRING_DESCRIPTOR_SIZE bytes, or 255 if that is less.
long LibusbBackend::SerialNumberDescriptor(const ConnsvcUsbInterfaceKey& key, uint8_t* descriptor, uint32_t* received)
{
    long result = CONN_ERROR_DEVICE_NOT_FOUND;
    withDevice(key, [&](libusb_device* device) {
        libusb_device_descriptor deviceDescriptor{};
        if (libusb_get_device_descriptor(device, &deviceDescriptor) != LIBUSB_SUCCESS) {
            result = CONN_ERROR_FAILURE;
            return;
        }
        // Index 0 is how a device says it has no serial string. The caller gets 5 as a result of
        // its own for this, with the buffer and received left untouched.
        if (deviceDescriptor.iSerialNumber == 0) {
            CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "USB Serial Number not exist serialnumberindex : %d", 0);
            result = 5;
            return;
        }
        libusb_device_handle* handle = nullptr;
        // Opened for the two string requests alone. They go through the control endpoint, so no
        // interface has to be claimed and one opened elsewhere is not disturbed.
        if (libusb_open(device, &handle) != LIBUSB_SUCCESS) {
            result = CONN_ERROR_FAILURE;
            return;
        }
        // String index 0 does not hold text but the list of languages the device offers, and one
        // of them is needed to ask for the serial.
        uint8_t languages[255] = {};
        // The language table holds at least its header and one language.
        if (Connsvc_USB_Util_GetStringDescriptor(handle, 0, 0, languages, sizeof languages, 4) < 0) {
            libusb_close(handle);
            result = CONN_ERROR_FAILURE;
            return;
        }
        // Two header bytes come first, then the languages with their low byte leading: 0x09
        // followed by 0x04 gives 0x0409. The first language listed is used.
        const uint16_t language = uint16_t(languages[2] | (languages[3] << 8));
        // A descriptor states its length in one byte, so 255 is the most it can have. With a
        // minimum of 0 an error alone counts as failure, not a short answer.
        const int status = Connsvc_USB_Util_GetStringDescriptor(
            handle, deviceDescriptor.iSerialNumber, language, descriptor,
            CONN_USB_STRING_DESCRIPTOR_SIZE < 255 ? CONN_USB_STRING_DESCRIPTOR_SIZE : 255, 0);
        libusb_close(handle);
        if (status < 0) {
            result = CONN_ERROR_FAILURE;
            return;
        }
        *received = uint32_t(status);
        result = CONN_STATUS_SUCCESS;
    });
    return result;
}

} // namespace

// Releases the claim before closing the handle. After an unplug the release reports a missing
// device, which is expected and not traced; the handle is closed in each case.
void Connsvc_USB_LibusbRelease(libusb_device_handle* handle, uint8_t interfaceNumber)
{
    const int status = libusb_release_interface(handle, interfaceNumber);
    if (status != LIBUSB_SUCCESS && status != LIBUSB_ERROR_NO_DEVICE)
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_WARNING, "USBInterfaceClose failed %d", status);
    libusb_close(handle);
}

// The handle must be open with the interface already claimed, and it belongs to the returned
// object from here on. The calls are passed in, so the transfer logic can run on other functions
// than libusb's.
std::shared_ptr<ConnsvcUsbInterface> Connsvc_USB_LibusbInterfaceCreate(libusb_device_handle* handle,
                                                                       uint8_t interfaceNumber, uint8_t in, uint8_t out,
                                                                       ConnsvcLibusbCalls calls,
                                                                       std::chrono::milliseconds closeTimeout)
{
    return std::make_shared<LibusbInterface>(handle, interfaceNumber, in, out, std::move(calls), closeTimeout);
}

// The backend comes back unstarted; until Start succeeds its methods fail or find nothing.
std::unique_ptr<ConnsvcUsbBackend> Connsvc_USB_LibusbBackendCreate()
{
    return std::make_unique<LibusbBackend>();
}
