// The phone's app list against the phone's HTTP server on 127.0.0.1: the
// information file, the icon blob and its attempts, added and removed apps,
// the opening-app notice and shared videos; its formats without a network.
#include "ControllerDoubles.h"
#include "MainChannel/MCAppMessages.h"
#include "PhoneFileServer.h"
#include "QtTestUtil.h"
#include "UrlRecorder.h"
#include "Veloquin/Controller/MCAppListKeeper.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTimer>

using vqtest::spinFor;
using vqtest::spinUntil;

namespace {

const QString kHost = QStringLiteral("127.0.0.1");

QByteArray pngOf(QRgb colour, int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Icon bytes padded to a fixed size: a one-pixel portable pixmap, which its
// reader takes whatever follows it.
QByteArray icon(QRgb colour, int size)
{
    QImage image(1, 1, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PPM");
    EXPECT_LE(bytes.size(), size);
    bytes.append(QByteArray(size - bytes.size(), '\0'));
    return bytes;
}

template <typename T> std::shared_ptr<T> notice(const QString& name, const QVariant& param)
{
    const QVariantMap envelope{{"TYPE", "NOTI"}, {"MSG", name}, {"PARAM", param}};
    return std::dynamic_pointer_cast<T>(MCMessage::messageWithJSONData(QJsonDocument::fromVariant(envelope).toJson()));
}

std::shared_ptr<MCListAppNotificationMessage> appNotice(const QStringList& fields)
{
    return notice<MCListAppNotificationMessage>(QStringLiteral("DEVICE_NOTIFICATION_LAUNCHAPP_LIST"),
                                                QVariantMap{{"NotiInfo", fields.join(MCNotiInfoSeparator)}});
}

struct DelegateDouble : MCCommunicatorDelegate {
    int downloaded = 0;
    void setIsDownloadedFavApps(bool d) override { downloaded += d ? 1 : 0; }
};

struct MainWindowDouble : controllertest::RecordingServices {
    using RecordingServices::RecordingServices;
    bool loadedIcon = false;
    QVariantList favourites;
    QVariantList icons;
    QStringList calls;
    bool isLoadedIcon() const override { return loadedIcon; }
    QVariantList favoritesAppList() const override { return favourites; }
    void setFavoritesAppList(const QVariantList& apps) override { favourites = apps; }
    QVariantList dashboardIcons() const override { return icons; }
    void setDashboardIcons(const QVariantList& list) override { icons = list; }
    void storeUserCustomize() override { calls << "store"; }
    void checkAppIsOnListAll(const QVariantMap& app) override { calls << "onListAll " + app["PACKAGENAME"].toString(); }
    void checkThisOpeningAppIsOnDashBoard(const QVariantMap& app) override
    {
        calls << "onDashboard " + app["ACTIVITYNAME"].toString();
    }
    void checkNumberAppOnDashBoard() override { calls << "number"; }
};

struct KeeperFixture {
    phonesim::PhoneFileServer phone;
    QStringList log;
    DelegateDouble delegate;
    MainWindowDouble window{log};
    std::unique_ptr<MCAppListKeeper> keeper;
    int iconNotices = 0;

    explicit KeeperFixture(MCAppListSettings settings = {})
    {
        EXPECT_TRUE(phone.listen());
        settings.phoneHttpPort = phone.port();
        keeper = std::make_unique<MCAppListKeeper>(kHost, &delegate, &window, settings);
        platform::NotificationCenter::defaultCenter().addObserver(
            this, DownloadedIconNotification, [this](const platform::Notification&) { ++iconNotices; });
    }
    ~KeeperFixture() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

    void listReady(const QByteArray& information)
    {
        phone.setBody("/info.txt", information);
        keeper->handleListAppNotification(appNotice({"12", phone.phoneUrl("/info.txt"), phone.phoneUrl("/icons.bin")}));
    }
    bool idle() const { return keeper->pendingNotices() == 0; }
};

const QByteArray kTwoApps = "1/&%Music/&%com.nrv.android.app.music/&%Main/&%100\n"
                            "1/&%Gallery/&%com.nrv.android.gallery3d/&%Opaque/&%50\n";

} // namespace

TEST(MCAppListFormat, InformationFileLinesSizesAndRefusals)
{
    struct Case {
        QByteArray file;
        int apps;
        std::uint64_t iconsSize;
    } const cases[] = {
        {kTwoApps, 2, 150},
        {kTwoApps.chopped(1), 1, 100},                 // no final "\n": the last line is incomplete
        {"no line end at all", 0, 0},
        {"1/&%A/&%p/&%a\n", 0, 0},                     // four fields
        {"1/&%A/&%p/&%a/&%-5\n1/&%B/&%q/&%b/&%x\n", 0, 0}, // sizes that are no count
        {"1/&%A/&%p/&%a/&%7/&%extra\n", 1, 7},         // a sixth field is ignored
        {"1/&%A/&%p/&%a/&%18446744073709551615\n1/&%B/&%q/&%b/&%9\n", 2, UINT64_MAX}, // saturates
        {"1/&%\xff\xfe/&%p/&%a/&%1\n", 0, 0},          // not UTF-8
    };
    for (const Case& c : cases) {
        const auto info = MCAppListFormat::parseInformationFile(c.file);
        EXPECT_EQ(info.apps.size(), c.apps) << c.file.toStdString();
        EXPECT_EQ(info.iconsSize, c.iconsSize) << c.file.toStdString();
    }
    const QVariantMap first = MCAppListFormat::parseInformationFile(kTwoApps).apps.at(0).toMap();
    EXPECT_EQ(first, (QVariantMap{{"TYPE", "1"}, {"name", "Music"}, {"PACKAGENAME", "com.nrv.android.app.music"},
                                  {"IDENTIFIER", "Main"}, {"ICONSIZE", "100"}, {"tag", 2}}));
}

TEST(MCAppListFormat, VideoSharePositionAndAddress)
{
    struct Case {
        QString param;
        std::optional<QString> url;
        QString position;
    } const cases[] = {
        {"http://ipaddr:6006/v.mp4?a=1&b=2&c=3&pos=61000", "http://10.0.0.7:6006/v.mp4", "61.000"},
        {"share http://ipaddr:6006/v.mp4?a&b&c&p=12345&e=1", "http://10.0.0.7:6006/v.mp4", "12.345"},
        {"http://ipaddr:6006/v.mp4?a=1&b=2&c=3&pos=5", "http://10.0.0.7:6006/v.mp4", "0.005"},
        {"http://ipaddr:6006/v.mp4?a=1&b=2&c=3", std::nullopt, {}},          // three query items
        {"https://ipaddr:6006/v.mp4?a&b&c&p=1000", std::nullopt, {}},        // no "http://"
        {"http://ipaddr:6006/v.mp4", std::nullopt, {}},                      // no query
        {"http://ipaddr/v.mp4?a&b&c&p=1e3", std::nullopt, {}},               // no number
        {"http://ipaddr/v.mp4?a&b&c&p=0;tell", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        const auto share = MCAppListFormat::parseVideoShare(c.param, QStringLiteral("10.0.0.7"));
        ASSERT_EQ(share.has_value(), c.url.has_value()) << c.param.toStdString();
        if (share) {
            EXPECT_EQ(share->mediaURL, *c.url);
            EXPECT_EQ(share->mediaPos, c.position);
        }
    }
}

TEST(MCAppListKeeper, ListThenWholeBlobSplitsIconsInFileOrder)
{
    KeeperFixture f;
    f.phone.setBody("/icons.bin", icon(qRgb(255, 0, 0), 100) + icon(qRgb(0, 0, 255), 50));
    f.listReady(kTwoApps);
    ASSERT_TRUE(spinUntil([&] { return f.iconNotices == 1; }));
    EXPECT_EQ(f.keeper->listAppInfo().size(), 2);
    EXPECT_EQ(f.keeper->iconsSize(), 150u);
    EXPECT_EQ(f.keeper->downloadIconCount(), 1);
    EXPECT_EQ(f.delegate.downloaded, 1);
    const QImage first = f.keeper->listAppInfo()[0].toMap()["icon"].value<QImage>();
    const QImage second = f.keeper->listAppInfo()[1].toMap()["icon"].value<QImage>();
    EXPECT_EQ(first.pixelColor(0, 0), QColor(255, 0, 0));
    EXPECT_EQ(second.pixelColor(0, 0), QColor(0, 0, 255));
    // Icons in place: another request changes nothing until a failure resets the count.
    f.keeper->downloadAppIcons();
    spinFor(50);
    EXPECT_EQ(f.phone.count("GET", "/icons.bin"), 1);
}

TEST(MCAppListKeeper, BlobAttemptsTable)
{
    struct Case {
        const char* name;
        QList<int> blobSizes;
        int gets;
        int count;
        int notices;
    } const cases[] = {
        {"short three times", {149}, 3, 0, 0},
        {"short twice, then whole", {149, 120, 150}, 3, 3, 1},
        {"whole at once", {150}, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeeperFixture f;
        phonesim::PhoneFileServer::Route route;
        for (int size : c.blobSizes)
            route.bodies << icon(qRgb(0, 255, 0), 100) + QByteArray(size - 100, '\0');
        f.phone.setRoute("/icons.bin", route);
        f.listReady(kTwoApps);
        ASSERT_TRUE(spinUntil([&] { return f.phone.count("GET", "/icons.bin") == c.gets; }));
        spinFor(100);
        EXPECT_EQ(f.phone.count("GET", "/icons.bin"), c.gets);
        EXPECT_EQ(f.keeper->downloadIconCount(), c.count);
        EXPECT_EQ(f.iconNotices, c.notices);
    }
}

TEST(MCAppListKeeper, FailuresLeaveTheListUsable)
{
    // An unreachable file gives an empty list; a refused blob address resets the attempt count.
    KeeperFixture f;
    f.keeper->handleListAppNotification(appNotice({"12", f.phone.phoneUrl("/missing"), "http://ipaddr:1/icons.bin"}));
    ASSERT_TRUE(spinUntil([&] { return f.idle(); }));
    EXPECT_TRUE(f.keeper->listAppInfo().isEmpty());
    ASSERT_TRUE(spinUntil([&] { return f.keeper->downloadIconCount() == 0; }));
    EXPECT_EQ(f.phone.count("GET", "/icons.bin"), 0);

    // Over USB only the phone's HTTP port on the loopback host is fetched; other hosts never.
    f.keeper->handleListAppNotification(appNotice({"12", "http://192.0.2.1/info.txt", "http://192.0.2.1/icons.bin"}));
    ASSERT_TRUE(spinUntil([&] { return f.idle(); }));
    EXPECT_EQ(f.phone.requests().size(), 1); // the missing file only
}

TEST(MCAppListKeeper, OversizedInformationFileEndsItsDownload)
{
    KeeperFixture f;
    QByteArray big = kTwoApps;
    big.append(QByteArray(MCAppListFormat::kMaxInformationFileBytes, 'x')).append('\n');
    f.listReady(big);
    ASSERT_TRUE(spinUntil([&] { return f.idle(); }));
    EXPECT_TRUE(f.keeper->listAppInfo().isEmpty());
}

TEST(MCAppListKeeper, AddedRemovedAndOpeningAppNotices)
{
    KeeperFixture f;
    f.phone.setBody("/icons.bin", icon(qRgb(1, 2, 3), 150));
    f.phone.setBody("/new.png", pngOf(qRgb(9, 9, 9), 8));

    // Before the icons are loaded an added app is ignored.
    const auto added = appNotice({"14", "Notes", "com.nrv.notes", "NotesActivity", f.phone.phoneUrl("/new.png")});
    f.keeper->handleListAppNotification(added);
    ASSERT_TRUE(spinUntil([&] { return f.idle(); }));
    EXPECT_EQ(f.phone.count("GET", "/new.png"), 0);

    f.listReady(kTwoApps);
    ASSERT_TRUE(spinUntil([&] { return f.iconNotices == 1; }));
    f.window.loadedIcon = true;
    f.keeper->handleListAppNotification(added);
    // A notice after it waits for its icon: handled in arrival order.
    f.keeper->handleListAppNotification(appNotice({"21", "com.nrv.notes", "NotesActivity"}));
    ASSERT_TRUE(spinUntil([&] { return f.idle(); }));
    ASSERT_EQ(f.keeper->listAppInfo().size(), 3);
    const QVariantMap entry = f.keeper->listAppInfo()[2].toMap();
    EXPECT_EQ(entry.keys(), (QStringList{"ICONSIZE", "IDENTIFIER", "PACKAGENAME", "TYPE", "icon", "name", "tag"}));
    EXPECT_EQ(entry["TYPE"], "14");
    EXPECT_EQ(f.window.favourites.size(), 1);
    EXPECT_EQ(f.window.calls, (QStringList{"onListAll com.nrv.notes", "onDashboard NotesActivity", "number"}));

    // An icon that does not load ends the entry before "icon".
    f.keeper->handleListAppNotification(appNotice({"14", "Broken", "com.nrv.broken", "B", f.phone.phoneUrl("/none")}));
    ASSERT_TRUE(spinUntil([&] { return f.idle(); }));
    EXPECT_EQ(f.keeper->listAppInfo()[3].toMap().keys(),
              (QStringList{"ICONSIZE", "IDENTIFIER", "PACKAGENAME", "TYPE", "name"}));

    f.window.icons = {QVariantMap{{"PACKAGENAME", "com.nrv.gallery3d"}}, QVariantMap{{"PACKAGENAME", "com.nrv.notes"}}};
    f.window.calls.clear();
    f.keeper->handleListAppNotification(appNotice({"13", "x", "com.nrv.notes"}));
    f.keeper->handleListAppNotification(appNotice({"13", "x", "com.nrv.unknown"}));
    f.keeper->handleListAppNotification(appNotice({"21", "only-two"}));
    ASSERT_TRUE(spinUntil([&] { return f.idle(); }));
    EXPECT_EQ(f.keeper->listAppInfo().size(), 3);
    EXPECT_EQ(f.window.icons.size(), 1);
    ASSERT_EQ(f.window.favourites.size(), 1);
    EXPECT_EQ(f.window.favourites[0].toMap()["PACKAGENAME"], "com.nrv.broken");
    EXPECT_EQ(f.window.calls, QStringList{"store"});
}

TEST(MCAppListKeeper, VideoShareOpensThePhoneAddressFromItsPosition)
{
    MCAppListSettings settings;
    settings.videoShareDelay = 0.01;
    KeeperFixture f(settings);
    vqtest::UrlRecorder catcher;
    const QString port = QString::number(f.phone.port());
    f.keeper->playDashboardVideoShare(notice<MCVideoDashboardShareMessage>(
        "VideoDashboardShare", "http://ipaddr:" + port + "/v.mp4?a=1&b=2&c=3&pos=61000"));
    // Another host, or another port of the loopback host, is refused.
    f.keeper->playDashboardVideoShare(
        notice<MCVideoDashboardShareMessage>("VideoDashboardShare", "http://198.51.100.9:" + port + "/v.mp4?a&b&c&p=1000"));
    f.keeper->playDashboardVideoShare(
        notice<MCVideoDashboardShareMessage>("VideoDashboardShare", "http://ipaddr:1/v.mp4?a&b&c&p=1000"));
    ASSERT_TRUE(spinUntil([&] { return !catcher.opened().isEmpty(); }));
    spinFor(50);
    EXPECT_EQ(catcher.opened(), QStringList{"http://127.0.0.1:" + port + "/v.mp4#t=61.000"});
}

TEST(MCAppListKeeper, ASlowPhoneNeverHoldsTheMainThread)
{
    KeeperFixture f;
    phonesim::PhoneFileServer::Route slow;
    slow.bodies = {kTwoApps};
    slow.delayMs = 2000;
    f.phone.setRoute("/info.txt", slow);
    f.phone.setBody("/icons.bin", QByteArray(150, '\0'));
    QTimer ticker;
    QList<qint64> ticks;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&ticker, &QTimer::timeout, [&] { ticks << clock.elapsed(); });
    ticker.start(10);
    f.keeper->handleListAppNotification(appNotice({"12", f.phone.phoneUrl("/info.txt"), f.phone.phoneUrl("/icons.bin")}));
    ASSERT_TRUE(spinUntil([&] { return f.idle(); }, 10000));
    ticker.stop();
    EXPECT_GE(clock.elapsed(), 1900);
    qint64 longestGap = 0;
    for (qsizetype i = 1; i < ticks.size(); ++i)
        longestGap = std::max(longestGap, ticks[i] - ticks[i - 1]);
    // Generous for a loaded machine, far below the phone's 2 s.
    EXPECT_LT(longestGap, 500);
    EXPECT_EQ(f.keeper->listAppInfo().size(), 2);
}
