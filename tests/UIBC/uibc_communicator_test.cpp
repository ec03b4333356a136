// The UIBC channel against the simulated phone's UIBC server.
#include "InputChannelFixture.h"
#include "UIBC/UIBCCommunicator.h"
#include "UIBCPhone.h"

#include <gtest/gtest.h>

#include <QAbstractSocket>
#include <QElapsedTimer>

using phonesim::UIBCPointer;
using vqtest::spinUntil;

namespace {

struct UIBCChannel : ::testing::Test {
    phonesim::UIBCPhone phone;
    inputtest::RecordingParent parent;
    std::shared_ptr<UIBCCommunicator> channel;
    int zoomEnds = 0;

    void SetUp() override
    {
        ASSERT_TRUE(phone.listen());
        PSSInputTiming timing;
        timing.zoomInterval = 0.05;
        channel = std::make_shared<UIBCCommunicator>(inputtest::loopbackConnection(), phone.port(), timing);
        channel->setParentOperator(&parent);
        channel->setZoomDidEndHandler([this] { ++zoomEnds; });
    }
    void TearDown() override
    {
        channel->setParentOperator(nullptr);
        channel->stop();
    }
    void startAndConnect()
    {
        channel->start();
        ASSERT_TRUE(spinUntil([&] { return channel->state() == ZROperatorStateStarted && phone.isConnected(); }));
    }
};

TEST_F(UIBCChannel, InputPostedBeforeTheConnectionIsWrittenInOrderOnceConnected)
{
    channel->sendMouseDownInX(540, 960);
    channel->sendMouseMoveToX(550, 970);
    channel->sendHomeButtonDown();
    channel->sendMouseUpInX(560, 980);
    EXPECT_EQ(channel->state(), ZROperatorStateStopped);
    startAndConnect();
    ASSERT_TRUE(spinUntil([&] { return phone.inputs().size() == 4; }));
    const auto& in = phone.inputs();
    EXPECT_EQ(in[0].inputType, 0);
    EXPECT_EQ(in[0].pointers, QList<UIBCPointer>({{0, 540, 960}}));
    EXPECT_EQ(in[1].inputType, 2);
    EXPECT_EQ(in[1].pointers, QList<UIBCPointer>({{0, 550, 970}}));
    EXPECT_EQ(in[2].inputType, 3);
    EXPECT_EQ(in[2].keyCode1, 0xFF1A);
    EXPECT_EQ(in[3].inputType, 1);
    EXPECT_EQ(in[3].pointers, QList<UIBCPointer>({{0, 560, 980}}));
    EXPECT_EQ(phone.malformedPackets(), 0);
}

TEST_F(UIBCChannel, ButtonsGoOutWithTheirKeyCodes)
{
    startAndConnect();
    // Bytes from the phone are read and thrown away.
    phone.sendToDesktop(QByteArray("\x00\xff garbage", 10));
    channel->sendMenuButtonDown();
    channel->sendMenuButtonUp();
    channel->sendBackButtonDown();
    channel->sendBackButtonUp();
    channel->sendHomeButtonUp();
    channel->sendAppSwitchButtonUp();
    ASSERT_TRUE(spinUntil([&] { return phone.inputs().size() == 6; }));
    const int expected[][2] = {{3, 0xFF19}, {4, 0xFF19}, {3, 0xFF1B}, {4, 0xFF1B}, {4, 0xFF1A}, {4, 0xFF1F}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(phone.inputs()[i].inputType, expected[i][0]) << i;
        EXPECT_EQ(phone.inputs()[i].keyCode1, expected[i][1]) << i;
        EXPECT_EQ(phone.inputs()[i].keyCode2, 0) << i;
    }
    EXPECT_EQ(channel->state(), ZROperatorStateStarted);
}

TEST_F(UIBCChannel, ZoomGesturePlaysOutOnePacketPerTick)
{
    startAndConnect();
    QElapsedTimer clock;
    clock.start();
    qint64 zoomEndedAtMs = -1;
    channel->setZoomDidEndHandler([&] {
        ++zoomEnds;
        zoomEndedAtMs = clock.elapsed();
    });
    channel->sendMouseDownPendingZoomInX(600, 1000);
    channel->sendDoubleMouseDownPendingZoomInX0(600, 1000, 500, 900);
    for (int i = 1; i <= 6; ++i)
        channel->sendDoubleMouseMovePendingZoomInX0(600 + 5 * i, 1000 + 5 * i, 500 - 5 * i, 900 - 5 * i);
    channel->sendDoubleMouseUpPendingZoomInX0(630, 1030, 470, 870);
    channel->sendMouseUpPendingZoomInX(630, 1030);
    // Nothing of the gesture is written at once, and the gesture is not over when queued.
    EXPECT_EQ(zoomEnds, 0);
    ASSERT_TRUE(spinUntil([&] { return phone.inputs().size() == 10; }));
    ASSERT_TRUE(spinUntil([&] { return zoomEnds == 1; }));
    // Ten ticks at the least; the end comes with the last packet, not before.
    EXPECT_GE(zoomEndedAtMs, 9 * 50 - 10);
    const auto& in = phone.inputs();
    EXPECT_GE(in[9].arrivalMs - in[0].arrivalMs, 9 * 50 / 2);
    for (int i = 1; i < 10; ++i)
        EXPECT_GE(in[i].arrivalMs, in[i - 1].arrivalMs);
    EXPECT_EQ(in[1].pointers, QList<UIBCPointer>({{1, 600, 1000}, {0, 500, 900}}));
    EXPECT_EQ(in[9].inputType, 1);
    EXPECT_EQ(in[9].pointers.size(), 1);
    vqtest::spinFor(150);
    EXPECT_EQ(zoomEnds, 1);
}

TEST_F(UIBCChannel, OrdinaryInputFlowsBetweenZoomTicks)
{
    startAndConnect();
    channel->sendMouseDownPendingZoomInX(1, 1);
    channel->sendMouseUpPendingZoomInX(1, 1);
    channel->sendMouseMoveToX(7, 7);
    ASSERT_TRUE(spinUntil([&] { return phone.inputs().size() == 3; }));
    EXPECT_EQ(phone.inputs()[0].pointers, QList<UIBCPointer>({{0, 7, 7}}));
}

TEST_F(UIBCChannel, PhoneClosingStopsTheChannelWithTheSocketError)
{
    startAndConnect();
    phone.closeConnection();
    ASSERT_TRUE(spinUntil([&] { return parent.stops == 1; }));
    ASSERT_TRUE(parent.error);
    EXPECT_EQ(parent.error->domain, UIBCCommunicatorErrorDomain);
    EXPECT_EQ(parent.error->code, long(QAbstractSocket::RemoteHostClosedError));
    EXPECT_EQ(channel->state(), ZROperatorStateStopped);
    // Input after the stop is dropped.
    channel->sendMouseDownInX(1, 1);
    vqtest::spinFor(50);
    EXPECT_TRUE(phone.inputs().isEmpty());
}

TEST_F(UIBCChannel, RefusedConnectionStopsTheChannel)
{
    // Nothing listens on loopback port 1.
    channel = std::make_shared<UIBCCommunicator>(inputtest::loopbackConnection(), 1, PSSInputTiming{});
    channel->setParentOperator(&parent);
    channel->start();
    ASSERT_TRUE(spinUntil([&] { return parent.stops == 1; }));
    ASSERT_TRUE(parent.error);
    EXPECT_EQ(parent.error->domain, UIBCCommunicatorErrorDomain);
}

} // namespace
