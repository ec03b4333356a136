// The firewall rule against a python3-dbusmock firewalld on a dbus-daemon of
// the test's own: the default zone, its target and its open ports decide.
#include "ui/menus/FirewallCheck.h"

#include "DBusMockBus.h"
#include "QtTestUtil.h"

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTimer>

#include <optional>

namespace {

// Runs a mock firewalld on a private bus and asks the firewall check about it. FirewalldBus starts
// the daemon, then the mock, waits for the service name and only then adds the D-Bus methods,
// whose bodies are short Python strings. Tests look at ready() before using it and skip when the
// mock could not start. answerOf() then turns the asynchronous check into a value by running the
// event loop until the answer comes.
const QString kService = QStringLiteral("org.fedoraproject.FirewallD1");
const QString kPath = QStringLiteral("/org/fedoraproject/FirewallD1");
const QString kZone = QStringLiteral("org.fedoraproject.FirewallD1.zone");
const QString kMock = QStringLiteral("org.freedesktop.DBus.Mock");

// firewalld with a default zone whose target and open ports the test picks.
class FirewalldBus {
public:
    FirewalldBus(const QString& target, const QStringList& openPorts)
    {
        m_address = vqtest::startMockBusDaemon(QStringLiteral(VQ_DBUSMOCK_PYTHON), m_daemon, m_failure);
        // No address means no daemon. The constructor stops here with m_ready still false, so no
        // mock is started.
        if (m_address.isEmpty())
            return;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Both bus variables point at the private daemon, so the mock, which is told to use the
        // system bus, registers there and not on the machine's real one.
        environment.insert("DBUS_SYSTEM_BUS_ADDRESS", m_address);
        environment.insert("DBUS_SESSION_BUS_ADDRESS", m_address);
        m_mock.setProcessEnvironment(environment);
        m_mock.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_mock.start(QStringLiteral(VQ_DBUSMOCK_PYTHON), {"-m", "dbusmock", "--system", kService, kPath, kService});
        // A connection of its own name, apart from Qt's shared system and session connections. The
        // destructor needs the same name to release it.
        m_connection = QDBusConnection::connectToBus(m_address, QStringLiteral("vq-firewalld-bus"));
        QDBusConnectionInterface* bus = m_connection.interface();
        // The interface pointer is null when the connection failed, so it is tested first. The
        // mock process needs time to start and claim its name, hence the wait of up to 30 seconds.
        m_ready = bus && vqtest::spinUntil([&] { return bus->isServiceRegistered(kService).value(); }, 30000);
        if (!m_ready) {
            m_failure = "the mock did not come up";
            return;
        }
        addMethod(kService, "getDefaultZone", "", "s", "ret = 'public'");
        // Only the target is given in the settings; the open ports are answered one at a time by
        // queryPort below.
        addMethod(kZone, "getZoneSettings2", "s", "a{sv}", QStringLiteral("ret = {'target': '%1'}").arg(target));
        // Makes the inside of a Python list: two ports become '15001/tcp', '38001/tcp', and none
        // becomes nothing, so the mock tests against [] and answers False.
        const QString ports = openPorts.isEmpty() ? QString() : "'" + openPorts.join("', '") + "'";
        // The arguments are zone, port and protocol, put together as in 50008/udp. A query for a
        // zone other than public gets False, so the check has to pass on the default zone it was
        // told.
        addMethod(kZone, "queryPort", "sss", "b",
                  QStringLiteral("ret = args[0] == 'public' and (args[1] + '/' + args[2]) in [%1]").arg(ports));
    }
    ~FirewalldBus()
    {
        // Qt returns the existing connection when a name is used again. The table test builds
        // several of these objects in turn, so the name has to be given up before the next one
        // connects to its own daemon.
        QDBusConnection::disconnectFromBus(QStringLiteral("vq-firewalld-bus"));
        vqtest::stopProcesses({&m_mock, &m_daemon});
    }
    bool ready() const { return m_ready; }
    QString failure() const { return m_failure; }
    QDBusConnection connection() const { return m_connection; }
    // Adds getDefaultZone again with another body, which from then on answers in place of the
    // constructor's version.
    void serveDefaultZone(const QString& code) { addMethod(kService, "getDefaultZone", "", "s", code); }

private:
    void addMethod(const QString& interface, const QString& name, const QString& in, const QString& out,
                   const QString& code)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kMock, "AddMethod");
        message.setArguments({interface, name, in, out, code});
        // A blocking call is fine for setting up: the method has to exist before a check is
        // started.
        const QDBusMessage reply = m_connection.call(message, QDBus::Block, 10000);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

