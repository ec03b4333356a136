// NetworkManager: interface -> device -> access point (the device's active
// one, else the one its active connection names) -> Ssid. Signal level from
// the kernel's /proc/net/wireless table.
#include "platform/WifiInfo.h"

#include "platform/QtLog.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFile>

namespace platform {
namespace {
constexpr auto kService = "org.freedesktop.NetworkManager";
constexpr auto kManagerPath = "/org/freedesktop/NetworkManager";
constexpr auto kManagerInterface = "org.freedesktop.NetworkManager";
constexpr auto kDeviceInterface = "org.freedesktop.NetworkManager.Device";
constexpr auto kWirelessInterface = "org.freedesktop.NetworkManager.Device.Wireless";
constexpr auto kActiveConnectionInterface = "org.freedesktop.NetworkManager.Connection.Active";
constexpr auto kAccessPointInterface = "org.freedesktop.NetworkManager.AccessPoint";
constexpr int kCallTimeoutMs = 2000;
constexpr quint32 kDeviceTypeWifi = 2;

QVariant property(const QDBusConnection& bus, const QString& path, const char* interface, const char* name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), path,
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << QLatin1String(interface) << QLatin1String(name);
    const QDBusReply<QDBusVariant> reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    return reply.isValid() ? reply.value().variant() : QVariant();
}

// An object path property; empty for "/" (none) or a failed call.
QString pathProperty(const QDBusConnection& bus, const QString& path, const char* interface, const char* name)
{
    const QString value = property(bus, path, interface, name).value<QDBusObjectPath>().path();
    return value == QLatin1String("/") ? QString() : value;
}
}  // namespace

WifiInfo::WifiInfo(QString interfaceName, QDBusConnection bus, QString wirelessStatsPath)
    : m_interface(std::move(interfaceName)), m_bus(std::move(bus)), m_statsPath(std::move(wirelessStatsPath))
{
}

QString WifiInfo::ssid() const
{
    if (m_interface.isEmpty() || !m_bus.isConnected())
        return {};
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kManagerPath),
                                                       QLatin1String(kManagerInterface),
                                                       QStringLiteral("GetDeviceByIpIface"));
    call << m_interface;
    const QDBusReply<QDBusObjectPath> device = m_bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (!device.isValid())
        return {};
    const QString devicePath = device.value().path();
    if (property(m_bus, devicePath, kDeviceInterface, "DeviceType").toUInt() != kDeviceTypeWifi)
        return {};

    QString accessPoint = pathProperty(m_bus, devicePath, kWirelessInterface, "ActiveAccessPoint");
    if (accessPoint.isEmpty()) {
        const QString active = pathProperty(m_bus, devicePath, kDeviceInterface, "ActiveConnection");
        if (!active.isEmpty())
            accessPoint = pathProperty(m_bus, active, kActiveConnectionInterface, "SpecificObject");
    }
    if (accessPoint.isEmpty())
        return {};
    // The SSID is raw bytes; networks are named in UTF-8 almost everywhere.
    return QString::fromUtf8(property(m_bus, accessPoint, kAccessPointInterface, "Ssid").toByteArray());
}

std::optional<int> WifiInfo::signalDbm() const
{
    if (m_interface.isEmpty())
        return std::nullopt;
    QFile file(m_statsPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return signalDbmFromWirelessStats(file.read(64 * 1024), m_interface);
}

std::optional<int> WifiInfo::signalDbmFromWirelessStats(const QByteArray& stats, const QString& interfaceName)
{
    // Rows after the two header lines: "iface: status link. level. noise. ...".
    const QByteArray wanted = interfaceName.toUtf8() + ':';
    for (const QByteArray& rawLine : stats.split('\n')) {
        const QList<QByteArray> fields = rawLine.simplified().split(' ');
        if (fields.size() < 4 || fields[0] != wanted)
            continue;
        QByteArray level = fields[3];
        if (level.endsWith('.'))
            level.chop(1);
        bool ok = false;
        const int value = level.toInt(&ok);
        if (!ok) {
            VQ_LOG_WARN("WifiInfo") << "unreadable signal level " << level.constData() << " for " << interfaceName;
            return std::nullopt;
        }
        // Drivers that report dBm in an unsigned byte give 256 + level.
        return value >= 64 ? value - 256 : value;
    }
    return std::nullopt;
}

}  // namespace platform
