// EventShare frames, the messages' dictionaries and the class registry.
#include "UIBC/EventShareNewPSS/EventShareFrame.h"
#include "UIBC/EventShareNewPSS/EventShareMessages.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace {

QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

TEST(EventShareFrame, LengthCountsThePayloadAlone)
{
    const QByteArray payload = R"({"TYPE":"NOTI"})";
    QByteArray expected;
    expected.append("\x00\x00\x00\x0F", 4); // payload length 15
    expected.append("\x00\x00\x01\x02", 4); // sequence number 258
    expected.append(payload);
    EXPECT_EQ(EventShareFrame::frame(payload, 258), expected);
}

TEST(EventShareMessages, PointerDownDictionary)
{
    const EventShareMouseMessage message(0, 540, 960);
    const QByteArray payload = EventShareFrame::payloadForDictionary(message.dictionary());
    EXPECT_EQ(QJsonDocument::fromJson(payload).object(),
              json(R"({"TYPE":"NOTI","MSG":"TOUCH_EVENT",
                       "PARAM":{"eventType":0,"pointerCount":1,"id0":0,"x0":540,"y0":960}})"));
    // Parameters are JSON integers, never floating point.
    EXPECT_FALSE(payload.contains('.'));
}

TEST(EventShareMessages, RegistryFindsEachClassByNameAndType)
{
    EXPECT_STREQ(EventShareMessage::classForMessageName("KEY_EVENT", "NOTI").className, "EventShareKeyMessage");
    EXPECT_STREQ(EventShareMessage::classForMessageName("MOUSE_EVENT", "NOTI").className, "EventShareScrollMessage");
    // Both touch classes share their texts: the first registered wins.
    EXPECT_STREQ(EventShareMessage::classForMessageName("TOUCH_EVENT", "NOTI").className, "EventShareMouseMessage");
    EXPECT_STREQ(EventShareMessage::classForMessageName("KEY_EVENT", "REQUEST").className, "EventShareMessage");
    EXPECT_STREQ(EventShareMessage::classForDictionary({}).className, "EventShareMessage");
}

TEST(EventShareMessages, BuiltFromADictionaryKeepsIt)
{
    const QVariantMap dictionary
        = QJsonDocument::fromJson(R"({"TYPE":"NOTI","MSG":"KEY_EVENT","PARAM":{"key":4,"motion":1},"X":1})")
              .toVariant()
              .toMap();
    const auto message = EventShareMessage::classForDictionary(dictionary).make();
    message->initWithDictionary(dictionary);
    EXPECT_EQ(message->messageName(), "KEY_EVENT");
    EXPECT_EQ(message->valueForKey("key").toInt(), 4);
    EXPECT_EQ(message->dictionary(), dictionary);
}

TEST(EventShareMessages, ParameterOfTheWrongKindIsRefused)
{
    const QVariantMap dictionary
        = QJsonDocument::fromJson(R"({"TYPE":"NOTI","MSG":"KEY_EVENT","PARAM":{"key":"home","motion":1}})")
              .toVariant()
              .toMap();
    EventShareKeyMessage message;
    EXPECT_THROW(message.initWithDictionary(dictionary), DictionaryMappingException);
}

} // namespace
