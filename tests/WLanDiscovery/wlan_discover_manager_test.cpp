/*
 * Runs WLanDiscoverManager over loopback against a simulated phone that reads the manager's
 * encrypted broadcasts, sends announcements of its own and takes part in TCP connect requests. The
 * fixture starts the phone first, because its ports go into the environment the manager is built
 * from. A Recorder keeps the posted notifications in order, and a LogCapture serves where a log
 * line is the outcome. Cases start the manager, feed it announcements, requests or ageing ticks
 * made by hand, and spin the event loop until the expected result arrives. The closing cases check
 * the address, hash and interface helpers without a running manager.
 */
#include "WLanDiscovery/WLanDiscoverManager.h"
#include "WLanDiscovery/WLanDiscoveryCrypto.h"

#include "WLanDiscoveryPhone.h"

#include "QtTestUtil.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <memory>
#include <mutex>

namespace {

using Identity = phonesim::WLanDiscoveryPhone::Identity;

// Handed to the manager through the interface records, so it has to come back unchanged in the
// JOIN and in the connect request.
const QString kMacOfLo = QStringLiteral("02:11:22:33:44:55");
const QString kJoin = QStringLiteral("EVT_NODE_JOIN");
const QString kLeave = QStringLiteral("EVT_NODE_LEAVE");

// The main channel's identity hash computed apart: Base64 of SHA-1.
QString sha1Base64(const QString& text)
{
    // The hash covers the address as text, colons included, not its six raw bytes. The 20-byte
    // digest becomes 28 Base64 characters.
    const QByteArray bytes = text.toUtf8();
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size()), digest);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), SHA_DIGEST_LENGTH).toBase64());
}

// Has the same three keys as the records of getNetworkInformations(), so the manager can take
// these in place of the host's real interfaces.
QVariantMap interfaceRecord(const QString& name, const QString& ip, const QString& mac)
{
    return {{"InterfaceName", name}, {"IpAddress", ip}, {"MacAddress", mac}};
}

// Name and user info of one notification, copied so that they outlast the callback.
struct Posted {
    QString name;
    QVariantMap node;
};

// Records the four discovery notifications in order.
class Recorder {
public:
    // All four registrations name this object as the observer, which is what the destructor
    // removes them by. The callbacks hold its address, so it must stay where it was built.
    Recorder()
    {
        for (const char* name :
             {WLanDiscoverManager::kNewDeviceFoundNotification, WLanDiscoverManager::kDeviceLostNotification,
              WLanDiscoverManager::kDeviceConnectNotification, WLanDiscoverManager::kDeviceDenyNotification}) {
            platform::NotificationCenter::defaultCenter().addObserver(
                this, QString::fromLatin1(name), [this](const platform::Notification& n) {
                    // Stored before the hook runs, so the record is complete even if the hook
                    // stops the manager.
                    posted.push_back({n.name, n.userInfo});
                    if (onPost)
                        onPost(n);
                });
        }
    }
    // The callbacks point to this object, so they have to be gone before it is.
    ~Recorder() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

    // Counts by name only, so a case can wait for one kind of notification whatever else was
    // posted before it.
    int count(const char* name) const
    {
        int n = 0;
        for (const Posted& p : posted)
            n += p.name == QLatin1String(name);
        return n;
    }

    std::vector<Posted> posted;
    // Optional hook that runs inside the posting call. It lets a case stop discovery while the
    // manager is still in the middle of handling a message.
    std::function<void(const platform::Notification&)> onPost;
};

// Log lines of one tag, for the cases whose only outcome is a line. The
// announcing thread logs too.
class LogCapture {
public:
    // The sink receives the log output of the whole process, and only the message text is kept.
    // Cases create the capture once the lines of the start no longer matter, or before the start
    // when those lines are to be checked too.
    LogCapture()
    {
        platform::log::setSink([this](platform::log::Level, std::string_view, std::string_view message) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.push_back(std::string(message));
        });
    }
    // An empty sink takes the place of the lambda, which points to this object and must not be
    // called once it is gone.
    ~LogCapture() { platform::log::setSink({}); }
    // Looks for a part of a line, so a case need not know the whole wording. It can be polled from
    // spinUntil while another thread adds lines.
    bool contains(const std::string& part) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::string& line : m_lines)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }
    // A copy, taken under the lock.
    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

private:
    // Mutable because the const readers lock it as well.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// Owns the simulated phone, the recorder and the manager of one case. The manager is made by the
