// Icon and thumbnail fetches against the phone's HTTP server on loopback: one
// fetch per icon address, three tries, only the phone's server, bounded
// bodies, and queued fetches dropped with the manager.
#include "phone_features/NotificationImageFetch.h"
#include "phone_features/VQNotificationManager.h"

#include "PhoneHttpServer.h"
#include "PhoneNotificationDetail.h"
#include "QtTestUtil.h"

#include <QBuffer>

#include <gtest/gtest.h>

using phonesim::PhoneHttpServer;
using phonesim::PhoneNotificationDetail;
namespace Fetch = NotificationImageFetch;

namespace {

QByteArray png(int width, int height, QColor colour = Qt::blue)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class NotificationFetchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        server.setAnswer("/marker", {200, png(1, 1)});
        VQNotification::setConnectionType(QStringLiteral("127.0.0.1"));
        VQNotification::setPhoneHttpPort(server.port());
        manager = std::make_unique<VQNotificationManager>(VQNotificationManager::Environment{});
    }
    void TearDown() override
    {
        manager.reset();
        // Leave no fetch of this test running into the next.
        waitForQueue();
    }

    PhoneNotificationDetail detail(const QString& package, const QString& iconPath, const QString& id = "1") const
    {
        PhoneNotificationDetail d;
        d.package = package;
        d.identifier = id;
        d.iconUrlOrSnooze = QStringLiteral("http://ipaddr:%1%2").arg(server.port()).arg(iconPath);
        return d;
    }
    void receive(const PhoneNotificationDetail& d) { manager->handleReceivedMessage({{"DETAIL_MESSAGE", d.text()}}); }

    // Every fetch queued before has finished once a later one has.
    void waitForQueue()
    {
        bool done = false;
        Fetch::queue(server.baseUrl() + "/marker", Fetch::Kind::Thumbnail, {"127.0.0.1", server.port()},
                     [&done](const QImage&) { done = true; });
        ASSERT_TRUE(vqtest::spinUntil([&] { return done; }, 30'000));
    }

    PhoneHttpServer server;
    std::unique_ptr<VQNotificationManager> manager;
};

} // namespace

TEST(NotificationFetchPolicy, OnlyThePhonesServerIsFetched)
{
    const Fetch::Phone usb{"127.0.0.1", 6006};
    const Fetch::Phone wifi{"192.0.2.7", 6006};
    const std::tuple<const char*, Fetch::Phone, bool> cases[] = {
        {"http://127.0.0.1:6006/icon.data", usb, true},
        {"http://127.0.0.1:6007/icon.data", usb, false},
        {"http://127.0.0.1/icon.data", usb, false},
        {"http://127.0.0.1:0/icon.data", Fetch::Phone{"127.0.0.1", 0}, false},
        {"http://127.0.0.2:6006/icon.data", usb, false},
        {"https://127.0.0.1:6006/icon.data", usb, false},
        {"file:///etc/passwd", usb, false},
        {"http://192.0.2.7:8080/icon.data", wifi, true},
        {"http://192.0.2.8:6006/icon.data", wifi, false},
        {"http://user@192.0.2.8@192.0.2.7/x", wifi, false},
        {"ftp://192.0.2.7/icon.data", wifi, false},
        {"http://192.0.2.7:6006/icon.data", Fetch::Phone{"", 6006}, false},
        {"http://192.0.2.7:6006/icon.data", Fetch::Phone{"192.0.2.7", 6006}, true},
    };
    for (const auto& [url, phone, allowed] : cases)
        EXPECT_EQ(Fetch::isAllowed(QUrl(QString::fromLatin1(url)), phone), allowed) << url;
}

TEST(NotificationFetchDecode, ScalesDownAndRefusesNonImages)
{
    EXPECT_EQ(Fetch::decode(png(1000, 600), Fetch::kMaxIconSide).size(), QSize(512, 307));
    EXPECT_EQ(Fetch::decode(png(200, 100), Fetch::kMaxIconSide).size(), QSize(200, 100));
    EXPECT_TRUE(Fetch::decode("<html>not an image</html>", Fetch::kMaxIconSide).isNull());
    EXPECT_TRUE(Fetch::decode(png(200, 100).left(60), Fetch::kMaxIconSide).isNull());
}

