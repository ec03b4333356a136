// Clients are held weakly: the caller's reference decides when a connection
// ends, the registry only reaches it while it lives.
#include "kernel/qxmtp/driver/QXMTPServiceRegistry.h"

#include "kernel/qxmtp/driver/QXMTPUserClient.h"

#include <algorithm>

namespace qxmtp {

// Keeps two maps behind one lock: driver by location id, and client list by driver address. A
// driver enters with publish and leaves with withdraw, which takes its clients off the map under
// m_lock and then shuts them down with the lock released. Lookups skip drivers that have already
// died, and expired entries are swept out whenever a list or map is being changed anyway.
QXMTPServiceRegistry& QXMTPServiceRegistry::sharedInstance()
{
    static QXMTPServiceRegistry* registry = new QXMTPServiceRegistry; // outlives every driver thread
    return *registry;
}

void QXMTPServiceRegistry::publish(const std::shared_ptr<QXMTPDriver>& driver)
{
    if (!driver)
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    m_drivers[driver->fLocationID] = driver;
}

void QXMTPServiceRegistry::withdraw(const QXMTPDriver* driver)
{
    // Declared outside the locked block so that these strong references are dropped after m_lock
    // is released.
    std::vector<std::shared_ptr<com_nortavo_driver_QXMTPUC>> clients;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (auto it = m_drivers.begin(); it != m_drivers.end();) {
            std::shared_ptr<QXMTPDriver> held = it->second.lock();
            // Matched by address, not location id: if another driver has since been published at
            // the same location, its entry stays.
            it = (!held || held.get() == driver) ? m_drivers.erase(it) : std::next(it);
        }
        auto found = m_clients.find(driver);
        if (found != m_clients.end()) {
            for (const ClientEntry& entry : found->second)
                if (std::shared_ptr<com_nortavo_driver_QXMTPUC> client = entry.client.lock())
                    clients.push_back(std::move(client));
            m_clients.erase(found);
        }
    }
    auto* provider = const_cast<QXMTPDriver*>(driver);
    for (const std::shared_ptr<com_nortavo_driver_QXMTPUC>& client : clients) {
        // The calls run without m_lock, which is not recursive: a client that reaches detachClient
        // from here would otherwise deadlock.
        client->terminate(0);
        client->willTerminate(provider, 0);
        bool defer = false;
        client->didTerminate(provider, 0, &defer);
        client->stop(provider);
    }
}

std::shared_ptr<QXMTPDriver> QXMTPServiceRegistry::driverAt(std::uint32_t locationId) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_drivers.find(locationId);
    // Null means either an unknown location or a driver that has already been destroyed.
    return it == m_drivers.end() ? nullptr : it->second.lock();
}

std::vector<std::uint32_t> QXMTPServiceRegistry::locations() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<std::uint32_t> out;
    for (const auto& [location, driver] : m_drivers)
        if (!driver.expired())
            out.push_back(location);
    return out;
}

void QXMTPServiceRegistry::attachClient(const QXMTPDriver* driver,
                                        const std::shared_ptr<com_nortavo_driver_QXMTPUC>& client)
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<ClientEntry>& list = m_clients[driver];
    std::erase_if(list, [](const ClientEntry& entry) { return entry.client.expired(); });
    list.push_back(ClientEntry{client.get(), client});
}

void QXMTPServiceRegistry::detachClient(const com_nortavo_driver_QXMTPUC* client)
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto it = m_clients.begin(); it != m_clients.end();) {
        std::erase_if(it->second, [client](const ClientEntry& entry) {
            return entry.address == client || entry.client.expired();
        });
        // A driver whose last client has gone loses its key too, so no empty list stays under its
        // address.
        it = it->second.empty() ? m_clients.erase(it) : std::next(it);
    }
}

} // namespace qxmtp