// case itself, mostly through start(), after the case has adjusted the environment or the
// interface list.
class WLanDiscoverManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A shared text left in the settings by another case would give the manager a different
        // key from the phone's, and neither side could read the other.
        platform::UserDefaults::standardUserDefaults().removeObject(WLanDiscoverManager::kSharedTextKey);
        ASSERT_TRUE(phone.start());
        interfaces = {interfaceRecord("lo", "127.0.0.1", kMacOfLo),
                      interfaceRecord("lo", "fe80::1", kMacOfLo)}; // no dotted address: no broadcast
    }
    // The manager goes first, while the phone, the recorder and the interface list that its
    // environment reads through this fixture still exist.
    void TearDown() override { manager.reset(); }

    // Discovery bound to loopback, on ports the system chooses, broadcasting to the phone.
    WLanDiscoveryEnvironment loopback()
    {
        WLanDiscoveryEnvironment env;
        env.bindAddress = QHostAddress(QHostAddress::LocalHost);
        env.udpSenderPort = 0;
        env.udpReceiverPort = 0;
        env.tcpReceiverPort = 0;
        env.udpBroadcastPort = phone.broadcastPort();
        env.phoneTcpPort = phone.requestPort();
        env.ageingInterval = std::chrono::hours(1); // ticks are driven by hand unless a test says otherwise
        // Reads the member when called, so a case can replace the list any time before it starts
        // the manager.
        env.networkInformations = [this] { return interfaces; };
        env.hostName = [] { return QStringLiteral("Test-Mac"); };
        return env;
    }

    // Checks with EXPECT rather than ASSERT, because a fatal assertion can only be used in a
    // function returning void. The returned reference is valid until the manager member is
    // replaced or reset.
    WLanDiscoverManager& start(WLanDiscoveryEnvironment env)
    {
        manager = std::make_unique<WLanDiscoverManager>(std::move(env));
        EXPECT_TRUE(manager->startDiscoverNetwork());
        return *manager;
    }

    // The node holds the hash of the upper-case MAC address, not the address itself. NodeStatus is
    // the number of ticks the phone has left: 3 on arrival, one less at each checkNodeStatus(), so
    // 2 after the first tick and 1 after the second.
    QVariantMap expectedNode(const Identity& identity, const char* status = "3") const
    {
        return {{"NodeMacAddress", sha1Base64(identity.mac.toUpper())},
                {"NodeFriendlyName", identity.name},
                {"NodeIpAddress", identity.ip},
                {"NodeDeviceType", identity.deviceType},
                {"NodeStatus", QString::fromLatin1(status)}};
    }

    // Announces and waits until the manager has handled it (the list or the notifications change).
    void announce(const QString& event, const Identity& identity)
    {
        // Both states are taken before sending, because a repeated JOIN posts nothing and shows
        // only as a status going back to 3. If it was 3 already, nothing changes and the wait runs
        // out. That is no failure here: the callers check the outcome themselves.
        const size_t before = recorder.posted.size();
        const auto listed = manager->arrNodesInfo();
        phone.announce(event, identity, manager->udpReceiverPort());
        vqtest::spinUntil([&] { return recorder.posted.size() != before || manager->arrNodesInfo() != listed; },
                          500);
    }

    // Field 1 is the event name. Broadcasts the phone could not decrypt are empty entries and are
    // passed over.
    bool sawBroadcast(const QString& event)
    {
        for (const auto& fields : phone.broadcasts)
            if (fields && fields->value(1) == event)
                return true;
        return false;
    }

    QList<QVariantMap> interfaces;
    // Uses the manager's default shared text, so both sides derive the same key unless a case
    // changes the setting.
    phonesim::WLanDiscoveryPhone phone{QString::fromLatin1(WLanDiscoverManager::kDefaultSharedText)};
    Recorder recorder;
    std::unique_ptr<WLanDiscoverManager> manager;
};

