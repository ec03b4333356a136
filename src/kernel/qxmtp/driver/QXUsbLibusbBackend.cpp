// The driver's USB stack on libusb: one thread ("qxmtp-usb-io") runs every
// completion and the hot-plug callbacks, which only hand their news on.
// Interfaces are claimed without detaching anyone: an interface another
// program holds fails the open.
#include "kernel/qxmtp/driver/QXUsbBackend.h"

#include "kernel/qxmtp/driver/QXMTPLog.h"

#include <libusb.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include <pthread.h>

namespace qxmtp {
namespace {

constexpr int kEventPollUs = 100000;
constexpr int kSetupSize = LIBUSB_CONTROL_SETUP_SIZE;

IOReturn statusOf(libusb_transfer_status status)
{
    switch (status) {
    case LIBUSB_TRANSFER_COMPLETED: return kIOReturnSuccess;
    case LIBUSB_TRANSFER_TIMED_OUT: return kIOUSBTransactionTimeout;
    case LIBUSB_TRANSFER_STALL: return kIOUSBPipeStalled;
    case LIBUSB_TRANSFER_CANCELLED: return kIOReturnAborted;
    case LIBUSB_TRANSFER_NO_DEVICE: return kIOReturnNoDevice;
    case LIBUSB_TRANSFER_OVERFLOW: return kIOReturnOverrun;
    default: return kIOReturnIOError;
    }
}

IOReturn errorOf(int error)
{
    switch (error) {
    case LIBUSB_SUCCESS: return kIOReturnSuccess;
    case LIBUSB_ERROR_NO_DEVICE: return kIOReturnNoDevice;
    case LIBUSB_ERROR_BUSY:
    case LIBUSB_ERROR_ACCESS: return kIOReturnExclusiveAccess;
    case LIBUSB_ERROR_NO_MEM: return kIOReturnNoMemory;
    case LIBUSB_ERROR_TIMEOUT: return kIOUSBTransactionTimeout;
    case LIBUSB_ERROR_PIPE: return kIOUSBPipeStalled;
    case LIBUSB_ERROR_NOT_FOUND: return kIOReturnNotFound;
    default: return kIOReturnIOError;
    }
}

libusb_config_descriptor* configOf(libusb_device* device)
{
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) == LIBUSB_SUCCESS)
        return config;
    if (libusb_get_config_descriptor(device, 0, &config) == LIBUSB_SUCCESS)
        return config;
    return nullptr;
}

std::uint32_t locationOf(libusb_device* device)
{
    std::uint8_t ports[8] = {};
    const int count = libusb_get_port_numbers(device, ports, int(sizeof ports));
    return usbLocationId(libusb_get_bus_number(device), ports, count < 0 ? 0 : count);
}

// The interfaces of a device of the vendor; names are read only for vendor-class
// interfaces, which is where the phone names its MTP interface.
std::vector<QXUsbInterfaceInfo> interfacesOf(libusb_device* device, std::uint16_t vendorId)
{
    std::vector<QXUsbInterfaceInfo> result;
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS || descriptor.idVendor != vendorId)
        return result;
    libusb_config_descriptor* config = configOf(device);
    if (!config)
        return result;
    libusb_device_handle* handle = nullptr;
    bool opened = false;
    const std::uint32_t location = locationOf(device);
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& interface = config->interface[i];
        if (interface.num_altsetting < 1)
            continue;
        const libusb_interface_descriptor& setting = interface.altsetting[0];
        QXUsbInterfaceInfo info;
        info.vendorId = descriptor.idVendor;
        info.productId = descriptor.idProduct;
        info.locationId = location;
        info.interfaceNumber = setting.bInterfaceNumber;
        info.interfaceClass = setting.bInterfaceClass;
        info.interfaceSubClass = setting.bInterfaceSubClass;
        info.interfaceProtocol = setting.bInterfaceProtocol;
        for (int e = 0; e < setting.bNumEndpoints; ++e) {
            const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
            QXUsbEndpointInfo entry;
            entry.address = endpoint.bEndpointAddress;
            entry.type = QXUsbTransferType(endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK);
            entry.maxPacketSize = std::uint16_t(endpoint.wMaxPacketSize & 0x07FF);
            info.endpoints.push_back(entry);
        }
        if (setting.bInterfaceClass == LIBUSB_CLASS_VENDOR_SPEC && setting.iInterface != 0) {
            if (!opened) {
                opened = true;
                if (libusb_open(device, &handle) != LIBUSB_SUCCESS)
                    handle = nullptr;
            }
            unsigned char name[256] = {};
            if (handle
                && libusb_get_string_descriptor_ascii(handle, setting.iInterface, name, int(sizeof name) - 1) > 0)
                info.name = reinterpret_cast<const char*>(name);
        }
        result.push_back(std::move(info));
    }
    if (handle)
        libusb_close(handle);
    libusb_free_config_descriptor(config);
    return result;
}

