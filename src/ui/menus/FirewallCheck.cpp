// firewalld's answer over D-Bus: whether it is there, the default zone, its
// target, and each port, one asynchronous call after the other.
#include "ui/menus/FirewallCheck.h"

#include "platform/DesktopLauncher.h"
#include "platform/Log.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QObject>
#include <QStandardPaths>
#include <QTimer>
#include <QVariantMap>

namespace firewall {

namespace {

// Asks firewalld over D-Bus whether the default zone turns away a port the phone needs, and hands
// the verdict to a callback. A Check carries one such question: start() looks for the owner of the
// service name, zoneAnswered() keeps the zone and reads its target, and queryPort() walks
// phonePorts() by index. Each call is sent from the reply handler of the one before, so m_zone is
// set by the time the port queries use it. The paths end in answer(), which also disposes of the
// object.
constexpr const char* kTag = "Firewall";
const QString kService = QStringLiteral("org.fedoraproject.FirewallD1");
const QString kPath = QStringLiteral("/org/fedoraproject/FirewallD1");
const QString kZones = kService + QStringLiteral(".zone");

// One check: its calls are children of it, and it goes with its context.
class Check : public QObject {
public:
    Check(const QDBusConnection& bus, QObject* context, Answer answer, int timeoutMs)
        : QObject(context), m_bus(bus), m_answer(std::move(answer)), m_timeoutMs(timeoutMs)
    {
    }

    void start()
    {
        if (!m_bus.isConnected()) {
            // Still later, as every answer.
            QTimer::singleShot(0, this, [this] { answer(false); });
            return;
        }
        // Plain method calls: an interface object would introspect firewalld
        // first, one more round trip, and have Qt register a meta type for every
        // D-Bus signature it has no C++ type for, kept until the program ends.
        call(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
             QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"), {kService},
             [this](const QDBusMessage& reply) {
                 // False means that no process owns firewalld's name, so the check ends here
                 // instead of sending it calls.
                 if (!reply.arguments().value(0).toBool())
                     return answer(false);
                 call(kService, kPath, kService, QStringLiteral("getDefaultZone"), {},
                      [this](const QDBusMessage& zone) { zoneAnswered(zone); });
             });
    }

private:
    void zoneAnswered(const QDBusMessage& reply)
    {
        // A timed-out call arrives here too, as an error message. Without a zone name the calls
        // below would have nothing to ask about.
        if (reply.type() != QDBusMessage::ReplyMessage) {
            VQ_LOG_INFO(kTag) << "no default zone: " << reply.errorMessage().toStdString();
            return answer(false);
        }
        m_zone = reply.arguments().value(0).toString();
        call(kService, kPath, kZones, QStringLiteral("getZoneSettings2"), {m_zone}, [this](const QDBusMessage& settings) {
            // A zone whose target accepts everything refuses nothing.
            const QVariantMap map = qdbus_cast<QVariantMap>(settings.arguments().value(0));
            // Only a good reply can end the check here; when the settings call fails, the ports
            // are still asked one by one.
            if (settings.type() == QDBusMessage::ReplyMessage && map.value(QStringLiteral("target")).toString() == u"ACCEPT")
                return answer(false);
            queryPort(0);
        });
    }

    void queryPort(int index)
    {
        if (index >= phonePorts().size())
            return answer(false);
        const Port port = phonePorts().at(index);
        call(kService, kPath, kZones, QStringLiteral("queryPort"),
             {m_zone, QString::number(port.number), QString::fromLatin1(port.protocol)},
             [this, index, port](const QDBusMessage& open) {
                 // Only a proper reply of false counts as a refusal; an error moves on to the next
                 // port. If 15001 is open and 38001 is refused, the answer is true at index 1 and
                 // the last three ports are not asked.
                 if (open.type() == QDBusMessage::ReplyMessage && !open.arguments().value(0).toBool()) {
                     VQ_LOG_INFO(kTag) << "zone " << m_zone.toStdString() << " refuses " << port.number << "/"
                                       << port.protocol;
                     return answer(true);
                 }
                 queryPort(index + 1);
             });
    }

    void call(const QString& service, const QString& path, const QString& interface, const QString& method,
              const QVariantList& arguments, std::function<void(const QDBusMessage&)> then)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        // The watcher is a child of the Check, so when the Check goes, the handlers of pending
        // calls go with it.
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, m_timeoutMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, then = std::move(then)] {
            // Deferred, because the watcher is still emitting finished and its reply is read on
            // the next line.
            watcher->deleteLater();
            then(watcher->reply());
        });
    }

    void answer(bool blocked)
    {
        // The callback is moved to a local first, so it stays alive even if it destroys the
        // context and this Check with it.
        const Answer done = std::move(m_answer);
        m_answer = nullptr;
        deleteLater();
        if (done)
            done(blocked);
    }

    QDBusConnection m_bus;
    Answer m_answer;
    int m_timeoutMs;
    QString m_zone;
};

}  // namespace

const QList<Port>& phonePorts()
{
    // Built on the first call and kept, so the returned reference stays valid.
    static const QList<Port> ports = {{15001, "tcp"}, {38001, "tcp"}, {50010, "tcp"}, {50008, "udp"}, {13600, "udp"}};
    return ports;
}

void checkBlocked(const QDBusConnection& bus, QObject* context, Answer answer, int timeoutMs)
{
    (new Check(bus, context, std::move(answer), timeoutMs))->start();
}

void checkBlockedOnSystemBus(QObject* context, Answer answer)
{
    checkBlocked(QDBusConnection::systemBus(), context, std::move(answer));
}

bool openSettings()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("firewall-config"));
    if (program.isEmpty())
        return false;
    platform::DesktopLauncher::startDetached(program, {});
    return true;
}

}  // namespace firewall