TEST_F(WLanDiscoverManagerTest, FirstJoinLeavesAtOnceOnEveryDottedInterfaceToItsBroadcastAddress)
{
    WLanDiscoverManager& m = start(loopback());
    EXPECT_TRUE(m.isActive());
    EXPECT_EQ(m.curStatus(), WLanDiscoverManager::Running);

    // The phone listens on 127.0.0.255 only, so arriving at all shows the address.
    ASSERT_TRUE(vqtest::spinUntil([&] { return !phone.broadcasts.isEmpty(); }, 2000));
    // Gives a second, unwanted broadcast time to arrive before the count is taken.
    vqtest::spinFor(100);
    ASSERT_EQ(phone.broadcasts.size(), 1); // the IPv6 record sends nothing; the next round is 3 s away
    ASSERT_TRUE(phone.broadcasts[0]) << "the phone's OpenSSL could not decrypt the datagram";
    // The broadcast carries the plain MAC address, while node records carry its hash. The port
    // field reads 50008 although the receiver is bound here to a port the system chose.
    const QStringList expected = {"COM.NRV.ANDROID.VELOQUIN", "EVT_NODE_JOIN", kMacOfLo, "Test-Mac", "127.0.0.1",
                                  "50008", "2", "1", "PC", ""};
    EXPECT_EQ(*phone.broadcasts[0], expected);
}

TEST_F(WLanDiscoverManagerTest, JoinsRepeatUntilStopAndStopSendsNoLeave)
{
    WLanDiscoveryEnvironment env = loopback();
    // Replaces the 3 s between rounds, so that three broadcasts arrive within a fraction of a
    // second.
    env.announceInterval = std::chrono::milliseconds(20);
    WLanDiscoverManager& m = start(env);
    ASSERT_TRUE(vqtest::spinUntil([&] { return phone.broadcasts.size() >= 3; }, 3000));

    m.stopDiscovery();
    EXPECT_FALSE(m.isActive());
    EXPECT_EQ(m.curStatus(), WLanDiscoverManager::Stopped);
    // With rounds 20 ms apart, the 100 ms that follow would hold about five more broadcasts if the
    // announcer were still running.
    const qsizetype atStop = phone.broadcasts.size();
    vqtest::spinFor(100);
    EXPECT_EQ(phone.broadcasts.size(), atStop);
    // Stopping is silent. The LEAVE belongs to an agreed connection, as the connect cases show.
    EXPECT_FALSE(sawBroadcast(kLeave));
}

TEST_F(WLanDiscoverManagerTest, StartingTwiceRestartsWithAnEmptyListAndOneAnnouncer)
{
    WLanDiscoverManager& m = start(loopback());
    announce(kJoin, Identity{});
    ASSERT_EQ(m.arrNodesInfo().size(), 1);
    // The first announcer's JOIN has to be in before the restart; otherwise the second broadcast
    // counted below could not be put down to the new start.
    ASSERT_TRUE(vqtest::spinUntil([&] { return phone.broadcasts.size() == 1; }, 2000));

    ASSERT_TRUE(m.startDiscoverNetwork());
    EXPECT_EQ(m.curStatus(), WLanDiscoverManager::Running);
    EXPECT_TRUE(m.arrNodesInfo().isEmpty());
    // A restart announces at once, as a first start does. The old announcer's next round would be
    // 3 s away, so this one comes from the new announcer.
    ASSERT_TRUE(vqtest::spinUntil([&] { return phone.broadcasts.size() == 2; }, 2000));
    vqtest::spinFor(100);
    EXPECT_EQ(phone.broadcasts.size(), 2); // the first announcer is gone
}

TEST_F(WLanDiscoverManagerTest, APhoneIsFoundOnceWhileItKeepsAnnouncingAndLostWhenItLeaves)
{
    WLanDiscoverManager& m = start(loopback());
    const Identity phoneIdentity;
    // Each JOIN puts the status back to 3 and the tick lowers it to 2, so the phone never runs out
    // however many rounds pass. Only the first JOIN finds it unlisted and posts.
    for (int i = 0; i < 3; ++i) {
        announce(kJoin, phoneIdentity);
        m.checkNodeStatus();
    }
    ASSERT_EQ(recorder.posted.size(), 1u);
    EXPECT_EQ(recorder.posted[0].name, "WLAN_NewDevice_Found");
    EXPECT_EQ(recorder.posted[0].node, expectedNode(phoneIdentity));
    ASSERT_EQ(m.arrNodesInfo().size(), 1);
    // The list shows the status after the last tick, while the notification above still holds the
    // 3 the phone arrived with.
    EXPECT_EQ(m.arrNodesInfo()[0], expectedNode(phoneIdentity, "2"));

    announce(kLeave, phoneIdentity);
    ASSERT_EQ(recorder.posted.size(), 2u);
    EXPECT_EQ(recorder.posted[1].name, "WLAN_Device_Lost");
    EXPECT_EQ(recorder.posted[1].node, expectedNode(phoneIdentity)); // the received record
    EXPECT_TRUE(m.arrNodesInfo().isEmpty());

    announce(kLeave, phoneIdentity); // no longer listed: nothing
    EXPECT_EQ(recorder.posted.size(), 2u);
}

