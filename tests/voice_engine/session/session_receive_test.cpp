// The session's receive path: packets into the jitter buffer by stream,
// the integer size limit, SSRC routing, telephone events, SRTP failures as
// events, and RTCP reports into events, callbacks and the loss history.
#include "voice_engine/jbcplc/JitterBufferInstances.h"
#include "voice_engine/proto/RTPClock.h"
#include "voice_engine/proto/RTPInterface.h"
#include "voice_engine/session/SessionTxRx.h"

#include "SessionTestEngine.h"
#include "SrtpReference.h"
#include "VoiceProtoTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using session_test::Bytes;

// Feeds hand-built RTP and RTCP datagrams to a session and looks at where they end up: in a jitter
// buffer instance, the event ring, the engine's event list or an application callback. The fixture
// stands in for CreateStream by tying one instance to stream record 0, and the estimator's last
// sequence number shows whether a packet was taken in. The tests without the fixture build their
// own sessions for the stream table, comfort noise and pass-through. Jitter buffers and RTP
// instances are global, so each test initializes them first.
class SessionReceive : public testing::Test {
protected:
    void SetUp() override
    {
        __XAN_RTPInterface_Init();
        Init_JBC_Buffer_All();
        session.Initialize(0);
        // The telephone-event test reads its events back from this ring.
        session.m_rxStream.m_eventRing.create(80);
    }
    void TearDown() override
    {
        session.TerminateRTPSession();
        session.TerminateRTCPSession();
        Terminate_Tw_JBC_ALL();
    }

    // Call EnableSRTP before this where a test needs it. A failed ASSERT in here leaves only this
    // helper; the test itself goes on.
    void start(const char* codec, int pt, int rate, int bitRate)
    {
        const _stNAE_CodecInfo r = session_test::record(codec, pt, rate, bitRate, 20);
        ASSERT_EQ(session.SetSendCodec(&r), 0);
        ASSERT_EQ(session.InitializeRTPSession(), 0);
        instance = Create_JBC_Buffer_CH(*session.m_sendCodec, 0);
        ASSERT_GE(instance, 0);
        ASSERT_LT(instance, kJbcInstances);
        // Routing finds the instance through the record. The stream count stays 0, so every SSRC
        // goes to stream 0.
        session.m_streams.records[0].nJBCID = instance;
    }

    // The sequence number of the last packet the jitter buffer took in.
    int lastTaken() const { return pJBC_CH[instance]->estimator->lastSequence; }

    // The datagram is taken by value, since the session gets a writable buffer and may change it
    // in place.
    int feed(Bytes datagram) { return session.ProcessRTPPacket(datagram.data(), int(datagram.size())); }

    session_test::TestEngine engine;
    CSessionTxRx session{engine};
    int instance = -1;
};

TEST_F(SessionReceive, PacketsReachTheJitterBufferOfStreamZero)
{
    start("PCMU", 0, 8000, 64000);
    ASSERT_EQ(feed(voice_test::rtpDatagram(11, 160, 0x5555, 160)), 0);
    EXPECT_EQ(lastTaken(), 11);
    ASSERT_EQ(feed(voice_test::rtpDatagram(12, 320, 0x6666, 160)), 0); // no added stream: any SSRC
    EXPECT_EQ(lastTaken(), 12);
}

TEST_F(SessionReceive, SizeLimitOfCodecsOtherThanAmr)
{
    struct Case {
        const char* codec;
        int pt, rate, bitRate, limit;
    };
    // The limit is bytes per second over packets per second, plus 2, in whole numbers. With 60 ms
    // packets 1000 / 60 gives 16, so SILK has 30000 / 8 / 16 + 2 = 236 and PCMU 64000 / 8 / 16 + 2
    // = 502.
    for (const Case& c : {Case{"SILK", 100, 16000, 30000, 236}, Case{"PCMU", 0, 8000, 64000, 502}}) {
        SCOPED_TRACE(c.codec);
        start(c.codec, c.pt, c.rate, c.bitRate);
        EXPECT_EQ(feed(voice_test::rtpDatagram(1, 960, 0x5555, c.limit, uint8_t(c.pt))), 0);
        EXPECT_EQ(feed(voice_test::rtpDatagram(2, 1920, 0x5555, c.limit + 1, uint8_t(c.pt))), -1);
        // The next case calls start() again, so the RTP session and the jitter buffers have to be
        // fresh.
        session.TerminateRTPSession();
        Terminate_Tw_JBC_ALL();
        Init_JBC_Buffer_All();
    }
}

