// The EventShare channel against the simulated phone's EventShare server.
#include "EventSharePhone.h"
#include "InputChannelFixture.h"
#include "UIBC/EventShareNewPSS/EventShareCommunicator.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

using vqtest::spinFor;
using vqtest::spinUntil;

namespace {

QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

struct EventShareChannel : ::testing::Test {
    phonesim::EventSharePhone phone;
    inputtest::RecordingParent parent;
    std::shared_ptr<EventShareCommunicator> channel;
    int zoomEnds = 0;

    void SetUp() override { ASSERT_TRUE(phone.listen()); }
    void TearDown() override
    {
        if (channel) {
            channel->setParentOperator(nullptr);
            channel->stop();
        }
    }
    void make(double wheelInterval, quint16 port = 0)
    {
        PSSInputTiming timing;
        timing.zoomInterval = 0.05;
        timing.wheelInterval = wheelInterval;
        channel = std::make_shared<EventShareCommunicator>(inputtest::loopbackConnection(), timing,
                                                           port ? port : phone.port());
        channel->setParentOperator(&parent);
        channel->setZoomDidEndHandler([this] { ++zoomEnds; });
    }
    void startAndConnect()
    {
        const int before = phone.connections();
        channel->start();
        ASSERT_TRUE(spinUntil([&] { return phone.connections() == before + 1; }));
        // The desktop's side of the connection is up once a probe message gets through.
        ASSERT_TRUE(spinUntil([&] {
            const qsizetype seen = phone.inputs().size();
            channel->sendHomeButtonUp();
            return spinUntil([&] { return phone.inputs().size() > seen; }, 50);
        }));
    }
};

TEST_F(EventShareChannel, EveryOperationCarriesItsTypeMessageAndParameters)
{
    make(0.02);
    startAndConnect();
    const qsizetype probes = phone.inputs().size();
    const struct {
        std::function<void(EventShareCommunicator&)> send;
        const char* expected;
    } rows[] = {
        {[](auto& c) { c.sendMouseDownInX(540, 960); },
         R"({"TYPE":"NOTI","MSG":"TOUCH_EVENT","PARAM":{"eventType":0,"pointerCount":1,"id0":0,"x0":540,"y0":960}})"},
        {[](auto& c) { c.sendMouseUpInX(1, 2); },
         R"({"TYPE":"NOTI","MSG":"TOUCH_EVENT","PARAM":{"eventType":1,"pointerCount":1,"id0":0,"x0":1,"y0":2}})"},
        {[](auto& c) { c.sendMouseMoveInX(3, 4); },
         R"({"TYPE":"NOTI","MSG":"TOUCH_EVENT","PARAM":{"eventType":2,"pointerCount":1,"id0":0,"x0":3,"y0":4}})"},
        {[](auto& c) { c.sendMouseWheelEventType(7, 5, 6); },
         R"({"TYPE":"NOTI","MSG":"MOUSE_EVENT","PARAM":{"eventType":7,"x":5,"y":6}})"},
        {[](auto& c) { c.sendMouseWheelEventType(8, 5, 6); },
         R"({"TYPE":"NOTI","MSG":"MOUSE_EVENT","PARAM":{"eventType":8,"x":5,"y":6}})"},
        {[](auto& c) { c.sendHomeButtonDown(); }, R"({"TYPE":"NOTI","MSG":"KEY_EVENT","PARAM":{"key":3,"motion":0}})"},
        {[](auto& c) { c.sendHomeButtonUp(); }, R"({"TYPE":"NOTI","MSG":"KEY_EVENT","PARAM":{"key":3,"motion":1}})"},
        {[](auto& c) { c.sendBackButtonDown(); }, R"({"TYPE":"NOTI","MSG":"KEY_EVENT","PARAM":{"key":4,"motion":0}})"},
        {[](auto& c) { c.sendBackButtonUp(); }, R"({"TYPE":"NOTI","MSG":"KEY_EVENT","PARAM":{"key":4,"motion":1}})"},
        {[](auto& c) { c.sendMenuButtonDown(); }, R"({"TYPE":"NOTI","MSG":"KEY_EVENT","PARAM":{"key":187,"motion":0}})"},
        {[](auto& c) { c.sendMenuButtonUp(); }, R"({"TYPE":"NOTI","MSG":"KEY_EVENT","PARAM":{"key":187,"motion":1}})"},
        // The zoom set goes through the zoom queue.
        {[](auto& c) { c.sendSingleMouseDownZoomInX(10, 20); },
         R"({"TYPE":"NOTI","MSG":"TOUCH_EVENT","PARAM":{"eventType":0,"pointerCount":1,"id0":0,"x0":10,"y0":20}})"},
        {[](auto& c) { c.sendDoubleMouseDownZoomInX0(10, 20, 30, 40); },
         R"({"TYPE":"NOTI","MSG":"TOUCH_EVENT","PARAM":{"eventType":5,"pointerCount":2,"id0":0,"x0":10,"y0":20,"id1":1,"x1":30,"y1":40}})"},
        {[](auto& c) { c.sendDoubleMouseMoveZoomInX0(11, 21, 31, 41); },
         R"({"TYPE":"NOTI","MSG":"TOUCH_EVENT","PARAM":{"eventType":2,"pointerCount":2,"id0":0,"x0":11,"y0":21,"id1":1,"x1":31,"y1":41}})"},
        {[](auto& c) { c.sendDoubleMouseUpZoomInX0(12, 22, 32, 42); },
         R"({"TYPE":"NOTI","MSG":"TOUCH_EVENT","PARAM":{"eventType":6,"pointerCount":2,"id0":0,"x0":12,"y0":22,"id1":1,"x1":32,"y1":42}})"},
        {[](auto& c) { c.sendSingleMouseUpZoomInX(12, 22); },
         R"({"TYPE":"NOTI","MSG":"TOUCH_EVENT","PARAM":{"eventType":1,"pointerCount":1,"id0":0,"x0":12,"y0":22}})"},
        {[](auto& c) { c.sendMouseWheelZoomEventType(8, 12, 22); },
         R"({"TYPE":"NOTI","MSG":"MOUSE_EVENT","PARAM":{"eventType":8,"x":12,"y":22}})"},
    };
    for (const auto& row : rows) {
        const qsizetype seen = phone.inputs().size();
        // A wheel message passes only once a wheel tick opened the gate.
        ASSERT_TRUE(spinUntil([&] { return channel->isAllowSendEventWheelMessage(); }));
        row.send(*channel);
        ASSERT_TRUE(spinUntil([&] { return phone.inputs().size() == seen + 1; })) << row.expected;
        const phonesim::EventShareInput& in = phone.inputs().last();
        EXPECT_EQ(in.json, json(row.expected)) << row.expected;
        EXPECT_EQ(in.length, quint32(QJsonDocument(in.json).toJson(QJsonDocument::Compact).size()));
    }
    EXPECT_EQ(zoomEnds, 1);
    // Sequence numbers count every frame from 1.
    for (qsizetype i = 0; i < phone.inputs().size(); ++i)
        EXPECT_EQ(phone.inputs()[i].sequence, quint32(i + 1));
    EXPECT_EQ(phone.inputs().size(), probes + qsizetype(std::size(rows)));
    EXPECT_EQ(phone.malformedFrames(), 0);
}

TEST_F(EventShareChannel, SequenceStartsAgainAtOneAfterARestart)
{
    make(0.02);
    startAndConnect();
    channel->sendBackButtonDown();
    ASSERT_TRUE(spinUntil([&] { return phone.inputs().size() >= 2; }));
    channel->stop();
    ASSERT_TRUE(spinUntil([&] { return channel->state() == ZROperatorStateStopped; }));
    const qsizetype before = phone.inputs().size();
    startAndConnect();
    EXPECT_EQ(phone.inputs()[before].sequence, 1u);
}

TEST_F(EventShareChannel, WheelIsDroppedBeforeTheFirstTickAndBehindAnotherSend)
{
    make(3600.0); // no wheel tick during the test
    startAndConnect();
    const qsizetype seen = phone.inputs().size();
    channel->sendMouseWheelEventType(7, 1, 1);
    channel->sendMouseMoveInX(2, 2);
    channel->sendMouseWheelEventType(8, 3, 3);
    channel->sendMouseUpInX(4, 4);
    ASSERT_TRUE(spinUntil([&] { return phone.inputs().size() == seen + 2; }));
    spinFor(100);
    ASSERT_EQ(phone.inputs().size(), seen + 2);
    EXPECT_EQ(phone.inputs()[seen].json["MSG"], "TOUCH_EVENT");
    EXPECT_EQ(phone.inputs()[seen + 1].json["MSG"], "TOUCH_EVENT");
    // A dropped message takes no sequence number.
    EXPECT_EQ(phone.inputs()[seen + 1].sequence, phone.inputs()[seen].sequence + 1);
}

TEST_F(EventShareChannel, InputBeforeTheConnectionAndAfterADisconnectIsDropped)
{
    make(0.02);
    channel->sendMouseDownInX(1, 1); // not started
    startAndConnect();
    EXPECT_EQ(phone.inputs().first().sequence, 1u);
    EXPECT_EQ(phone.inputs().first().json["MSG"], "KEY_EVENT");

    phone.closeConnection();
    const qsizetype seen = phone.inputs().size();
    const std::uint32_t next = channel->sequenceNumber();
    spinFor(100);
    channel->sendMouseDownInX(2, 2);
    channel->sendHomeButtonDown();
    spinFor(100);
    EXPECT_EQ(phone.inputs().size(), seen);
    EXPECT_EQ(channel->sequenceNumber(), next);
    // The channel never reports itself started, and a lost connection does not end it.
    EXPECT_EQ(channel->state(), ZROperatorStateSettingUp);
    EXPECT_EQ(parent.stops, 0);
}

TEST_F(EventShareChannel, RefusedConnectionLeavesTheChannelSettingUp)
{
    make(0.02, 1); // nothing listens on loopback port 1
    channel->start();
    ASSERT_TRUE(spinUntil([&] { return channel->state() == ZROperatorStateSettingUp; }));
    spinFor(100);
    channel->sendMouseDownInX(1, 1);
    EXPECT_EQ(channel->sequenceNumber(), 1u);
    EXPECT_EQ(channel->state(), ZROperatorStateSettingUp);
}

// The channel only sends: whatever the phone writes back is read and let go,
// not kept for a reader that never comes.
TEST_F(EventShareChannel, BytesFromThePhoneAreNotKept)
{
    make(0.05);
    startAndConnect();
    auto* socket = channel->findChild<QTcpSocket*>();
    ASSERT_TRUE(socket);
    const QByteArray block(1 << 20, 'x');
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(phone.send(block));
    ASSERT_TRUE(spinUntil([&] { return phone.bytesToWrite() == 0; }, 20000)) << "the phone's 16 MiB are out";
    spinFor(200);
    EXPECT_LT(socket->bytesAvailable(), 1 << 20);
    // The channel still sends.
    const qsizetype seen = phone.inputs().size();
    channel->sendHomeButtonDown();
    EXPECT_TRUE(spinUntil([&] { return phone.inputs().size() > seen; }));
}

} // namespace