struct IoThread {
    std::atomic<std::thread::id> id;
    bool onIt() const { return std::this_thread::get_id() == id.load(); }
};

class LibusbInterface final : public QXUsbInterfaceHandle {
public:
    LibusbInterface(libusb_device_handle* handle, QXUsbInterfaceInfo info, std::shared_ptr<IoThread> io)
        : m_handle(handle), m_info(std::move(info)), m_io(std::move(io))
    {
    }
    ~LibusbInterface() override { close(); }

    IOReturn transfer(std::uint8_t endpoint, std::uint8_t* data, std::uint32_t length, std::uint32_t timeoutMs,
                      QXUsbCompletion completion) override;
    IOReturn control(const QXUsbSetup& setup, std::uint8_t* data, std::uint32_t timeoutMs,
                     QXUsbCompletion completion) override;
    void abort(std::uint8_t endpoint) override;
    IOReturn clearHalt(std::uint8_t endpoint) override;
    void close() override;

private:
    struct Context {
        LibusbInterface* owner;
        QXUsbCompletion completion;
        std::uint8_t endpoint;
        std::uint8_t* controlTarget; // where a control read's data stage goes
        std::unique_ptr<std::uint8_t[]> controlBuffer;
    };

    IOReturn submit(libusb_transfer* transfer, std::unique_ptr<Context> context);
    static void LIBUSB_CALL onTransfer(libusb_transfer* transfer);
    void cancelAndWait(bool all, std::uint8_t endpoint);

    libusb_device_handle* m_handle;
    QXUsbInterfaceInfo m_info;
    std::shared_ptr<IoThread> m_io;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<libusb_transfer*, std::uint8_t> m_inFlight;
    bool m_closed = false;
};

IOReturn LibusbInterface::submit(libusb_transfer* transfer, std::unique_ptr<Context> context)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_closed) {
        libusb_free_transfer(transfer);
        return kIOReturnNotOpen;
    }
    // Once submitted the context belongs to the completion, which may run at once.
    const std::uint8_t endpoint = context->endpoint;
    transfer->user_data = context.get();
    const int status = libusb_submit_transfer(transfer);
    if (status != LIBUSB_SUCCESS) {
        libusb_free_transfer(transfer);
        return errorOf(status);
    }
    context.release();
    m_inFlight.emplace(transfer, endpoint);
    return kIOReturnSuccess;
}

IOReturn LibusbInterface::transfer(std::uint8_t endpoint, std::uint8_t* data, std::uint32_t length,
                                   std::uint32_t timeoutMs, QXUsbCompletion completion)
{
    QXUsbTransferType type = QXUsbTransferType::Control;
    for (const QXUsbEndpointInfo& info : m_info.endpoints)
        if (info.address == endpoint)
            type = info.type;
    if (type != QXUsbTransferType::Bulk && type != QXUsbTransferType::Interrupt)
        return kIOReturnBadArgument;
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    auto context = std::unique_ptr<Context>(new (std::nothrow) Context{this, std::move(completion), endpoint, nullptr, {}});
    if (!transfer || !context) {
        if (transfer)
            libusb_free_transfer(transfer);
        return kIOReturnNoMemory;
    }
    if (type == QXUsbTransferType::Bulk)
        libusb_fill_bulk_transfer(transfer, m_handle, endpoint, data, int(length), &onTransfer, nullptr, timeoutMs);
    else
        libusb_fill_interrupt_transfer(transfer, m_handle, endpoint, data, int(length), &onTransfer, nullptr,
                                       timeoutMs);
    return submit(transfer, std::move(context));
}

