// WifiInfo: the network name through a mocked NetworkManager on a private
// system bus, the signal level from fixture copies of /proc/net/wireless.
#include "platform/WifiInfo.h"

#include "QtTestUtil.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using platform::WifiInfo;

namespace {

// Two header lines, then one row per interface. The signal comes from the "level" column, the
// second number after the status: -56 for wlp2s0, and 216 for wlan1, which as a signed byte is 216
// - 256 = -40.
constexpr char kStats[] =
    "Inter-| sta-|   Quality        |   Discarded packets               | Missed | WE\n"
    " face | tus | link level noise |  nwid  crypt   frag  retry   misc | beacon | 22\n"
    "wlp2s0: 0000   54.  -56.  -256        0      0      0      3     12        0\n"
    " wlan1: 0000   70.  216.  -256        0      0      0      0      0        0\n"
    " wlan2: 0000   70.  abc.  -256        0      0      0      0      0        0\n"
    " wlan3: 0000   0.   0.    0           0      0      0      0      0        0\n";

// A dbus-daemon of our own standing in for the system bus, with
// python-dbusmock's NetworkManager on it.
class MockNetworkManager : public ::testing::Test {
protected:
    // Starts the private bus, learns its address and connects to it under a name of our own. The
    // mocked NetworkManager is left out here, so that a test can also look at a bus without one.
    void SetUp() override
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        ASSERT_FALSE(daemon.isEmpty()) << "dbus-daemon is not installed";
        // --nofork keeps the daemon our child, so that TearDown can end it, and --print-address=1
        // writes the address to its standard output, where the lines below read it. The session
        // configuration lets an ordinary user's process own the NetworkManager name.
        m_bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        ASSERT_TRUE(m_bus.waitForStarted(10000));
        ASSERT_TRUE(vqtest::spinUntil([&] { return m_bus.canReadLine(); }, 10000));
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
        m_connection = QDBusConnection::connectToBus(m_address, QStringLiteral("vq-wifi-test"));
        ASSERT_TRUE(m_connection.isConnected());
    }

    // Drops the named connection first, then ends the mock before the bus it talks to. Each
    // process gets 5 seconds to leave by itself before it is killed, and the last wait collects
    // it, so no QProcess is destroyed while its child still runs.
    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("vq-wifi-test"));
        for (QProcess* p : {&m_mock, &m_bus}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000))
                    p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    void startNetworkManager()
    {
        // dbusmock belongs to the system's Python.
        const QString python = QFile::exists(QStringLiteral("/usr/bin/python3"))
                                   ? QStringLiteral("/usr/bin/python3")
                                   : QStandardPaths::findExecutable(QStringLiteral("python3"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The mock is started with --system; this variable points that at the private daemon
        // instead of the machine's real system bus.
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_address);
        m_mock.setProcessEnvironment(env);
        m_mock.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_mock.start(python, {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                              QStringLiteral("--template"), QStringLiteral("networkmanager")});
        ASSERT_TRUE(m_mock.waitForStarted(10000));
        // A started process is not yet on the bus. Calls made before the name is registered would
        // fail, so wait for the name itself.
        ASSERT_TRUE(vqtest::spinUntil(
            [&] {
                return m_connection.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.NetworkManager"))
                    .value();
            },
            20000))
            << "the mocked NetworkManager did not come up";
    }

    // Calls one of dbusmock's control methods on the NetworkManager object and returns the first
    // value of the reply. A failed call is recorded as a test failure and gives an invalid
    // QVariant, as does a reply without values, so callers need no check of their own to go on.
    QVariant mock(const QString& method, const QVariantList& args)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.NetworkManager"), QStringLiteral("/org/freedesktop/NetworkManager"),
            QStringLiteral("org.freedesktop.DBus.Mock"), method);
        call.setArguments(args);
        const QDBusMessage reply = m_connection.call(call, QDBus::Block, 10000);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(method) << ": " << qPrintable(reply.errorMessage());
        return reply.arguments().value(0);
    }

    // A Wi-Fi device joined to "Home Café" through an active connection.
    void addJoinedWifi(const QString& iface)
    {
        // Each step hands its object path to the next: the access point and the connection are
        // added to the device, and the active connection ties the three together. Putting iface
        // into the names keeps the objects of different interfaces apart.
        const QString dev = mock(QStringLiteral("AddWiFiDevice"), {QStringLiteral("dev_") + iface, iface, 100}).toString();
        const QString ap = mock(QStringLiteral("AddAccessPoint"),
                                {dev, QStringLiteral("ap_") + iface, QStringLiteral("Home Café"),
                                 QStringLiteral("00:11:22:33:44:55"), 2u, 2437u, 54000u, QVariant::fromValue<uchar>(80), 0u})
                               .toString();
        const QString conn = mock(QStringLiteral("AddWiFiConnection"),
                                  {dev, QStringLiteral("conn_") + iface, QStringLiteral("Home Café"), QStringLiteral("wpa-psk")})
                                 .toString();
        mock(QStringLiteral("AddActiveConnection"),
             {QStringList{dev}, conn, ap, QStringLiteral("active_") + iface, 2u});
    }

    // The name as the look-up answers it.
    QString ssidOf(const QString& iface)
    {
        // Makes the asynchronous look-up synchronous by spinning until the callback has run. The
        // optional tells an empty name, which is a valid answer, from no answer within 20 seconds,
        // which comes back as "(no answer)".
        std::optional<QString> name;
        QObject context;
        WifiInfo(iface, m_connection).requestSsid(&context, [&](const QString& ssid) { name = ssid; });
        EXPECT_TRUE(vqtest::spinUntil([&] { return name.has_value(); }, 20000)) << qPrintable(iface);
        return name.value_or(QStringLiteral("(no answer)"));
    }

    QProcess m_bus;
    QProcess m_mock;
    QString m_address;
    // QDBusConnection has no default constructor, so the member needs an initial value until SetUp
    // assigns the real connection.
    QDBusConnection m_connection{QString()};
};

