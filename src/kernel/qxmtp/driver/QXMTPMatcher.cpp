// Matching runs on its own thread so that hot-plug callbacks only queue news.
#include "kernel/qxmtp/driver/QXMTPMatcher.h"

#include "kernel/qxmtp/driver/QXMTPServiceRegistry.h"

#include <cstdlib>
#include <pthread.h>

namespace qxmtp {
namespace {

// Keeps one running driver per USB location in step with what is plugged in. start() queues a job
// for the phones already present and hooks the hot-plug callback, which adds one job per event;
// the worker in run() takes the jobs in order and turns them into attach or detach. m_lock guards
// the job queue, the driver map, the pass count and the running flag, and is released while a job
// is worked on, since that work takes it again. stop() unhooks the callback, joins the worker and
// then removes the remaining drivers itself.
constexpr std::uint8_t kStillImageClass = 6;
constexpr std::uint8_t kVendorClass = 0xFF;

// Base 0 lets strtoll read decimal, 0x hex and leading-0 octal, so "0x10" becomes the integer 16.
// Text that is not a number up to its last character, such as "3x", is stored as a string, and an
// unset variable adds no key.
void environmentProperty(QXPropertyDictionary& properties, const char* variable, const char* key)
{
    const char* text = std::getenv(variable);
    if (!text)
        return;
    char* end = nullptr;
    const long long number = std::strtoll(text, &end, 0);
    if (end != text && *end == '\0')
        properties[key] = std::int64_t(number);
    else
        properties[key] = std::string(text);
}

bool hasPipes(const QXUsbInterfaceInfo& interface)
{
    bool bulkIn = false;
    bool bulkOut = false;
    bool interruptIn = false;
    for (const QXUsbEndpointInfo& endpoint : interface.endpoints) {
        bulkIn |= endpoint.type == QXUsbTransferType::Bulk && endpoint.isIn();
        bulkOut |= endpoint.type == QXUsbTransferType::Bulk && !endpoint.isIn();
        interruptIn |= endpoint.type == QXUsbTransferType::Interrupt && endpoint.isIn();
    }
    return bulkIn && bulkOut && interruptIn;
}

} // namespace

QXMTPMatcher::QXMTPMatcher(QXUsbBackend& backend, QXMTPConfig config, QXPropertyDictionary properties)
    : m_backend(backend), m_config(std::move(config)), m_properties(std::move(properties))
{
}

QXMTPMatcher::~QXMTPMatcher() { stop(); }

bool QXMTPMatcher::isMTPInterface(const QXUsbInterfaceInfo& interface)
{
    const bool named = interface.interfaceClass == kVendorClass && interface.name == "MTP";
    const bool stillImage = interface.interfaceClass == kStillImageClass && interface.interfaceSubClass == 1
        && interface.interfaceProtocol == 1;
    return (named || stillImage) && hasPipes(interface);
}

QXPropertyDictionary QXMTPMatcher::propertiesFromEnvironment()
{
    QXPropertyDictionary properties;
    environmentProperty(properties, "QXMTP_LOG_LEVEL", kQXLogLevelKey);
    environmentProperty(properties, "QXMTP_LOG_TYPE", kQXLogTypeKey);
    return properties;
}

IOReturn QXMTPMatcher::start()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_running)
        return kIOReturnSuccess;
    m_running = true;
    m_jobs.push_back(Job{true, true, 0});
    // The new thread blocks on m_lock in run() until start() returns, so it begins with m_inbox
    // and the handler in place.
    m_thread = std::thread([this] { run(); });
    pthread_setname_np(m_thread.native_handle(), "qxmtp-match");
    m_inbox = std::make_shared<HotplugInbox>();
    m_inbox->matcher = this;
    // Without hot-plug the phones present now are still matched.
    m_backend.setHotplugHandler(m_config.vendorId, [inbox = m_inbox](bool arrived, std::uint32_t locationId) {
        std::lock_guard<std::mutex> guard(inbox->lock);
        if (inbox->matcher)
            inbox->matcher->queueHotplug(arrived, locationId);
    });
    return kIOReturnSuccess;
}

void QXMTPMatcher::queueHotplug(bool arrived, std::uint32_t locationId)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_running)
        return;
    m_jobs.push_back(Job{arrived, false, locationId});
    m_changed.notify_all();
}

