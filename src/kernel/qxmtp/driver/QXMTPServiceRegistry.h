// The started drivers by location id, and the user clients each one carries,
// so that a connection finds its driver and a driver's removal reaches its
// clients before the driver itself stops.
#pragma once

#include "kernel/qxmtp/driver/QXMTPDriver.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace qxmtp {

class com_nortavo_driver_QXMTPUC;

class QXMTPServiceRegistry {
public:
    static QXMTPServiceRegistry& sharedInstance();

    void publish(const std::shared_ptr<QXMTPDriver>& driver);
    // Terminates the driver's clients (will, did, stop) and forgets the driver.
    void withdraw(const QXMTPDriver* driver);
    std::shared_ptr<QXMTPDriver> driverAt(std::uint32_t locationId) const;
    // The locations of the published drivers that are still alive, in order.
    std::vector<std::uint32_t> locations() const;

    void attachClient(const QXMTPDriver* driver, const std::shared_ptr<com_nortavo_driver_QXMTPUC>& client);
    void detachClient(const com_nortavo_driver_QXMTPUC* client);

    // Opening and closing on a driver are serialised, as the driver assumes.
    std::mutex& openCloseLock() { return m_openCloseLock; }

private:
    mutable std::mutex m_lock;
    std::map<std::uint32_t, std::weak_ptr<QXMTPDriver>> m_drivers;
    // The raw address identifies a client without taking a reference, whose
    // release could end the connection under the lock.
    struct ClientEntry {
        const com_nortavo_driver_QXMTPUC* address;
        std::weak_ptr<com_nortavo_driver_QXMTPUC> client;
    };
    std::map<const QXMTPDriver*, std::vector<ClientEntry>> m_clients;
    std::mutex m_openCloseLock;
};

} // namespace qxmtp
