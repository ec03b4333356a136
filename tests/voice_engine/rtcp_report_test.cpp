// RTCP packets the engine sends: the whole byte image of sender reports
// without and with a report block at an injected time, BYE and APP.
#include "VoiceProtoTestSupport.h"

#include <gtest/gtest.h>

using voice_test::Bytes;

namespace {

// 74565.5 s after the epoch: 16.16 time 0x2345.8000.
constexpr uint32_t kNowMs = 74565500;

struct Session {
    int txRtp = __XAN_RTPInterface_InitRTP(0x11223344);
    int rxRtp = __XAN_RTPInterface_InitRTP(-1);
    int txRtcp = __XAN_RTPInterface_InitRTCP(txRtp, 1);
    int rxRtcp = __XAN_RTPInterface_InitRTCP(rxRtp, 0);

    Bytes senderReport()
    {
        int32_t lengthField = -1;
        uint8_t* p = __XAN_RTPInterface_MakeRTCP_SR(txRtcp, rxRtcp, txRtp, rxRtp, &lengthField);
        EXPECT_NE(p, nullptr);
        return p ? Bytes(p, p + (lengthField + 1) * 4) : Bytes();
    }

    void send(int packets, int payloadLength)
    {
        Bytes payload(size_t(payloadLength), 0);
        for (int i = 0; i < packets; ++i) {
            RTP_PacketDesc desc;
            desc.payload = payload.data();
            desc.payloadLength = payloadLength;
            int32_t length = 0;
            __XAN_RTPInterface_MakeRTP(txRtp, &desc, &length);
        }
    }
};

TEST(RtcpBuild, SenderReportCarriesABlockOnlyAfterNewPackets)
{
    voice_test::ProtoScope scope(kNowMs - 1500);
    Session s;
    __XAN_RTPInterface_SetClockRate(s.rxRtp, 8000);
    s.send(3, 160);

    const Bytes bare = {
        0x80,                   // V=2, P=0, RC=0
        0xC8,                   // PT=200 SR
        0x00, 0x06,             // length 6: 28 octets
        0x11, 0x22, 0x33, 0x44, // sender SSRC
        0x83, 0xAA, 0xA1, 0xC4, // NTP seconds: 2208988800 + 0x2344
        0x00, 0x00, 0x00, 0x00, // NTP fraction: .000
        0x23, 0x44, 0x00, 0x00, // RTP timestamp field: the 16.16 wall clock
        0x00, 0x00, 0x00, 0x03, // sender's packet count
        0x00, 0x00, 0x01, 0xE0, // sender's octet count: 480 payload octets
    };
    EXPECT_EQ(s.senderReport(), bare);

    // The peer's SR arrives at 74564.0 s; then its packets 1..10 but 5,
    // 20 ms apart with timestamps 160 apart (no jitter).
    const Bytes peerReport = {
        0x80, 0xC8, 0x00, 0x06, // V=2, RC=0, SR, length 6
        0xCA, 0xFE, 0xBA, 0xBE, // peer SSRC
        0xE1, 0x23, 0x45, 0x67, // NTP seconds
        0x89, 0xAB, 0xCD, 0xEF, // NTP fraction
        0x00, 0x00, 0x00, 0x00, // RTP timestamp
        0x00, 0x00, 0x00, 0x00, // packet count
        0x00, 0x00, 0x00, 0x00, // octet count
    };
    RTCP_ReportInfo info;
    ASSERT_EQ(__XAN_RTPInterface_stripRTCP(s.rxRtcp, s.txRtcp, peerReport.data(), int32_t(peerReport.size()), &info), 0);
    for (uint16_t seq = 1; seq <= 10; ++seq) {
        voice_test::fakeNowMs() += 20;
        if (seq != 5) {
            ASSERT_EQ(voice_test::strip(s.rxRtp, voice_test::rtpDatagram(seq, seq * 160u, 0xCAFEBABE)), 0);
        }
    }
    voice_test::fakeNowMs() = kNowMs;

    const Bytes withBlock = {
        0x81,                   // V=2, P=0, RC=1
        0xC8,                   // PT=200 SR
        0x00, 0x0C,             // length 12: 52 octets
        0x11, 0x22, 0x33, 0x44, // sender SSRC
        0x83, 0xAA, 0xA1, 0xC5, // NTP seconds: 2208988800 + 0x2345
        0x80, 0x00, 0x00, 0x00, // NTP fraction: .500
        0x23, 0x45, 0x80, 0x00, // RTP timestamp field: 16.16 wall clock 0x2345.8000
        0x00, 0x00, 0x00, 0x03, // sender's packet count
        0x00, 0x00, 0x01, 0xE0, // sender's octet count
        0xCA, 0xFE, 0xBA, 0xBE, // block: source SSRC (the last packet's)
        0x19,                   // fraction lost 25 = 1 x 256 / 10
        0x00, 0x00, 0x01,       // cumulative lost 1
        0x00, 0x00, 0x00, 0x0A, // extended highest sequence 10
        0x00, 0x00, 0x00, 0x00, // interarrival jitter 0
        0x45, 0x67, 0x89, 0xAB, // LSR: middle 32 bits of the peer's NTP
        0x00, 0x01, 0x80, 0x00, // DLSR: 1.5 s in 16.16
    };
    EXPECT_EQ(s.senderReport(), withBlock);

    Bytes again = s.senderReport();
    ASSERT_EQ(again.size(), 28u);
    EXPECT_EQ(again[0], 0x80); // no packets since the last SR: no block
}

TEST(RtcpBuild, ByeWithTheEngineReason)
{
    voice_test::ProtoScope scope;
    Session s;
    RTCP_ByeRequest bye;
    bye.sourceCount = 1;
    bye.reasonLength = 12;
    bye.reason = "Session End";
    int32_t lengthField = -1;
    uint8_t* p = __XAN_RTPInterface_MakeRTCP_Bye(s.txRtcp, &bye, &lengthField);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(lengthField, 5);
    const Bytes expected = {
        0x81,                   // V=2, P=0, SC=1
        0xCB,                   // PT=203 BYE
        0x00, 0x05,             // length 5: 24 octets
        0x11, 0x22, 0x33, 0x44, // SSRC
        0x0C,                   // reason length 12
        'S', 'e', 's', 's', 'i', 'o', 'n', ' ', 'E', 'n', 'd', 0x00, // reason and its terminator
        0x00, 0x00, 0x00,       // padding to the word
    };
    EXPECT_EQ(Bytes(p, p + 24), expected);
}

TEST(RtcpBuild, AppPacket)
{
    voice_test::ProtoScope scope;
    Session s;
    const uint8_t data[] = {1, 2, 3, 4, 5, 6, 7, 8};
    RTCP_AppRequest app;
    app.dataLength = sizeof data;
    app.data = data;
    const uint8_t name[4] = {'V', 'Q', 'A', 'P'};
    int32_t size = -1;
    uint8_t* p = __XAN_RTPInterface_MakeRTCP_App(s.txRtcp, &app, 5, name, &size);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(size, 20);
    const Bytes expected = {
        0x85,                   // V=2, P=0, subtype 5
        0xCC,                   // PT=204 APP
        0x00, 0x04,             // length 4: 20 octets
        0x11, 0x22, 0x33, 0x44, // SSRC
        'V', 'Q', 'A', 'P',     // name
        1, 2, 3, 4, 5, 6, 7, 8, // application data
    };
    EXPECT_EQ(Bytes(p, p + size), expected);
}

} // namespace
