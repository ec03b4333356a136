// The RTP layer's parse and statistics cases in one table: each row sets up
// fresh tables, runs a short scenario and measures one value.
#include "VoiceProtoTestSupport.h"
#include "voice_engine/proto/RTPInstances.h"
#include "voice_engine/proto/RTTWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>

using voice_test::Bytes;
using voice_test::rtpDatagram;
using voice_test::strip;

namespace {

constexpr uint32_t kPeer = 0xCAFEBABE;
constexpr uint32_t kOwn = 0x11223344;

const RTP_Instance& rtpAt(int index)
{
    return *rtp_global[size_t(index)];
}

// Parses a sequence of packets and gives the instance's cycle count.
int64_t cyclesAfter(std::initializer_list<uint16_t> sequence)
{
    int rx = __XAN_RTPInterface_InitRTP(-1);
    for (uint16_t seq : sequence)
        strip(rx, rtpDatagram(seq, 0, kPeer));
    return rtpAt(rx).cycles;
}

// Result code of one datagram on a fresh receiving instance.
int64_t errorOf(const Bytes& datagram)
{
    int rx = __XAN_RTPInterface_InitRTP(-1);
    EXPECT_EQ(strip(rx, datagram), -1);
    return __XAN_RTPInterface_GetLastError(rx);
}

Bytes withCsrcCount(int total, int cc)
{
    Bytes d = rtpDatagram(7, 0, kPeer, total - 12);
    d[0] = uint8_t(0x80 | cc);
    return d;
}

struct Rtcp {
    int txRtp = __XAN_RTPInterface_InitRTP(int32_t(kOwn));
    int rxRtp = __XAN_RTPInterface_InitRTP(-1);
    int txRtcp = __XAN_RTPInterface_InitRTCP(txRtp, 1);
    int rxRtcp = __XAN_RTPInterface_InitRTCP(rxRtp, 0);
    RTCP_ReportInfo info;

    int parse(const Bytes& d) { return __XAN_RTPInterface_stripRTCP(rxRtcp, txRtcp, d.data(), int32_t(d.size()), &info); }
    int error() const { return __XAN_RTPInterface_GetRTCPLastError(rxRtcp); }

