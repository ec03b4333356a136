// The instant hotspot against python3-dbusmock's NetworkManager on a private
// bus: a Wi-Fi device on "Home", the phone's hotspot in range, and a mocked
// AddAndActivateConnection2 that remembers what it was given. Delays run on a
// clock moved by hand; the bus answers run on the event loop.
#include "phone_features/InstanceHotspotManager.h"
#include "phone_features/NetworkManagerWifiBackend.h"

#include "DBusMockBus.h"
#include "HotspotDoubles.h"
#include "PhoneHotspotSide.h"
#include "QtTestUtil.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString kHost = QStringLiteral("Meadow-PC");
const QString kOurMac = QStringLiteral("AA:BB:CC:DD:EE:01");
const QString kNM = QStringLiteral("org.freedesktop.NetworkManager");
const QString kNMPath = QStringLiteral("/org/freedesktop/NetworkManager");
// The mock's control interface, through which tests add objects and methods, set properties and
// read the recorded calls.
const QString kMockIface = QStringLiteral("org.freedesktop.DBus.Mock");

// Joins with a volatile profile: adds a connection and activates it, keeping
// the request for LastJoin to report.
const char kAddAndActivate2[] =
    "self.last_join = args\n"
    "ssid = bytes(args[0]['802-11-wireless']['ssid']).decode()\n"
    "conn = self.AddWiFiConnection(args[1], 'joined', ssid, 'wpa-psk')\n"
    "active = self.AddActiveConnection([args[1]], conn, args[2], 'joined', dbus.UInt32(2))\n"
    "ret = (dbus.ObjectPath(conn), dbus.ObjectPath(active), dbus.Dictionary({}, signature='sv'))\n";
// Reports the kept request as "name|key management|password|persist", so one string comparison
// covers the whole join.
const char kLastJoin[] =
    "s = self.last_join[0]\n"
    "ret = '%s|%s|%s|%s' % (bytes(s['802-11-wireless']['ssid']).decode(), s['802-11-wireless-security']['key-mgmt'],"
    " s['802-11-wireless-security']['psk'], self.last_join[3]['persist'])\n";

class HotspotNetworkManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The system's interpreter is preferred and the PATH is the fallback; the one chosen must
        // have the dbusmock module.
        const QString python = QFile::exists(QStringLiteral("/usr/bin/python3"))
                                   ? QStringLiteral("/usr/bin/python3")
                                   : QStandardPaths::findExecutable(QStringLiteral("python3"));
        QString failure;
        m_address = vqtest::startMockBusDaemon(python, m_bus, failure);
        ASSERT_FALSE(m_address.isEmpty()) << qPrintable(failure);
        m_connection = QDBusConnection::connectToBus(m_address, QStringLiteral("vq-hotspot-test"));
        ASSERT_TRUE(m_connection.isConnected());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The mock is started with --system, and this variable makes that mean the private bus
        // instead of the machine's own.
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_address);
        m_mock.setProcessEnvironment(env);
        m_mock.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_mock.start(python, {"-m", "dbusmock", "--system", "--template", "networkmanager"});
        // A started process isn't yet on the bus, and calls made before the name is registered
        // would fail.
        ASSERT_TRUE(vqtest::spinUntil(
            [&] { return m_connection.interface()->isServiceRegistered(kNM).value(); }, 20000));

        m_device = mock(kNMPath, "AddWiFiDevice", {"wlan0", "wlan0", 100u}).toString();
        // The mock checks D-Bus types: the strength is a byte and so is wrapped as uchar, and the
        // u suffixes give unsigned 32-bit numbers.
        const QString homeAp = mock(kNMPath, "AddAccessPoint", {m_device, "ap_home", "Home", "00:11:22:33:44:55", 2u,
                                                                2437u, 54000u, QVariant::fromValue<uchar>(80), 0u})
                                   .toString();
        m_homeProfile = mock(kNMPath, "AddWiFiConnection", {m_device, "home", "Home", "wpa-psk"}).toString();
        // State 2 is NetworkManager's activated state. This makes "Home" the network the manager
        // finds and remembers at start.
        mock(kNMPath, "AddActiveConnection", {QStringList{m_device}, m_homeProfile, homeAp, "home", 2u});
        // The signature gives the order of args in the script: settings, device, access point and
        // options, the last holding the persist value.
        mock(kNMPath, "AddMethod", {kNM, "AddAndActivateConnection2", "a{sa{sv}}ooa{sv}", "ooa{sv}",
                                    QString::fromLatin1(kAddAndActivate2)});
        mock(kNMPath, "AddMethod", {kMockIface, "LastJoin", "", "s", QString::fromLatin1(kLastJoin)});

        m_defaults = std::make_unique<platform::UserDefaults>(m_dir.filePath("defaults.conf"));
        m_backend = std::make_unique<NetworkManagerWifiBackend>(m_connection);
        InstanceHotspotManager::Environment env2;
        env2.wifi = m_backend.get();
        env2.defaults = m_defaults.get();
        env2.isUSBConnection = [] { return true; };
        env2.controlMobileHotspotWithCommand = [this](int c) { m_commands.push_back(c); };
        env2.hostName = [] { return kHost; };
        env2.ourMacAddress = [] { return kOurMac; };
        env2.schedule = [this](double s, std::function<void()> fn) { return m_clock.schedule(s, std::move(fn)); };
        m_manager = std::make_unique<InstanceHotspotManager>(env2);
        for (const char* name : {"EnableHotspot", "DisableHotspot"})
            platform::NotificationCenter::defaultCenter().addObserver(
                this, name, [this](const platform::Notification& n) { m_posted << n.name; });
    }

    void TearDown() override
    {
        platform::NotificationCenter::defaultCenter().removeObserver(this);
        // Undone in reverse: the manager holds a raw pointer to the backend, and the backend uses
        // the connection to the bus.
        m_manager.reset();
        m_backend.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("vq-hotspot-test"));
        vqtest::stopProcesses({&m_mock, &m_bus});
    }

    // Calls the mock and blocks for up to ten seconds. An error reply fails the test but doesn't
    // end it, since ASSERT can't be used in a function that returns a value; the result is then
    // whatever the reply's first argument holds. Methods that return nothing give an invalid
    // QVariant.
    QVariant mock(const QString& path, const QString& method, const QVariantList& args)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(kNM, path, kMockIface, method);
        call.setArguments(args);
        const QDBusMessage reply = m_connection.call(call, QDBus::Block, 10000);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(method) << ": " << qPrintable(reply.errorMessage());
        return reply.arguments().value(0);
    }

    QVariant nmProperty(const QString& path, const QString& iface, const QString& name)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(kNM, path, "org.freedesktop.DBus.Properties", "Get");
        call.setArguments({iface, name});
        // Get returns its value inside a D-Bus variant, so it has to be unwrapped before use.
        return m_connection.call(call, QDBus::Block, 10000).arguments().value(0).value<QDBusVariant>().variant();
    }

    // Counts the scans the mock has recorded for the device. Its list is an array of structures of
    // time and arguments, and both members must be read to step through it, though only the number
    // matters.
    int scanCount()
    {
        QDBusMessage call = QDBusMessage::createMethodCall(kNM, m_device, kMockIface, "GetMethodCalls");
        call.setArguments({"RequestScan"});
        const QDBusArgument calls =
            m_connection.call(call, QDBus::Block, 10000).arguments().value(0).value<QDBusArgument>();
        int n = 0;
        calls.beginArray();
        while (!calls.atEnd()) {
            calls.beginStructure();
            quint64 time = 0;
            QVariantList args;
            calls >> time >> args;
            calls.endStructure();
            ++n;
        }
        calls.endArray();
        return n;
    }

    void answer()
    {
        const QVariantMap p = phonesim::enableHotspotAnswer({}, kHost, kOurMac).value("PARAM").toMap();
        m_manager->parseInstanceHotspotInfoWithSSIDAndPWDAndMacDevice(
            p.value("HOTSPOT_SSID").toString(), p.value("HOTSPOT_PW").toString(), p.value("HOTSPOT_MAC_ADDR").toString());
    }

    QTemporaryDir m_dir;
    QProcess m_bus;
    QProcess m_mock;
    QString m_address;
    // QDBusConnection has no default constructor, so the member needs a name here; SetUp assigns
    // the connection that is used.
    QDBusConnection m_connection{QString()};
    QString m_device;
    QString m_homeProfile;
    std::unique_ptr<platform::UserDefaults> m_defaults;
    std::unique_ptr<NetworkManagerWifiBackend> m_backend;
    hotspottest::FakeClock m_clock;
    std::unique_ptr<InstanceHotspotManager> m_manager;
    std::vector<int> m_commands;
    QStringList m_posted;
};

