// Our RTCP against outside readers on 127.0.0.1: tshark dissects every field
// of our SR, BYE and APP, and GStreamer's rtpbin answers our RTP and SR with
// receiver reports about our stream.
#include "InteropPrograms.h"
#include "VoiceProtoTestSupport.h"
#include "voice_engine/proto/RTPInstances.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <thread>

using namespace voice_interop;

namespace {

struct Channel {
    int txRtp = __XAN_RTPInterface_InitRTP(0x11223344);
    int rxRtp = __XAN_RTPInterface_InitRTP(-1);
    int txRtcp = __XAN_RTPInterface_InitRTCP(txRtp, 1);
    int rxRtcp = __XAN_RTPInterface_InitRTCP(rxRtp, 0);

    Bytes rtp(uint32_t timestamp)
    {
        uint8_t payload[160];
        for (int i = 0; i < 160; ++i)
            payload[i] = uint8_t(0xFF - (i & 0x3F));
        RTP_PacketDesc desc;
        desc.payload = payload;
        desc.payloadLength = sizeof payload;
        desc.timestamp = timestamp;
        int32_t length = 0;
        uint8_t* p = __XAN_RTPInterface_MakeRTP(txRtp, &desc, &length);
        return p ? Bytes(p, p + length) : Bytes();
    }

    Bytes senderReport()
    {
        int32_t lengthField = 0;
        uint8_t* p = __XAN_RTPInterface_MakeRTCP_SR(txRtcp, rxRtcp, txRtp, rxRtp, &lengthField);
        return p ? Bytes(p, p + (lengthField + 1) * 4) : Bytes();
    }

