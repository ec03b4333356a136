// firewalld's answer over D-Bus: the default zone, its target, and each port.
#include "ui/menus/FirewallCheck.h"

#include "platform/Log.h"

#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QProcess>
#include <QStandardPaths>
#include <QVariantMap>

namespace firewall {

namespace {

constexpr const char* kTag = "Firewall";
const QString kService = QStringLiteral("org.fedoraproject.FirewallD1");
const QString kPath = QStringLiteral("/org/fedoraproject/FirewallD1");

}  // namespace

const QList<Port>& phonePorts()
{
    static const QList<Port> ports = {{15001, "tcp"}, {38001, "tcp"}, {50010, "tcp"}, {50008, "udp"}, {13600, "udp"}};
    return ports;
}

bool isBlocked(const QDBusConnection& bus)
{
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kService))
        return false;
    QDBusInterface main(kService, kPath, kService, bus);
    const QDBusReply<QString> zone = main.call(QStringLiteral("getDefaultZone"));
    if (!zone.isValid()) {
        VQ_LOG_INFO(kTag) << "no default zone: " << zone.error().message().toStdString();
        return false;
    }
    QDBusInterface zones(kService, kPath, kService + QStringLiteral(".zone"), bus);
    // A zone whose target accepts everything refuses nothing.
    const QDBusReply<QVariantMap> settings = zones.call(QStringLiteral("getZoneSettings2"), zone.value());
    if (settings.isValid() && settings.value().value(QStringLiteral("target")).toString() == u"ACCEPT")
        return false;
    for (const Port& port : phonePorts()) {
        const QDBusReply<bool> open = zones.call(QStringLiteral("queryPort"), zone.value(),
                                                 QString::number(port.number), QString::fromLatin1(port.protocol));
        if (open.isValid() && !open.value()) {
            VQ_LOG_INFO(kTag) << "zone " << zone.value().toStdString() << " refuses " << port.number << "/"
                              << port.protocol;
            return true;
        }
    }
    return false;
}

bool isBlockedOnSystemBus() { return isBlocked(QDBusConnection::systemBus()); }

bool openSettings()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("firewall-config"));
    if (program.isEmpty())
        return false;
    return QProcess::startDetached(program, {});
}

}  // namespace firewall
