// What the session sends, as tshark dissects it: PCMU packets and RFC 4733
// telephone events (payload type 101, which tshark reads as events).
#include "voice_engine/proto/RTPInterface.h"
#include "voice_engine/session/SessionTxRx.h"

#include "InteropPrograms.h"
#include "SessionTestEngine.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using session_test::Bytes;
using namespace voice_interop;

TEST(SessionTshark, AudioAndTelephoneEventsDissect)
{
    VQ_REQUIRE_PROGRAM(tshark, "tshark");
    __XAN_RTPInterface_Init();
    session_test::TestEngine engine;
    CSessionTxRx session(engine);
    session.Initialize(0);
    session.SetSendSSRC(0xCAFE0001);
    session.m_dtmfEventRing.create(80);
    const _stNAE_CodecInfo r = session_test::record("PCMU", 0, 8000, 64000, 20);
    ASSERT_EQ(session.SetSendCodec(&r), 0);
    ASSERT_EQ(session.m_txStream.InitCodec(), 0);
    ASSERT_EQ(session.InitializeRTPSession(), 0);
    session.m_RtpSession.timestampBase = 8000;
    session.m_dtmfMode = 0;
    session.m_dtmfPayloadType = 101;

    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 160; ++k)
            session.m_txStream.m_pcmFrame[k] = int16_t(4000 * std::sin(k * 0.2));
        session.HandleNotification();
        session.SendAudio(0);
    }
    for (int i = 1; i <= 3; ++i) {
        const uint8_t event[4] = {11, uint8_t(i == 3 ? 0x8F : 0x0F), 0, uint8_t(160 * i / 2)};
        session.m_dtmfEventRing.write(event, 4);
        session.SendAudio(0);
    }
    ASSERT_EQ(engine.rtpSent.size(), 6u);
    session.TerminateRTPSession();

    ScratchDir dir;
    const std::string pcap = dir.file("rtp.pcap");
    ASSERT_TRUE(writePcap(pcap, engine.rtpSent, 40000, 5004));
    const auto rows = tsharkFields(tshark, pcap, "udp.port==5004,rtp",
                                   {"rtp.p_type", "rtp.timestamp", "rtp.ssrc", "rtpevent.event_id",
                                    "rtpevent.end_of_event", "rtpevent.volume", "rtpevent.duration"},
                                   dir.path());
    ASSERT_EQ(rows.size(), 6u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tsharkNumber(rows[i][0]), 0u);
        EXPECT_EQ(tsharkNumber(rows[i][1]), 8000u + 160u * (i + 1));
        EXPECT_EQ(tsharkNumber(rows[i][2]), 0xCAFE0001u);
        EXPECT_TRUE(rows[i][3].empty());
    }
    for (size_t i = 3; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tsharkNumber(rows[i][0]), 101u);
        EXPECT_EQ(tsharkNumber(rows[i][1]), 8000u + 160u * 4); // the event's start
        EXPECT_EQ(tsharkNumber(rows[i][3]), 11u);               // '#'
        EXPECT_EQ(tsharkNumber(rows[i][4]), i == 5 ? 1u : 0u);
        EXPECT_EQ(tsharkNumber(rows[i][5]), 15u);
        EXPECT_EQ(tsharkNumber(rows[i][6]), 80u * (i - 2));
    }
}

} // namespace