TEST_F(WLanDiscoverManagerTest, ASilentPhoneIsLostAtTheThirdTick)
{
    WLanDiscoverManager& m = start(loopback());
    announce(kJoin, Identity{});
    // Trace: the JOIN gives 3, this tick 2, the next one 1. The third finds nothing left, removes
    // the phone and posts the loss.
    m.checkNodeStatus();
    m.checkNodeStatus();
    EXPECT_EQ(m.arrNodesInfo().value(0).value("NodeStatus"), "1");
    EXPECT_EQ(recorder.count(WLanDiscoverManager::kDeviceLostNotification), 0);
    m.checkNodeStatus();
    EXPECT_TRUE(m.arrNodesInfo().isEmpty());
    ASSERT_EQ(recorder.count(WLanDiscoverManager::kDeviceLostNotification), 1);
    // A phone lost by ageing is reported with its listed record, hence status 1. A LEAVE reports
    // the record just received, with status 3.
    EXPECT_EQ(recorder.posted.back().node, expectedNode(Identity{}, "1"));
}

TEST_F(WLanDiscoverManagerTest, TheAgeingTimerDropsASilentPhoneAfterTwoToThreeIntervals)
{
    WLanDiscoveryEnvironment env = loopback();
    // The phone goes at the third tick after its JOIN. The first of them comes 0 to 40 ms after
    // the JOIN, so the loss falls between 80 and 120 ms.
    env.ageingInterval = std::chrono::milliseconds(40);
    start(env);
    announce(kJoin, Identity{});
    QElapsedTimer sinceJoin;
    sinceJoin.start();
    ASSERT_TRUE(vqtest::spinUntil(
        [&] { return recorder.count(WLanDiscoverManager::kDeviceLostNotification) == 1; }, 3000));
    EXPECT_GE(sinceJoin.elapsed(), 70); // two ticks at least, allowing for coarse timers
}

TEST_F(WLanDiscoverManagerTest, TheSamePhoneFromANewAddressIsListedTwice)
{
    WLanDiscoverManager& m = start(loopback());
    Identity moved;
    // The MAC address and thus the hash stay the same. A lookup by hash alone would merge the two
    // entries, so the IP address has to count as well.
    moved.ip = QStringLiteral("127.0.0.9");
    announce(kJoin, Identity{});
    announce(kJoin, moved);
    EXPECT_EQ(m.arrNodesInfo().size(), 2);
    EXPECT_EQ(recorder.count(WLanDiscoverManager::kNewDeviceFoundNotification), 2);
}

TEST_F(WLanDiscoverManagerTest, IncompleteForeignAndUndecryptableDatagramsAreDropped)
{
    WLanDiscoverManager& m = start(loopback());
    LogCapture log;
    // Derived from the text the manager uses, so the datagrams built with it get through
    // decryption and have to be refused for what they contain.
    const QByteArray key = phonesim::WLanDiscoveryPhone::deriveKey(QString::fromLatin1(WLanDiscoverManager::kDefaultSharedText));
    Identity nameless;
    nameless.name.clear();
    QByteArray foreign = phonesim::WLanDiscoveryPhone::text(kJoin, Identity{}, "50008");
    foreign.replace("COM.NRV.ANDROID.VELOQUIN", "COM.OTHER.APP");
    // The first three are encrypted under the right key and fail on their contents: no name,
    // another channel marker, too few fields. The other three are cut short, plain noise, and
    // encrypted under a different key.
    const QByteArray datagrams[] = {
        phonesim::WLanDiscoveryPhone::encrypt(key, phonesim::WLanDiscoveryPhone::text(kJoin, nameless, "50008")),
        phonesim::WLanDiscoveryPhone::encrypt(key, foreign),
        phonesim::WLanDiscoveryPhone::encrypt(key, "COM.NRV.ANDROID.VELOQUIN/&%EVT_NODE_JOIN/&%short/&%"),
        phonesim::WLanDiscoveryPhone::encrypt(key, phonesim::WLanDiscoveryPhone::text(kJoin, Identity{}, "50008")).left(40), // cut
        QByteArray(32, '\x5a'), // decrypts to noise
        phonesim::WLanDiscoveryPhone::encrypt("0123456789abcdef", phonesim::WLanDiscoveryPhone::text(kJoin, Identity{}, "50008")),
    };
    for (const QByteArray& datagram : datagrams)
        phone.sendDatagram(datagram, m.udpReceiverPort());
    phone.announce(kJoin, Identity{}, m.udpReceiverPort()); // a good one behind them
    ASSERT_TRUE(vqtest::spinUntil([&] { return !recorder.posted.empty(); }, 2000));
    // The good datagram was sent last, so once it has been handled a single notification means
    // that none of the six before it was taken for a phone.
    EXPECT_EQ(recorder.posted.size(), 1u);
    EXPECT_EQ(m.arrNodesInfo(), QList<QVariantMap>{expectedNode(Identity{})});
    // One line for each way of failing: contents that are incomplete, and a datagram that could
    // not be decrypted.
    EXPECT_TRUE(log.contains("Device node doesn't contain enough information"));
    EXPECT_TRUE(log.contains("[ERROR] failed to decrypt| CCCryptoStatus: "));
}

