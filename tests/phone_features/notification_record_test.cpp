// Detail strings to records: the merge rules by type, counts, times, removal
// and the request texts that go back to the phone.
#include "phone_features/VQNotification.h"

#include "PhoneNotificationDetail.h"

#include <gtest/gtest.h>

using phonesim::PhoneNotificationDetail;

namespace {

QStringList fieldsOf(const QString& text)
{
    return text.split(QStringLiteral("/&%"));
}

VQNotification::Ptr recordOf(const PhoneNotificationDetail& detail, int fieldCount = 13)
{
    return VQNotification::initWithArrayDetail(fieldsOf(detail.text(fieldCount)));
}

// A type-3 detail of the phone app's own package: no icon address is read.
PhoneNotificationDetail app(QString summary = QStringLiteral("false"))
{
    PhoneNotificationDetail d;
    d.package = QStringLiteral("com.nrv.android.veloquin30");
    d.summary = summary;
    return d;
}

PhoneNotificationDetail missedCall(int count)
{
    PhoneNotificationDetail d;
    d.type = 0;
    d.package = QStringLiteral("com.android.phone");
    d.count = count;
    d.title = QStringLiteral("Missed call");
    d.description = QStringLiteral("+15551234,Ann");
    d.identifier = QStringLiteral("call-1");
    return d;
}

PhoneNotificationDetail textMessage()
{
    PhoneNotificationDetail d;
    d.type = 1;
    d.package = QStringLiteral("com.android.mms");
    d.title = QStringLiteral("+15551234,Ann");
    d.description = QStringLiteral("See you");
    d.appNameOrMessageId = QStringLiteral("msg-77");
    return d;
}

PhoneNotificationDetail grouped(int type, int count, const QString& title)
{
    PhoneNotificationDetail d = textMessage();
    d.type = type;
    d.count = count;
    d.title = title;
    d.description = QStringLiteral("+15550000,Bob");
    return d;
}

// No icon address of these details may be fetched: the phone's port is none.
class NotificationRecord : public ::testing::Test {
protected:
    void SetUp() override { VQNotification::setPhoneHttpPort(0); }
    void TearDown() override { VQNotification::setConnectionType(QStringLiteral("127.0.0.1")); }
};
using NotificationRequests = NotificationRecord;

} // namespace

TEST(NotificationTime, ConvertsTwentyFourHourTimes)
{
    const std::pair<const char*, const char*> cases[] = {
        {"0:5", "00:05 AM"},  {"9:30", "09:30 AM"},  {"12:00", "12:00 PM"}, {"13:07", "01:07 PM"},
        {"22:45", "10:45 PM"}, {"23:05", "11:05 PM"}, {"0:00", "00:00 AM"},  {"10:10", "10:10 AM"},
    };
    for (const auto& [time, shown] : cases)
        EXPECT_EQ(VQNotification::setTimerWithFormat(QString::fromLatin1(time)), QString::fromLatin1(shown)) << time;
}

TEST_F(NotificationRecord, ShortApplicationDetailHasNoSummaryAndAddsNoSubNotification)
{
    PhoneNotificationDetail d = app();
    d.count = 2;
    const auto record = recordOf(d, 8);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->title(), "Title");
    EXPECT_EQ(record->timer(), "09:30 AM");
    EXPECT_FALSE(record->summaryType());
    EXPECT_TRUE(record->subNotifies().isEmpty());
    EXPECT_EQ(record->quantity(), 2);
}

TEST_F(NotificationRecord, NewApplicationRecordCountsTheDetailItself)
{
    for (const auto& [count, expected] : {std::pair{1, 2}, std::pair{4, 5}, std::pair{0, 0}}) {
        PhoneNotificationDetail d = app();
        d.count = count;
        const auto record = recordOf(d);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->quantity(), expected) << count;
        EXPECT_EQ(record->subNotifies().size(), 1) << count;
        EXPECT_FALSE(record->iconImage().isNull()) << "the phone app's own icon";
    }
}

TEST_F(NotificationRecord, SummaryHoldsTheShownFieldsUntilTheNextSummary)
{
    PhoneNotificationDetail d = app();
    d.count = 2;
    const auto record = recordOf(d);
    d.summary = QStringLiteral("true");
    d.title = QStringLiteral("3 new messages");
    d.description = QStringLiteral("summary text");
    ASSERT_TRUE(record->createSubNotification(fieldsOf(d.text())));
    EXPECT_TRUE(record->summaryType());
    EXPECT_EQ(record->summaryText(), "summary text");
    EXPECT_EQ(record->subNotifies().size(), 1) << "a summary is never inserted";

    d.summary = QStringLiteral("false");
    d.title = QStringLiteral("Later");
    d.description = QStringLiteral("later text");
    ASSERT_TRUE(record->createSubNotification(fieldsOf(d.text())));
    EXPECT_EQ(record->title(), "3 new messages");
    EXPECT_EQ(record->subNotifies().size(), 2);
    EXPECT_EQ(record->subNotifies().first().value("DESCRIPTION"), "later text");
}

