// The session's send path: whole RTP packets of G.711 and RFC 4733 events,
// AMR packets across ticks, SRTP against the reference protection, the
// external hook's header offset, the media socket's options and the BYE.
#include "voice_engine/codec/G711.h"
#include "voice_engine/proto/RTPInterface.h"
#include "voice_engine/session/SessionTxRx.h"

#include "InteropSupport.h"
#include "SessionTestEngine.h"
#include "SrtpReference.h"

#include <gtest/gtest.h>

#include <netinet/ip.h>
#include <sys/socket.h>

#include <cmath>

namespace {

using session_test::Bytes;

class SessionSend : public testing::Test {
protected:
    void SetUp() override
    {
        __XAN_RTPInterface_Init();
        session.Initialize(0);
        session.SetSendSSRC(0x11223344);
        session.m_dtmfEventRing.create(80);
        session.m_dtmfToneRing.create(6400);
    }
    void TearDown() override
    {
        session.TerminateRTPSession();
        session.TerminateRTCPSession();
    }

    void start(const char* codec, int pt, int rate, int bitRate, int packetTime)
    {
        const _stNAE_CodecInfo r = session_test::record(codec, pt, rate, bitRate, packetTime);
        ASSERT_EQ(session.SetSendCodec(&r), 0);
        ASSERT_EQ(session.m_txStream.InitCodec(), 0);
        ASSERT_EQ(session.InitializeRTPSession(), 0);
        session.m_RtpSession.timestampBase = 1000;
    }

    void tone(int samples)
    {
        for (int i = 0; i < samples; ++i)
            session.m_txStream.m_pcmFrame[i] = int16_t(std::lround(8000 * std::sin(i * 0.3 + phase_)));
        phase_ += 1;
    }

    uint16_t sequenceOf(const Bytes& p) const { return uint16_t(p[2] << 8 | p[3]); }

