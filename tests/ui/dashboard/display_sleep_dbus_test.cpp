// The display-sleep inhibitor against python3-dbusmock on private buses: the
// screen-saver service on a private session bus, logind's template on a
// private system bus. The machine's own buses are never touched.
#include "platform/DisplaySleepInhibitor.h"

#include "DBusMockBus.h"
#include "QtTestUtil.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>

namespace {

const QString kMock = QStringLiteral("org.freedesktop.DBus.Mock");
const QString kScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");

// A dbus-daemon of the test's own with one mock on it.
class PrivateBus {
public:
    PrivateBus(const QString& name, const QStringList& mockArguments)
        : m_name(name)
    {
        m_address = vqtest::startMockBusDaemon(QStringLiteral(VQ_DBUSMOCK_PYTHON), m_daemon, m_failure);
        if (m_address.isEmpty())
            return;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The mock takes whichever bus it is told from these; both point here.
        environment.insert("DBUS_SESSION_BUS_ADDRESS", m_address);
        environment.insert("DBUS_SYSTEM_BUS_ADDRESS", m_address);
        m_mock.setProcessEnvironment(environment);
        m_mock.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_mock.start(QStringLiteral(VQ_DBUSMOCK_PYTHON), QStringList{"-m", "dbusmock"} + mockArguments);
        m_connection = QDBusConnection::connectToBus(m_address, name);
        QDBusConnectionInterface* bus = m_connection.interface();
        const QString service = mockArguments.contains("--template") ? kLogind : kScreenSaver;
        m_ready = bus && vqtest::spinUntil([&] { return bus->isServiceRegistered(service).value(); }, 30000);
        if (!m_ready)
            m_failure = "the mock did not come up";
    }
    ~PrivateBus()
    {
        QDBusConnection::disconnectFromBus(m_name);
        vqtest::stopProcesses({&m_mock, &m_daemon});
    }

    bool ready() const { return m_ready; }
    QString failure() const { return m_failure; }
    QDBusConnection connection() const { return m_connection; }

    QDBusMessage call(const QString& service, const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        return m_connection.call(message, QDBus::Block, 10000);
    }

private:
    QString m_name;
    QString m_address;
    QProcess m_daemon;
    QProcess m_mock;
    QDBusConnection m_connection{QString()};
    bool m_ready = false;
    QString m_failure;
};

// A bus with nobody on it: the connection of a name that never connected.
QDBusConnection noBus() { return QDBusConnection(QStringLiteral("vq-no-bus")); }

struct ScreenSaverBus : PrivateBus {
    ScreenSaverBus()
        : PrivateBus(QStringLiteral("vq-screensaver-bus"), {"--session", kScreenSaver, kScreenSaverPath, kScreenSaver})
    {
        if (ready()) {
            serve("Inhibit", "ss", "u", "ret = 42");
            serve("UnInhibit", "u", "", "");
        }
    }
    void serve(const QString& method, const QString& in, const QString& out, const QString& code)
    {
        const QDBusMessage reply =
            call(kScreenSaver, kScreenSaverPath, kMock, "AddMethod", {kScreenSaver, method, in, out, code});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }
    // The calls of one method, each as its argument list.
    QList<QVariantList> calls(const QString& method)
    {
        const QDBusMessage reply = call(kScreenSaver, kScreenSaverPath, kMock, "GetMethodCalls", {method});
        QList<QVariantList> result;
        const QDBusArgument list = reply.arguments().value(0).value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            quint64 stamp = 0;
            QVariantList arguments;
            list.beginStructure();
            list >> stamp >> arguments;
            list.endStructure();
            result << arguments;
        }
        list.endArray();
        return result;
    }
};

struct LogindBus : PrivateBus {
    LogindBus()
        : PrivateBus(QStringLiteral("vq-logind-bus"), {"--template", "logind"})
    {
    }
    // logind's idle blocks held for Veloquin.
    int idleInhibitors()
    {
        return vqtest::veloquinInhibitors(
            call(kLogind, kLogindPath, "org.freedesktop.login1.Manager", "ListInhibitors"), "idle", "block");
    }
};

