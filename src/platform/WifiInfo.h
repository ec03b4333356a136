// The desktop's Wi-Fi link: the network name from NetworkManager over D-Bus
// and the received signal level from the kernel's wireless statistics.
#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QString>

#include <functional>
#include <optional>

class QObject;

namespace platform {

class WifiInfo {
public:
    static constexpr const char* kWirelessStatsPath = "/proc/net/wireless";

    // interfaceName: the Wi-Fi interface to report on (the caller finds it,
    // e.g. through ZRSystemInfo); an empty name reports nothing. Tests pass a
    // private bus and a fixture file.
    explicit WifiInfo(QString interfaceName, QDBusConnection bus = QDBusConnection::systemBus(),
                      QString wirelessStatsPath = QString::fromLatin1(kWirelessStatsPath));

    QString interfaceName() const { return m_interface; }

    using SsidAnswer = std::function<void(const QString& ssid)>;
    // Asks for the name of the network the interface is joined to and returns
    // at once, without waiting for the bus. answer runs once on the calling
    // thread's loop, with an empty name when the interface is not joined or
    // NetworkManager does not answer, unless context has gone by then.
    void requestSsid(QObject* context, SsidAnswer answer) const;

    // Received signal level in dBm; none when the statistics do not list the
    // interface or cannot be read.
    std::optional<int> signalDbm() const;

    // The level column of the interface's row in /proc/net/wireless text.
    static std::optional<int> signalDbmFromWirelessStats(const QByteArray& stats, const QString& interfaceName);

private:
    QString m_interface;
    QDBusConnection m_bus;
    QString m_statsPath;
};

}  // namespace platform