IOReturn LibusbInterface::control(const QXUsbSetup& setup, std::uint8_t* data, std::uint32_t timeoutMs,
                                  QXUsbCompletion completion)
{
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    auto context = std::unique_ptr<Context>(new (std::nothrow) Context{this, std::move(completion), 0, nullptr, {}});
    if (context)
        context->controlBuffer.reset(new (std::nothrow) std::uint8_t[kSetupSize + setup.wLength]());
    if (!transfer || !context || !context->controlBuffer) {
        if (transfer)
            libusb_free_transfer(transfer);
        return kIOReturnNoMemory;
    }
    std::uint8_t* buffer = context->controlBuffer.get();
    libusb_fill_control_setup(buffer, setup.bmRequestType, setup.bRequest, setup.wValue, setup.wIndex, setup.wLength);
    if (setup.bmRequestType & LIBUSB_ENDPOINT_IN)
        context->controlTarget = data;
    else if (setup.wLength && data)
        std::memcpy(buffer + kSetupSize, data, setup.wLength);
    libusb_fill_control_transfer(transfer, m_handle, buffer, &onTransfer, nullptr, timeoutMs);
    return submit(transfer, std::move(context));
}

void LIBUSB_CALL LibusbInterface::onTransfer(libusb_transfer* transfer)
{
    std::unique_ptr<Context> context(static_cast<Context*>(transfer->user_data));
    LibusbInterface* self = context->owner;
    const std::uint32_t count = std::uint32_t(transfer->actual_length > 0 ? transfer->actual_length : 0);
    if (context->controlTarget && count)
        std::memcpy(context->controlTarget, context->controlBuffer.get() + kSetupSize, count);
    context->completion(statusOf(transfer->status), count);
    context.reset();
    {
        // Off the list only once its completion ran, so an abort that waits sees it done.
        std::lock_guard<std::mutex> lock(self->m_lock);
        self->m_inFlight.erase(transfer);
        self->m_changed.notify_all();
    }
    libusb_free_transfer(transfer);
}

void LibusbInterface::cancelAndWait(bool all, std::uint8_t endpoint)
{
    std::unique_lock<std::mutex> lock(m_lock);
    auto matches = [&](const std::pair<libusb_transfer* const, std::uint8_t>& entry) {
        return all || entry.second == endpoint;
    };
    std::vector<libusb_transfer*> cancelled;
    for (auto& entry : m_inFlight)
        if (matches(entry)) {
            libusb_cancel_transfer(entry.first);
            cancelled.push_back(entry.first);
        }
    if (m_io->onIt())
        return; // the completions run after this handler returns
    // Only the transfers cancelled here are waited for, not those submitted since.
    m_changed.wait(lock, [&] {
        for (libusb_transfer* transfer : cancelled)
            if (m_inFlight.count(transfer))
                return false;
        return true;
    });
}

void LibusbInterface::abort(std::uint8_t endpoint) { cancelAndWait(false, endpoint); }

IOReturn LibusbInterface::clearHalt(std::uint8_t endpoint)
{
    // A direct request of the kernel: safe on the completion thread too.
    return errorOf(libusb_clear_halt(m_handle, endpoint));
}

void LibusbInterface::close()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_closed)
            return;
        m_closed = true;
    }
    cancelAndWait(true, 0);
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_inFlight.empty()) {
        // Transfers that still point at the handle must not outlive it.
        QXIOLog("qxmtp-usb: %d transfers still in flight at close\n", int(m_inFlight.size()));
        return;
    }
    libusb_release_interface(m_handle, m_info.interfaceNumber);
    libusb_close(m_handle);
}

class LibusbBackend final : public QXUsbBackend {
public:
    ~LibusbBackend() override { stop(); }

    IOReturn start() override;
    void stop() override;
    std::vector<QXUsbInterfaceInfo> enumerate(std::uint16_t vendorId) override;
    IOReturn setHotplugHandler(std::uint16_t vendorId, HotplugHandler handler) override;
    std::shared_ptr<QXUsbInterfaceHandle> open(const QXUsbInterfaceInfo& interface, IOReturn* error) override;

private:
    static int LIBUSB_CALL onHotplug(libusb_context*, libusb_device* device, libusb_hotplug_event event, void* self);

    libusb_context* m_context = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::shared_ptr<IoThread> m_io = std::make_shared<IoThread>();
    std::mutex m_lock;
    HotplugHandler m_handler;
    libusb_hotplug_callback_handle m_callback = 0;
    bool m_registered = false;
};