void QXMTPMatcher::stop()
{
    {
        // The lock ends with this block: the worker needs it to see m_running turn false, and a
        // callback holding the inbox lock may be waiting for it in queueHotplug().
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_running)
            return;
        m_running = false;
        m_changed.notify_all();
    }
    m_backend.setHotplugHandler(m_config.vendorId, nullptr);
    {
        // Waits for a handler running now; those that run later find no matcher.
        std::lock_guard<std::mutex> guard(m_inbox->lock);
        m_inbox->matcher = nullptr;
    }
    if (m_thread.joinable())
        m_thread.join();
    // The worker has ended, so it can add no more drivers. locations() returns a copy, which lets
    // detach() erase from the map during the loop.
    for (std::uint32_t location : locations())
        detach(location);
}

void QXMTPMatcher::run()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        // The running flag is tested before a job is taken, so jobs still queued at stop() are not
        // worked on.
        m_changed.wait(lock, [this] { return !m_running || !m_jobs.empty(); });
        if (!m_running)
            return;
        const Job job = m_jobs.front();
        m_jobs.pop_front();
        lock.unlock();
        match(job);
        lock.lock();
        // Counted after the job is done, so a waiter woken here finds its drivers already attached
        // or removed.
        ++m_passes;
        m_changed.notify_all();
    }
}

void QXMTPMatcher::match(const Job& job)
{
    if (!job.arrived) {
        detach(job.locationId);
        return;
    }
    for (const QXUsbInterfaceInfo& interface : m_backend.enumerate(m_config.vendorId))
        if ((job.everything || interface.locationId == job.locationId) && isMTPInterface(interface))
            attach(interface);
}

void QXMTPMatcher::attach(const QXUsbInterfaceInfo& interface)
{
    // The job from start() and an arrival event can both report one phone; the second attempt ends
    // here.
    if (driverAt(interface.locationId))
        return;
    std::shared_ptr<QXMTPDriver> driver = QXMTPDriver::create(m_config);
    QXMTPProvider provider;
    provider.interface = interface;
    provider.backend = &m_backend;
    provider.workLoop = std::make_shared<QXWorkLoop>();
    provider.locationID = interface.locationId;
    provider.properties = m_properties;
    std::int32_t score = 0;
    // A driver that declines or fails to start is not listed, so a later arrival at this location
    // tries again.
    if (!driver->probe(provider, &score) || !driver->start(provider))
        return;
    QXMTPServiceRegistry::sharedInstance().publish(driver);
    std::lock_guard<std::mutex> lock(m_lock);
    m_drivers[interface.locationId] = std::move(driver);
}

void QXMTPMatcher::detach(std::uint32_t locationId)
{
    std::shared_ptr<QXMTPDriver> driver;
    {
        // Moving the driver out under the lock lets the removal run unlocked, and the local
        // reference keeps it alive until remove() returns.
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_drivers.find(locationId);
        if (it == m_drivers.end())
            return;
        driver = std::move(it->second);
        m_drivers.erase(it);
    }
    remove(*driver);
}

void QXMTPMatcher::remove(QXMTPDriver& driver)
{
    driver.message(kIOMessageServiceIsTerminated, nullptr, nullptr);
    driver.willTerminate(nullptr, 0);
    // The pipe aborts end a call blocked in a transfer; withdrawing the clients
    // waits for their running calls before it empties their caches.
    driver.terminate(0);
    QXMTPServiceRegistry::sharedInstance().withdraw(&driver);
    driver.didTerminate(nullptr, 0, nullptr);
    driver.stop();
}

std::shared_ptr<QXMTPDriver> QXMTPMatcher::driverAt(std::uint32_t locationId) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_drivers.find(locationId);
    return it == m_drivers.end() ? nullptr : it->second;
}

std::vector<std::uint32_t> QXMTPMatcher::locations() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<std::uint32_t> result;
    for (const auto& entry : m_drivers)
        result.push_back(entry.first);
    return result;
}

std::uint64_t QXMTPMatcher::passes() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_passes;
}

// Pass the passes() value read before the event: with 1, a count of 2 ends the wait. A timeout
// returns false. The enumeration at start counts as a pass too.
bool QXMTPMatcher::waitForPass(std::uint64_t after, std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, limit, [&] { return m_passes > after; });
}

} // namespace qxmtp