TEST_F(WLanDiscoverManagerTest, TheSharedTextIsASetting)
{
    const QString other = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // Has to be set before the manager starts, because the text is read at the start and not for
    // each datagram.
    platform::UserDefaults::standardUserDefaults().setObject(WLanDiscoverManager::kSharedTextKey, other);
    phonesim::WLanDiscoveryPhone otherPhone(other);
    ASSERT_TRUE(otherPhone.start(QHostAddress(QStringLiteral("127.0.0.255"))));
    WLanDiscoveryEnvironment env = loopback();
    // Sends the JOINs to the phone that shares the new text; the fixture's phone could not read
    // them.
    env.udpBroadcastPort = otherPhone.broadcastPort();
    WLanDiscoverManager& m = start(env);

    phone.announce(kJoin, Identity{}, m.udpReceiverPort()); // under the default text: not understood
    Identity second;
    second.name = QStringLiteral("Other");
    otherPhone.announce(kJoin, second, m.udpReceiverPort());
    ASSERT_TRUE(vqtest::spinUntil([&] { return !recorder.posted.empty() && !otherPhone.broadcasts.isEmpty(); }, 2000));
    vqtest::spinFor(50);
    // One entry only: the announcement under the default text arrived at the same port but was
    // encrypted with another key.
    EXPECT_EQ(m.arrNodesInfo(), QList<QVariantMap>{expectedNode(second)});
    EXPECT_TRUE(otherPhone.broadcasts[0]); // its OpenSSL opens the computer's JOIN

    // The setting is read again at each start, so the same manager now refuses a text this short.
    // The restart also ends the discovery that was running, which is why isActive() is false
    // afterwards.
    platform::UserDefaults::standardUserDefaults().setObject(WLanDiscoverManager::kSharedTextKey, "short");
    EXPECT_FALSE(m.startDiscoverNetwork());
    EXPECT_FALSE(m.isActive());
    // Keeps the setting from outliving the case. SetUp removes it too, which covers an assertion
    // that returns before this point.
    platform::UserDefaults::standardUserDefaults().removeObject(WLanDiscoverManager::kSharedTextKey);
}

TEST_F(WLanDiscoverManagerTest, ConnectRequestAcceptedLeavesTheChannelAndConnects)
{
    WLanDiscoverManager& m = start(loopback());
    announce(kJoin, Identity{});
    ASSERT_EQ(m.arrNodesInfo().size(), 1);
    // The main window stops discovery as soon as a connection is agreed.
    recorder.onPost = [&m](const platform::Notification& n) {
        // The stop happens inside the notification, while the manager is still handling the
        // phone's answer. The LEAVE must go out all the same, which the end of the case waits for.
        if (n.name == QLatin1String(WLanDiscoverManager::kDeviceConnectNotification))
            m.stopDiscovery();
    };

    m.sendConnectRequest(m.arrNodesInfo()[0]);
    ASSERT_TRUE(vqtest::spinUntil(
        [&] { return recorder.count(WLanDiscoverManager::kDeviceConnectNotification) == 1; }, 3000));
    ASSERT_EQ(phone.requests.size(), 1);
    // Nine fields, each followed by the separator, and compared byte for byte. Unlike the JOIN it
    // names port 50009, and the MAC and IP address are those of the interface on the phone's
    // network.
    const char expectedRequest[] = "COM.NRV.ANDROID.VELOQUIN/&%" // channel marker
                                   "VELOQUIN_CONN_REQ/&%"        // event
                                   "02:11:22:33:44:55/&%"        // MAC address of the chosen interface
                                   "Test-Mac/&%"                 // name
                                   "127.0.0.1/&%"                // IP address of the chosen interface
                                   "50009/&%"                    // port
                                   "2/&%"                        // fixed
                                   "1/&%"                        // fixed
                                   "PC/&%";                      // device type, no terminator
    EXPECT_EQ(phone.requests[0].toUtf8(), QByteArray(expectedRequest));
    // The node posted is built from the identity in the phone's answer, not from the node the
    // request was sent to.
    EXPECT_EQ(recorder.posted.back().node, expectedNode(phone.answerIdentity));
    ASSERT_TRUE(vqtest::spinUntil([&] { return sawBroadcast(kLeave); }, 2000));
    EXPECT_FALSE(m.isActive());
}

