// One session's AMR-NB and PCMU packets through another session's receive
// path into its jitter buffer, played out by its receive stream in virtual
// 10 ms steps through the real codec adapters: what comes out correlates
// with what went in.
#include "voice_engine/codec/JitterBufferCodecs.h"
#include "voice_engine/jbcplc/JitterBufferInstances.h"
#include "voice_engine/proto/RTPClock.h"
#include "voice_engine/proto/RTPInterface.h"
#include "voice_engine/session/SessionTxRx.h"

#include "SessionTestEngine.h"
#include "VoiceProtoTestSupport.h"
#include "codec/CodecTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Runs a sender and a receiver session in one thread on a hand-driven clock. Each 20 ms frame goes
// through the sender, the test engine catches the packets, and they are fed to the receiver before
// its stream plays two 10 ms steps. The clock, the jitter buffers and the codec adapters are
// global, so each case sets them up anew and puts them back at its end.
uint32_t g_nowMs = 0;
uint32_t virtualNow() { return g_nowMs; }

TEST(SessionEndToEnd, PacketsPlayOutThroughTheRealCodecAdapters)
{
    struct Case {
        const char* codec;
        int pt, bitRate, packetizationMode;
    };
    for (const Case& c : {Case{"AMR-NB", 96, 12200, 1}, Case{"AMR-NB", 96, 12200, 0}, Case{"PCMU", 0, 64000, 0}}) {
        SCOPED_TRACE(testing::Message() << c.codec << " mode " << c.packetizationMode);
        __XAN_RTPInterface_Init();
        Init_JBC_Buffer_All();
        VoiceCodecs_RegisterWithJitterBuffer();
        g_nowMs = 100000;
        xan_set_tick_source(virtualNow);
        JBC_SetClock(virtualNow);

        session_test::TestEngine engine;
        CSessionTxRx sender(engine), receiver(engine);
        const _stNAE_CodecInfo r = session_test::record(c.codec, c.pt, 8000, c.bitRate, 20);
        for (CSessionTxRx* s : {&sender, &receiver}) {
            s->Initialize(0);
            ASSERT_EQ(s->SetSendCodec(&r), 0);
            // Both ends need the same mode, or the receiver would unpack a payload layout the
            // sender did not use.
            s->m_packetizationMode = uint8_t(c.packetizationMode);
            ASSERT_EQ(s->InitializeRTPSession(), 0);
        }
        ASSERT_EQ(sender.m_txStream.InitCodec(), 0);
        // The stream is bound to the sender's SSRC, so the sender's RTP session has to be
        // initialized first.
        ASSERT_EQ(receiver.CreateStream(sender.m_sendSsrc, 0), 0);
        JBC_GlobVars_t& jbc = *pJBC_CH[receiver.m_streams.records[0].nJBCID];

        const codec_test::Pcm source = codec_test::sweep(8000, 2.0);
        codec_test::Pcm played;
        // 160 samples are 20 ms at 8 kHz; a tail shorter than a frame is not sent.
        for (size_t at = 0; at + 160 <= source.size(); at += 160) {
            std::copy(source.begin() + long(at), source.begin() + long(at + 160), sender.m_txStream.m_pcmFrame);
            sender.HandleNotification();
            sender.SendAudio(0);
            for (session_test::Bytes& packet : engine.rtpSent)
                ASSERT_EQ(receiver.ProcessRTPPacket(packet.data(), int(packet.size())), 0);
            engine.rtpSent.clear();
            // Two steps of 10 ms use up the 20 ms just sent, so playout neither starves nor falls
            // behind.
            for (int step = 0; step < 2; ++step) {
                g_nowMs += 10;
                const int n = receiver.m_pRxStream[0]->ProcessPacket({receiver.m_sendCodec, receiver.m_dtmfMode}, jbc);
                // A negative result adds no samples instead of giving an end before the beginning.
                played.insert(played.end(), jbc.outputFrame, jbc.outputFrame + std::max(n, 0));
            }
        }
        EXPECT_GT(codec_test::bestCorrelation(source, played, 1600), 0.75);
        sender.TerminateRTPSession();
        receiver.DeleteStream(0);
        receiver.TerminateRTPSession();
        // Later tests in this process must not run on a clock that stands still.
        xan_set_tick_source(nullptr);
        JBC_SetClock(nullptr);
        JBC_SetCodecAdapters(JbcCodecAdapters{});
    }
}

} // namespace