TEST_F(SessionReceive, AddedStreamsTakeOnlyTheirSsrc)
{
    start("PCMU", 0, 8000, 64000);
    // A count above 0 on a single channel turns on matching by SSRC.
    session.m_nStreams = 1;
    session.m_streams.records[0].SSRC = 0xAAAA0001;
    session.m_streams.records[0].nStreamID = 0;
    EXPECT_EQ(feed(voice_test::rtpDatagram(21, 160, 0xAAAA0001, 160)), 0);
    EXPECT_EQ(lastTaken(), 21);
    // A packet of an unknown SSRC is dropped without an error: the result is 0, but the last
    // sequence number stays 21.
    EXPECT_EQ(feed(voice_test::rtpDatagram(22, 320, 0xBBBB0002, 160)), 0);
    EXPECT_EQ(lastTaken(), 21);
    EXPECT_EQ(feed(voice_test::rtpDatagram(23, 480, 0xAAAA0001, 160)), 0);
    EXPECT_EQ(lastTaken(), 23);
}

TEST_F(SessionReceive, TelephoneEventsGoToTheEventRing)
{
    start("PCMU", 0, 8000, 64000);
    session.m_dtmfPayloadType = 101;
    Bytes event = voice_test::rtpDatagram(1, 160, 0x5555, 0, 101);
    // Event 5, end bit clear, volume 10, duration 0x00A0 = 160 timestamp units, which is 20 ms at
    // 8 kHz.
    event.insert(event.end(), {0x05, 0x0A, 0x00, 0xA0});
    // Audio goes first, so the 30 checked below shows that the event, with sequence number 1,
    // never reached the estimator.
    EXPECT_EQ(feed(voice_test::rtpDatagram(30, 0, 0x5555, 160)), 0);
    EXPECT_EQ(feed(event), 0);
    EXPECT_EQ(lastTaken(), 30);
    EXPECT_EQ(pJBC_CH[instance]->telephoneEvent, 1);
    uint8_t read[4] = {};
    ASSERT_EQ(session.m_rxStream.m_eventRing.read(read, 4), 1);
    EXPECT_EQ(Bytes(read, read + 4), (Bytes{0x05, 0x0A, 0x00, 0xA0}));
}

TEST_F(SessionReceive, WrongSrtpKeyRaisesEvent82AndFeedsNothing)
{
    const Bytes ours(30, 0x11), theirs(30, 0x22);
    ASSERT_EQ(session.EnableSRTP(3, 1, reinterpret_cast<const char*>(ours.data()), 30), 0);
    start("PCMU", 0, 8000, 64000);
    // One packet under the right key sets the mark at 40; the three under the wrong key must raise
    // an event each and leave it there.
    EXPECT_EQ(feed(srtp_reference::protectRtp(ours, voice_test::rtpDatagram(40, 0, 0x5555, 160), {true, 10})), 0);
    for (uint16_t seq = 41; seq <= 43; ++seq)
        EXPECT_NE(feed(srtp_reference::protectRtp(theirs, voice_test::rtpDatagram(seq, seq * 160u, 0x5555, 160),
                                                  {true, 10})),
                  0);
    EXPECT_EQ(engine.count(82), 3);
    EXPECT_EQ(lastTaken(), 40);
}

