// Finds the phones' MTP interfaces and gives each one a driver: it
// enumerates at start and on every hot-plug event (on its own thread,
// "qxmtp-match"), probes and starts a driver per interface, and terminates
// the driver when its device leaves. Drivers are listed by location id.
#pragma once

#include "kernel/qxmtp/driver/QXMTPDriver.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace qxmtp {

class QXMTPMatcher {
public:
    // The backend must be started and outlive the matcher.
    QXMTPMatcher(QXUsbBackend& backend, QXMTPConfig config, QXPropertyDictionary properties);
    ~QXMTPMatcher();

    IOReturn start();
    // Terminates every driver and stops listening.
    void stop();

    std::shared_ptr<QXMTPDriver> driverAt(std::uint32_t locationId) const;
    std::vector<std::uint32_t> locations() const;
    // Runs after each pass that handled a hot-plug event (tests wait on it).
    std::uint64_t passes() const;
    bool waitForPass(std::uint64_t after, std::chrono::milliseconds limit) const;

    // The phone's MTP interface: a vendor-class interface named "MTP", or the
    // still-image class 6/1/1.
    static bool isMTPInterface(const QXUsbInterfaceInfo& interface);
    // "QXLogLevel" and "QXLogType" from QXMTP_LOG_LEVEL and QXMTP_LOG_TYPE.
    static QXPropertyDictionary propertiesFromEnvironment();
    // A driver's removal, whether its phone left or the program quits with the
    // phone still plugged in: the driver's transfers end first, so that no
    // client call waits on the phone, then its clients close and unbind.
    static void remove(QXMTPDriver& driver);

private:
    struct Job {
        bool arrived;
        bool everything; // the enumeration at start
        std::uint32_t locationId;
    };

    void run();
    void match(const Job& job);
    void attach(const QXUsbInterfaceInfo& interface);
    void detach(std::uint32_t locationId);
    void queueHotplug(bool arrived, std::uint32_t locationId);

    // What the hot-plug handler reaches the matcher through. A backend may
    // run a copy of the handler after the handler was taken back (libusb
    // outside its lock, the simulated bus's queued callbacks at its stop), so
    // the handler holds this and never the matcher, which stop() unhooks.
    struct HotplugInbox {
        std::mutex lock;
        QXMTPMatcher* matcher = nullptr;
    };
    std::shared_ptr<HotplugInbox> m_inbox;

    QXUsbBackend& m_backend;
    QXMTPConfig m_config;
    QXPropertyDictionary m_properties;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::deque<Job> m_jobs;
    std::map<std::uint32_t, std::shared_ptr<QXMTPDriver>> m_drivers;
    std::uint64_t m_passes = 0;
    bool m_running = false;
    std::thread m_thread;
};

} // namespace qxmtp