TEST_F(HotspotNetworkManagerTest, UsbChangeJoinsAVolatileProfileAndReactivatesThePreviousOne)
{
    // Has the name the phone's answer decrypts to, so the scan for the hotspot can find it.
    mock(kNMPath, "AddAccessPoint", {m_device, "ap_phone", "Meadow hotspot", "0A:1B:2C:3D:4E:5F", 2u, 2437u, 54000u,
                                     QVariant::fromValue<uchar>(70), 0u});
    m_manager->start();
    // The current network is read through bus replies, so unlike with FakeWifi the command isn't
    // out when start() returns.
    ASSERT_TRUE(vqtest::spinUntil([&] { return !m_commands.empty(); }));
    EXPECT_EQ(m_commands, std::vector<int>{0});
    EXPECT_EQ(m_manager->preWifiSSID(), "Home");
    EXPECT_EQ(m_manager->preWifiProfile(), m_homeProfile);

    answer();
    EXPECT_EQ(m_commands, (std::vector<int>{0, 1}));
    m_clock.advance(3);
    // Moving the clock only begins the join; the scan and the activation still need their replies
    // from the bus.
    ASSERT_TRUE(vqtest::spinUntil([&] { return m_manager->hotspotState() == 3; }, 10000));
    // A volatile profile isn't saved to disk and goes away with its connection, so the phone's
    // password doesn't stay among the user's networks.
    EXPECT_EQ(mock(kNMPath, "LastJoin", {}).toString(), "Meadow hotspot|wpa-psk|s3cret-Pass!|volatile");
    EXPECT_EQ(m_posted, QStringList{"EnableHotspot"});

    m_manager->stop();
    ASSERT_TRUE(vqtest::spinUntil([&] { return m_commands.size() == 3; }));
    EXPECT_EQ(m_commands.back(), 2);
    m_clock.advance(1);
    ASSERT_TRUE(vqtest::spinUntil([&] { return m_manager->hotspotState() == 0; }, 10000));
    EXPECT_EQ(m_posted, (QStringList{"EnableHotspot", "DisableHotspot"}));
    // Each activation has an object of its own, so the check follows the device to its active
    // connection and compares the profile behind it.
    const QString active = nmProperty(m_device, "org.freedesktop.NetworkManager.Device", "ActiveConnection")
                               .value<QDBusObjectPath>()
                               .path();
    EXPECT_EQ(nmProperty(active, "org.freedesktop.NetworkManager.Connection.Active", "Connection")
                  .value<QDBusObjectPath>()
                  .path(),
              m_homeProfile);
}

TEST_F(HotspotNetworkManagerTest, InvisibleHotspotIsScannedTenTimes)
{
    m_manager->start();
    ASSERT_TRUE(vqtest::spinUntil([&] { return !m_commands.empty(); }));
    answer();
    m_clock.advance(3);
    for (int round = 1; round <= 10; ++round) {
        // Needs both the scan in the mock's record and the next step on the clock. Moving the
        // clock after the scan alone could come before the retry is scheduled, which would then be
        // due a second later than the loop expects.
        ASSERT_TRUE(vqtest::spinUntil([&] { return scanCount() == round && m_clock.pending() == 1; }, 10000))
            << "round " << round;
        m_clock.advance(1);
    }
    // Gives an eleventh scan, if one was sent, real time to reach the mock before the count is
    // checked.
    vqtest::spinFor(200);
    EXPECT_EQ(scanCount(), 10);
    EXPECT_EQ(m_manager->hotspotState(), 1);
    EXPECT_TRUE(m_posted.isEmpty());
}

TEST_F(HotspotNetworkManagerTest, WifiSwitchedOffIsSwitchedOnThroughWirelessEnabled)
{
    // The property has the type variant in this call, so the false value is wrapped twice, once
    // for Qt and once for D-Bus.
    mock(kNMPath, "SetProperty", {kNMPath, kNM, "WirelessEnabled", QVariant::fromValue(QDBusVariant(false))});
    m_manager->start();
    ASSERT_TRUE(vqtest::spinUntil([&] { return !m_commands.empty(); }));
    // Waited for separately, so the test doesn't depend on whether the radio or the command comes
    // first.
    ASSERT_TRUE(vqtest::spinUntil([&] { return nmProperty(kNMPath, kNM, "WirelessEnabled").toBool(); }));
    EXPECT_TRUE(m_manager->preWifiSSID().isEmpty());
}

}  // namespace
