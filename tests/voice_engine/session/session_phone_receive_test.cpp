// The simulated phone's PCMU and octet-aligned AMR-NB over SRTP, received on
// a session's socket by the receive cycle, into the jitter buffer and played
// out through the real codec adapters (virtual 10 ms steps as packets come).
#include "voice_engine/codec/G711.h"
#include "voice_engine/codec/JitterBufferCodecs.h"
#include "voice_engine/jbcplc/JitterBufferInstances.h"
#include "voice_engine/jbcplc/PlayoutStep.h"
#include "voice_engine/proto/RTPClock.h"
#include "voice_engine/proto/RTPInterface.h"
#include "voice_engine/session/SessionTxRx.h"
#include "voice_engine/workers/ReceiveCycle.h"

#include "InteropSupport.h"
#include "SessionTestEngine.h"
#include "VoiceMediaPeer.h"
#include "codec/CodecTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace voice_interop;

uint32_t g_nowMs = 0;
uint32_t virtualNow() { return g_nowMs; }

class PhoneToSession : public testing::TestWithParam<bool> {};

TEST_P(PhoneToSession, StreamPlaysThroughOurReceivePath)
{
    const bool amr = GetParam();
    const char key[] = "PhoneCallMasterKeyAndSalt30oct";
    __XAN_RTPInterface_Init();
    Init_JBC_Buffer_All();
    VoiceCodecs_RegisterWithJitterBuffer();
    session_test::TestEngine engine;
    engine.captureRtp = false;
    CSessionTxRx session(engine);
    session.Initialize(0);
    const uint16_t port = freePortPair();
    std::strcpy(session.m_localAddress, "127.0.0.1");
    std::strcpy(session.m_remoteAddress, "127.0.0.1");
    session.m_iRecvPort = port;
    session.m_iSendPort = uint16_t(port + 2);
    ASSERT_EQ(session.EnableSRTP(3, 1, key, 30), 0);
    const _stNAE_CodecInfo r = amr ? session_test::record("AMR-NB", 97, 8000, 12200, 20) // the phone's offer
                                   : session_test::record("PCMU", 0, 8000, 64000, 20);
    ASSERT_EQ(session.SetSendCodec(&r), 0);
    session.m_packetizationMode = 1;
    ASSERT_EQ(session.InitializeRTPSession(), 0);
    ASSERT_EQ(session.CreateStream(0, 0), 0);
    engine.channels = 2; // the phone's SSRC is its own: with two channels every packet goes to stream 0
    JBC_GlobVars_t& jbc = *pJBC_CH[session.m_streams.records[0].nJBCID];

    const codec_test::Pcm source = codec_test::sweep(8000, 1.0);
    std::string error;
    std::thread phone([&] {
        EXPECT_TRUE(phonesim::VoiceMediaPeer::send(
            {amr ? phonesim::VoiceMediaConfig::Codec::AmrNb : phonesim::VoiceMediaConfig::Codec::Pcmu,
             base64(Bytes(key, key + 30)), 1},
            source, port, &error))
            << error;
    });
    // The phone's packets, however they come, within a bounded wait.
    g_nowMs = 50000;
    xan_set_tick_source(virtualNow);
    JBC_SetClock(virtualNow);
    WakeEvent wake;
    ReceiveCycle cycle(false);
    std::vector<ReceiveTarget> targets(1);
    targets[0].socket = session.m_RtpSession.rtpRecvSocket;
    targets[0].receives = true;
    int received = 0;
    targets[0].process = [&](uint8_t* p, int n) {
        if (session.ProcessRTPPacket(p, n) == 0)
            ++received;
    };
    codec_test::Pcm played;
    for (int pass = 0; pass < 400 && received < 50; ++pass) {
        const ReceiveCycleResult c = cycle.run(targets, wake);
        if (c.processed == 0 && received > 0 && pass > 100)
            break;
        // Play out in step with what came: 20 ms of virtual time per packet.
        for (int i = 0; i < 2 * c.processed; ++i) {
            g_nowMs += 10;
            const int n = JBC_ProcessPacket(jbc, 1.0f);
            played.insert(played.end(), jbc.outputFrame, jbc.outputFrame + std::max(n, 0));
        }
    }
    phone.join();
    for (int i = 0; i < 100; ++i) {
        g_nowMs += 10;
        const int n = JBC_ProcessPacket(jbc, 1.0f);
        played.insert(played.end(), jbc.outputFrame, jbc.outputFrame + std::max(n, 0));
    }
    xan_set_tick_source(nullptr);
    JBC_SetClock(nullptr);
    EXPECT_GE(received, 45);
    EXPECT_GT(codec_test::bestCorrelation(source, played, 2400), 0.7);
    session.DeleteStream(0);
    session.CloseRTPSession();
    session.TerminateRTPSession();
    JBC_SetCodecAdapters(JbcCodecAdapters{});
}

INSTANTIATE_TEST_SUITE_P(Codecs, PhoneToSession, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "AmrNb" : "Pcmu"; });

} // namespace