    const RTCP_Instance& sent() const { return *rtcp_global[size_t(txRtcp)]; }
};

TEST(RtcpInterop, TsharkReadsEveryFieldOfOurReports)
{
    VQ_REQUIRE_PROGRAM(tshark, "tshark");
    voice_test::ProtoScope scope(74565500);
    ScratchDir dir;
    Channel ch;
    for (int i = 0; i < 3; ++i)
        ch.rtp(uint32_t(i) * 160);
    // A peer SR, then its packets 1..12 without 4 and 9, 20 ms apart.
    Bytes peer = {0x80, 0xC8, 0x00, 0x06, 0xCA, 0xFE, 0xBA, 0xBE, 0xE1, 0x23, 0x45, 0x67, 0x89, 0xAB,
                  0xCD, 0xEF, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0x05, 0xA0};
    RTCP_ReportInfo info;
    ASSERT_EQ(__XAN_RTPInterface_stripRTCP(ch.rxRtcp, ch.txRtcp, peer.data(), int32_t(peer.size()), &info), 0);
    __XAN_RTPInterface_SetClockRate(ch.rxRtp, 8000);
    for (uint16_t seq = 1; seq <= 12; ++seq) {
        voice_test::fakeNowMs() += 20 + seq % 3; // a little jitter
        if (seq != 4 && seq != 9) {
            ASSERT_EQ(voice_test::strip(ch.rxRtp, voice_test::rtpDatagram(seq, seq * 160u, 0xCAFEBABE)), 0);
        }
    }
    const Bytes sr = ch.senderReport();
    ASSERT_EQ(sr.size(), 52u);
    const RTCP_Instance srFields = ch.sent();

    RTCP_ByeRequest byeRequest{1, 12, "Session End"};
    int32_t byeLength = 0;
    uint8_t* bye = __XAN_RTPInterface_MakeRTCP_Bye(ch.txRtcp, &byeRequest, &byeLength);
    ASSERT_NE(bye, nullptr);
    const Bytes byeBytes(bye, bye + (byeLength + 1) * 4);

    const uint8_t data[12] = {0xDE, 0xC0, 0xDE, 0x01, 2, 3, 4, 5, 6, 7, 8, 9};
    RTCP_AppRequest appRequest{sizeof data, data};
    const uint8_t name[4] = {'V', 'Q', 'A', 'P'};
    int32_t appSize = 0;
    uint8_t* app = __XAN_RTPInterface_MakeRTCP_App(ch.txRtcp, &appRequest, 7, name, &appSize);
    ASSERT_NE(app, nullptr);
    const Bytes appBytes(app, app + appSize);

    const std::string pcap = dir.file("rtcp.pcap");
    ASSERT_TRUE(writePcap(pcap, {sr, byeBytes, appBytes}, 40001, 5005));
    const std::vector<std::string> fields = {
        "rtcp.version", "rtcp.padding", "rtcp.rc", "rtcp.sc", "rtcp.pt", "rtcp.length", "rtcp.senderssrc",
        "rtcp.timestamp.ntp.msw", "rtcp.timestamp.ntp.lsw", "rtcp.timestamp.rtp", "rtcp.sender.packetcount",
        "rtcp.sender.octetcount", "rtcp.ssrc.identifier", "rtcp.ssrc.fraction", "rtcp.ssrc.cum_nr",
        "rtcp.ssrc.ext_high", "rtcp.ssrc.jitter", "rtcp.ssrc.lsr", "rtcp.ssrc.dlsr", "rtcp.sdes.length",
        "rtcp.sdes.text", "rtcp.app.subtype", "rtcp.app.name", "rtcp.app.data"};
    const auto rows = tsharkFields(tshark, pcap, "udp.port==5005,rtcp", fields, dir.path());
    ASSERT_EQ(rows.size(), 3u);
    auto field = [&](size_t row, const char* name) {
        for (size_t i = 0; i < fields.size(); ++i)
            if (fields[i] == name)
                return rows[row][i];
        return std::string();
    };

    const RTCP_ReportBlock& block = srFields.blocks[0];
    EXPECT_EQ(tsharkNumber(field(0, "rtcp.version")), 2u);
    EXPECT_EQ(tsharkNumber(field(0, "rtcp.rc")), 1u);
    EXPECT_EQ(tsharkNumber(field(0, "rtcp.pt")), 200u);
    EXPECT_EQ(tsharkNumber(field(0, "rtcp.length")), 12u);
    EXPECT_EQ(tsharkNumber(field(0, "rtcp.senderssrc")), 0x11223344u);
    EXPECT_EQ(tsharkNumber(field(0, "rtcp.timestamp.ntp.msw")), srFields.ntpMsw);
    EXPECT_EQ(tsharkNumber(field(0, "rtcp.timestamp.ntp.lsw")), srFields.ntpLsw);
    EXPECT_EQ(tsharkNumber(field(0, "rtcp.timestamp.rtp")), srFields.rtpTimestamp);
    EXPECT_EQ(tsharkNumber(field(0, "rtcp.sender.packetcount")), 3u);
    EXPECT_EQ(tsharkNumber(field(0, "rtcp.sender.octetcount")), 480u);
    EXPECT_EQ(tsharkNumber(field(0, "rtcp.ssrc.identifier")), 0xCAFEBABEu);
    EXPECT_EQ(tsharkNumber(field(0, "rtcp.ssrc.fraction")), block.fractionLost);
    EXPECT_EQ(block.fractionLost, 2 * 256 / 12);
    EXPECT_EQ(tsharkNumber(field(0, "rtcp.ssrc.cum_nr")), 2u);
    EXPECT_EQ(tsharkNumber(field(0, "rtcp.ssrc.ext_high")), 12u);
    EXPECT_EQ(tsharkNumber(field(0, "rtcp.ssrc.jitter")), block.jitter);
    EXPECT_GT(block.jitter, 0u);
    EXPECT_EQ(tsharkNumber(field(0, "rtcp.ssrc.lsr")), 0x456789ABu);
    EXPECT_EQ(tsharkNumber(field(0, "rtcp.ssrc.dlsr")), block.delaySinceLastSR);
    EXPECT_GT(block.delaySinceLastSR, 0u);

    EXPECT_EQ(tsharkNumber(field(1, "rtcp.sc")), 1u);
    EXPECT_EQ(tsharkNumber(field(1, "rtcp.pt")), 203u);
    EXPECT_EQ(tsharkNumber(field(1, "rtcp.length")), 5u);
    EXPECT_EQ(tsharkNumber(field(1, "rtcp.ssrc.identifier")), 0x11223344u);
    EXPECT_EQ(tsharkNumber(field(1, "rtcp.sdes.length")), 12u);
    EXPECT_EQ(field(1, "rtcp.sdes.text"), "Session End");

    EXPECT_EQ(tsharkNumber(field(2, "rtcp.pt")), 204u);
    EXPECT_EQ(tsharkNumber(field(2, "rtcp.length")), 5u);
    EXPECT_EQ(tsharkNumber(field(2, "rtcp.app.subtype")), 7u);
    EXPECT_EQ(tsharkNumber(field(2, "rtcp.ssrc.identifier")), 0x11223344u);
    EXPECT_EQ(field(2, "rtcp.app.name"), "VQAP");
    EXPECT_EQ(tsharkBytes(field(2, "rtcp.app.data")), hexOf(Bytes(data, data + sizeof data)));
}

// GStreamer's rtpbin receives our PCMU stream and our SRs and sends its
// receiver reports to our RTCP socket.
TEST(RtcpInterop, RtpbinReportsOnOurStream)
{
    VQ_REQUIRE_PROGRAM(gst, "gst-launch-1.0");
    voice_test::ProtoScope scope(0);
    xan_set_tick_source(nullptr); // round trips need the real clock
    ScratchDir dir;
    const uint16_t port = freePortPair();
    LoopbackUdp rtcpSocket;
    const std::string p = std::to_string(port), p1 = std::to_string(port + 1);
    Child rtpbin({gst, "-q", "rtpbin", "name=rb", "udpsrc", "address=127.0.0.1", "port=" + p,
                  "caps=application/x-rtp,media=audio,clock-rate=8000,encoding-name=PCMU,payload=0", "!",
                  "rb.recv_rtp_sink_0", "rb.", "!", "rtppcmudepay", "!", "fakesink", "udpsrc", "address=127.0.0.1",
                  "port=" + p1, "!", "rb.recv_rtcp_sink_0", "rb.send_rtcp_src_0", "!", "udpsink", "host=127.0.0.1",
                  "port=" + std::to_string(rtcpSocket.port()), "bind-address=127.0.0.1", "sync=false",
                  "async=false"},
                 dir.file("rtpbin.log"));
    ASSERT_TRUE(waitUdpBound(port, 60) && waitUdpBound(uint16_t(port + 1), 60)) << "rtpbin did not start";

    Channel ch;
    __XAN_RTPInterface_SetPT(ch.txRtp, 0);
    LoopbackUdp rtpSocket;
    std::deque<uint32_t> reportMiddles; // of our recent SRs
    uint16_t lastSequence = 0;
    bool answered = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    auto nextReport = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    for (uint32_t timestamp = 0; !answered && std::chrono::steady_clock::now() < deadline; timestamp += 160) {
        lastSequence = rtp_global[size_t(ch.txRtp)]->sequenceNumber;
        ASSERT_TRUE(rtpSocket.sendTo(port, ch.rtp(timestamp)));
        if (std::chrono::steady_clock::now() >= nextReport) {
            ASSERT_TRUE(rtcpSocket.sendTo(uint16_t(port + 1), ch.senderReport()));
            reportMiddles.push_back(ch.sent().ntpMsw << 16 | ch.sent().ntpLsw >> 16);
            if (reportMiddles.size() > 2)
                reportMiddles.pop_front();
            nextReport += std::chrono::milliseconds(500);
        }
        // Everything rtpbin sent during this 20 ms.
        while (std::optional<Bytes> d = rtcpSocket.receive(20)) {
            RTCP_ReportInfo info;
            if (__XAN_RTPInterface_stripRTCP(ch.rxRtcp, ch.txRtcp, d->data(), int32_t(d->size()), &info) != 0
                || info.packetType != 201)
                continue;
            const RTCP_Instance& rr = *rtcp_global[size_t(ch.rxRtcp)];
            for (int b = 0; b < rr.count; ++b) {
                const RTCP_ReportBlock& block = rr.blocks[b];
                if (block.ssrc != 0x11223344 || block.lastSR == 0)
                    continue;
                SCOPED_TRACE("receiver report block");
                EXPECT_NE(std::find(reportMiddles.begin(), reportMiddles.end(), block.lastSR), reportMiddles.end());
                // At most our last sequence number and no more than 50 behind
                // it, counted modulo 16 bits: an early report may come before
                // the 50th packet.
                const uint16_t behind = uint16_t(lastSequence - uint16_t(block.extendedHighest & 0xFFFF));
                EXPECT_LE(behind, 50u) << "highest " << (block.extendedHighest & 0xFFFF) << ", last sent " << lastSequence;
                const uint32_t arrival = RTP_NtpMiddle(__RTP_Get_NTP(__RTP_Get_Time(xan_get_ticks())));
                // Our clock counts whole milliseconds and rtpbin's delay is its
                // own, so a loopback round trip near zero may come out a little
                // below it: allowed down to 2 ms, in 1/65536 s.
                const int32_t rtt = int32_t(arrival - block.lastSR - block.delaySinceLastSR);
                EXPECT_GT(rtt, -131) << "the report's delay is longer than the time since our report";
                EXPECT_LT(rtt, 65536) << "round trip over loopback";
                answered = true;
            }
        }
    }
    EXPECT_TRUE(answered) << "no receiver report about our stream within 40 s";
}

} // namespace
