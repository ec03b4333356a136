// The envelope, the base classes, the registry and the frame.
#include "MainChannel/MCAuthenticationMessages.h"
#include "MainChannel/MCMessage.h"
#include "MainChannel/MCModeMessages.h"
#include "MainChannel/MCPacket.h"

#include "platform/Log.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <string>
#include <vector>

namespace {

QVariantMap parse(const char* json) { return QJsonDocument::fromJson(json).object().toVariantMap(); }

struct LogCapture {
    std::vector<std::string> lines;
    LogCapture()
    {
        platform::log::setSink([this](platform::log::Level, std::string_view tag, std::string_view message) {
            lines.push_back(std::string(tag) + " " + std::string(message));
        });
    }
    ~LogCapture() { platform::log::setSink({}); }
    std::string all() const
    {
        std::string text;
        for (const std::string& line : lines)
            text += line + "\n";
        return text;
    }
};

} // namespace

TEST(MCMessageLookup, UnregisteredNamesFallBackToTheGenericClassOfTheirType)
{
    auto noti = MCMessage::messageWithJSONData(R"({"TYPE":"NOTI","MSG":"SomethingNew","PARAM":{"x":1}})");
    ASSERT_TRUE(noti);
    EXPECT_STREQ(noti->classInfo().name, "MCMessage");
    EXPECT_EQ(noti->messageName(), QStringLiteral("SomethingNew"));
    EXPECT_EQ(noti->type(), MCMessageTypeNoti);

    auto request = MCMessage::messageWithJSONData(R"({"TYPE":"REQ","MSG":"SomethingNew"})");
    ASSERT_TRUE(request);
    EXPECT_STREQ(request->classInfo().name, "MCRequestMessage");

    auto response = MCMessage::messageWithJSONData(R"({"TYPE":"RESP","MSG":"SomethingNew","RESULT":1})");
    ASSERT_TRUE(response);
    ASSERT_STREQ(response->classInfo().name, "MCResponseMessage");
    EXPECT_TRUE(static_cast<MCResponseMessage&>(*response).isSuccess());
    EXPECT_FALSE(static_cast<MCResponseMessage&>(*response).error());

    EXPECT_FALSE(MCMessage::messageWithJSONData(R"({"TYPE":"RESP","MSG":"SomethingNew"})"))
        << "a response without RESULT is dropped";
}

TEST(MCMessageLookup, NameAndTypeTogetherChooseTheClass)
{
    auto request = MCMessage::messageWithJSONData(R"({"TYPE":"REQ","MSG":"CheckConnect"})");
    auto response = MCMessage::messageWithJSONData(R"({"TYPE":"RESP","MSG":"CheckConnect","RESULT":1})");
    ASSERT_TRUE(request && response);
    EXPECT_TRUE(dynamic_cast<MCCheckConnectRequestMessage*>(request.get()));
    EXPECT_TRUE(dynamic_cast<MCCheckConnectResponseMessage*>(response.get()));

    // The computer's SEQ1 request is registered before the phone's answer but
    // answers no class-level name, so the answer's class is the first match.
    EXPECT_STREQ(MCMessage::classForMessageName(QStringLiteral("SEQ1"), MCMessageTypeAuth).className,
                 "MCAuthenticationResponseMessageFirstSEQ");
    EXPECT_STREQ(MCMessage::classForMessageName(QStringLiteral("SEQ1"), MCMessageTypeNoti).className, "MCMessage");
    EXPECT_STREQ(MCMessage::classForMessageName(QStringLiteral("checkconnect"), MCMessageTypeRequest).className,
                 "MCRequestMessage")
        << "names compare as exact text";
    EXPECT_STREQ(MCMessage::classForMessageName(QString(), QString()).className, "MCMessage");
}

TEST(MCMessageLookup, ResponseReasonBecomesAnError)
{
    auto message = MCMessage::messageWithJSONData(
        R"({"TYPE":"RESP","MSG":"ChangePSSState","RESULT":0,"REASON":{"code":3,"message":"Off"}})");
    ASSERT_TRUE(message);
    auto& response = dynamic_cast<MCChangePSSStateResponseMessage&>(*message);
    EXPECT_FALSE(response.isSuccess());
    ASSERT_TRUE(response.error());
    EXPECT_EQ(response.error()->code(), 3);
    EXPECT_EQ(response.error()->message(), QStringLiteral("Off"));
}