TEST_F(SessionReceive, RtcpReportsBecomeEventsAndLoss)
{
    start("PCMU", 0, 8000, 64000);
    ASSERT_EQ(session.InitializeRTCPSession(), 0);
    // The phone's pair of instances builds a sender report.
    const int peerTx = __XAN_RTPInterface_InitRTP(0x5555), peerRx = __XAN_RTPInterface_InitRTP(-1);
    const int peerTxRtcp = __XAN_RTPInterface_InitRTCP(peerTx, 1), peerRxRtcp = __XAN_RTPInterface_InitRTCP(peerRx, 0);
    int32_t words = 0;
    uint8_t* sr = __XAN_RTPInterface_MakeRTCP_SR(peerTxRtcp, peerRxRtcp, peerTx, peerRx, &words);
    ASSERT_NE(sr, nullptr);
    // The count follows the RTCP length field, 32-bit words less one, hence (words + 1) x 4
    // octets.
    Bytes report(sr, sr + (words + 1) * 4);
    // Starts at a value no loss-free report gives, so the 0 below proves it was written.
    unsigned lost = 99;
    ShiftLossHistory(session.m_loss);
    EXPECT_EQ(session.ProcessRTCPPacket(report.data(), int(report.size()), &lost), 0);
    EXPECT_EQ(engine.count(43), 1);
    EXPECT_EQ(engine.reports.size(), 1u);
    EXPECT_EQ(lost, 0u);

    // Three octets are less than the 4-octet RTCP header.
    Bytes garbage = {0x12, 0x34, 0x56};
    EXPECT_EQ(session.ProcessRTCPPacket(garbage.data(), int(garbage.size()), &lost), 45);
    EXPECT_EQ(engine.count(48), 1);

    const uint8_t data[4] = {1, 2, 3, 4}, name[4] = {'N', 'A', 'E', '1'};
    RTCP_AppRequest app;
    app.dataLength = 4;
    app.data = data;
    uint8_t* a = __XAN_RTPInterface_MakeRTCP_App(peerTxRtcp, &app, 3, name, &words);
    ASSERT_NE(a, nullptr);
    // Unlike the sender report above, the size comes back in octets here, so it is used as it is.
    Bytes appPacket(a, a + words);
    EXPECT_EQ(session.ProcessRTCPPacket(appPacket.data(), int(appPacket.size()), &lost), 0);
    EXPECT_EQ(engine.count(46), 1); // no APP handler yet: only the event
    // Static, because a lambda handed over as a plain function pointer cannot capture; cleared in
    // case the test is repeated.
    static std::vector<Bytes> apps;
    apps.clear();
    ASSERT_EQ(session.SetRTCPAPPRecvHandler([](int ch, unsigned char subtype, unsigned char* name, unsigned char* data,
                                               unsigned len) {
                  Bytes b{uint8_t(ch), subtype};
                  b.insert(b.end(), name, name + 4);
                  b.insert(b.end(), data, data + len);
                  apps.push_back(b);
                  return 0;
              }),
              0);
    EXPECT_EQ(session.ProcessRTCPPacket(appPacket.data(), int(appPacket.size()), &lost), 0);
    EXPECT_EQ(engine.count(46), 2);
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0], (Bytes{0, 3, 'N', 'A', 'E', '1', 1, 2, 3, 4}));
}