    // Our first report block after the given sequence numbers arrived.
    RTCP_ReportBlock blockAfter(std::initializer_list<uint16_t> sequence)
    {
        for (uint16_t seq : sequence)
            strip(rxRtp, rtpDatagram(seq, 0, kPeer));
        int32_t length = 0;
        __XAN_RTPInterface_MakeRTCP_SR(txRtcp, rxRtcp, txRtp, rxRtp, &length);
        return rtcp_global[size_t(txRtcp)]->blocks[0];
    }
};

void put32(Bytes& d, uint32_t v)
{
    d.insert(d.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

Bytes rtcpHeader(uint8_t count, uint8_t type, uint16_t lengthField, uint32_t ssrc)
{
    Bytes d = {uint8_t(0x80 | count), type, uint8_t(lengthField >> 8), uint8_t(lengthField)};
    put32(d, ssrc);
    return d;
}

// A peer SR with one block whose round trip, seen now, is rttMs.
Bytes reportWithRoundTrip(int rttMs)
{
    const uint32_t arrival = RTP_NtpMiddle(__RTP_Get_NTP(__RTP_Get_Time(xan_get_ticks())));
    // Rounded up so that the conversion back to ms gives rttMs exactly.
    const uint32_t rtt1616 = uint32_t(rttMs / 1000) << 16 | uint32_t(((rttMs % 1000) * 65536 + 999) / 1000);
    Bytes d = rtcpHeader(1, 200, 12, kPeer);
    for (int i = 0; i < 5; ++i)
        put32(d, 0); // NTP, RTP timestamp, counts
    put32(d, kOwn);
    for (int i = 0; i < 3; ++i)
        put32(d, 0); // loss, highest, jitter
    put32(d, arrival - rtt1616); // LSR
    put32(d, 0);                 // DLSR
    return d;
}

Bytes appWithData(int octets)
{
    Bytes d = rtcpHeader(1, 204, uint16_t(2 + octets / 4), kPeer);
    d.insert(d.end(), {'N', 'A', 'M', 'E'});
    d.insert(d.end(), size_t(octets), 0x5A);
    return d;
}

struct StatCase {
    const char* name;
    std::function<int64_t()> measure;
    int64_t expected;
};

const StatCase kCases[] = {
    // The cycle rule looks only at a previous number above 1000 followed by one below 10.
    {"cycle after 1001 then 5", [] { return cyclesAfter({1000, 1001, 5}); }, 1},
    {"no cycle after 900 then 5", [] { return cyclesAfter({899, 900, 5}); }, 0},
    {"no cycle from a datagram without a sequence field",
     [] {
         int rx = __XAN_RTPInterface_InitRTP(-1);
         strip(rx, rtpDatagram(0x0405, 0, kPeer));
         // Octet 3 of the previous packet (0x05) must not complete a sequence number of 5.
         strip(rx, {0x80, 0x00, 0x00});
         return int64_t(rtpAt(rx).cycles) * 100000 + rtpAt(rx).sequenceNumber;
     },
     0x0405},
    {"highest is the last parsed, not the largest",
     [] {
         int rx = __XAN_RTPInterface_InitRTP(-1);
         for (uint16_t seq : {10, 20, 15})
             strip(rx, rtpDatagram(seq, 0, kPeer));
         return int64_t(rtpAt(rx).highestSequence) * 100 + rtpAt(rx).baseSequence;
     },
     15 * 100 + 10},
    {"2-octet datagram", [] { return errorOf({0x80, 0x00}); }, RTP_ERR_SHORT},
    {"3-octet datagram", [] { return errorOf({0x80, 0x00, 0x00}); }, RTP_ERR_MALFORMED},
    {"11-octet datagram", [] { Bytes d = rtpDatagram(1, 0, kPeer, 0); d.pop_back(); return errorOf(d); },
     RTP_ERR_MALFORMED},
    {"5001-octet datagram", [] { return errorOf(rtpDatagram(1, 0, kPeer, 5001 - 12)); }, RTP_ERR_BUFFER},
    {"version 1", [] { Bytes d = rtpDatagram(1, 0, kPeer); d[0] = 0x40; return errorOf(d); }, RTP_ERR_MALFORMED},
    {"CC=2 at 20 octets: empty payload",
     [] {
         RTP_PacketDesc desc;
         int rx = __XAN_RTPInterface_InitRTP(-1);
         return strip(rx, withCsrcCount(20, 2), &desc) == 0 ? int64_t(desc.payloadLength) : -1;
     },
     0},
    {"CC=2 at 19 octets", [] { return errorOf(withCsrcCount(19, 2)); }, RTP_ERR_MALFORMED},
    {"extension longer than the datagram",
     [] {
         Bytes d = rtpDatagram(1, 0, kPeer, 0);
         d[0] = 0x90;
         d.insert(d.end(), {0xBE, 0xDE, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00});
         return errorOf(d);
     },
     RTP_ERR_MALFORMED},
    {"payload larger than the caller's buffer",
     [] {
         int rx = __XAN_RTPInterface_InitRTP(-1);
         uint8_t small[8];
         RTP_PacketDesc desc;
         desc.payload = small;
         desc.payloadLength = sizeof small;
         Bytes d = rtpDatagram(1, 0, kPeer, 9);
         EXPECT_EQ(__XAN_RTPInterface_stripRTP(rx, d.data(), int32_t(d.size()), &desc), -1);
         return int64_t(__XAN_RTPInterface_GetLastError(rx)) * 10 + rtpAt(rx).packetCount;
     },
     RTP_ERR_BUFFER * 10},
    {"jitter stays 0 at 16 kHz, 20 ms and 320 apart",
     [] {
         int rx = __XAN_RTPInterface_InitRTP(-1);
         __XAN_RTPInterface_SetClockRate(rx, 16000);
         for (uint16_t i = 0; i < 50; ++i, voice_test::fakeNowMs() += 20)
             strip(rx, rtpDatagram(i, 1000u + i * 320u, kPeer));
         return int64_t(rtpAt(rx).jitter);
     },
     0},
    {"41st instance",
     [] {
         for (int i = 0; i < 40; ++i)
             __XAN_RTPInterface_InitRTP(-1);
         return int64_t(__XAN_RTPInterface_InitRTP(-1));
     },
     -1},
    {"empty slot", [] { return int64_t(__XAN_RTPInterface_SetPT(3, 0) + strip(3, rtpDatagram(1, 0, kPeer))); }, -2},
    {"fraction lost 0 after 1..10",
     [] {
         Rtcp r;
         RTCP_ReportBlock b = r.blockAfter({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
         return int64_t(b.fractionLost) * 1000000 + b.cumulativeLost * 1000 + b.extendedHighest;
     },
     10},
    {"fraction lost 25 with 5 missing",
     [] {
         Rtcp r;
         RTCP_ReportBlock b = r.blockAfter({1, 2, 3, 4, 6, 7, 8, 9, 10});
         return int64_t(b.fractionLost) * 1000000 + b.cumulativeLost * 1000 + b.extendedHighest;
     },
     25 * 1000000 + 1000 + 10},
    {"APP with 600 octets of data keeps 512",
     [] {
         Rtcp r;
         EXPECT_EQ(r.parse(appWithData(600)), -1);
         return int64_t(r.error()) * 10000 + rtcp_global[size_t(r.rxRtcp)]->appDataLength;
     },
     RTP_ERR_NO_MEMORY * 10000 + 512},
    {"APP data past the datagram",
     [] {
         Rtcp r;
         Bytes d = appWithData(16);
         d.resize(d.size() - 4);
         EXPECT_EQ(r.parse(d), -1);
         return int64_t(r.error());
     },
     RTP_ERR_SHORT},
    {"RTT average of 100..180 is 140",
     [] {
         Rtcp r;
         for (int rtt : {100, 120, 140, 160, 180})
             EXPECT_EQ(r.parse(reportWithRoundTrip(rtt)), 0);
         return int64_t(r.info.roundTripMs) * 1000 + RTT_Average();
     },
     180 * 1000 + 140},
    {"RTT average after a sixth of 200 is 160",
     [] {
         Rtcp r;
         for (int rtt : {100, 120, 140, 160, 180, 200})
             r.parse(reportWithRoundTrip(rtt));
         RTCP_Statistics stats;
         __XAN_RTPInterface_GetRTCPStatistics(r.rxRtcp, r.txRtcp, &stats);
         return int64_t(stats.avgRTT);
     },
     160},
    {"a new RTP instance restarts the RTT window",
     [] {
         Rtcp r;
         r.parse(reportWithRoundTrip(500));
         __XAN_RTPInterface_InitRTP(-1);
         r.parse(reportWithRoundTrip(100));
         return int64_t(RTT_Average());
     },
     100},
    {"SR from our own SSRC records only its SSRC",
     [] {
         Rtcp r;
         Bytes d = rtcpHeader(0, 200, 6, kOwn);
         d.resize(28, 0x77);
         EXPECT_EQ(r.parse(d), -1);
         const RTCP_Instance& in = *rtcp_global[size_t(r.rxRtcp)];
         return int64_t(r.error()) * 10 + (in.ssrc == kOwn && in.ntpMsw == 0 && in.lastSRReceivedAt != 0);
     },
     RTP_ERR_COLLISION * 10 + 1},
    {"SR whose blocks run past the datagram",
     [] {
         Rtcp r;
         Bytes d = rtcpHeader(2, 200, 18, kPeer);
         d.resize(28 + 24, 0);
         EXPECT_EQ(r.parse(d), -1);
         return int64_t(r.error());
     },
     RTP_ERR_SHORT},
    {"only the first packet of a compound is read",
     [] {
         Rtcp r;
         Bytes d = rtcpHeader(0, 201, 1, kPeer);
         Bytes bye = rtcpHeader(1, 203, 1, 0x01020304);
         d.insert(d.end(), bye.begin(), bye.end());
         EXPECT_EQ(r.parse(d), 0);
         return int64_t(r.info.packetType) * 100000000 + rtcp_global[size_t(r.rxRtcp)]->ssrc % 100000000;
     },
     201LL * 100000000 + kPeer % 100000000},
    {"SDES item type 9",
     [] {
         Rtcp r;
         Bytes d = rtcpHeader(1, 202, 2, kPeer);
         d.insert(d.end(), {9, 0, 0, 0});
         EXPECT_EQ(r.parse(d), -1);
         return int64_t(r.error());
     },
     RTP_ERR_MALFORMED},
    {"BYE reason past the packet",
     [] {
         Rtcp r;
         Bytes d = rtcpHeader(1, 203, 2, kPeer);
         d.insert(d.end(), {20, 'a', 'b', 'c'});
         EXPECT_EQ(r.parse(d), -1);
         return int64_t(r.error());
     },
     RTP_ERR_SHORT},
    {"packet type 199", [] { Rtcp r; Bytes d = rtcpHeader(0, 199, 2, kPeer); d.resize(12); r.parse(d); return int64_t(r.error()); },
     RTP_ERR_MALFORMED},
    {"APP data not in whole words is refused",
     [] {
         Rtcp r;
         uint8_t data[6] = {};
         RTCP_AppRequest app{6, data};
         int32_t size = 0;
         EXPECT_EQ(__XAN_RTPInterface_MakeRTCP_App(r.txRtcp, &app, 0, nullptr, &size), nullptr);
         return int64_t(__XAN_RTPInterface_GetRTCPLastError(r.txRtcp));
     },
     RTP_ERR_BUILD},
    {"BYE source count 32 does not fit five bits",
     [] {
         Rtcp r;
         RTCP_ByeRequest bye{32, 0, nullptr};
         int32_t length = 0;
         EXPECT_EQ(__XAN_RTPInterface_MakeRTCP_Bye(r.txRtcp, &bye, &length), nullptr);
         return int64_t(__XAN_RTPInterface_GetRTCPLastError(r.txRtcp));
     },
     RTP_ERR_BUILD},
    {"interval is 2500 ms at every engine bandwidth",
     [] {
         Rtcp r;
         int64_t worst = 0;
         for (int kbps : {0, 8, 12, 24, 64}) {
             __XAN_RTPInterface_SetBW(r.txRtcp, kbps);
             worst = std::max<int64_t>(worst, __XAN_RTPInterface_GetRTCPIntrvl(r.txRtcp));
             int32_t length = 0;
             __XAN_RTPInterface_MakeRTCP_SR(r.txRtcp, r.rxRtcp, r.txRtp, r.rxRtp, &length); // sets we-sent
             worst = std::max<int64_t>(worst, __XAN_RTPInterface_GetRTCPIntrvl(r.txRtcp));
         }
         return worst;
     },
     2500},
};

class RtpStatistics : public ::testing::TestWithParam<StatCase> {};

TEST_P(RtpStatistics, Case)
{
    voice_test::ProtoScope scope(74565500);
    EXPECT_EQ(GetParam().measure(), GetParam().expected) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Table, RtpStatistics, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name;
    for (const char* c = info.param.name; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
});

} // namespace