TEST(MCMessageLookup, MalformedEnvelopesAreLoggedAndDropped)
{
    struct Case {
        const char* json;
        const char* failure;
    };
    const Case cases[] = {
        {R"({"MSG":"CheckConnect"})", "NotFound"},
        {R"({"TYPE":"NOTI"})", "NotFound"},
        {R"({"TYPE":5,"MSG":"CheckConnect"})", "ClassMismatch"},
        {R"({"TYPE":"NOTI","MSG":null})", "ClassMismatch"},
        {R"({"TYPE":"RESP","MSG":"CheckConnect","RESULT":"1"})", "ClassMismatch"},
        {R"({"TYPE":"RESP","MSG":"X","RESULT":1,"REASON":{"code":3}})", "NotFound"},
        {R"({"TYPE":"RESP","MSG":"X","RESULT":1,"REASON":"Off"})", "ClassMismatch"},
        {R"({"TYPE":"RESP","MSG":"X","RESULT":1,"REASON":{"code":"3","message":"Off"}})", "ClassMismatch"},
        {"[1,2,3]", "no JSON object"},
        {"{\"TYPE\":\"REQ\"", "no JSON object"},
        {"", "no JSON object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        LogCapture log;
        EXPECT_FALSE(MCMessage::messageWithJSONData(c.json));
        EXPECT_NE(log.all().find(c.failure), std::string::npos) << log.all();
    }
}

TEST(MCMessageEnvelope, AReceivedMessageIsWrittenBackExactlyAsReceived)
{
    const char* json =
        R"({"TYPE":"RESP","MSG":"CheckConnect","RESULT":1,"Extra":{"a":[1,"b",null]},"REASON":{"code":0,"message":"ok","more":true}})";
    auto message = MCMessage::messageWithJSONData(json);
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->hasOriginalDictionary());
    EXPECT_EQ(message->dictionary(), parse(json));
    EXPECT_EQ(QJsonDocument::fromJson(message->jsonData()).object().toVariantMap(), parse(json));
}

TEST(MCMessageEnvelope, BuiltMessagesTakeTypeAndNameFromTheirClass)
{
    MCCheckConnectRequestMessage check;
    EXPECT_EQ(check.type(), MCMessageTypeRequest);
    EXPECT_EQ(check.messageName(), QStringLiteral("CheckConnect"));
    EXPECT_FALSE(check.hasOriginalDictionary());
    EXPECT_EQ(check.jsonData(), QByteArray(R"({"MSG":"CheckConnect","TYPE":"REQ"})"));

    MCSetPSSModeResponseMessage response;
    EXPECT_EQ(response.jsonData(), QByteArray(R"({"MSG":"SetPSSMode","RESULT":true,"TYPE":"RESP"})"));
    response.setResult(false);
    auto reason = std::make_shared<MCError>();
    reason->setCode(7);
    reason->setMessage(QStringLiteral("busy"));
    response.setError(reason);
    EXPECT_EQ(response.jsonData(),
              QByteArray(R"({"MSG":"SetPSSMode","REASON":{"code":7,"message":"busy"},"RESULT":false,"TYPE":"RESP"})"));

    // A sender may change the type, or name a bare request.
    check.setType(MCMessageTypeNoti);
    EXPECT_EQ(check.jsonData(), QByteArray(R"({"MSG":"CheckConnect","TYPE":"NOTI"})"));
    auto bare = MCRequestMessage::requestWithMessageName(QStringLiteral("ENABLE_INSTANCEHOTSPOT"));
    EXPECT_EQ(bare->jsonData(), QByteArray(R"({"MSG":"ENABLE_INSTANCEHOTSPOT","TYPE":"REQ"})"));

    // The computer's handshake requests are named when built, not by their class.
    EXPECT_TRUE(MCAuthenticationRequestMessageFirstSEQ::classMessageName().isNull());
    EXPECT_EQ(MCAuthenticationRequestMessageFirstSEQ().messageName(), QStringLiteral("SEQ1"));
}

TEST(MCMessageEnvelope, AMessageWithAnUnsetRequiredFieldIsNotWritten)
{
    LogCapture log;
    MCChangeKMSStateRequestMessage request; // KMS_STATE never set
    EXPECT_TRUE(request.jsonData().isEmpty());
    EXPECT_NE(log.all().find("NotFound"), std::string::npos);
    EXPECT_THROW(request.dictionary(), DictionaryMappingException);
    MCRequestMessage unnamed;
    EXPECT_TRUE(unnamed.jsonData().isEmpty());
}