TEST(SessionStreams, CreateRouteAndDelete)
{
    __XAN_RTPInterface_Init();
    Init_JBC_Buffer_All();
    session_test::TestEngine engine;
    CSessionTxRx session(engine);
    session.Initialize(0);
    EXPECT_EQ(session.CreateStream(0x1111, 0), -28); // no send codec yet
    const _stNAE_CodecInfo r = session_test::record("AMR-WB", 97, 16000, 23850, 20);
    ASSERT_EQ(session.SetSendCodec(&r), 0);
    ASSERT_EQ(session.InitializeRTPSession(), 0);
    ASSERT_EQ(session.CreateStream(0x1111, 0), 0);
    ASSERT_EQ(session.CreateStream(0x2222, 0), 1);
    EXPECT_EQ(session.m_nStreams, 2);
    const int second = session.m_streams.records[1].nJBCID;
    ASSERT_GE(second, 0);
    EXPECT_NE(second, session.m_streams.records[0].nJBCID);
    // Each stream's instance decodes with that stream's own decoder.
    EXPECT_EQ(pJBC_CH[second]->decoder, session.m_pRxStream[1]->m_codecparam.handle);
    EXPECT_NE(pJBC_CH[second]->decoder, nullptr);
    int64_t room = 0;
    session.m_pRxStream[1]->m_renderRing.writeCount(room);
    EXPECT_EQ(room, 30 * 640);

    // With one channel and added streams, packets find their stream by SSRC.
    EXPECT_EQ(session.m_streams.route(0x2222, 1, session.m_nStreams), 1);
    EXPECT_EQ(session.DeleteStream(1), 0);
    EXPECT_EQ(pJBC_CH[second], nullptr);
    EXPECT_EQ(session.m_streams.route(0x2222, 1, session.m_nStreams), -1);
    // The record is already free, so a second delete is refused rather than freeing the instance
    // twice.
    EXPECT_EQ(session.DeleteStream(1), -1);
    EXPECT_EQ(session.DeleteStream(20), -1);
    EXPECT_EQ(engine.pauses, 4); // the refusals by number pause nothing
    // A pause without its resume would leave the media threads stopped.
    EXPECT_EQ(engine.resumes, engine.pauses);

    // Media threads that do not pause leave the table as it is.
    engine.refusePause = true;
    EXPECT_EQ(session.CreateStream(0x3333, 0), CSessionTxRx::kStreamsBusy);
    EXPECT_EQ(session.DeleteStream(0), CSessionTxRx::kStreamsBusy);
    EXPECT_EQ(session.m_nStreams, 1);
    EXPECT_NE(session.m_pRxStream[0], nullptr);
    EXPECT_EQ(session.m_streams.records[1].nJBCID, -1);
    engine.refusePause = false;

    // A rate without render frames is refused before an instance is taken.
    session.m_sendCodec->samplingRate = 44100;
    EXPECT_EQ(session.CreateStream(0x3333, 0), -1);
    EXPECT_EQ(session.m_streams.records[1].nJBCID, -1);
    // Only the count is forced up, to reach the refusal for a full table; it goes back to the real
    // 1 before the teardown.
    session.m_nStreams = 20;
    EXPECT_EQ(session.CreateStream(0x4444, 0), -55);
    session.m_nStreams = 1;
    session.TerminateRTPSession();
    Terminate_Tw_JBC_ALL();
}

// Comfort-noise payloads reaching a stream play as noise at the level their
// first octet signals, made by the stream the packets were routed to.
TEST(SessionStreams, ComfortNoisePlaysAtTheSignalledLevel)
{
    // Static, so that the clock lambdas can read it without a capture.
    static uint32_t nowMs = 0;
    xan_set_tick_source([] { return nowMs; });
    JBC_SetClock([] { return nowMs; });
    for (const int level : {20, 40}) {
        SCOPED_TRACE(level);
        __XAN_RTPInterface_Init();
        Init_JBC_Buffer_All();
        session_test::TestEngine engine;
        CSessionTxRx session(engine);
        session.Initialize(0);
        const _stNAE_CodecInfo r = session_test::record("PCMU", 0, 8000, 64000, 20);
        ASSERT_EQ(session.SetSendCodec(&r), 0);
        ASSERT_EQ(session.InitializeRTPSession(), 0);
        ASSERT_EQ(session.CreateStream(0x5555, 0), 0);
        JBC_GlobVars_t& jbc = *pJBC_CH[session.m_streams.records[0].nJBCID];
        const RxSessionView view{session.m_sendCodec, 1};
        std::vector<double> played;
        nowMs = 50000;
        // One 10 ms frame per packet, played as it comes.
        for (uint16_t seq = 1; seq <= 40; ++seq) {
            // Payload type 13 is comfort noise, here with the level as its only octet. The
            // timestamp moves by 80, which is 10 ms at 8 kHz.
            Bytes noise = voice_test::rtpDatagram(seq, seq * 80u, 0x5555, 1, 13);
            noise.back() = uint8_t(level);
            ASSERT_EQ(session.ProcessRTPPacket(noise.data(), int(noise.size())), 0);
            nowMs += 10;
            const int n = session.m_rxStream.ProcessPacket(view, jbc);
            played.insert(played.end(), jbc.outputFrame, jbc.outputFrame + std::max(n, 0));
        }
        ASSERT_GE(played.size(), 2000u);
        double power = 0;
        // Only the second half is measured, so the start of playout does not pull the level down.
        for (size_t i = played.size() / 2; i < played.size(); ++i)
            power += played[i] * played[i];
        const double rms = std::sqrt(power / double(played.size() - played.size() / 2));
        // The octet is a level in dB below full scale: 20 gives 32767 x 0.1 = 3277, and 40 gives
        // about 328. A quarter either way is allowed, since noise varies.
        const double expected = 32767 * std::pow(10.0, -level / 20.0);
        EXPECT_NEAR(rms, expected, expected / 4);
        session.TerminateRTPSession();
        Terminate_Tw_JBC_ALL();
    }
    xan_set_tick_source(nullptr);
    JBC_SetClock(nullptr);
}

