// The simulated phone's notification messages read by the computer's message
// classes, and the computer's launch requests sorted by the phone's log.
#include "MainChannel/MCAppMessages.h"

#include "PhoneNotificationDetail.h"
#include "PhoneNotificationMessages.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {
std::shared_ptr<MCMessage> decode(const QVariantMap& envelope)
{
    return MCMessage::messageWithJSONData(QJsonDocument(QJsonObject::fromVariantMap(envelope)).toJson());
}
} // namespace

TEST(NotificationPhoneMessages, ComputerReadsThePhonesNotices)
{
    const QString detail = phonesim::PhoneNotificationDetail{}.text();
    const auto event = std::dynamic_pointer_cast<MCListNotificationMessage>(
        decode(phonesim::notificationEventEnvelope(detail, true, QStringLiteral("self"))));
    ASSERT_TRUE(event);
    EXPECT_EQ(event->notiInfo(), detail);
    EXPECT_TRUE(event->notiInitial().toBool());
    EXPECT_EQ(event->oneSelf(), "self");

    const auto bare = std::dynamic_pointer_cast<MCListNotificationMessage>(
        decode(phonesim::notificationEventEnvelope(detail)));
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->notiInitial().isValid());
    EXPECT_TRUE(bare->oneSelf().isNull());

    const auto changed = std::dynamic_pointer_cast<MCNotificationChangedMessage>(
        decode(phonesim::notificationChangedEnvelope(detail)));
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->notiInfo(), detail);

    const auto url = std::dynamic_pointer_cast<MCUrlInfoMessage>(decode(phonesim::urlInfoEnvelope(detail)));
    ASSERT_TRUE(url);
    EXPECT_EQ(url->notificationText(), detail);
    EXPECT_TRUE(std::dynamic_pointer_cast<MCRemoveVideoNotiMessage>(decode(phonesim::videoNotiRemoveEnvelope())));
}

TEST(NotificationPhoneMessages, PhoneSortsTheComputersRequests)
{
    phonesim::PhoneNotificationRequestLog log;
    for (const char* text : {"3/&%com.example.chat/&%2", "99/&%com.example.chat/&%2", "102/&%sms/&%msg-7",
                             "19/&%com.example.chat/&%id/&%Hi"}) {
        MCLauchAppRequestMessage request;
        request.setNotiInfo(QString::fromLatin1(text));
        log.record(request.dictionary());
    }
    log.record({{"MSG", "CheckConnect"}});
    using Kind = phonesim::PhoneNotificationRequest::Kind;
    ASSERT_EQ(log.requests().size(), 4);
    EXPECT_EQ(log.requests()[0].kind, Kind::Launch);
    EXPECT_EQ(log.requests()[1].kind, Kind::Removal);
    EXPECT_EQ(log.requests()[2].kind, Kind::Reply);
    EXPECT_EQ(log.requests()[3].kind, Kind::Reply);
    EXPECT_EQ(log.requests()[3].text, "19/&%com.example.chat/&%id/&%Hi");
}