TEST(MCMessageEnvelope, DescriptionCarriesNameAndTypeButNoParameters)
{
    auto message = MCMessage::messageWithJSONData(
        R"({"TYPE":"AUTH","MSG":"SEQ2","PARAM":{"PubKey":"SECRETKEYTEXT","HMAC":"SECRETPROOF"}})");
    ASSERT_TRUE(message);
    message->setSid(42);
    const QString text = message->description();
    EXPECT_TRUE(text.contains(QStringLiteral("MCAuthenticationResponseMessageSecondSEQ")));
    EXPECT_TRUE(text.contains(QStringLiteral("sid: 42")));
    EXPECT_TRUE(text.contains(QStringLiteral("MSG: SEQ2, TYPE: AUTH")));
    EXPECT_FALSE(text.contains(QStringLiteral("SECRET")));
}

TEST(MCPacketFormat, FrameIsLengthSequenceAndPayload)
{
    MCPacket packet;
    packet.sequenceId = 0x01020304;
    packet.payload = QByteArrayLiteral("{\"a\":1}");
    const unsigned char expected[] = {
        0x00, 0x00, 0x00, 0x07, // payload length
        0x01, 0x02, 0x03, 0x04, // sequence id
        '{', '"', 'a', '"', ':', '1', '}', // payload
    };
    EXPECT_EQ(packet.encodedData(), QByteArray(reinterpret_cast<const char*>(expected), sizeof expected));

    MCPacket empty;
    empty.sequenceId = 1;
    const unsigned char expectedEmpty[] = {
        0x00, 0x00, 0x00, 0x00, // payload length
        0x00, 0x00, 0x00, 0x01, // sequence id
    };
    EXPECT_EQ(empty.encodedData(), QByteArray(reinterpret_cast<const char*>(expectedEmpty), sizeof expectedEmpty));
}

TEST(MCPacketFormat, ReaderCutsSplitAndJoinedFrames)
{
    MCPacket first{1, QByteArrayLiteral("one")};
    MCPacket second{0xFFFFFFFF, QByteArray()};
    MCPacket third{3, QByteArray(1000, 'x')};
    const QByteArray stream = first.encodedData() + second.encodedData() + third.encodedData();

    // Byte by byte, then all at once: the same three frames.
    for (const int step : {1, int(stream.size())}) {
        SCOPED_TRACE(step);
        MCPacketReader reader;
        std::vector<MCPacket> got;
        for (qsizetype i = 0; i < stream.size(); i += step) {
            reader.appendData(stream.mid(i, step));
            MCPacket packet;
            while (reader.nextPacket(&packet) == MCPacketReader::Result::Packet)
                got.push_back(packet);
        }
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0].sequenceId, 1u);
        EXPECT_EQ(got[0].payload, QByteArrayLiteral("one"));
        EXPECT_EQ(got[1].sequenceId, 0xFFFFFFFFu);
        EXPECT_TRUE(got[1].payload.isEmpty());
        EXPECT_EQ(got[2].payload, third.payload);
        EXPECT_EQ(reader.bufferedSize(), 0);
    }
}

TEST(MCPacketFormat, ReaderRefusesAnOversizedLength)
{
    MCPacketReader reader;
    const unsigned char header[] = {
        0x01, 0x00, 0x00, 0x01, // payload length: 16 MiB + 1
        0x00, 0x00, 0x00, 0x01, // sequence id
    };
    reader.appendData(QByteArray(reinterpret_cast<const char*>(header), sizeof header));
    MCPacket packet;
    EXPECT_EQ(reader.nextPacket(&packet), MCPacketReader::Result::PayloadTooLong);

    MCPacketReader atLimit;
    const unsigned char limitHeader[] = {
        0x01, 0x00, 0x00, 0x00, // payload length: exactly 16 MiB
        0x00, 0x00, 0x00, 0x01, // sequence id
    };
    atLimit.appendData(QByteArray(reinterpret_cast<const char*>(limitHeader), sizeof limitHeader));
    EXPECT_EQ(atLimit.nextPacket(&packet), MCPacketReader::Result::NeedMoreData);
}
