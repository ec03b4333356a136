// Watches USB arrivals and removals on the USB-notifier thread, keeps only the
// maker's phones, and posts "DEVICE_CHANGED" with the phone's location id,
// at most one per location for all events raised in one pass of the loop.
#pragma once

#include "Veloquin/DeviceConfig.h"

#include <QString>
#include <QVariantMap>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

extern const QString DEVICE_CHANGED;
extern const QString NOTIFIER_NOTI_LOCATION_ID;
extern const QString NOTIFIER_NOTI_EVENT_TYPE;

// A USB device as the source reports it. Each read carries its own status
// (0 success) so one failed read drops that device only.
struct USBArrival {
    const void* device = nullptr; // the device's identity until it leaves
    QString name;
    int idStatus = 0;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    int locationStatus = 0;
    std::uint32_t locationId = 0;
};

// Where arrivals and removals come from: the USB stack, or a test.
class USBAttachSource {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void usbDeviceArrived(const USBArrival& arrival) = 0;
        virtual void usbDeviceLeft(const void* device) = 0;
    };

    virtual ~USBAttachSource() = default;
    // Starts watching; reports every device attached now before it returns.
    // 0 on success, else a status for the log.
    virtual int arm(Listener* listener) = 0;
    virtual void disarm() = 0;
    // One pass: waits up to timeoutMs for events and reports them.
    virtual void handleEvents(int timeoutMs) = 0;
    // Ends a pass that is waiting (any thread).
    virtual void interrupt() = 0;
};

// One watched phone, kept from its arrival until it leaves.
struct USBWatchRecord {
    const void* device = nullptr;
    std::uint32_t locationId = 0;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
};

class USBAttachWatcher : public USBAttachSource::Listener {
public:
    enum Event { Arrived = 1, Left = 2 };

    explicit USBAttachWatcher(std::unique_ptr<USBAttachSource> source, DeviceConfig config = DeviceConfig::current());
    ~USBAttachWatcher() override;

    // The process-wide watcher over the system's USB stack. Never destroyed:
    // it is made on the notifier thread, which an exit() does not stop.
    static USBAttachWatcher& shared();

    // 1 when watching, 0 on failure. Phones attached before this raise no event.
    int addUSBNotifier();
    void removeUSBNotifier();
    // Runs the notifier loop on the calling thread until stopUSBNotifierLoop;
    // a stop that came first ends it at once. Unarmed, it only waits for the stop.
    void runUSBNotifierLoop();
    // Any thread, also before the loop has started.
    void stopUSBNotifierLoop();

    // Queues one event (1 arrived, 2 left; anything else is ignored) for the next post.
    void sendDeviceNotifyEvent(int event, const USBWatchRecord& record);
    // Posts every queued event, one per location, the last event winning.
    void postPendingEvents();

    std::size_t watchedCount() const { return m_records.size(); }

    void usbDeviceArrived(const USBArrival& arrival) override;
    void usbDeviceLeft(const void* device) override;

private:
    std::unique_ptr<USBAttachSource> m_source;
    DeviceConfig m_config;
    bool m_armed = false;
    bool m_ignore = false; // set while arming: what is attached already is not reported
    std::atomic<bool> m_stopRequested{false};
    std::mutex m_stopMutex; // the wait of an unarmed loop
    std::condition_variable m_stopWake;
    std::map<const void*, USBWatchRecord> m_records;
    std::map<QString, QVariantMap> m_pending; // "%X" of the location id -> user info
};

// The notifier thread's entry points over the process-wide watcher.
int addUSBNotifier();
void removeUSBNotifier();
void sendDeviceNotifyEvent(int event, const USBWatchRecord& record);