    QString m_address;
    QString m_failure;
    QProcess m_daemon;
    QProcess m_mock;
    // QDBusConnection has no default constructor, so the member starts as an unconnected one with
    // an empty name until the constructor assigns the real connection.
    QDBusConnection m_connection{QString()};
    bool m_ready = false;
};

// The ports are written as number/protocol, the form that the mock's queryPort compares with. The
// table below drops the last one to get a single closed UDP port.
const QStringList kAllPorts = {"15001/tcp", "38001/tcp", "50010/tcp", "50008/udp", "13600/udp"};

} // namespace

namespace {

// The answer of one check, waited for on the main loop.
std::optional<bool> answerOf(const QDBusConnection& bus, int timeoutMs = firewall::kCallTimeoutMs)
{
    // Bounds the life of the callback, which writes to a local variable by reference. When the
    // function returns, the context goes too and a late answer is dropped.
    QObject context;
    // Empty until the answer comes, so no answer at all can be told from an answer of false.
    std::optional<bool> blocked;
    firewall::checkBlocked(bus, &context, [&](bool b) { blocked = b; }, timeoutMs);
    // The callback must come from the event loop and not from inside the call, even when there is
    // no bus to ask.
    EXPECT_FALSE(blocked.has_value()) << "answered before the check returned";
    vqtest::spinUntil([&] { return blocked.has_value(); }, 10000);
    return blocked;
}

} // namespace

TEST(FirewallCheck, DefaultZoneDecides)
{
    struct Case {
        const char* what;
        QString target;
        QStringList open;
        bool blocked;
    };
    const Case cases[] = {
        {"every phone port open", "default", kAllPorts, false},
        {"one UDP port closed", "default", kAllPorts.mid(0, 4), true},
        {"nothing open", "default", {}, true},
        {"the zone accepts everything", "ACCEPT", {}, false},
    };
    for (const Case& c : cases) {
        FirewalldBus bus(c.target, c.open);
        // A missing Python or mock package says nothing about the firewall check, so the test is
        // skipped with the reason and not failed.
        if (!bus.ready())
            GTEST_SKIP() << bus.failure().toStdString();
        EXPECT_EQ(answerOf(bus.connection()), std::optional<bool>(c.blocked)) << c.what;
    }
}

TEST(FirewallCheck, WithoutFirewalldNothingIsBlocked)
{
    // A connection of a name that was never opened is not connected. That counts as no firewalld,
    // and so as not blocked.
    EXPECT_EQ(answerOf(QDBusConnection(QStringLiteral("vq-no-bus"))), std::optional<bool>(false));
}

// A firewalld that hangs is not waited for: the main loop turns, and after the
// call's time-out the answer is that nothing is blocked. A check whose
// context went answers nothing.
TEST(FirewallCheck, AHungFirewalldIsNotWaitedFor)
{
    // No port is open and the target is default, so an answer from this firewalld would mean
    // blocked. Getting false below can therefore only come from the time-out.
    FirewalldBus bus("default", {});
    if (!bus.ready())
        GTEST_SKIP() << bus.failure().toStdString();
    // The mock sleeps for 3 seconds, ten times the 300 ms that the check is given.
    bus.serveDefaultZone("__import__('time').sleep(3); ret = 'public'");
    int turns = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    ticker.start(10);
    EXPECT_EQ(answerOf(bus.connection(), 300), std::optional<bool>(false));
    // A 10 ms timer could fire some 30 times within 300 ms; five is a low bound that holds on a
    // slow machine and still fails if the loop is blocked.
    EXPECT_GE(turns, 5) << "the loop stood still while firewalld was asked";

    bool answered = false;
    {
        QObject context;
        // The context is destroyed at the end of this block, while the call is still pending.
        firewall::checkBlocked(bus.connection(), &context, [&](bool) { answered = true; }, 300);
    }
    // Twice the time-out, so the moment at which the answer would have been given has certainly
    // passed.
    vqtest::spinFor(600);
    EXPECT_FALSE(answered);
}

