// USB arrivals and removals from libusb: hot-plug callbacks where the platform
// has them, otherwise a comparison of the device list on every pass.
#pragma once

#include "Veloquin/USBAttachWatcher.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

struct libusb_context;
struct libusb_device;

// The location id of a device: the bus number in the top byte, then one nibble
// per port on the way from the root hub (at most six levels).
std::uint32_t usbLocationId(std::uint8_t bus, const std::uint8_t* ports, int portCount);

class LibusbAttachSource final : public USBAttachSource {
public:
    LibusbAttachSource() = default;
    ~LibusbAttachSource() override;

    int arm(Listener* listener) override;
    void disarm() override;
    void handleEvents(int timeoutMs) override;
    void interrupt() override;

    // libusb's hot-plug callback lands here.
    void hotplugEvent(libusb_device* device, bool arrived);

private:
    void reportArrival(libusb_device* device);
    void reportLeft(libusb_device* device);
    void pollDeviceList();

    // Set and cleared on the watching thread under m_wakeMutex, which
    // interrupt() takes on any thread.
    libusb_context* m_context = nullptr;
    Listener* m_listener = nullptr;
    bool m_hotplug = false;
    int m_callbackHandle = 0;
    std::set<libusb_device*> m_known; // one reference held on each

    std::mutex m_wakeMutex; // the polling form's wait, and the context for interrupt()
    std::condition_variable m_wake;
    bool m_interrupted = false;
};