TEST_F(NotificationRecord, ReplyFlagNeverFallsBack)
{
    PhoneNotificationDetail d = app();
    d.reply = QStringLiteral("true");
    const auto record = recordOf(d);
    EXPECT_TRUE(record->isPossibleReply());
    d.reply = QStringLiteral("false");
    record->createSubNotification(fieldsOf(d.text()));
    EXPECT_TRUE(record->isPossibleReply());
}

TEST_F(NotificationRecord, BluetoothDuplicateIgnoredUntilRemoved)
{
    // No fetch is allowed for this host, so the icon address is only read.
    VQNotification::setConnectionType(QStringLiteral("192.0.2.1"));
    PhoneNotificationDetail d;
    d.package = QStringLiteral("com.android.bluetooth");
    d.iconUrlOrSnooze = QStringLiteral("file:///icon.data");
    d.count = 0;
    const auto record = recordOf(d);
    ASSERT_EQ(record->subNotifies().size(), 1);
    ASSERT_TRUE(record->createSubNotification(fieldsOf(d.text())));
    EXPECT_EQ(record->subNotifies().size(), 1) << "same title and description again";

    record->removeSubNotifyByIdentifier(QStringLiteral("id-1"));
    EXPECT_TRUE(record->subNotifies().isEmpty());
    ASSERT_TRUE(record->createSubNotification(fieldsOf(d.text())));
    EXPECT_EQ(record->subNotifies().size(), 1);
}

TEST_F(NotificationRecord, RemovalShowsTheNewestRemaining)
{
    PhoneNotificationDetail d = app();
    const auto record = recordOf(d);
    d.identifier = QStringLiteral("id-2");
    d.title = QStringLiteral("Second");
    record->createSubNotification(fieldsOf(d.text()));
    d.identifier = QStringLiteral("id-3");
    d.title = QStringLiteral("Third");
    d.time = QStringLiteral("18:01");
    record->createSubNotification(fieldsOf(d.text()));
    const int quantity = record->quantity();

    record->removeSubNotifyByIdentifier(QStringLiteral("id-3"));
    EXPECT_EQ(record->title(), "Second");
    EXPECT_EQ(record->idNotify(), "id-2");
    EXPECT_EQ(record->timer(), "09:30 AM");
    EXPECT_EQ(record->quantity(), quantity);
}

TEST_F(NotificationRecord, MissedCallsKeepOneEntryOnlyForASingleCall)
{
    const auto record = recordOf(missedCall(1));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->description(), "Ann");
    ASSERT_EQ(record->subNotifies().size(), 1);
    EXPECT_EQ(record->subNotifies().first().value("IDENTIFIER"), "+15551234,Ann");
    EXPECT_TRUE(record->isPossibleReply());

    ASSERT_TRUE(record->createSubNotification(fieldsOf(missedCall(3).text())));
    EXPECT_EQ(record->quantity(), 3);
    EXPECT_TRUE(record->subNotifies().isEmpty());
    EXPECT_EQ(record->description(), "+15551234,Ann");
}

TEST_F(NotificationRecord, TextMessageShowsTheContactName)
{
    const auto record = recordOf(textMessage());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->title(), "Ann");
    ASSERT_EQ(record->subNotifies().size(), 1);
    EXPECT_EQ(record->subNotifies().first().value("MESSAGE_ID"), "msg-77");
    EXPECT_EQ(record->subNotifies().first().value("IDENTIFIER"), "+15551234,Ann");
}

TEST_F(NotificationRecord, GroupedMessagesStopAtTheCreationCount)
{
    const auto record = recordOf(grouped(22, 2, QStringLiteral("one")));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->notiType(), 1);
    EXPECT_EQ(record->title(), "");
    record->createSubNotification(fieldsOf(grouped(22, 9, QStringLiteral("two")).text()));
    record->createSubNotification(fieldsOf(grouped(22, 9, QStringLiteral("three")).text()));
    ASSERT_EQ(record->subNotifies().size(), 2);
    EXPECT_EQ(record->subNotifies().first().value("TITLE"), "two");
    EXPECT_EQ(record->quantity(), 2);

    const auto calls = recordOf(grouped(24, 3, QStringLiteral("call")));
    EXPECT_EQ(calls->notiType(), 0);
    EXPECT_EQ(calls->subNotifies().first().value("DESCRIPTION"), "+15550000");
}

