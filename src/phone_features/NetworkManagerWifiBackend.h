// WifiBackend over NetworkManager's D-Bus interface: the first Wi-Fi device,
// its active connection and saved profile, WirelessEnabled, scans, and joins
// that end when the new connection is activated or the wait runs out.
#pragma once

#include "phone_features/WifiBackend.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QVariantList>

class NetworkManagerWifiBackend : public QObject, public WifiBackend {
    Q_OBJECT
public:
    // bus: the system bus in the program, a private bus in tests.
    explicit NetworkManagerWifiBackend(QDBusConnection bus, QObject* parent = nullptr);

    // How long a join waits for its connection to be activated.
    void setActivationTimeoutMs(int ms) { m_activationTimeoutMs = ms; }

    void currentNetwork(std::function<void(const CurrentNetwork&)> done) override;
    void setWirelessEnabled(bool enabled, Done done) override;
    void scanForNetwork(const QString& ssid, std::function<void(bool found)> done) override;
    void joinWithPassword(const QString& ssid, const QString& password, Done done) override;
    void activateProfile(const QString& profile, Done done) override;

private:
    using Reply = std::function<void(const QDBusMessage& reply)>;

    void call(const QString& path, const QString& interface, const QString& method, const QVariantList& args,
              Reply reply);
    void property(const QString& path, const QString& interface, const QString& name,
                  std::function<void(const QVariant& value)> done);
    // The first device of type Wi-Fi; empty when there is none.
    void wifiDevice(std::function<void(const QString& device)> done);
    void findWifiDevice(QStringList devices, std::function<void(const QString& device)> done);
    void findAccessPoint(QStringList accessPoints, const QString& ssid,
                         std::function<void(const QString& accessPoint)> done);
    void readProfile(const QString& activeConnection, CurrentNetwork network,
                     std::function<void(const CurrentNetwork&)> done);
    void waitUntilActivated(const QString& activeConnection, qint64 deadline, Done done);

    QDBusConnection m_bus;
    QString m_device;
    // The access point the last successful scan named, by network name.
    QString m_lastAccessPoint;
    QString m_lastAccessPointSSID;
    int m_activationTimeoutMs = 30000;
};