// At the default level the rounds and the datagrams of both sides leave no
// line of their own: the phone found and the connection agreed are told, the
// messages with their names and addresses are not.
TEST_F(WLanDiscoverManagerTest, TheDefaultLevelTellsWhatChangedNotTheDatagrams)
{
    // The threshold holds for the whole process, so the old value is kept and put back below.
    const platform::log::Level old = platform::log::threshold();
    platform::log::setThreshold(platform::log::Level::Info);
    LogCapture log;
    WLanDiscoveryEnvironment env = loopback();
    env.announceInterval = std::chrono::milliseconds(20);
    WLanDiscoverManager& m = start(env);
    ASSERT_TRUE(vqtest::spinUntil([&] { return phone.broadcasts.size() >= 3; }, 3000));
    announce(kJoin, Identity{});
    // A second JOIN from a phone already listed: the repeat has to stay out of the log as well.
    announce(kJoin, Identity{});
    m.sendConnectRequest(m.arrNodesInfo().value(0));
    // Kept in a variable instead of asserted here, since a failing ASSERT would return before the
    // discovery is stopped and the threshold restored.
    const bool connected = vqtest::spinUntil(
        [&] { return recorder.count(WLanDiscoverManager::kDeviceConnectNotification) == 1; }, 3000);
    m.stopDiscovery();
    platform::log::setThreshold(old);
    ASSERT_TRUE(connected);

    EXPECT_TRUE(log.contains("NewDeviceFound"));
    EXPECT_TRUE(log.contains("Connect request accepted by 127.0.0.1"));
    // Message texts contain the separator, so one logged whole would be caught even if it held
    // neither name.
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find("Test-Mac"), std::string::npos) << line;
        EXPECT_EQ(line.find(Identity{}.name.toStdString()), std::string::npos) << line;
        EXPECT_EQ(line.find("/&%"), std::string::npos) << line; // a message's field separator
    }
}

TEST_F(WLanDiscoverManagerTest, ConnectRequestRefusedIsDenied)
{
    WLanDiscoverManager& m = start(loopback());
    // The phone still answers the request, but with a refusal.
    phone.answer = phonesim::WLanDiscoveryPhone::Answer::Fail;
    announce(kJoin, Identity{});
    m.sendConnectRequest(m.arrNodesInfo().value(0));
    ASSERT_TRUE(vqtest::spinUntil(
        [&] { return recorder.count(WLanDiscoverManager::kDeviceDenyNotification) == 1; }, 3000));
    // As with an accepted request, the record comes from the identity in the answer.
    EXPECT_EQ(recorder.posted.back().node, expectedNode(phone.answerIdentity));
    // Allows time for a LEAVE that must not come: after a refusal the computer stays in the
    // channel.
    vqtest::spinFor(50);
    EXPECT_FALSE(sawBroadcast(kLeave));
    EXPECT_EQ(recorder.count(WLanDiscoverManager::kDeviceConnectNotification), 0);
}

TEST_F(WLanDiscoverManagerTest, AnswerNamingAnotherAddressIsDropped)
{
    WLanDiscoverManager& m = start(loopback());
    LogCapture log;
    phone.answerIdentity.ip = QStringLiteral("192.168.7.7");
    announce(kJoin, Identity{});
    m.sendConnectRequest(m.arrNodesInfo().value(0));
    // The drop posts nothing, so the log line is the only sign that the answer has been handled.
    ASSERT_TRUE(vqtest::spinUntil([&] { return log.contains("but comes from 127.0.0.1"); }, 3000));
    EXPECT_EQ(recorder.count(WLanDiscoverManager::kDeviceConnectNotification), 0);
    EXPECT_FALSE(sawBroadcast(kLeave));
}

