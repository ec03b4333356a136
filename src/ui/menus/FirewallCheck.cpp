// firewalld's answer over D-Bus: the default zone, its target, and each port.
#include "ui/menus/FirewallCheck.h"

#include "platform/Log.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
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
    // Plain method calls: an interface object would introspect firewalld
    // first, one more round trip, and have Qt register a meta type for every
    // D-Bus signature it has no C++ type for, kept until the program ends.
    const auto call = [&bus](const QString& interface, const QString& method, const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, interface, method);
        message.setArguments(arguments);
        return bus.call(message);
    };
    const QDBusReply<QString> zone = call(kService, QStringLiteral("getDefaultZone"), {});
    if (!zone.isValid()) {
        VQ_LOG_INFO(kTag) << "no default zone: " << zone.error().message().toStdString();
        return false;
    }
    const QString zones = kService + QStringLiteral(".zone");
    // A zone whose target accepts everything refuses nothing.
    const QDBusReply<QVariantMap> settings = call(zones, QStringLiteral("getZoneSettings2"), {zone.value()});
    if (settings.isValid() && settings.value().value(QStringLiteral("target")).toString() == u"ACCEPT")
        return false;
    for (const Port& port : phonePorts()) {
        const QDBusReply<bool> open = call(zones, QStringLiteral("queryPort"),
                                           {zone.value(), QString::number(port.number), QString::fromLatin1(port.protocol)});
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
