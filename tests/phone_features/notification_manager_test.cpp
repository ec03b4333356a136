// The manager's dispatch: one record per package, newest first, the latest
// record for the bubble, removals, the block list and the tray notices.
#include "phone_features/VQNotificationManager.h"
#include "phone_features/VQNotificationsAndCalls.h"

#include "PhoneNotificationDetail.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using phonesim::PhoneNotificationDetail;

namespace {

const QString kPhoneApp = QStringLiteral("com.nrv.android.veloquin30");

class NotificationManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No icon address of these details may be fetched.
        VQNotification::setPhoneHttpPort(0);
        defaults = std::make_unique<platform::UserDefaults>(dir.filePath("defaults.conf"));
        manager = std::make_unique<VQNotificationManager>(VQNotificationManager::Environment{
            defaults.get(), [this] { return serial; }, [this] { ++messageNotices; }});
        platform::NotificationCenter::defaultCenter().addObserver(
            this, "TRAYICON_NORMAL_CHANGE", [this](const platform::Notification&) { ++normalNotices; });
    }
    void TearDown() override { platform::NotificationCenter::defaultCenter().removeObserver(this); }

    void receive(const QString& text, const QVariantMap& extra = {})
    {
        QVariantMap detail = extra;
        detail.insert("DETAIL_MESSAGE", text);
        manager->handleReceivedMessage(detail);
    }
    static PhoneNotificationDetail ofPackage(const QString& package, const QString& identifier = "id-1")
    {
        PhoneNotificationDetail d;
        d.package = package;
        d.identifier = identifier;
        return d;
    }
    QStringList packages() const
    {
        QStringList list;
        for (const auto& record : *manager->notifies())
            list << record->packageName();
        return list;
    }
    static BlockedAppEntry entry(const QString& package)
    {
        return {{"APP_PACKAGE", package}, {"APP_NAME", package}};
    }

    QTemporaryDir dir;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<VQNotificationManager> manager;
    QString serial = QStringLiteral("R58M/..\\%x");
    int messageNotices = 0;
    int normalNotices = 0;
};

} // namespace

TEST_F(NotificationManagerTest, CountZeroCallOrMessageChangesNothing)
{
    for (const int type : {0, 1}) {
        PhoneNotificationDetail d = ofPackage("com.android.mms");
        d.type = type;
        d.count = 0;
        receive(d.text());
    }
    EXPECT_TRUE(manager->notifies()->isEmpty());
    EXPECT_EQ(messageNotices, 0);
    EXPECT_FALSE(manager->latestNotify());
}

TEST_F(NotificationManagerTest, LaterNotificationMovesItsRecordToTheFront)
{
    PhoneNotificationDetail call = ofPackage("com.android.phone");
    call.type = 0;
    call.description = "+1555,Ann";
    receive(call.text());
    receive(ofPackage("com.example.chat").text());
    ASSERT_EQ(packages(), (QStringList{"com.example.chat", "com.android.phone"}));

    call.count = 2;
    receive(call.text());
    EXPECT_EQ(packages(), (QStringList{"com.android.phone", "com.example.chat"}));
    EXPECT_EQ(manager->notifies()->first()->quantity(), 2);
    EXPECT_EQ(manager->latestNotify(), manager->notifies()->first());
    EXPECT_EQ(messageNotices, 3);
}

TEST_F(NotificationManagerTest, PhoneAppsOwnNotificationIsListedOnlyWhenInitial)
{
    receive(ofPackage(kPhoneApp).text());
    EXPECT_TRUE(manager->notifies()->isEmpty());
    ASSERT_TRUE(manager->latestNotify());
    EXPECT_EQ(manager->latestNotify()->packageName(), kPhoneApp);

    receive(ofPackage(kPhoneApp).text(), {{"NOTI_INITIAL", true}});
    EXPECT_EQ(packages(), QStringList{kPhoneApp});
}

TEST_F(NotificationManagerTest, ContentSharedViaInternetOnlyTurnsTheIcon)
{
    PhoneNotificationDetail d = ofPackage("com.example.browser");
    d.title = "Content shared via Internet";
    receive(d.text());
    EXPECT_TRUE(manager->notifies()->isEmpty());
    EXPECT_EQ(messageNotices, 1);
    EXPECT_FALSE(manager->latestNotify());
}

TEST_F(NotificationManagerTest, OneSelfRecordsAreBlockedByTheirOwnKey)
{
    const std::tuple<bool, QString, bool> cases[] = {
        {true, kPhoneApp + ".oneself", true},
        {true, kPhoneApp, false},
        {false, kPhoneApp, true},
        {false, kPhoneApp + ".oneself", false},
    };
    for (const auto& [oneSelf, blockedKey, expectBlocked] : cases) {
        VQNotificationManager fresh({defaults.get(), [] { return QString("S1"); }, {}});
        fresh.setListBlockNotificationApps({entry(blockedKey)});
        QVariantMap detail{{"DETAIL_MESSAGE", ofPackage(kPhoneApp).text()}, {"NOTI_INITIAL", true}};
        if (oneSelf)
            detail.insert("ONE_SELF", "self");
        fresh.handleReceivedMessage(detail);
        EXPECT_EQ(fresh.notifies()->isEmpty(), expectBlocked) << oneSelf << " " << blockedKey.toStdString();
    }
}