TEST_F(WLanDiscoverManagerTest, ConnectRequestLeavesFromTheInterfaceOnTheNodesNetwork)
{
    // Phone and interfaces on loopback networks that stand in for 10.0.5.0/24 and others.
    phonesim::WLanDiscoveryPhone remote(QString::fromLatin1(WLanDiscoverManager::kDefaultSharedText));
    ASSERT_TRUE(remote.start(QHostAddress(QStringLiteral("127.0.5.255")), QHostAddress(QStringLiteral("127.0.5.7"))));
    remote.answerIdentity.ip = QStringLiteral("127.0.5.7");
    interfaces = {interfaceRecord("a", "127.0.55.1", "02:00:00:00:00:0A"),
                  interfaceRecord("b", "127.0.5.20", "02:00:00:00:00:0B"),
                  interfaceRecord("c", "127.0.1.4", "02:00:00:00:00:0C")};
    WLanDiscoveryEnvironment env = loopback();
    env.phoneTcpPort = remote.requestPort();
    WLanDiscoverManager& m = start(env);

    // Built by hand and never announced: sending a request does not depend on the node being in
    // the list.
    QVariantMap node = expectedNode(remote.answerIdentity);
    m.sendConnectRequest(node);
    ASSERT_TRUE(vqtest::spinUntil([&] { return remote.requests.size() == 1; }, 3000));
    // Field 2 is the MAC address and field 4 the IP address; both must come from the same
    // interface record.
    const QStringList fields = remote.requests[0].split("/&%");
    EXPECT_EQ(fields.value(2), "02:00:00:00:00:0B");
    EXPECT_EQ(fields.value(4), "127.0.5.20");

    LogCapture log;
    // No interface record shares the first three parts of this address. The request is given up
    // inside the call, so the line can be checked without spinning the loop.
    node["NodeIpAddress"] = QStringLiteral("172.16.0.9");
    m.sendConnectRequest(node);
    EXPECT_TRUE(log.contains("Couldn't determine interface network to send request"));
}

TEST_F(WLanDiscoverManagerTest, PhonesRequestLeavesTheChannelAndConnects)
{
    WLanDiscoverManager& m = start(loopback());
    recorder.onPost = [&m](const platform::Notification& n) {
        // Here the stop comes while the manager is handling a connection to its own listener, and
        // it closes that listener from within.
        if (n.name == QLatin1String(WLanDiscoverManager::kDeviceConnectNotification))
            m.stopDiscovery();
    };
    // The reverse direction: the phone opens the connection to the manager's listener, with no
    // announcement and no request from the computer before it.
    phone.requestConnection(m.tcpReceiverPort(), Identity{});
    ASSERT_TRUE(vqtest::spinUntil(
        [&] { return recorder.count(WLanDiscoverManager::kDeviceConnectNotification) == 1; }, 3000));
    EXPECT_EQ(recorder.posted.back().node, expectedNode(Identity{}));
    ASSERT_TRUE(vqtest::spinUntil([&] { return sawBroadcast(kLeave); }, 2000));
    vqtest::spinFor(20); // the stopped listener's objects go on the next loop pass
}

TEST_F(WLanDiscoverManagerTest, PhonesRequestNamingAnotherAddressIsDropped)
{
    WLanDiscoverManager& m = start(loopback());
    LogCapture log;
    Identity spoofed;
    // The same rule as for answers: the address named in the request has to be the one the
    // connection comes from.
    spoofed.ip = QStringLiteral("192.168.7.7");
    phone.requestConnection(m.tcpReceiverPort(), spoofed);
    ASSERT_TRUE(vqtest::spinUntil([&] { return log.contains("but comes from 127.0.0.1"); }, 3000));
    EXPECT_TRUE(recorder.posted.empty());
    EXPECT_FALSE(sawBroadcast(kLeave));
}