TEST_F(NotificationFetchTest, TwoDetailsWithOneIconAddressFetchOnce)
{
    server.setAnswer("/icon/chat.data", {200, png(1000, 600)});
    receive(detail("com.example.chat", "/icon/chat.data", "1"));
    receive(detail("com.example.chat", "/icon/chat.data", "2"));
    const auto record = manager->notify("com.example.chat");
    ASSERT_TRUE(record);
    VQImageView view;
    record->setIconView(&view);
    ASSERT_TRUE(vqtest::spinUntil([&] { return !view.image().isNull(); }, 30'000));
    waitForQueue();
    EXPECT_EQ(server.requestCount("/icon/chat.data"), 1);
    EXPECT_EQ(record->iconImage().size(), QSize(512, 307));
    EXPECT_EQ(record->iconPath(), server.baseUrl() + "/icon/chat.data");
}

TEST_F(NotificationFetchTest, FailingIconIsTriedThreeTimesThenNoMore)
{
    server.setAnswer("/icon/bad.data", {500, "oops", "text/plain"});
    receive(detail("com.example.bad", "/icon/bad.data", "1"));
    waitForQueue();
    EXPECT_EQ(server.requestCount("/icon/bad.data"), 3);
    receive(detail("com.example.bad", "/icon/bad.data", "2"));
    waitForQueue();
    EXPECT_EQ(server.requestCount("/icon/bad.data"), 3);
    EXPECT_TRUE(manager->notify("com.example.bad")->iconImage().isNull());
}

TEST_F(NotificationFetchTest, OtherHostsAndSchemesAreNeverRequested)
{
    const QString port = QString::number(server.port());
    for (const QString& url : {"https://ipaddr:" + port + "/icon/x.data", "http://127.0.0.2:" + port + "/icon/x.data",
                               QStringLiteral("http://ipaddr:1/icon/x.data")}) {
        PhoneNotificationDetail d = detail("com.example.other", "");
        d.iconUrlOrSnooze = url;
        receive(d);
    }
    waitForQueue();
    EXPECT_EQ(server.totalRequests(), 1) << "the marker only";
}

TEST_F(NotificationFetchTest, OversizedOrNonImageBodyLeavesTheIcon)
{
    server.setAnswer("/icon/big.data", {200, QByteArray(Fetch::kMaxBodyBytes + 1, 'x')});
    server.setAnswer("/icon/text.data", {200, "hello", "text/plain"});
    receive(detail("com.example.big", "/icon/big.data"));
    receive(detail("com.example.text", "/icon/text.data"));
    waitForQueue();
    EXPECT_TRUE(manager->notify("com.example.big")->iconImage().isNull());
    EXPECT_TRUE(manager->notify("com.example.text")->iconImage().isNull());
    EXPECT_EQ(server.requestCount("/icon/text.data"), 1) << "a body that is no image is not retried";
}

TEST_F(NotificationFetchTest, ThumbnailIsFetchedOnceBesideTheIcon)
{
    server.setAnswer("/icon/pic.data", {200, png(32, 32)});
    server.setAnswer("/icon/pic_photo7.data", {200, png(3000, 1500, Qt::green)});
    PhoneNotificationDetail d = detail("com.example.pics", "/icon/pic.data");
    d.thumbnail = "photo7";
    receive(d);
    VQImageView view;
    manager->notify("com.example.pics")->setThumbNailView(&view);
    ASSERT_TRUE(vqtest::spinUntil([&] { return !view.image().isNull(); }, 30'000));
    EXPECT_EQ(view.image().size(), QSize(2048, 1024));
    EXPECT_EQ(server.requestCount("/icon/pic_photo7.data"), 1);
}

TEST_F(NotificationFetchTest, DestroyingTheManagerDropsWaitingFetches)
{
    server.hold();
    receive(detail("com.example.a", "/icon/a.data"));
    receive(detail("com.example.b", "/icon/b.data"));
    receive(detail("com.example.c", "/icon/c.data"));
    ASSERT_TRUE(vqtest::spinUntil([&] { return server.requestCount("/icon/a.data") == 1; }, 30'000));
    manager.reset();
    server.release();
    waitForQueue();
    EXPECT_EQ(server.requestCount("/icon/b.data"), 0);
    EXPECT_EQ(server.requestCount("/icon/c.data"), 0);
}