TEST_F(MockNetworkManager, NetworkNameOfTheJoinedWifiInterfaceOnly)
{
    // No NetworkManager on the bus yet: no name.
    EXPECT_EQ(ssidOf(QStringLiteral("wlan0")), QString());

    startNetworkManager();
    addJoinedWifi(QStringLiteral("wlan0"));
    // wlan1 gets a device but no active connection, so its empty name below comes from not being
    // joined.
    mock(QStringLiteral("AddWiFiDevice"), {QStringLiteral("idle"), QStringLiteral("wlan1"), 30});
    mock(QStringLiteral("AddEthernetDevice"), {QStringLiteral("wired"), QStringLiteral("eth0"), 100});

    EXPECT_EQ(ssidOf(QStringLiteral("wlan0")), QStringLiteral("Home Café"));
    EXPECT_EQ(ssidOf(QStringLiteral("wlan1")), QString());  // not joined
    EXPECT_EQ(ssidOf(QStringLiteral("eth0")), QString());   // not Wi-Fi
    EXPECT_EQ(ssidOf(QStringLiteral("wlan9")), QString());  // no such device
    EXPECT_EQ(ssidOf(QString()), QString());
}

// The main thread goes on while NetworkManager takes its time: the name comes
// later, and not at all to a caller that has gone by then.
TEST_F(MockNetworkManager, TheNameIsAskedForWithoutWaiting)
{
    startNetworkManager();
    addJoinedWifi(QStringLiteral("wlan0"));
    // Puts a slow GetDeviceByIpIface in place of the template's: it takes a string, sleeps one
    // second, then returns the object path the template would have found.
    mock(QStringLiteral("AddMethod"),
         {QStringLiteral("org.freedesktop.NetworkManager"), QStringLiteral("GetDeviceByIpIface"), QStringLiteral("s"),
          QStringLiteral("o"),
          QStringLiteral("import time; time.sleep(1); ret = self.get_device_by_ip_iface(self, args[0])")});
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    // At one tick per 10 ms many can fire during the one-second sleep. The test asks for just one
    // before the name, so a slow machine still passes.
    tick.start(10);

    std::optional<QString> name;
    int ticksBeforeTheName = -1;
    QObject context;
    WifiInfo(QStringLiteral("wlan0"), m_connection).requestSsid(&context, [&](const QString& ssid) {
        name = ssid;
        ticksBeforeTheName = ticks;
    });
    EXPECT_FALSE(name) << "the call waited for the answer";
    ASSERT_TRUE(vqtest::spinUntil([&] { return name.has_value(); }, 10000));
    EXPECT_EQ(*name, QStringLiteral("Home Café"));
    EXPECT_GT(ticksBeforeTheName, 0) << "the main loop stood still";

    bool answered = false;
    // On the heap, so that it can be deleted while the answer is still on its way.
    auto* gone = new QObject;
    WifiInfo(QStringLiteral("wlan0"), m_connection).requestSsid(gone, [&](const QString&) { answered = true; });
    delete gone;
    // Longer than the one-second sleep, so a late answer would have had time to arrive and set the
    // flag.
    vqtest::spinFor(1500);
    EXPECT_FALSE(answered);
}

TEST(WifiInfo, SignalLevelFromTheWirelessStatistics)
{
    struct Case {
        const char* iface;
        std::optional<int> dbm;
    };
    const Case cases[] = {
        {"wlp2s0", -56},       // dBm as a signed number
        {"wlan1", -40},        // dBm in an unsigned byte
        {"wlan2", std::nullopt},  // garbage
        {"wlan3", 0},          // a zero reading stays zero
        {"wlan", std::nullopt},   // a prefix of a name is not the name
        {"eth0", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WifiInfo::signalDbmFromWirelessStats(kStats, QString::fromLatin1(c.iface)), c.dbm) << c.iface;
    EXPECT_EQ(WifiInfo::signalDbmFromWirelessStats(QByteArray(), QStringLiteral("wlan0")), std::nullopt);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wireless"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kStats);
    file.close();
    // Only names a connection that was not opened, so signalDbm() has the file alone to go by.
    const QDBusConnection noBus(QStringLiteral("vq-no-bus"));
    EXPECT_EQ(WifiInfo(QStringLiteral("wlp2s0"), noBus, path).signalDbm(), -56);
    EXPECT_EQ(WifiInfo(QString(), noBus, path).signalDbm(), std::nullopt);
    // A file that is not there gives no value, not 0, which is a real reading, as wlan3 shows.
    EXPECT_EQ(WifiInfo(QStringLiteral("wlp2s0"), noBus, dir.filePath(QStringLiteral("missing"))).signalDbm(), std::nullopt);
    // No bus, no name; still answered later, as every answer.
    std::optional<QString> name;
    QObject context;
    WifiInfo(QStringLiteral("wlp2s0"), noBus, path).requestSsid(&context, [&](const QString& ssid) { name = ssid; });
    // The event loop has not run since the request, so a name here would mean the callback ran
    // inside the call. Callers can rely on the answer coming after requestSsid() returns, even
    // when there is nothing to ask.
    EXPECT_FALSE(name);
    ASSERT_TRUE(vqtest::spinUntil([&] { return name.has_value(); }));
    EXPECT_EQ(*name, QString());
}

}  // namespace
