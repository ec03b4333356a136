// The instant hotspot: its values deciphered against OpenSSL-made vectors and
// the simulated phone's own cipher, and the whole state machine of both
// connection kinds with a Wi-Fi double and a clock moved by hand.
#include "phone_features/HotspotCipher.h"
#include "phone_features/InstanceHotspotManager.h"

#include "HotspotDoubles.h"
#include "PhoneHotspotSide.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

using hotspottest::FakeClock;
using hotspottest::FakeWifi;

namespace {

// Checks the hotspot cipher by itself, then drives InstanceHotspotManager through whole changes
// without a radio or real time. The fixture gives the manager an environment of lambdas: commands
// for the phone land in m_commands, notifications in m_posted, and delayed steps in the FakeClock,
// which runs them only from advance(). The usual path is start(), answer() with the phone's
// encrypted values, three seconds until the join, then stop() and one second until the rejoin. The
// host name and MAC address here key both the phone's encryption and the manager's decryption, so
// both sides must use the same pair.
const QString kHost = QStringLiteral("Meadow-PC");
const QString kOurMac = QStringLiteral("AA:BB:CC:DD:EE:01");

// ---- deciphering ------------------------------------------------------------

// Made with: printf %s PLAIN | openssl enc -des-ecb -provider legacy
//   -provider default -K <hex of the 8 key bytes> -nosalt | base64
struct CipherCase {
    const char* what;
    QString host;
    QString mac;
    QString base64;
    // Without a value, decryptString must refuse the input instead of returning damaged text.
    std::optional<QString> plain;
};

TEST(HotspotCipher, OpenSSLVectorsAndBadValues)
{
    // The key is eight bytes, so "Meadow-PC" gives "Meadow-P" and the short "pc" needs MAC
    // characters as well. Padding fills the last block: the 14 bytes of "Meadow hotspot" get two
    // more, while the 16 of "hunter22hunter22" get a whole extra block of 8. A pad byte of 9 can't
    // be right, as it is larger than a block.
    const CipherCase cases[] = {
        {"host over 8 bytes: key Meadow-P", kHost, kOurMac, "8mieJPttd9d3QFF0dlDsAQ==", "Meadow hotspot"},
        {"password", kHost, kOurMac, "B+nDO46R6GkRMXKpIFnn/u==", "s3cret-Pass!"},
        {"two blocks", kHost, kOurMac, "Gkoy5oy+yczY7bXI5/lXAs9VenGEM2z8", "0A:1B:2C:3D:4E:5F"},
        {"host under 8 bytes: key runs into the MAC", QStringLiteral("pc"), QStringLiteral("0A:1B:2C:3D:4E:5F"),
         "NDycJEZ6Oezr9vlfuudXSA==", "Ana's phone AP"},
        {"whole padding block", QStringLiteral("Ana's laptop"), QString(), "d4yFKaA+YV13jIUpoD5hXa4k1cYBuYJg",
         "hunter22hunter22"},
        {"trailing line break", kHost, kOurMac, "8mieJPttd9d3QFF0dlDsAQ==\n", "Meadow hotspot"},
        {"line breaks around", kHost, kOurMac, "\r\n8mieJPttd9d3QFF0dlDsAQ==\r\n", "Meadow hotspot"},
        {"pad byte 9", kHost, kOurMac, "wAEDzifwNro=", std::nullopt},
        {"pad bytes 01 02", kHost, kOurMac, "5xb60L7/+40=", std::nullopt},
        {"not Base64", kHost, kOurMac, "8mie*Pttd9d3QFF0", std::nullopt},
        {"not a whole block", kHost, kOurMac, "8mieJPttd9c=", std::nullopt},
        {"empty", kHost, kOurMac, "", std::nullopt},
        {"wrong key", QStringLiteral("Other-PC"), kOurMac, "8mieJPttd9d3QFF0dlDsAQ==", std::nullopt},
    };
    for (const CipherCase& c : cases) {
        SCOPED_TRACE(c.what);
        // ECB carries no authentication tag, so a wrong key can be noticed only from the decrypted
        // bytes, such as broken padding.
        const auto plain = hotspotcipher::decryptString(c.base64, hotspotcipher::keyText(c.host, c.mac));
        EXPECT_EQ(plain, c.plain);
    }
}

TEST(HotspotCipher, SimulatedPhoneValuesDecrypt)
{
    // The hosts cover a key that needs the MAC, one cut from a longer name, and a name with a
    // non-ASCII letter. The check mark in the plain text takes three bytes in UTF-8, so the round
    // trip also tests the text encoding.
    for (const QString& host : {QStringLiteral("pc"), kHost, QStringLiteral("Ana's très long laptop")}) {
        const QString sent = phonesim::hotspotEncrypt(QStringLiteral("Ana's phone ✓"), host, kOurMac);
        ASSERT_FALSE(sent.isEmpty()) << "OpenSSL's legacy provider is missing";
        EXPECT_EQ(hotspotcipher::decryptString(sent, hotspotcipher::keyText(host, kOurMac)),
                  QStringLiteral("Ana's phone ✓"));
    }
}

// ---- the state machine --------------------------------------------------------

class HotspotManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The settings live in a file of this test's own temporary directory, so registrations
        // stored by one test don't reach the next.
        m_defaults = std::make_unique<platform::UserDefaults>(m_dir.filePath(QStringLiteral("defaults.conf")));
        platform::log::setSink([this](platform::log::Level, std::string_view, std::string_view message) {
            m_log += std::string(message) + "\n";
        });
        // The notification center is shared by the process and these observers capture this, so
        // TearDown must remove them before the fixture goes.
        for (const char* name : {"EnableHotspot", "DisableHotspot", "RESTART_VELOQUIN_WIFI_MODE",
                                 "closeDashBoardWithError"})
            platform::NotificationCenter::defaultCenter().addObserver(
                this, QString::fromLatin1(name), [this](const platform::Notification& n) { m_posted << n.name; });
        // Comes last because the environment takes the raw pointer of m_defaults, which must exist
        // by then.
        makeManager();
    }

    void TearDown() override
    {
        // The manager goes first, while the observers and the log sink still work, so a password
        // logged during its destruction would be caught below too.
        m_manager.reset();
        platform::NotificationCenter::defaultCenter().removeObserver(this);
        platform::log::setSink(nullptr);
        EXPECT_EQ(m_log.find("s3cret-Pass!"), std::string::npos) << "the hotspot password reached the log";
    }

    // The lambdas read m_overUSB and m_mainState when they are called, so a test can change the
    // connection kind after SetUp without a new manager.
    void makeManager()
    {
        InstanceHotspotManager::Environment env;
        env.wifi = &m_wifi;
        env.defaults = m_defaults.get();
        env.isUSBConnection = [this] { return m_overUSB; };
        env.mainState = [this] { return m_mainState; };
        env.isMirroringWindowVisible = [] { return true; };
        env.setMainWindowVisible = [this](bool visible) { m_mainWindowVisible = visible; };
        // The tests see three commands: 0 goes out on start, 1 once the phone's answer could be
        // read, and 2 on stop.
        env.controlMobileHotspotWithCommand = [this](int command) { m_commands.push_back(command); };
        env.hostName = [] { return kHost; };
        env.ourMacAddress = [] { return kOurMac; };
        env.deviceName = [] { return QStringLiteral("Ana's phone"); };
        env.schedule = [this](double s, std::function<void()> fn) { return m_clock.schedule(s, std::move(fn)); };
        m_manager = std::make_unique<InstanceHotspotManager>(env);
    }

    // Plays the phone's answer, encrypted for the same host and MAC the manager uses. The line
    // break added to the name checks that the manager accepts one there.
    void answer(const phonesim::PhoneHotspot& hotspot = {})
    {
        const QVariantMap param = phonesim::enableHotspotAnswer(hotspot, kHost, kOurMac).value("PARAM").toMap();
        m_manager->parseInstanceHotspotInfoWithSSIDAndPWDAndMacDevice(
            param.value("HOTSPOT_SSID").toString() + "\n", param.value("HOTSPOT_PW").toString(),
            param.value("HOTSPOT_MAC_ADDR").toString());
    }

    QTemporaryDir m_dir;
    std::unique_ptr<platform::UserDefaults> m_defaults;
    FakeWifi m_wifi;
    FakeClock m_clock;
    std::unique_ptr<InstanceHotspotManager> m_manager;
    bool m_overUSB = true;
    int m_mainState = 3;
    bool m_mainWindowVisible = true;
    std::vector<int> m_commands;
    QStringList m_posted;
    std::string m_log;
};