TEST_F(NotificationRecord, GroupedEntryEndsAtTheFirstAbsentField)
{
    const auto six = recordOf(grouped(22, 2, QStringLiteral("t")), 6);
    EXPECT_EQ(six->subNotifies().first().keys(), (QStringList{"DESCRIPTION", "TITLE"}));
    const auto eight = recordOf(grouped(22, 2, QStringLiteral("t")), 8);
    EXPECT_EQ(eight->subNotifies().first().keys(), (QStringList{"DESCRIPTION", "MESSAGE_ID", "TITLE"}));
    const auto nine = recordOf(grouped(22, 2, QStringLiteral("t")), 9);
    EXPECT_EQ(nine->subNotifies().first().size(), 5);
}

TEST_F(NotificationRecord, SubNotificationsAreCapped)
{
    PhoneNotificationDetail d = app();
    const auto record = recordOf(d);
    for (int i = 0; i < 150; ++i) {
        d.title = QString::number(i);
        record->createSubNotification(fieldsOf(d.text()));
    }
    EXPECT_EQ(record->subNotifies().size(), 100);
    EXPECT_EQ(record->subNotifies().first().value("TITLE"), "149");
}

TEST_F(NotificationRecord, ShortDetailOfEachTypeChangesNothing)
{
    // Each type's first field count that lacks a field its rule reads.
    const std::pair<PhoneNotificationDetail, int> cases[] = {
        {missedCall(1), 8}, {textMessage(), 7}, {[] { auto d = app(); d.type = 2; return d; }(), 6},
        {[] { auto d = app(); d.type = 9; return d; }(), 6}, {PhoneNotificationDetail{}, 6},
        {app(), 5}, {grouped(22, 5, "g"), 5}, {grouped(24, 5, "g"), 5},
    };
    for (const auto& [detail, fieldCount] : cases) {
        EXPECT_FALSE(recordOf(detail, fieldCount)) << detail.type << " with " << fieldCount;
        const auto record = recordOf(detail);
        ASSERT_TRUE(record) << detail.type;
        const QString title = record->title();
        const auto subs = record->subNotifies();
        const int quantity = record->quantity();
        PhoneNotificationDetail changed = detail;
        changed.title = QStringLiteral("changed");
        EXPECT_FALSE(record->createSubNotification(fieldsOf(changed.text(fieldCount)))) << detail.type;
        EXPECT_EQ(record->title(), title) << detail.type;
        EXPECT_EQ(record->subNotifies(), subs) << detail.type;
        EXPECT_EQ(record->quantity(), quantity) << detail.type;
    }
}

TEST_F(NotificationRecord, UnknownTypeKeepsOnlyPackageCountAndName)
{
    PhoneNotificationDetail d;
    d.type = 57;
    d.count = 4;
    const auto record = recordOf(d, 3);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->quantity(), 4);
    EXPECT_EQ(record->appName(), "");
    EXPECT_TRUE(record->title().isNull());
}

TEST_F(NotificationRequests, LaunchAndReplyTexts)
{
    PhoneNotificationDetail d = app();
    d.count = 1;
    const auto appRecord = recordOf(d);
    EXPECT_EQ(appRecord->requestMessage(), "3/&%com.nrv.android.veloquin30/&%2");
    EXPECT_EQ(appRecord->requestMessageWithTextAndIdentifier("Hi", "id-1"),
              "19/&%com.nrv.android.veloquin30/&%id-1/&%Hi");

    const auto message = recordOf(textMessage());
    EXPECT_EQ(message->requestMessageWithTextAndIdentifier("ignored", "msg-77"), "102/&%sms/&%msg-77");
    EXPECT_FALSE(recordOf(missedCall(1))->requestMessageWithTextAndIdentifier("x", "y"));

    VQNotification reply;
    reply.setNotiType(19);
    reply.setPackageName(QStringLiteral("com.example.chat"));
    EXPECT_EQ(reply.requestMessage(), "19/&%com.example.chat/&%/&%");
    VQNotification thread;
    thread.setNotiType(12);
    thread.setPackageName(QStringLiteral("com.example.chat"));
    EXPECT_EQ(thread.requestMessage(), "12/&%com.example.chat/&%");
}
