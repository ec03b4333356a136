// Manager calls: GetUnit and the unit's ActiveState; EnableUnitFiles, Reload, StartUnit.
#include "app/SystemdUserManager.h"

#include "platform/QtLog.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>

namespace {

const char* const kTag = "NortavoUSBDriverManager";
const QString kService = QStringLiteral("org.freedesktop.systemd1");
const QString kPath = QStringLiteral("/org/freedesktop/systemd1");
const QString kManager = QStringLiteral("org.freedesktop.systemd1.Manager");
constexpr int kCallTimeoutMs = 10000;

QDBusMessage managerCall(const QString& method) { return QDBusMessage::createMethodCall(kService, kPath, kManager, method); }

bool succeeded(const QDBusMessage& reply, const char* step)
{
    if (reply.type() != QDBusMessage::ReplyMessage) {
        VQ_LOG_WARN(kTag) << step << ": " << reply.errorMessage();
        return false;
    }
    return true;
}

} // namespace

SystemdUserManager::SystemdUserManager(const QDBusConnection& bus)
    : m_bus(bus)
{
}

bool SystemdUserManager::isUnitActive(const QString& unit)
{
    if (!m_bus.isConnected())
        return false;
    QDBusMessage getUnit = managerCall(QStringLiteral("GetUnit"));
    getUnit << unit;
    // A unit that is not loaded has no object and is not active.
    const QDBusReply<QDBusObjectPath> path = m_bus.call(getUnit, QDBus::Block, kCallTimeoutMs);
    if (!path.isValid())
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(kService, path.value().path(),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.systemd1.Unit") << QStringLiteral("ActiveState");
    const QDBusReply<QDBusVariant> state = m_bus.call(get, QDBus::Block, kCallTimeoutMs);
    return state.isValid() && state.value().variant().toString() == QLatin1String("active");
}

bool SystemdUserManager::enableAndStartUnit(const QString& unit)
{
    if (!m_bus.isConnected()) {
        VQ_LOG_WARN(kTag) << "no session bus: the daemon's unit is not started";
        return false;
    }
    QDBusMessage enable = managerCall(QStringLiteral("EnableUnitFiles"));
    enable << QStringList{unit} << false << false;
    const bool enabled = succeeded(m_bus.call(enable, QDBus::Block, kCallTimeoutMs), "EnableUnitFiles");
    // The manager reads the newly installed unit file.
    succeeded(m_bus.call(managerCall(QStringLiteral("Reload")), QDBus::Block, kCallTimeoutMs), "Reload");
    QDBusMessage start = managerCall(QStringLiteral("StartUnit"));
    start << unit << QStringLiteral("replace");
    const bool started = succeeded(m_bus.call(start, QDBus::Block, kCallTimeoutMs), "StartUnit");
    return enabled && started;
}
