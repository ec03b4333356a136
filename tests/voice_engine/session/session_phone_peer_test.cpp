// The simulated phone's own FFmpeg-based media side decodes what a session
// sends over SRTP on 127.0.0.1: PCMU sample for sample, octet-aligned AMR-NB
// correlating with the source.
#include "voice_engine/codec/G711.h"
#include "voice_engine/proto/RTPInterface.h"
#include "voice_engine/session/SessionTxRx.h"

#include "InteropSupport.h"
#include "codec/CodecTestSupport.h"
#include "SessionTestEngine.h"
#include "VoiceMediaPeer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using phonesim::VoiceMediaConfig;
using phonesim::VoiceMediaPeer;
using session_test::Bytes;
using namespace voice_interop;

// Sends one second of audio from a session through a real loopback socket to the simulated phone's
// receiver and compares what that decodes with what was sent. The fixture sets up addresses and
// SRTP, and sendSecond() drives the send path and returns its input as the reference. Each test
// opens the phone first, then sets port and codec and starts the RTP session, and only then sends.
// The session and the phone share this one key.
const char kKey[] = "PhoneCallMasterKeyAndSalt30oct"; // 30 octets

class SessionToPhone : public testing::Test {
protected:
    void SetUp() override
    {
        __XAN_RTPInterface_Init();
        // The packets have to leave by the socket here, not end up in the engine's list.
        engine.captureRtp = false;
        session.Initialize(0);
        std::strcpy(session.m_localAddress, "127.0.0.1");
        std::strcpy(session.m_remoteAddress, "127.0.0.1");
        // Direction 3 sets the key for sending and receiving alike.
        ASSERT_EQ(session.EnableSRTP(3, 1, kKey, 30), 0);
    }
    void TearDown() override
    {
        session.CloseRTPSession();
        session.TerminateRTPSession();
    }

    // One second of a rising sweep at 8 kHz, sent frame by frame.
    std::vector<int16_t> sendSecond()
    {
        std::vector<int16_t> sent;
        double phase = 0;
        for (int frame = 0; frame < 50; ++frame) {
            for (int i = 0; i < 160; ++i) {
                const double t = (frame * 160 + i) / 8000.0;
                // The frequency is 200 x 13^t, so 200 Hz at the start and 2600 Hz after one
                // second. Adding up the phase keeps the wave free of jumps while the frequency
                // moves.
                phase += 2 * M_PI * 200 * std::pow(13.0, t) / 8000;
                session.m_txStream.m_pcmFrame[i] = int16_t(8000 * std::sin(phase));
            }
            sent.insert(sent.end(), session.m_txStream.m_pcmFrame, session.m_txStream.m_pcmFrame + 160);
            session.HandleNotification();
            session.SendAudio(0);
        }
        return sent;
    }

    session_test::TestEngine engine;
    CSessionTxRx session{engine};
    ScratchDir dir;
};

TEST_F(SessionToPhone, PcmuOverSrtp)
{
    const uint16_t port = freePortPair();
    VoiceMediaPeer::Receiver phone;
    std::string error;
    // The receiver must be listening before the first frame: UDP does not hold datagrams for a
    // port nobody has opened.
    ASSERT_TRUE(phone.open({VoiceMediaConfig::Codec::Pcmu, base64(Bytes(kKey, kKey + 30)), 1}, port, dir.path(),
                           &error))
        << error;
    session.m_iSendPort = port;
    const _stNAE_CodecInfo r = session_test::record("PCMU", 0, 8000, 64000, 20);
    ASSERT_EQ(session.SetSendCodec(&r), 0);
    ASSERT_EQ(session.m_txStream.InitCodec(), 0);
    ASSERT_EQ(session.InitializeRTPSession(), 0);
    const std::vector<int16_t> sent = sendSecond();
    std::vector<int16_t> expected;
    // Mu-law loses precision, so the reference goes through the same encode and decode; after that
    // the match can be exact.
    for (int16_t s : sent)
        expected.push_back(g711::linearFromUlaw(g711::ulawFromLinear(s)));
    const std::vector<int16_t> decoded = phone.decode(1.0, 5.0);
    ASSERT_EQ(decoded.size(), expected.size());
    EXPECT_EQ(decoded, expected);
}

TEST_F(SessionToPhone, OctetAlignedAmrOverSrtp)
{
    const uint16_t port = freePortPair();
    VoiceMediaPeer::Receiver phone;
    std::string error;
    ASSERT_TRUE(phone.open({VoiceMediaConfig::Codec::AmrNb, base64(Bytes(kKey, kKey + 30)), 1}, port, dir.path(),
                           &error))
        << error;
    session.m_iSendPort = port;
    const _stNAE_CodecInfo r = session_test::record("AMR-NB", 97, 8000, 12200, 20); // the phone's offer
    ASSERT_EQ(session.SetSendCodec(&r), 0);
    // Mode 1 is the octet-aligned layout the phone expects.
    session.m_packetizationMode = 1;
    ASSERT_EQ(session.m_txStream.InitCodec(), 0);
    ASSERT_EQ(session.InitializeRTPSession(), 0);
    const std::vector<int16_t> sent = sendSecond();
    const std::vector<int16_t> decoded = phone.decode(1.0, 5.0);
    // Up to three frames may be missing at the ends: 8000 - 480 = 7520 samples are enough.
    ASSERT_GE(decoded.size(), sent.size() - 480);
    // The encoder's first 100 ms settle; the decoders' delays differ.
    const std::vector<int16_t> settled(sent.begin() + 800, sent.end());
    EXPECT_GT(codec_test::bestCorrelation(settled, decoded, 1600), 0.8);
}

} // namespace
