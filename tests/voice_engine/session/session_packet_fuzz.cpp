// Everything a peer sends a session: the first byte picks RTP or RTCP and
// SRTP off or on, the rest is the datagram, processed as the receive threads
// do (a 1024-byte read with room behind it). What an RTP packet files in the
// jitter buffer never holds more than its payload (at most the datagram
// less the 12-octet header) carried.
#include "voice_engine/jbcplc/JitterBufferInstances.h"
#include "voice_engine/proto/RTPInterface.h"
#include "voice_engine/session/SessionTxRx.h"

#include "SessionTestEngine.h"
#include "jbcplc/JbcQueueCheck.h"

#include <cstring>
#include <memory>

namespace {

struct Fixture {
    explicit Fixture(bool srtp) : session(engine)
    {
        session.Initialize(0);
        session.m_rxStream.m_eventRing.create(80);
        session.m_dtmfPayloadType = 101;
        if (srtp) {
            const char key[] = "0123456789ABCDEF0123456789abcd";
            session.EnableSRTP(3, 1, key, 30);
        }
        const _stNAE_CodecInfo r = session_test::record("AMR-NB", 96, 8000, 12200, 20);
        session.SetSendCodec(&r);
        session.InitializeRTPSession();
        session.InitializeRTCPSession();
        session.m_streams.records[0].nJBCID = Create_JBC_Buffer_CH(*session.m_sendCodec, 0);
    }
    session_test::TestEngine engine;
    CSessionTxRx session;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        __XAN_RTPInterface_Init();
        Init_JBC_Buffer_All();
        return true;
    }();
    (void)ready;
    static Fixture plain(false), protectedSession(true);
    if (size < 1)
        return 0;
    Fixture& f = data[0] & 1 ? protectedSession : plain;
    f.session.m_packetizationMode = uint8_t((data[0] >> 2) % 3);
    const size_t n = std::min<size_t>(size - 1, 1024);
    uint8_t buffer[1024 + 64];
    std::memcpy(buffer, data + 1, n);
    if (data[0] & 2) {
        unsigned lost = 0;
        f.session.ProcessRTCPPacket(buffer, int(n), &lost);
    } else {
        const JBC_GlobVars_t& jbc = *pJBC_CH[f.session.m_streams.records[0].nJBCID];
        const jbc_fuzz::QueueCheck check(jbc);
        f.session.ProcessRTPPacket(buffer, int(n));
        check.afterPacket(n >= 12 ? n - 12 : 0);
    }
    return 0;
}