TEST_F(WLanDiscoverManagerTest, StartFailsWhenAPortIsTaken)
{
    QUdpSocket occupier;
    // Port 0 lets the system choose a free port, which stays taken as long as this socket lives.
    ASSERT_TRUE(occupier.bind(QHostAddress::LocalHost, 0));
    WLanDiscoveryEnvironment env = loopback();
    env.udpReceiverPort = occupier.localPort();
    manager = std::make_unique<WLanDiscoverManager>(env);
    EXPECT_FALSE(manager->startDiscoverNetwork());
    EXPECT_FALSE(manager->isActive());
    // A first start that fails leaves the status as it was, so NeverStarted and not Stopped.
    EXPECT_EQ(manager->curStatus(), WLanDiscoverManager::NeverStarted);
    // Time for a JOIN to show up, had the announcer been started despite the failure.
    vqtest::spinFor(50);
    EXPECT_TRUE(phone.broadcasts.isEmpty());

    // Above the highest port, 65535. It has to be refused as it is: cut to 16 bits it would become
    // 4464 and the start could succeed on a port nobody asked for.
    env.udpReceiverPort = 70000;
    manager = std::make_unique<WLanDiscoverManager>(env);
    EXPECT_FALSE(manager->startDiscoverNetwork());
}

// The listener's port is taken after the phones' announcement socket has
// opened: the start fails, and nothing it opened stays open behind it.
TEST_F(WLanDiscoverManagerTest, AFailedStartLeavesNoSocketOpenAndListsNoPhone)
{
    QTcpServer occupier;
    ASSERT_TRUE(occupier.listen(QHostAddress::LocalHost, 0));
    quint16 announcements = 0;
    {
        // Finds a port number that is free and known in advance. The block closes the probe at its
        // end, so the manager can bind the same port next.
        QUdpSocket probe;
        ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
        announcements = probe.localPort();
    }
    WLanDiscoveryEnvironment env = loopback();
    env.udpReceiverPort = announcements;
    // This port is taken, so the start fails at the listener, after the announcement socket was
    // opened.
    env.tcpReceiverPort = occupier.serverPort();
    manager = std::make_unique<WLanDiscoverManager>(env);
    ASSERT_FALSE(manager->startDiscoverNetwork());

    // Port 0 stands for no open socket on either side.
    EXPECT_EQ(manager->udpReceiverPort(), 0);
    EXPECT_EQ(manager->udpSenderPort(), 0);
    // Sent to the port the failed start had held for a moment. A socket left open there would read
    // this JOIN and list the phone.
    phone.announce(kJoin, Identity{}, announcements);
    vqtest::spinFor(100);
    EXPECT_TRUE(recorder.posted.empty());
    EXPECT_TRUE(manager->arrNodesInfo().isEmpty());
    QUdpSocket again;
    EXPECT_TRUE(again.bind(QHostAddress::LocalHost, announcements)) << "the port is free again";
}

TEST(WLanDiscoverManagerInterfaces, PhonesAreKnownByTheMainChannelsIdentityHash)
{
    const QString mac = QStringLiteral("A4:5E:60:C1:22:33");
    // A default environment brings the real hash function. The address is already in upper case,
    // so both sides hash the same text.
    EXPECT_EQ(WLanDiscoveryEnvironment().identityHash(mac), sha1Base64(mac));
}

TEST(WLanDiscoverManagerInterfaces, BroadcastAddressReplacesTheFourthPart)
{
    // Works on the address text alone, without a netmask: the first three parts stay and the
    // fourth becomes 255. Text that is not a dotted address gives no value, so no broadcast is
    // sent for such an interface.
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {"192.168.1.23", QStringLiteral("192.168.1.255")},
        {"10.0.5.20", QStringLiteral("10.0.5.255")},
        {"fe80::1", std::nullopt},
        {"not an address", std::nullopt},
    };
    for (const auto& [ip, expected] : cases)
        EXPECT_EQ(WLanDiscoverManager::broadcastAddressFor(QString::fromLatin1(ip)), expected) << ip;
}

TEST(WLanDiscoverManagerInterfaces, ListsNoLoopbackAndShortAddressesOnly)
{
    // Goes through the real interfaces of the host, so it sets conditions on each record and no
    // number of records; a host with none passes.
    for (const QVariantMap& record : WLanDiscoverManager::getNetworkInformations()) {
        const QString ip = record.value("IpAddress").toString();
        // 15 characters is the longest dotted address, as in 255.255.255.255. Longer IPv6 texts
        // must have been left out.
        EXPECT_LE(ip.size(), 15) << ip.toStdString();
        EXPECT_FALSE(QHostAddress(ip).isLoopback()) << ip.toStdString();
        // Six pairs of hexadecimal digits and five separators make 17 characters.
        EXPECT_EQ(record.value("MacAddress").toString().size(), 17);
        EXPECT_FALSE(record.value("InterfaceName").toString().isEmpty());
    }
}

} // namespace