TEST_F(NotificationManagerTest, RemovalOfOneApplicationNotification)
{
    receive(ofPackage("com.example.chat", "a").text());
    receive(ofPackage("com.example.chat", "b").text());
    ASSERT_EQ(manager->notifies()->first()->subNotifies().size(), 2);

    receive(phonesim::phoneRemovalDetail("com.example.chat", "b"));
    ASSERT_EQ(manager->notifies()->size(), 1);
    EXPECT_EQ(manager->notifies()->first()->subNotifies().size(), 1);
    EXPECT_FALSE(manager->latestNotify());
    EXPECT_EQ(normalNotices, 1);

    receive(phonesim::phoneRemovalDetail("com.example.chat", "a"));
    EXPECT_TRUE(manager->notifies()->isEmpty());
    receive(phonesim::phoneRemovalDetail("com.unknown"));
    EXPECT_EQ(normalNotices, 3) << "a removal without a record still turns the icon back";
}

TEST_F(NotificationManagerTest, RemovalOfCallsAndTheSharedVideo)
{
    PhoneNotificationDetail call = ofPackage("com.android.phone");
    call.type = 0;
    receive(call.text());
    PhoneNotificationDetail video = ofPackage("android.veloquin.noti.VIDEO");
    receive(video.text());
    ASSERT_EQ(manager->notifies()->size(), 2);
    const auto latest = manager->latestNotify();

    receive("99/&%android.veloquin.noti.VIDEO");
    EXPECT_EQ(packages(), QStringList{"com.android.phone"});
    EXPECT_EQ(manager->latestNotify(), latest) << "the video's removal leaves the bubble alone";
    EXPECT_EQ(normalNotices, 0);
    receive(phonesim::phoneRemovalDetail("com.android.phone"));
    EXPECT_TRUE(manager->notifies()->isEmpty());
}

TEST_F(NotificationManagerTest, BlockedPackageIsDroppedSilently)
{
    receive(ofPackage("com.example.chat").text());
    manager->setListBlockNotificationApps({entry("com.example.chat")});
    messageNotices = 0;
    manager->setLatestNotify(nullptr);
    receive(ofPackage("com.example.chat", "next").text());
    EXPECT_TRUE(manager->notifies()->isEmpty()) << "the listed record goes at the next notification";
    EXPECT_FALSE(manager->latestNotify());
    EXPECT_EQ(messageNotices, 0);
}

TEST_F(NotificationManagerTest, BlockListIsStoredUnderTheEscapedSerial)
{
    receive(ofPackage("com.example.chat").text());
    receive(ofPackage("com.example.mail").text());
    QImage icon(4, 4, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    BlockedAppEntry chat = entry("com.example.chat");
    chat.insert("APP_ICON", icon);
    manager->addBlockNotifyApp(chat);
    EXPECT_EQ(packages(), QStringList{"com.example.mail"});

    const QString key = QStringLiteral("BLOCKED_R58M%2F..%5C%25x");
    EXPECT_EQ(BlockedApps::storageKey(serial), key);
    ASSERT_TRUE(defaults->hasStoredValue(key));
    defaults->waitUntilWritten();
    platform::UserDefaults reread(dir.filePath("defaults.conf"));
    const QVariantList stored = BlockedApps::load(reread, serial);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().toMap().value("APP_PACKAGE"), "com.example.chat");
    EXPECT_EQ(stored.first().toMap().value("APP_ICON").value<QImage>().pixelColor(1, 1), QColor(Qt::red));

    manager->removeBlockNotifyApp(chat);
    EXPECT_TRUE(manager->listBlockNotificationApps().isEmpty());
    EXPECT_FALSE(defaults->hasStoredValue(key));
}

TEST_F(NotificationManagerTest, MalformedDetailsAreDropped)
{
    const QString cases[] = {
        "", "3", "x/&%com.example.chat/&%1/&%t/&%d/&%9:00/&%u", QString(70 * 1024, 'a'),
        "3/&%com.example.chat/&%1/&%t/&%d",
    };
    for (const QString& text : cases)
        receive(text);
    receive(QString());
    manager->handleReceivedMessage({});
    EXPECT_TRUE(manager->notifies()->isEmpty());
    EXPECT_EQ(messageNotices, 0);
    EXPECT_FALSE(manager->latestNotify());
}

TEST_F(NotificationManagerTest, ListKeepsTheNewestRecords)
{
    for (int i = 0; i < 210; ++i)
        receive(ofPackage(QStringLiteral("com.example.p%1").arg(i)).text());
    ASSERT_EQ(manager->notifies()->size(), 200);
    EXPECT_EQ(manager->notifies()->first()->packageName(), "com.example.p209");
}

TEST(VQNotificationsAndCalls, HostAndManagersForTheController)
{
    int notices = 0;
    VQNotificationsAndCalls subsystem({nullptr, [] { return QString("S1"); }, [&notices] { ++notices; }});
    subsystem.setNotificationConnectionHost("192.0.2.9");
    EXPECT_EQ(VQNotification::connectionHost(), "192.0.2.9");
    subsystem.setNotificationConnectionHost("127.0.0.1");

    VQNotification::setPhoneHttpPort(0);
    const auto manager = std::dynamic_pointer_cast<VQNotificationManager>(subsystem.makeNotificationManager());
    ASSERT_TRUE(manager);
    EXPECT_NE(manager, subsystem.makeNotificationManager()) << "one manager per connection";
    manager->handleReceivedMessage({{"DETAIL_MESSAGE", PhoneNotificationDetail{}.text()}});
    EXPECT_EQ(manager->notifies()->size(), 1);
    EXPECT_EQ(notices, 1);
    EXPECT_FALSE(subsystem.makeNotificationBubble());
}
