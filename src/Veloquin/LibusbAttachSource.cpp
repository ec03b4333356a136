#include "Veloquin/LibusbAttachSource.h"

#include <libusb.h>

#include <QStringList>

#include <chrono>
#include <utility>

namespace {
int LIBUSB_CALL onHotplug(libusb_context*, libusb_device* device, libusb_hotplug_event event, void* self)
{
    static_cast<LibusbAttachSource*>(self)->hotplugEvent(device, event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED);
    return 0; // stay registered
}
} // namespace

std::uint32_t usbLocationId(std::uint8_t bus, const std::uint8_t* ports, int portCount)
{
    std::uint32_t id = std::uint32_t(bus) << 24;
    for (int i = 0; i < portCount && i < 6; ++i)
        id |= std::uint32_t(ports[i] & 0x0F) << (20 - 4 * i);
    return id;
}

LibusbAttachSource::~LibusbAttachSource() { disarm(); }

int LibusbAttachSource::arm(Listener* listener)
{
    if (m_context)
        return 0;
    libusb_context* context = nullptr;
    int status = libusb_init(&context);
    if (status != LIBUSB_SUCCESS)
        return status;
    m_listener = listener;
    {
        // interrupt() reads the context from other threads.
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_context = context;
        m_hotplug = libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) != 0;
        m_interrupted = false;
    }
    if (!m_hotplug) {
        pollDeviceList();
        return 0;
    }
    // Enumerating reports the devices attached now, before the call returns.
    status = libusb_hotplug_register_callback(
        m_context,
        static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
        LIBUSB_HOTPLUG_ENUMERATE, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
        &onHotplug, this, &m_callbackHandle);
    if (status != LIBUSB_SUCCESS) {
        disarm();
        return status;
    }
    return 0;
}

void LibusbAttachSource::disarm()
{
    if (!m_context)
        return;
    if (m_hotplug && m_callbackHandle)
        libusb_hotplug_deregister_callback(m_context, m_callbackHandle);
    m_callbackHandle = 0;
    for (libusb_device* device : m_known)
        libusb_unref_device(device);
    m_known.clear();
    libusb_context* context = nullptr;
    {
        // No interrupt() reaches the context once it is being ended.
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        context = std::exchange(m_context, nullptr);
    }
    libusb_exit(context);
    m_listener = nullptr;
}

void LibusbAttachSource::handleEvents(int timeoutMs)
{
    if (!m_context)
        return;
    if (m_hotplug) {
        timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        libusb_handle_events_timeout_completed(m_context, &timeout, nullptr);
        return;
    }
    {
        std::unique_lock<std::mutex> lock(m_wakeMutex);
        m_wake.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_interrupted; });
        if (m_interrupted) {
            m_interrupted = false;
            return;
        }
    }
    pollDeviceList();
}

void LibusbAttachSource::interrupt()
{
    {
        // Under the lock that arm() and disarm() set the context under: it
        // is never one that another thread is ending.
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_interrupted = true;
        if (m_context && m_hotplug)
            libusb_interrupt_event_handler(m_context);
    }
    m_wake.notify_all();
}

void LibusbAttachSource::hotplugEvent(libusb_device* device, bool arrived)
{
    if (arrived)
        reportArrival(device);
    else
        reportLeft(device);
}

void LibusbAttachSource::reportArrival(libusb_device* device)
{
    // The reference keeps the device's identity unique until it has left.
    if (m_known.insert(device).second)
        libusb_ref_device(device);

    USBArrival arrival;
    arrival.device = device;
    const std::uint8_t bus = libusb_get_bus_number(device);
    std::uint8_t ports[8] = {};
    const int portCount = libusb_get_port_numbers(device, ports, int(sizeof(ports)));
    QStringList path;
    for (int i = 0; i < portCount; ++i)
        path.append(QString::number(ports[i]));
    arrival.name = QStringLiteral("usb %1-%2").arg(bus).arg(path.join(QLatin1Char('.')));

    libusb_device_descriptor descriptor{};
    arrival.idStatus = libusb_get_device_descriptor(device, &descriptor);
    arrival.vendorId = descriptor.idVendor;
    arrival.productId = descriptor.idProduct;
    if (portCount < 0)
        arrival.locationStatus = portCount;
    else
        arrival.locationId = usbLocationId(bus, ports, portCount);
    if (m_listener)
        m_listener->usbDeviceArrived(arrival);
}

void LibusbAttachSource::reportLeft(libusb_device* device)
{
    if (m_listener)
        m_listener->usbDeviceLeft(device);
    if (m_known.erase(device))
        libusb_unref_device(device);
}

void LibusbAttachSource::pollDeviceList()
{
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(m_context, &list);
    if (count < 0)
        return;
    const std::set<libusb_device*> present(list, list + count);
    for (libusb_device* device : present) {
        if (!m_known.count(device))
            reportArrival(device);
    }
    const std::set<libusb_device*> known = m_known;
    for (libusb_device* device : known) {
        if (!present.count(device))
            reportLeft(device);
    }
    libusb_free_device_list(list, 1);
}