    session_test::TestEngine engine;
    CSessionTxRx session{engine};

private:
    double phase_ = 0;
};

TEST_F(SessionSend, PcmuPacket)
{
    start("PCMU", 0, 8000, 64000, 20);
    tone(160);
    Bytes ulaw(160);
    ulaw_compress(G711Param{160, session.m_txStream.m_pcmFrame, ulaw.data()});
    session.HandleNotification();
    ASSERT_EQ(session.SendAudio(0), 0);
    ASSERT_EQ(engine.rtpSent.size(), 1u);
    const Bytes& p = engine.rtpSent[0];
    const uint16_t seq = sequenceOf(p);
    Bytes expected = {
        0x80,                                 // V 2, no padding, extension or CSRC
        0x00,                                 // M 0, PT 0 (PCMU)
        uint8_t(seq >> 8), uint8_t(seq),      // sequence number (the RTP layer's start)
        0x00, 0x00, 0x04, 0x88,               // timestamp 1000 + 160
        0x11, 0x22, 0x33, 0x44,               // SSRC
    };
    expected.insert(expected.end(), ulaw.begin(), ulaw.end()); // 160 mu-law octets
    EXPECT_EQ(p, expected);
    EXPECT_EQ(session.m_sessionTimeStamp, 1160u);
}

TEST_F(SessionSend, MuteAndInBandToneReplaceTheCapturedFrame)
{
    start("PCMU", 0, 8000, 64000, 20);
    tone(160);
    session.m_txStream.SetMuteRecord(1);
    session.HandleNotification();
    session.SendAudio(0);
    ASSERT_EQ(engine.rtpSent.size(), 1u);
    EXPECT_EQ(Bytes(engine.rtpSent[0].begin() + 12, engine.rtpSent[0].end()), Bytes(160, g711::ulawFromLinear(255)));

    // A whole tone frame waiting in the ring goes out instead of the audio.
    session.m_txStream.SetMuteRecord(0);
    int16_t digit[160];
    for (int i = 0; i < 160; ++i)
        digit[i] = int16_t(i * 50 - 4000);
    session.m_dtmfToneRing.write(digit, sizeof digit);
    tone(160);
    session.HandleNotification();
    session.SendAudio(0);
    Bytes ulaw(160);
    ulaw_compress(G711Param{160, digit, ulaw.data()});
    ASSERT_EQ(engine.rtpSent.size(), 2u);
    EXPECT_EQ(Bytes(engine.rtpSent[1].begin() + 12, engine.rtpSent[1].end()), ulaw);
}

TEST_F(SessionSend, SilkGathersFortyMsPerPacketAndTakesTheLossEstimate)
{
    if (!silkAvailable())
        GTEST_SKIP() << "built without the SILK SDK";
    _stNAE_CodecInfo r = session_test::record("SILK", 100, 16000, 30000, 40);
    r.maxAverageBitRate = 30000;
    ASSERT_EQ(session.SetSendCodec(&r), 0);
    ASSERT_EQ(session.m_txStream.InitCodec(), 0);
    ASSERT_EQ(session.InitializeRTPSession(), 0);
    session.m_RtpSession.timestampBase = 0;
    RecordReportedLoss(session.m_loss, 26); // 10 % in the last sender report
    for (int tick = 0; tick < 6; ++tick) {
        tone(320);
        session.HandleNotification();
        session.SendAudio(0);
    }
    ASSERT_EQ(engine.rtpSent.size(), 3u);
    // 0.64 x 10.16 stepped up; the newest stays above that, so it holds.
    EXPECT_EQ(session.m_txStream.m_silk.packetLossPercentage, 8);
    for (size_t i = 0; i < 3; ++i) {
        const Bytes& p = engine.rtpSent[i];
        EXPECT_EQ(p[1], 100);
        const uint32_t ts = uint32_t(p[4] << 24 | p[5] << 16 | p[6] << 8 | p[7]);
        EXPECT_EQ(ts, 640u * (i + 1));
    }
    void* dec = silkCreateDecoder(16000);
    int16_t pcm[1440];
    const Bytes& last = engine.rtpSent.back();
    EXPECT_EQ(silkDecodePacket(dec, last.data() + 12, int(last.size() - 12), pcm, 1440, 0), 640);
    silkDeleteDecoder(dec);
}

TEST_F(SessionSend, PcmaIn30MsPacketsEveryThirdTenMsTick)
{
    start("PCMA", 8, 8000, 64000, 30);
    for (int tick = 0; tick < 6; ++tick) {
        tone(80);
        session.HandleNotification();
        session.SendAudio(0);
    }
    ASSERT_EQ(engine.rtpSent.size(), 2u);
    for (const Bytes& p : engine.rtpSent) {
        EXPECT_EQ(p.size(), 12u + 240u);
        EXPECT_EQ(p[1], 8);
    }
    EXPECT_EQ(uint16_t(sequenceOf(engine.rtpSent[1]) - sequenceOf(engine.rtpSent[0])), 1);
}

TEST_F(SessionSend, TelephoneEventPacketsShareOneTimestamp)
{
    start("PCMU", 0, 8000, 64000, 20);
    session.m_dtmfMode = 0;
    session.m_dtmfPayloadType = 101;
    for (int i = 1; i <= 10; ++i) {
        const uint16_t duration = uint16_t(160 * i);
        const uint8_t event[4] = {5, uint8_t(i == 10 ? 0x8A : 0x0A), uint8_t(duration >> 8), uint8_t(duration)};
        session.m_dtmfEventRing.write(event, 4);
        session.SendAudio(0);
    }
    ASSERT_EQ(engine.rtpSent.size(), 10u);
    for (const Bytes& p : engine.rtpSent) {
        EXPECT_EQ(p[1], 101);
        EXPECT_EQ(Bytes(p.begin() + 4, p.begin() + 8), (Bytes{0x00, 0x00, 0x04, 0x88})); // the event's start
    }
    const Bytes& last = engine.rtpSent.back();
    const uint16_t seq = sequenceOf(last);
    EXPECT_EQ(last, (Bytes{
                        0x80,                            // V 2
                        0x65,                            // M 0, PT 101 (telephone-event)
                        uint8_t(seq >> 8), uint8_t(seq), // sequence number
                        0x00, 0x00, 0x04, 0x88,          // timestamp: the first event packet's
                        0x11, 0x22, 0x33, 0x44,          // SSRC
                        0x05,                            // event 5
                        0x8A,                            // E 1, R 0, volume 10
                        0x06, 0x40,                      // duration 1600
                    }));
    EXPECT_EQ(session.m_eventPackets, 0);
    // Audio after the event is stamped by the timestamp base again.
    tone(160);
    session.HandleNotification();
    session.SendAudio(0);
    EXPECT_EQ(Bytes(engine.rtpSent.back().begin() + 4, engine.rtpSent.back().begin() + 8),
              (Bytes{0x00, 0x00, 0x0A, 0xC8})); // 1000 + 11 x 160
}

TEST_F(SessionSend, AmrOctetAlignedAcrossTwoTicksAndModeTwoSendsNothing)
{
    start("AMR-NB", 96, 8000, 12200, 40);
    session.m_packetizationMode = 1;
    for (int tick = 0; tick < 2; ++tick) {
        tone(160);
        session.HandleNotification();
        session.SendAudio(0);
    }
    ASSERT_EQ(engine.rtpSent.size(), 1u);
    const Bytes& p = engine.rtpSent[0];
    EXPECT_EQ(p.size(), 12u + 65u);
    EXPECT_EQ(p[1], 96);
    EXPECT_EQ(Bytes(p.begin() + 12, p.begin() + 15), (Bytes{0xF0, 0xBC, 0x3C})); // CMR 15, ToC F 1 FT 7, ToC FT 7

    session.m_packetizationMode = 2;
    const uint32_t base = session.m_RtpSession.timestampBase;
    for (int tick = 0; tick < 2; ++tick) {
        tone(160);
        session.HandleNotification();
        session.SendAudio(0);
    }
    EXPECT_EQ(engine.rtpSent.size(), 1u);
    EXPECT_EQ(session.m_RtpSession.timestampBase, base + 320);
}

TEST_F(SessionSend, ReceivedCmrSetsTheModeAndIsEchoed)
{
    start("AMR-NB", 96, 8000, 12200, 20);
    session.m_packetizationMode = 1;
    session.m_receivedCmr = 2;
    tone(160);
    session.HandleNotification();
    session.SendAudio(0);
    ASSERT_EQ(engine.rtpSent.size(), 1u);
    const Bytes& p = engine.rtpSent[0];
    EXPECT_EQ(p[12], 0x20);             // CMR 2
    EXPECT_EQ(p[13], 2 << 3 | 0x04);    // FT 2 (5.9 kbit/s), Q 1
    EXPECT_EQ(p.size(), 12u + 2u + 15u); // CMR, ToC and 118 bits
    EXPECT_EQ(session.m_receivedCmr, 15);
}

TEST_F(SessionSend, SrtpEqualsTheReferenceProtection)
{
    const char key[] = "0123456789ABCDEF0123456789abcd";
    ASSERT_EQ(session.EnableSRTP(3, 1, key, 30), 0);
    start("PCMU", 0, 8000, 64000, 20);
    tone(160);
    Bytes ulaw(160);
    ulaw_compress(G711Param{160, session.m_txStream.m_pcmFrame, ulaw.data()});
    session.HandleNotification();
    session.SendAudio(0);
    ASSERT_EQ(engine.rtpSent.size(), 1u);
    const Bytes& sent = engine.rtpSent[0];
    Bytes plain(sent.begin(), sent.begin() + 12);
    plain.insert(plain.end(), ulaw.begin(), ulaw.end());
    EXPECT_EQ(sent, srtp_reference::protectRtp(Bytes(key, key + 30), plain, {true, 10}));
}

TEST_F(SessionSend, SrtpAskedForButNotOpenSendsAndTakesNothingInTheClear)
{
    start("PCMU", 0, 8000, 64000, 20);
    const char key[] = "0123456789ABCDEF0123456789abcd";
    ASSERT_EQ(session.EnableSRTP(3, 1, key, 30), 0); // after the streams would have opened
    tone(160);
    session.HandleNotification();
    session.SendAudio(0);
    EXPECT_TRUE(engine.rtpSent.empty());
    Bytes plain = {0x80, 0, 0, 1, 0, 0, 0, 160, 0, 0, 0x55, 0x55};
    plain.resize(12 + 160, 0xFF);
    EXPECT_NE(session.ProcessRTPPacket(plain.data(), int(plain.size())), 0);
    EXPECT_EQ(engine.count(82), 1);
}

TEST_F(SessionSend, ExternalHookGetsTheHeaderOffset)
{
    engine.headerOffset = 16;
    start("PCMU", 0, 8000, 64000, 20);
    tone(160);
    session.HandleNotification();
    session.SendAudio(0);
    ASSERT_EQ(engine.rtpSent.size(), 1u);
    EXPECT_EQ(engine.rtpSent[0].size(), 16u + 172u);
    EXPECT_EQ(Bytes(engine.rtpSent[0].begin(), engine.rtpSent[0].begin() + 17), [] {
        Bytes b(16, 0);
        b.push_back(0x80);
        return b;
    }());
}

TEST_F(SessionSend, MediaSocketOptionsAndLoopbackDelivery)
{
    engine.captureRtp = false;
    voice_interop::LoopbackUdp peer;
    std::strcpy(session.m_localAddress, "127.0.0.1");
    std::strcpy(session.m_remoteAddress, "127.0.0.1");
    session.m_iSendPort = peer.port();
    start("PCMU", 0, 8000, 64000, 20);
    const int fd = session.m_RtpSession.rtpSendSocket;
    ASSERT_GE(fd, 0);
    int tos = 0, buffer = 0;
    linger l{};
    socklen_t n = sizeof tos;
    getsockopt(fd, IPPROTO_IP, IP_TOS, &tos, &n);
    EXPECT_EQ(tos, 184);
    n = sizeof l;
    getsockopt(fd, SOL_SOCKET, SO_LINGER, &l, &n);
    EXPECT_EQ(l.l_onoff, 1);
    EXPECT_EQ(l.l_linger, 0);
    n = sizeof buffer;
    getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, &n);
    EXPECT_GE(buffer, 131072);