#define REQUIRE_BUS(bus) \
    if (!(bus).ready())  \
    GTEST_SKIP() << (bus).failure().toStdString()

QVariant unwrap(const QVariant& value)
{
    return value.canConvert<QDBusVariant>() ? value.value<QDBusVariant>().variant() : value;
}

TEST(DisplaySleepInhibitor, RepeatedInhibitsTakeOneScreenSaverCookieAndReleaseItOnce)
{
    ScreenSaverBus bus;
    REQUIRE_BUS(bus);
    platform::DisplaySleepInhibitor inhibitor(bus.connection(), noBus());
    EXPECT_TRUE(inhibitor.inhibit("mirroring"));
    EXPECT_TRUE(inhibitor.inhibit("mirroring"));
    EXPECT_TRUE(inhibitor.heldThroughScreenSaver());
    inhibitor.release();
    inhibitor.release();
    EXPECT_FALSE(inhibitor.isHeld());

    const auto inhibits = bus.calls("Inhibit");
    ASSERT_EQ(inhibits.size(), 1);
    EXPECT_EQ(unwrap(inhibits[0].value(0)).toString(), "Veloquin");
    EXPECT_EQ(unwrap(inhibits[0].value(1)).toString(), "mirroring");
    const auto releases = bus.calls("UnInhibit");
    ASSERT_EQ(releases.size(), 1);
    EXPECT_EQ(unwrap(releases[0].value(0)).toUInt(), 42u);
}

TEST(DisplaySleepInhibitor, ARefusedInhibitHoldsNothingAndTheNextCallRetries)
{
    ScreenSaverBus bus;
    REQUIRE_BUS(bus);
    bus.serve("Inhibit", "ss", "u",
              "raise dbus.exceptions.DBusException('busy', name='org.freedesktop.DBus.Error.Failed')");
    platform::DisplaySleepInhibitor inhibitor(bus.connection(), noBus());
    EXPECT_FALSE(inhibitor.inhibit("mirroring"));
    EXPECT_FALSE(inhibitor.isHeld());
    inhibitor.release();
    EXPECT_TRUE(bus.calls("UnInhibit").isEmpty()) << "nothing held, nothing released";

    bus.serve("Inhibit", "ss", "u", "ret = 7");
    EXPECT_TRUE(inhibitor.inhibit("mirroring"));
    inhibitor.release();
    const auto releases = bus.calls("UnInhibit");
    ASSERT_EQ(releases.size(), 1);
    EXPECT_EQ(unwrap(releases[0].value(0)).toUInt(), 7u);
}

TEST(DisplaySleepInhibitor, WithoutTheScreenSaverLogindHoldsAnIdleBlockUntilTheDescriptorCloses)
{
    LogindBus logind;
    REQUIRE_BUS(logind);
    // The session bus here has logind but no screen-saver service on it.
    platform::DisplaySleepInhibitor inhibitor(logind.connection(), logind.connection());
    EXPECT_TRUE(inhibitor.inhibit("mirroring"));
    EXPECT_TRUE(inhibitor.inhibit("mirroring"));
    EXPECT_TRUE(inhibitor.heldThroughLogind());
    EXPECT_EQ(logind.idleInhibitors(), 1);
    inhibitor.release();
    EXPECT_FALSE(inhibitor.isHeld());
    EXPECT_TRUE(vqtest::spinUntil([&] { return logind.idleInhibitors() == 0; }, 10000));
}

TEST(DisplaySleepInhibitor, NoServiceAnywhereHoldsNothing)
{
    platform::DisplaySleepInhibitor inhibitor(noBus(), noBus());
    EXPECT_FALSE(inhibitor.inhibit("mirroring"));
    EXPECT_FALSE(inhibitor.isHeld());
}

}  // namespace