TEST(SessionPassThrough, PacketsOfOneChannelGoOutUnchangedOnTheOther)
{
    __XAN_RTPInterface_Init();
    session_test::TestEngine engine;
    CSessionTxRx a(engine), b(engine);
    a.Initialize(0);
    b.Initialize(1);
    // Each session reaches the other through the engine's table, so both are entered before
    // packets flow.
    engine.sessions[0] = &a;
    engine.sessions[1] = &b;
    engine.passThrough = true;
    a.InitPassThrough();
    b.InitPassThrough();

    Bytes packet = voice_test::rtpDatagram(7, 1120, 0x0A0B0C0D, 160, 0);
    // The session works on a copy; the original stays as the reference for what comes out.
    Bytes copy = packet;
    EXPECT_EQ(a.ProcessRTPPacket(copy.data(), int(copy.size())), 0);
    Bytes tooLong = voice_test::rtpDatagram(8, 1280, 0x0A0B0C0D, 961, 0); // 973 bytes: more than a record holds
    EXPECT_EQ(a.ProcessRTPPacket(tooLong.data(), int(tooLong.size())), 0);

    EXPECT_EQ(b.SendAudioPassThrough(1), 0);
    // Having nothing to send also gives 0, so the number of packets sent is what tells the two
    // apart.
    EXPECT_EQ(b.SendAudioPassThrough(1), 0); // the long one was never kept
    ASSERT_EQ(engine.rtpSent.size(), 1u);
    EXPECT_EQ(engine.rtpSent[0], packet);
    EXPECT_EQ(b.SendAudioPassThrough(5), -100);

    // Twenty records fit; the twenty-first is dropped.
    for (int i = 0; i < 21; ++i) {
        copy = packet;
        a.ProcessRTPPacket(copy.data(), int(copy.size()));
    }
    // More calls than records, to drain them all: 20 kept ones and the 1 sent earlier make 21.
    for (int i = 0; i < 25; ++i)
        b.SendAudioPassThrough(1);
    EXPECT_EQ(engine.rtpSent.size(), 21u);
    a.TermPassThrough();
    b.TermPassThrough();
}

TEST_F(SessionReceive, SrtcpFailureIsEvent83)
{
    const Bytes key(30, 0x33);
    ASSERT_EQ(session.EnableSRTP(3, 1, reinterpret_cast<const char*>(key.data()), 30), 0);
    start("PCMU", 0, 8000, 64000);
    ASSERT_EQ(session.InitializeRTCPSession(), 0);
    // Shaped like a protected sender report: type 200, SSRC 0x5555, then the encrypted flag with
    // index 1 and a made-up 10-octet tag that cannot match the key.
    Bytes forged = {0x80, 200, 0x00, 0x06, 0, 0, 0x55, 0x55, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                    17, 18, 19, 20, 21, 22, 23, 24, 0x80, 0, 0, 1, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(session.ProcessRTCPPacket(forged.data(), int(forged.size()), nullptr), 18);
    EXPECT_EQ(engine.count(83), 1);
    // A report that fails authentication must not reach the callback.
    EXPECT_TRUE(engine.reports.empty());
}

} // namespace
