// NetworkManager: interface -> device -> access point (the device's active
// one, else the one its active connection names) -> Ssid. Signal level from
// the kernel's /proc/net/wireless table.
#include "platform/WifiInfo.h"

#include "platform/QtLog.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QFile>
#include <QTimer>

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

// One look-up: each step asks one property without waiting and goes on from
// the answer. A child of the caller's context, so it goes with it.
class SsidLookup : public QObject {
public:
    SsidLookup(const QDBusConnection& bus, QObject* context, WifiInfo::SsidAnswer answer)
        : QObject(context), m_bus(bus), m_answer(std::move(answer))
    {
    }

    void start(const QString& interfaceName)
    {
        if (interfaceName.isEmpty() || !m_bus.isConnected()) {
            // Still later, as every answer.
            QTimer::singleShot(0, this, [this] { answer({}); });
            return;
        }
        QDBusMessage message = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kManagerPath),
                                                              QLatin1String(kManagerInterface),
                                                              QStringLiteral("GetDeviceByIpIface"));
        message << interfaceName;
        call(message, [this](const QDBusMessage& reply) {
            if (reply.type() != QDBusMessage::ReplyMessage)
                return answer({});
            const QString device = qdbus_cast<QDBusObjectPath>(reply.arguments().value(0)).path();
            property(device, kDeviceInterface, "DeviceType", [this, device](const QVariant& type) {
                if (type.toUInt() != kDeviceTypeWifi)
                    return answer({});
                accessPointOf(device);
            });
        });
    }

private:
    // The device's active access point, else the one its active connection names.
    void accessPointOf(const QString& device)
    {
        pathProperty(device, kWirelessInterface, "ActiveAccessPoint", [this, device](const QString& accessPoint) {
            if (!accessPoint.isEmpty())
                return ssidOf(accessPoint);
            pathProperty(device, kDeviceInterface, "ActiveConnection", [this](const QString& active) {
                if (active.isEmpty())
                    return answer({});
                pathProperty(active, kActiveConnectionInterface, "SpecificObject", [this](const QString& accessPoint) {
                    if (accessPoint.isEmpty())
                        return answer({});
                    ssidOf(accessPoint);
                });
            });
        });
    }

    void ssidOf(const QString& accessPoint)
    {
        property(accessPoint, kAccessPointInterface, "Ssid", [this](const QVariant& ssid) {
            // The SSID is raw bytes; networks are named in UTF-8 almost everywhere.
            answer(QString::fromUtf8(ssid.toByteArray()));
        });
    }

    void call(const QDBusMessage& message, std::function<void(const QDBusMessage&)> then)
    {
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, kCallTimeoutMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, then = std::move(then)] {
            watcher->deleteLater();
            then(watcher->reply());
        });
    }

    // A property's value; invalid for a failed call.
    void property(const QString& path, const char* interface, const char* name,
                  std::function<void(const QVariant&)> then)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(QLatin1String(kService), path,
                                                              QStringLiteral("org.freedesktop.DBus.Properties"),
                                                              QStringLiteral("Get"));
        message << QLatin1String(interface) << QLatin1String(name);
        call(message, [then = std::move(then)](const QDBusMessage& reply) {
            then(reply.type() == QDBusMessage::ReplyMessage
                     ? qdbus_cast<QDBusVariant>(reply.arguments().value(0)).variant()
                     : QVariant());
        });
    }

    // An object path property; empty for "/" (none) or a failed call.
    void pathProperty(const QString& path, const char* interface, const char* name,
                      std::function<void(const QString&)> then)
    {
        property(path, interface, name, [then = std::move(then)](const QVariant& value) {
            const QString objectPath = value.value<QDBusObjectPath>().path();
            then(objectPath == QLatin1String("/") ? QString() : objectPath);
        });
    }

    void answer(const QString& ssid)
    {
        const WifiInfo::SsidAnswer done = std::move(m_answer);
        m_answer = nullptr;
        deleteLater();
        if (done)
            done(ssid);
    }

    QDBusConnection m_bus;
    WifiInfo::SsidAnswer m_answer;
};
}  // namespace

WifiInfo::WifiInfo(QString interfaceName, QDBusConnection bus, QString wirelessStatsPath)
    : m_interface(std::move(interfaceName)), m_bus(std::move(bus)), m_statsPath(std::move(wirelessStatsPath))
{
}

void WifiInfo::requestSsid(QObject* context, SsidAnswer answer) const
{
    (new SsidLookup(m_bus, context, std::move(answer)))->start(m_interface);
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
