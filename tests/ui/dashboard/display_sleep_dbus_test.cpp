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

// The interface dbusmock adds to the objects it mocks: through it the test defines methods and
// reads back the calls they received.
const QString kMock = QStringLiteral("org.freedesktop.DBus.Mock");
// The same string serves as bus name and as interface name, which is why it appears twice in the
// mock's arguments and calls.
const QString kScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");

// A dbus-daemon of the test's own with one mock on it.
class PrivateBus {
public:
    // Starts the daemon, then the mock on it, then connects. A step that fails leaves m_ready
    // false instead of failing the test, so the caller must look at ready() before using the bus.
    PrivateBus(const QString& name, const QStringList& mockArguments)
        : m_name(name)
    {
        m_address = vqtest::startMockBusDaemon(QStringLiteral(VQ_DBUSMOCK_PYTHON), m_daemon, m_failure);
        // Without an address there is no bus for the mock to join, so nothing more is started.
        if (m_address.isEmpty())
            return;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The mock takes whichever bus it is told from these; both point here.
        environment.insert("DBUS_SESSION_BUS_ADDRESS", m_address);
        environment.insert("DBUS_SYSTEM_BUS_ADDRESS", m_address);
        // Must come before start(), since a process receives its environment when it is launched.
        m_mock.setProcessEnvironment(environment);
        // The mock's error output goes to the test's own, so a Python traceback shows up beside
        // the failure it caused.
        m_mock.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_mock.start(QStringLiteral(VQ_DBUSMOCK_PYTHON), QStringList{"-m", "dbusmock"} + mockArguments);
        // Qt keeps connections by name for the whole process; the destructor gives this name up
        // again, so the next test can connect under it to a new daemon.
        m_connection = QDBusConnection::connectToBus(m_address, name);
        QDBusConnectionInterface* bus = m_connection.interface();
        const QString service = mockArguments.contains("--template") ? kLogind : kScreenSaver;
        // The mock starts on its own time, and a call made before it owns its name would be
        // answered with an error. The interface is null when the connection failed, hence the
        // check before the wait.
        m_ready = bus && vqtest::spinUntil([&] { return bus->isServiceRegistered(service).value(); }, 30000);
        if (!m_ready)
            m_failure = "the mock did not come up";
    }
    ~PrivateBus()
    {
        // The connection is dropped while the daemon still runs, so that Qt does not see the bus
        // vanish under it.
        QDBusConnection::disconnectFromBus(m_name);
        vqtest::stopProcesses({&m_mock, &m_daemon});
    }

    bool ready() const { return m_ready; }
    QString failure() const { return m_failure; }
    // A QDBusConnection is a handle: the copy handed to the inhibitor speaks over the same
    // connection as the test's own calls.
    QDBusConnection connection() const { return m_connection; }

    QDBusMessage call(const QString& service, const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        // Blocks for up to ten seconds. A failure comes back as an error message, not an
        // exception, so callers that care must check the reply's type.
        return m_connection.call(message, QDBus::Block, 10000);
    }

private:
    QString m_name;
    QString m_address;
    QProcess m_daemon;
    QProcess m_mock;
    // QDBusConnection has no default constructor, so the member starts as an unconnected one and
    // is replaced once the address is known.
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
        // serve() expects a reply, so without this check a missing mock would turn a skipped test
        // into a failed one.
        if (ready()) {
            // Two strings in, one unsigned integer out; the code is Python run by the mock, and
            // ret is what it answers. The 42 is the cookie the releases are checked for.
            serve("Inhibit", "ss", "u", "ret = 42");
            serve("UnInhibit", "u", "", "");
        }
    }
    // Serving a method a second time replaces its answer, which lets a test make the service slow,
    // refusing or willing again while it runs.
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
        // The const matters: QDBusArgument picks reading or writing by constness, and a non-const
        // object would select the writing overloads.
        const QDBusArgument list = reply.arguments().value(0).value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            quint64 stamp = 0;
            QVariantList arguments;
            list.beginStructure();
            // A structure is read field by field in order, so the time stamp has to be taken out
            // although nothing uses it.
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
        // The list is fetched anew at each call, so the count follows a block that has ended.
        return vqtest::veloquinInhibitors(
            call(kLogind, kLogindPath, "org.freedesktop.login1.Manager", "ListInhibitors"), "idle", "block");
    }
};

// GTEST_SKIP returns from the function it stands in, so this has to be a macro used in the test
// body; inside a helper it would leave just the helper.
#define REQUIRE_BUS(bus) \
    if (!(bus).ready())  \
    GTEST_SKIP() << (bus).failure().toStdString()

// The mock records arguments as variants, which may reach Qt still wrapped; this takes either
// form.
QVariant unwrap(const QVariant& value)
{
    return value.canConvert<QDBusVariant>() ? value.value<QDBusVariant>().variant() : value;
}

// Until the service's answer has come in.
bool settled(const platform::DisplaySleepInhibitor& inhibitor)
{
    // The answer arrives through the event loop, so the wait has to keep it turning. A false
    // return means ten seconds passed, and callers assert on it.
    return vqtest::spinUntil([&] { return !inhibitor.isPending(); }, 10000);
}