IOReturn LibusbBackend::start()
{
    if (m_context)
        return kIOReturnSuccess;
    const int status = libusb_init(&m_context);
    if (status != LIBUSB_SUCCESS) {
        m_context = nullptr;
        return errorOf(status);
    }
    m_running = true;
    m_thread = std::thread([this] {
        m_io->id = std::this_thread::get_id();
        while (m_running) {
            timeval timeout{0, kEventPollUs};
            libusb_handle_events_timeout_completed(m_context, &timeout, nullptr);
        }
    });
    pthread_setname_np(m_thread.native_handle(), "qxmtp-usb-io");
    return kIOReturnSuccess;
}

void LibusbBackend::stop()
{
    if (!m_context)
        return;
    if (m_registered)
        libusb_hotplug_deregister_callback(m_context, m_callback);
    m_registered = false;
    if (m_running.exchange(false)) {
        libusb_interrupt_event_handler(m_context);
        if (m_thread.joinable())
            m_thread.join();
    }
    libusb_exit(m_context);
    m_context = nullptr;
}

std::vector<QXUsbInterfaceInfo> LibusbBackend::enumerate(std::uint16_t vendorId)
{
    std::vector<QXUsbInterfaceInfo> result;
    if (!m_context)
        return result;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(m_context, &list);
    for (ssize_t i = 0; i < count; ++i) {
        std::vector<QXUsbInterfaceInfo> found = interfacesOf(list[i], vendorId);
        result.insert(result.end(), found.begin(), found.end());
    }
    if (count >= 0)
        libusb_free_device_list(list, 1);
    return result;
}

IOReturn LibusbBackend::setHotplugHandler(std::uint16_t vendorId, HotplugHandler handler)
{
    if (!m_context)
        return kIOReturnNotOpen;
    if (m_registered) {
        libusb_hotplug_deregister_callback(m_context, m_callback);
        m_registered = false;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_handler = std::move(handler);
        if (!m_handler)
            return kIOReturnSuccess;
    }
    if (!libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG))
        return kIOReturnUnsupported;
    const int status = libusb_hotplug_register_callback(
        m_context,
        static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
        static_cast<libusb_hotplug_flag>(0), vendorId, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
        &LibusbBackend::onHotplug, this, &m_callback);
    if (status != LIBUSB_SUCCESS)
        return errorOf(status);
    m_registered = true;
    return kIOReturnSuccess;
}

int LIBUSB_CALL LibusbBackend::onHotplug(libusb_context*, libusb_device* device, libusb_hotplug_event event, void* self)
{
    auto* backend = static_cast<LibusbBackend*>(self);
    HotplugHandler handler;
    {
        std::lock_guard<std::mutex> lock(backend->m_lock);
        handler = backend->m_handler;
    }
    if (handler)
        handler(event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, locationOf(device));
    return 0; // stay registered
}

std::shared_ptr<QXUsbInterfaceHandle> LibusbBackend::open(const QXUsbInterfaceInfo& interface, IOReturn* error)
{
    *error = kIOReturnNoDevice;
    if (!m_context)
        return nullptr;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(m_context, &list);
    libusb_device* found = nullptr;
    for (ssize_t i = 0; i < count && !found; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(list[i], &descriptor) == LIBUSB_SUCCESS
            && descriptor.idVendor == interface.vendorId && descriptor.idProduct == interface.productId
            && locationOf(list[i]) == interface.locationId)
            found = libusb_ref_device(list[i]);
    }
    if (count >= 0)
        libusb_free_device_list(list, 1);
    if (!found)
        return nullptr;
    libusb_device_handle* handle = nullptr;
    int status = libusb_open(found, &handle);
    libusb_unref_device(found);
    if (status != LIBUSB_SUCCESS) {
        *error = errorOf(status);
        return nullptr;
    }
    // No kernel driver or other program is pushed off the interface.
    libusb_set_auto_detach_kernel_driver(handle, 0);
    status = libusb_claim_interface(handle, interface.interfaceNumber);
    if (status != LIBUSB_SUCCESS) {
        *error = errorOf(status);
        libusb_close(handle);
        return nullptr;
    }
    *error = kIOReturnSuccess;
    return std::make_shared<LibusbInterface>(handle, interface, m_io);
}

} // namespace

std::unique_ptr<QXUsbBackend> createLibusbBackend() { return std::make_unique<LibusbBackend>(); }

} // namespace qxmtp