    tone(160);
    session.HandleNotification();
    session.SendAudio(0);
    const auto datagram = peer.receive(5000);
    ASSERT_TRUE(datagram.has_value());
    EXPECT_EQ(datagram->size(), 172u);
    EXPECT_EQ(session.CloseRTPSession(), 0);
    EXPECT_EQ(session.m_RtpSession.rtpSendSocket, -1);
}

TEST_F(SessionSend, BindFailureIsReported)
{
    engine.captureRtp = false;
    std::strcpy(session.m_localAddress, "192.0.2.1"); // not an address of this machine
    const _stNAE_CodecInfo r = session_test::record("PCMU", 0, 8000, 64000, 20);
    ASSERT_EQ(session.SetSendCodec(&r), 0);
    EXPECT_EQ(session.InitializeRTPSession(), -108);
}

TEST_F(SessionSend, ByeCarriesTheReason)
{
    start("PCMU", 0, 8000, 64000, 20);
    ASSERT_EQ(session.InitializeRTCPSession(), 0);
    ASSERT_EQ(session.SendRTCPBye(0), 0);
    ASSERT_EQ(engine.rtcpSent.size(), 1u);
    const Bytes& bye = engine.rtcpSent[0];
    ASSERT_GE(bye.size(), 20u);
    EXPECT_EQ(bye[0], 0x81); // V 2, one source
    EXPECT_EQ(bye[1], 203);  // BYE
    EXPECT_EQ(size_t((bye[2] << 8 | bye[3]) + 1) * 4, bye.size());
    EXPECT_EQ(Bytes(bye.begin() + 4, bye.begin() + 8), (Bytes{0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(std::string(bye.begin() + 9, bye.begin() + 9 + 11), "Session End");
}

TEST_F(SessionSend, ReportsAndByeGoOutAtTheirProtectedLength)
{
    const char key[] = "0123456789ABCDEF0123456789abcd";
    ASSERT_EQ(session.EnableSRTP(3, 1, key, 30), 0);
    start("PCMU", 0, 8000, 64000, 20);
    ASSERT_EQ(session.InitializeRTCPSession(), 0);
    ASSERT_EQ(session.SendRTCPReport(0), 0);
    ASSERT_EQ(session.SendRTCPBye(0), 0);
    ASSERT_EQ(engine.rtcpSent.size(), 2u);
    for (const Bytes& p : engine.rtcpSent) {
        const size_t plain = size_t((p[2] << 8 | p[3]) + 1) * 4;
        EXPECT_EQ(p.size(), plain + 4 + 10); // E flag and SRTCP index, 80-bit tag
    }
    EXPECT_EQ(engine.rtcpSent[0][1], 200);
}

} // namespace