TEST_F(HotspotManagerTest, UsbStartJoinsTheHotspotAndStopRejoinsThePreviousProfile)
{
    m_manager->start();
    // FakeWifi answers inside the call, so the command is already recorded when start() returns.
    EXPECT_EQ(m_commands, (std::vector<int>{0}));
    EXPECT_EQ(m_manager->hotspotState(), 1);
    EXPECT_EQ(m_manager->preWifiSSID(), "Home");

    answer();
    EXPECT_EQ(m_commands, (std::vector<int>{0, 1}));
    // advance() also runs steps due exactly at its end, so 2.9 and then 0.1 pins the join to the
    // third second.
    m_clock.advance(2.9);
    EXPECT_TRUE(m_wifi.joined.isEmpty()) << "the join waits 3 s";
    m_clock.advance(0.1);
    EXPECT_EQ(m_wifi.joined, QStringList{"Meadow hotspot/s3cret-Pass!"});
    // Over USB the join itself completes the change: state 3 and EnableHotspot come together.
    EXPECT_EQ(m_manager->hotspotState(), 3);
    EXPECT_EQ(m_posted, QStringList{"EnableHotspot"});
    EXPECT_EQ(m_manager->deviceMacAdd(), "0A:1B:2C:3D:4E:5F");
    EXPECT_FALSE(m_defaults->hasStoredValue("RegisterDeviceMacAddress")) << "over USB nothing is registered";

    m_manager->stop();
    EXPECT_EQ(m_commands, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(m_manager->hotspotState(), 2);
    m_clock.advance(1);
    // The previous network comes back through its stored profile, so no password is needed for it.
    EXPECT_EQ(m_wifi.activated, QStringList{"/profiles/home"});
    EXPECT_EQ(m_manager->hotspotState(), 0);
    EXPECT_EQ(m_posted, (QStringList{"EnableHotspot", "DisableHotspot"}));

    // A second start keeps the network remembered before (now on the hotspot).
    m_wifi.current = {true, QStringLiteral("Elsewhere"), QStringLiteral("/profiles/elsewhere"), false};
    m_manager->start();
    EXPECT_EQ(m_manager->preWifiSSID(), "Home");
}

TEST_F(HotspotManagerTest, StartsThatSendNothing)
{
    // USB, the current profile may not be read.
    m_wifi.current.profile.reset();
    m_wifi.current.denied = true;
    m_manager->start();
    EXPECT_TRUE(m_manager->isDeny());
    // A refused start ends before command 0, so the phone is never asked and the state stays 0.
    EXPECT_TRUE(m_commands.empty());
    EXPECT_EQ(m_manager->hotspotState(), 0);

    // Wi-Fi, no readable profile: the phone could not be found again.
    m_overUSB = false;
    m_wifi.current.denied = false;
    m_manager->start();
    EXPECT_TRUE(m_commands.empty());
    EXPECT_EQ(m_manager->hotspotState(), 0);
    // Over Wi-Fi a start hides the main window, so a start that is given up must leave it visible.
    EXPECT_TRUE(m_mainWindowVisible);
}

TEST_F(HotspotManagerTest, WifiStartRegistersThePhoneJoinsAndClosesTheDashboardLater)
{
    m_overUSB = false;
    m_mainState = 1;
    m_manager->start();
    EXPECT_EQ(m_commands, (std::vector<int>{0}));
    EXPECT_FALSE(m_mainWindowVisible);
    EXPECT_TRUE(m_manager->isPSSClient());

    answer();
    // The phone is registered as soon as its answer is read, before the join three seconds later,
    // so that it can be recognised once both are on the hotspot.
    EXPECT_TRUE(m_defaults->boolForKey("RegisterAutoConnectDeviceHotspotSettings"));
    EXPECT_EQ(m_defaults->objectForKey("RegisterDeivceName").toString(), "Ana's phone");
    EXPECT_EQ(m_defaults->objectForKey("RegisterDeviceMacAddress").toString(), "0A:1B:2C:3D:4E:5F");
    m_clock.advance(3);
    EXPECT_EQ(m_wifi.joined, QStringList{"Meadow hotspot/s3cret-Pass!"});
    // Unlike USB, a Wi-Fi join posts the restart of the Wi-Fi mode and no EnableHotspot.
    EXPECT_EQ(m_posted, QStringList{"RESTART_VELOQUIN_WIFI_MODE"});
    EXPECT_EQ(m_manager->hotspotState(), 1) << "discovery finishes the change";
    // The dashboard closes ten seconds after the join: nothing at 9.9, the notification at 10.
    m_clock.advance(9.9);
    EXPECT_EQ(m_posted.size(), 1);
    m_clock.advance(0.1);
    EXPECT_EQ(m_posted, (QStringList{"RESTART_VELOQUIN_WIFI_MODE", "closeDashBoardWithError"}));

    m_manager->removeAutoConnectWifiMode();
    for (const char* key : {"RegisterAutoConnectDeviceHotspotSettings", "RegisterDeivceName", "RegisterDeviceMacAddress"})
        EXPECT_FALSE(m_defaults->hasStoredValue(QString::fromLatin1(key))) << key;
}

TEST_F(HotspotManagerTest, InvisibleHotspotCostsTenScansAndLeavesTheState)
{
    m_wifi.visible.clear();
    m_manager->start();
    answer();
    m_clock.advance(3);
    EXPECT_EQ(m_wifi.scans, 1);
    // The first scan ran at 3 s. Moving on to 11.5 s adds those at 4 to 11 s, which makes 1 + 8 =
    // 9.
    m_clock.advance(8.5);
    EXPECT_EQ(m_wifi.scans, 9) << "one scan a second";
    // The tenth scan comes at 12 s and is the last, however long the clock runs on.
    m_clock.advance(60);
    EXPECT_EQ(m_wifi.scans, 10);
    EXPECT_TRUE(m_wifi.joined.isEmpty());
    EXPECT_EQ(m_manager->hotspotState(), 1);
    EXPECT_TRUE(m_posted.isEmpty());

    // An association that keeps failing is tried ten times without waiting.
    m_wifi.visible << "Meadow hotspot";
    m_wifi.joinsSucceed = false;
    m_wifi.scans = 0;
    // Accepted because the failed attempts left the state at 1, still waiting to be completed.
    answer();
    m_clock.advance(3);
    EXPECT_EQ(m_wifi.joined.size(), 10);
    EXPECT_EQ(m_wifi.scans, 10);
    // Nothing pending means that no retry is left and that the 30 second limit for the phone's
    // answer was cancelled as well.
    EXPECT_EQ(m_clock.pending(), 0);
}

TEST_F(HotspotManagerTest, NoAnswerReturnsToOffAfterThirtySeconds)
{
    m_overUSB = false;
    m_manager->start();
    m_clock.advance(29.9);
    EXPECT_EQ(m_manager->hotspotState(), 1);
    m_clock.advance(0.1);
    EXPECT_EQ(m_manager->hotspotState(), 0);
    EXPECT_TRUE(m_mainWindowVisible) << "the hidden main window comes back";
    EXPECT_NE(m_log.find("did not answer"), std::string::npos);

    // A late answer is not acted on.
    answer();
    // Longer than the three second join delay, so a join started by the late answer would show.
    m_clock.advance(10);
    EXPECT_EQ(m_commands, (std::vector<int>{0}));
    EXPECT_TRUE(m_wifi.joined.isEmpty());
}

TEST_F(HotspotManagerTest, UnreadableAnswersAreNeitherConfirmedNorJoined)
{
    m_manager->start();
    // Each call spoils one value, first the name and then the password; either one is enough to
    // reject the answer.
    m_manager->parseInstanceHotspotInfoWithSSIDAndPWDAndMacDevice("not base64!", "B+nDO46R6GkRMXKpIFnn/u==", "");
    m_manager->parseInstanceHotspotInfoWithSSIDAndPWDAndMacDevice("8mieJPttd9d3QFF0dlDsAQ==", "wAEDzifwNro=", "");
    // Past the join delay but short of the 30 second limit, so state 1 means the manager still
    // waits for a readable answer.
    m_clock.advance(5);
    EXPECT_EQ(m_commands, (std::vector<int>{0}));
    EXPECT_TRUE(m_wifi.joined.isEmpty());
    EXPECT_EQ(m_manager->hotspotState(), 1);
}

TEST_F(HotspotManagerTest, WifiPoweredOffIsSwitchedOnAndTheStopEndsAtOnce)
{
    // A radio that is off has no network to remember. Unlike a denied profile this doesn't end the
    // start: the radio is switched on and command 0 still goes out.
    m_wifi.current = {false, QString(), std::nullopt, false};
    m_manager->start();
    EXPECT_EQ(m_wifi.powerSets, std::vector<bool>{true});
    EXPECT_TRUE(m_manager->preWifiSSID().isEmpty());
    EXPECT_EQ(m_commands, (std::vector<int>{0}));

    m_wifi.current = {true, QString(), std::nullopt, false};
    m_manager->stop();
    EXPECT_EQ(m_commands, (std::vector<int>{0, 2}));
    // With no earlier network there is nothing to rejoin, so stop() reaches state 0 without the
    // clock moving.
    EXPECT_EQ(m_manager->hotspotState(), 0);
    EXPECT_EQ(m_posted, QStringList{"DisableHotspot"});
    EXPECT_TRUE(m_wifi.activated.isEmpty());
}

TEST_F(HotspotManagerTest, WifiStopRegistersThePhoneAndRejoinsAfterOneSecond)
{
    m_overUSB = false;
    m_manager->start();
    answer();
    m_clock.advance(3);
    // Drops the restart posted by the join, so the one checked below can only come from the stop.
    m_posted.clear();
    m_manager->stop();
    EXPECT_EQ(m_commands.back(), 2);
    EXPECT_FALSE(m_mainWindowVisible);
    EXPECT_EQ(m_manager->hotspotState(), 2);
    m_clock.advance(1);
    EXPECT_EQ(m_wifi.activated, QStringList{"/profiles/home"});
    EXPECT_EQ(m_posted, QStringList{"RESTART_VELOQUIN_WIFI_MODE"});
    EXPECT_EQ(m_manager->hotspotState(), 2) << "discovery finishes the change";
}

// The user turns the hotspot off while the join of it waits on a scan: the
// scan's late answer neither joins the hotspot nor, missing it, takes the
// place of the rejoin of the network used before.
TEST_F(HotspotManagerTest, StopEndsAJoinInProgress)
{
    // Both rounds use the same manager, so the second also shows that the first left it ready for
    // another start.
    for (const bool hotspotSeen : {true, false}) {
        SCOPED_TRACE(hotspotSeen ? "the late scan finds the hotspot" : "the late scan misses it");
        m_wifi.holdScans = true;
        m_wifi.scanned.clear();
        m_wifi.joined.clear();
        m_wifi.activated.clear();
        m_posted.clear();
        m_manager->start();
        answer();
        m_clock.advance(3);
        ASSERT_EQ(m_wifi.heldScans(), 1u) << "the join scans for the hotspot";

        m_manager->stop();
        // A held scan looks at the visible names only when it is answered, so removing the hotspot
        // now still changes the result of the scan asked before the stop.
        if (!hotspotSeen)
            m_wifi.visible.removeAll("Meadow hotspot");
        m_wifi.answerHeldScans();
        // Brings the rejoin due, whose scan for "Home" is held as well and needs the second answer
        // below.
        m_clock.advance(1);
        m_wifi.answerHeldScans();
        m_clock.advance(30);
        EXPECT_TRUE(m_wifi.joined.isEmpty()) << "joined the hotspot after it was turned off";
        // Exactly two scans: a retry of the ended join would add another "Meadow hotspot".
        EXPECT_EQ(m_wifi.scanned, (QStringList{"Meadow hotspot", "Home"})) << m_wifi.scanned.join(',').toStdString();
        EXPECT_EQ(m_wifi.activated, QStringList{"/profiles/home"}) << "the previous network is joined again";
        EXPECT_EQ(m_manager->hotspotState(), 0);
        EXPECT_EQ(m_posted, QStringList{"DisableHotspot"});
    }
}

// Turned on again before the rejoin of the previous network ran, with the
// phone's answer a while away: only the new change goes on.
TEST_F(HotspotManagerTest, StartAfterStopDropsTheStopsRejoin)
{
    m_manager->start();
    answer();
    m_clock.advance(3);
    m_posted.clear();
    m_manager->stop();
    m_manager->start();
    // Goes past the one second after which the stop's rejoin would have run.
    m_clock.advance(2);
    EXPECT_TRUE(m_wifi.activated.isEmpty()) << "the earlier stop's rejoin ran during the new start";
    EXPECT_EQ(m_manager->hotspotState(), 1);
    answer();
    m_clock.advance(3);
    // Counts the join of the first start too, so the new start adds one.
    EXPECT_EQ(m_wifi.joined.size(), 2) << "the hotspot is joined for the new start";
    EXPECT_EQ(m_manager->hotspotState(), 3);
    // m_posted was cleared before the stop, so the absent DisableHotspot shows that the stop never
    // completed.
    EXPECT_EQ(m_posted, QStringList{"EnableHotspot"});
}

}  // namespace