TEST(DisplaySleepInhibitor, RepeatedInhibitsTakeOneScreenSaverCookieAndReleaseItOnce)
{
    ScreenSaverBus bus;
    REQUIRE_BUS(bus);
    // With no system bus to fall back on, whatever is held must have come from the screen saver.
    platform::DisplaySleepInhibitor inhibitor(bus.connection(), noBus());
    // Twice before the answer and once after it: neither an open request nor a held cookie may
    // lead to another.
    inhibitor.inhibit("mirroring");
    inhibitor.inhibit("mirroring");
    ASSERT_TRUE(settled(inhibitor));
    inhibitor.inhibit("mirroring");
    EXPECT_TRUE(inhibitor.heldThroughScreenSaver());
    EXPECT_FALSE(inhibitor.isPending());
    inhibitor.release();
    // The cookie went with the first release, so this one has nothing to send.
    inhibitor.release();
    EXPECT_FALSE(inhibitor.isHeld());

    const auto inhibits = bus.calls("Inhibit");
    ASSERT_EQ(inhibits.size(), 1);
    EXPECT_EQ(unwrap(inhibits[0].value(0)).toString(), "Veloquin");
    EXPECT_EQ(unwrap(inhibits[0].value(1)).toString(), "mirroring");
    // The call may reach the mock after release() has returned, so its record is waited for.
    ASSERT_TRUE(vqtest::spinUntil([&] { return !bus.calls("UnInhibit").isEmpty(); }, 10000));
    const auto releases = bus.calls("UnInhibit");
    ASSERT_EQ(releases.size(), 1);
    EXPECT_EQ(unwrap(releases[0].value(0)).toUInt(), 42u);
}

// A service slow to answer holds nothing up; what is asked meanwhile counts
// once it answers: one request at a time, and a release given back at once.
TEST(DisplaySleepInhibitor, ASlowServiceHoldsNothingUpAndAReleaseMeanwhileGivesItBack)
{
    ScreenSaverBus bus;
    REQUIRE_BUS(bus);
    // The mock sleeps a second before it answers, long enough for the four calls below to fall
    // inside one open request.
    bus.serve("Inhibit", "ss", "u", "__import__('time').sleep(1.0); ret = 42");
    platform::DisplaySleepInhibitor inhibitor(bus.connection(), noBus());

    inhibitor.inhibit("mirroring");
    EXPECT_FALSE(inhibitor.isHeld()) << "the inhibit waited for the service";
    EXPECT_TRUE(inhibitor.isPending());
    inhibitor.release();
    inhibitor.inhibit("mirroring");
    // The last wish before the answer is a release, so the cookie that still arrives must go
    // straight back.
    inhibitor.release();
    ASSERT_TRUE(settled(inhibitor));
    EXPECT_FALSE(inhibitor.isHeld());
    EXPECT_EQ(bus.calls("Inhibit").size(), 1);
    ASSERT_TRUE(vqtest::spinUntil([&] { return !bus.calls("UnInhibit").isEmpty(); }, 10000))
        << "the cookie granted after the release was kept";
    EXPECT_EQ(unwrap(bus.calls("UnInhibit")[0].value(0)).toUInt(), 42u);

    // Taken again while asked for: kept.
    inhibitor.inhibit("mirroring");
    inhibitor.release();
    inhibitor.inhibit("mirroring");
    ASSERT_TRUE(settled(inhibitor));
    EXPECT_TRUE(inhibitor.heldThroughScreenSaver());
    // These count from the start of the test: the second round adds one request and, as its last
    // wish is to hold, no release.
    EXPECT_EQ(bus.calls("Inhibit").size(), 2);
    EXPECT_EQ(bus.calls("UnInhibit").size(), 1);
}

TEST(DisplaySleepInhibitor, ARefusedInhibitHoldsNothingAndTheNextCallRetries)
{
    ScreenSaverBus bus;
    REQUIRE_BUS(bus);
    // The exception reaches the inhibitor as a D-Bus error reply.
    bus.serve("Inhibit", "ss", "u",
              "raise dbus.exceptions.DBusException('busy', name='org.freedesktop.DBus.Error.Failed')");
    platform::DisplaySleepInhibitor inhibitor(bus.connection(), noBus());
    inhibitor.inhibit("mirroring");
    ASSERT_TRUE(settled(inhibitor));
    EXPECT_FALSE(inhibitor.isHeld());
    inhibitor.release();
    // Gives a mistaken UnInhibit time to arrive before its absence is checked.
    vqtest::spinFor(100);
    EXPECT_TRUE(bus.calls("UnInhibit").isEmpty()) << "nothing held, nothing released";

    // A cookie other than 42 shows that the release uses the one granted by this retry.
    bus.serve("Inhibit", "ss", "u", "ret = 7");
    inhibitor.inhibit("mirroring");
    ASSERT_TRUE(settled(inhibitor));
    EXPECT_TRUE(inhibitor.isHeld());
    inhibitor.release();
    ASSERT_TRUE(vqtest::spinUntil([&] { return !bus.calls("UnInhibit").isEmpty(); }, 10000));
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
    inhibitor.inhibit("mirroring");
    ASSERT_TRUE(settled(inhibitor));
    inhibitor.inhibit("mirroring");
    EXPECT_TRUE(inhibitor.heldThroughLogind());
    // The second inhibit must not take another descriptor, or logind would list two blocks.
    EXPECT_EQ(logind.idleInhibitors(), 1);
    inhibitor.release();
    EXPECT_FALSE(inhibitor.isHeld());
    // Closing the descriptor is the whole release; logind notices it on its own time, so the count
    // is polled.
    EXPECT_TRUE(vqtest::spinUntil([&] { return logind.idleInhibitors() == 0; }, 10000));
}

TEST(DisplaySleepInhibitor, NoServiceAnywhereHoldsNothing)
{
    platform::DisplaySleepInhibitor inhibitor(noBus(), noBus());
    inhibitor.inhibit("mirroring");
    // With nobody to answer, the request must still end and not stay pending.
    ASSERT_TRUE(settled(inhibitor));
    EXPECT_FALSE(inhibitor.isHeld());
}

}  // namespace
