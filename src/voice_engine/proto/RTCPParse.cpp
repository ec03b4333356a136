// Received RTCP: the first packet of a datagram into the receiving instance,
// round-trip samples from sender reports, and the statistics record.
#include "voice_engine/proto/ByteOrder.h"
#include "voice_engine/proto/RTPClock.h"
#include "voice_engine/proto/RTPInstances.h"
#include "voice_engine/proto/RTPInterface.h"
#include "voice_engine/proto/RTTWindow.h"

#include <algorithm>
#include <cstring>

using namespace voice_proto;

namespace {

constexpr int kSdesItemsMax = 8;

// Round-trip time of one report block in ms (RFC 3550, section 6.4.1), or 0.
int32_t __RTP_CalculateRoundTripDelay(uint32_t now1616, const RTCP_ReportBlock& block)
{
    const uint32_t arrival = RTP_NtpMiddle(__RTP_Get_NTP(now1616));
    const uint32_t rtt = __RTP_Sub_Time(__RTP_Sub_Time(arrival, block.lastSR), block.delaySinceLastSR);
    return rtt == 0xFFFFFFFFu ? 0 : int32_t(__RTP_Convert_Time(rtt));
}

// Reads only inside the first packet: the datagram and the packet's own
// length, whichever ends first.
class PacketReader {
public:
    PacketReader(RTCP_Instance& in, int32_t end) : in_(in), end_(end) {}

    bool has(int32_t offset, int32_t octets) const { return offset >= 0 && octets >= 0 && offset + octets <= end_; }
    const uint8_t* at(int32_t offset) const { return in_.buffer + offset; }
    int32_t end() const { return end_; }

private:
    RTCP_Instance& in_;
    int32_t end_;
};

int fail(RTCP_Instance& in, int32_t code, const char* text)
{
    in.lastError.set(code, text);
    return -1;
}

int incomplete(RTCP_Instance& in)
{
    return fail(in, RTP_ERR_SHORT, "Received incomplete RTCP packet");
}

// The sender SSRC at octet 4, checked against our own.
int readSender(RTCP_Instance& in, const RTCP_Instance* own, const PacketReader& r)
{
    if (!r.has(4, 4))
        return incomplete(in);
    in.ssrc = get32(r.at(4));
    if (own && in.ssrc == own->ssrc)
        return fail(in, RTP_ERR_COLLISION, "Source Collision");
    return 0;
}

int readReportBlocks(RTCP_Instance& in, const PacketReader& r, int32_t offset, uint32_t now1616, bool withRoundTrip,
                     RTCP_ReportInfo& info)
{
    if (!r.has(offset, 24 * in.count))
        return incomplete(in);
    for (int i = 0; i < in.count; ++i, offset += 24) {
        const uint8_t* p = r.at(offset);
        RTCP_ReportBlock& b = in.blocks[i];
        b.ssrc = get32(p);
        b.fractionLost = p[4];
        const uint32_t lost = uint32_t(p[5]) << 16 | uint32_t(p[6]) << 8 | p[7];
        b.cumulativeLost = int32_t(lost & 0x800000u ? lost | 0xFF000000u : lost);
        b.extendedHighest = get32(p + 8);
        b.jitter = get32(p + 12);
        b.lastSR = get32(p + 16);
        b.delaySinceLastSR = get32(p + 20);
        if (withRoundTrip) {
            info.roundTripMs = __RTP_CalculateRoundTripDelay(now1616, b);
            RTT_AddSample(info.roundTripMs);
        }
    }
    if (in.count > 0)
        in.blocksHeld = in.count;
    return 0;
}

int readSdes(RTCP_Instance& in, const RTCP_Instance* own, const PacketReader& r)
{
    int32_t offset = 4;
    in.sdesChunkCount = in.count;
    for (int chunk = 0; chunk < in.count; ++chunk) {
        if (!r.has(offset, 4))
            return incomplete(in);
        const uint32_t ssrc = get32(r.at(offset));
        if (own && ssrc == own->ssrc)
            return fail(in, RTP_ERR_COLLISION, "Source Collision");
        offset += 4;
        for (int items = 0;; ++items) {
            if (!r.has(offset, 1))
                return incomplete(in);
            const uint8_t type = *r.at(offset);
            if (type == 0)
                break;
            if (type >= 9)
                return fail(in, RTP_ERR_MALFORMED, "Invalid item type");
            if (items == kSdesItemsMax)
                return fail(in, RTP_ERR_NO_MEMORY, "lack of memory for sdes item");
            if (!r.has(offset + 1, 1) || !r.has(offset + 2, *r.at(offset + 1)))
                return incomplete(in);
            offset += 2 + *r.at(offset + 1);
        }
        offset = (offset + 4) & ~3; // the end item and padding to the next word
    }
    return 0;
}

int readBye(RTCP_Instance& in, const RTCP_Instance* own, const PacketReader& r)
{
    if (in.count > 0 && readSender(in, own, r) < 0)
        return -1;
    const int32_t reasonAt = 4 + 4 * in.count;
    in.byeReasonLength = 0;
    if (!r.has(reasonAt, 1))
        return 0;
    const uint8_t length = *r.at(reasonAt);
    if (!r.has(reasonAt + 1, length))
        return incomplete(in);
    std::memset(in.byeReason, 0, sizeof in.byeReason);
    std::memcpy(in.byeReason, r.at(reasonAt + 1), length);
    in.byeReasonLength = length;
    return 0;
}

int readApp(RTCP_Instance& in, const RTCP_Instance* own, const PacketReader& r)
{
    if (readSender(in, own, r) < 0)
        return -1;
    if (in.length < 2 || !r.has(8, 4))
        return incomplete(in);
    std::memcpy(in.appName, r.at(8), 4);
    const int32_t dataLength = (int32_t(in.length) - 2) * 4;
    if (!r.has(12, dataLength))
        return incomplete(in);
    const int32_t kept = std::min<int32_t>(dataLength, RTCP_APP_DATA_MAX);
    std::memcpy(in.appData, r.at(12), size_t(kept));
    in.appDataLength = uint16_t(kept);
    if (dataLength > RTCP_APP_DATA_MAX)
        return fail(in, RTP_ERR_NO_MEMORY, "lack of memory for app data");
    return 0;
}

} // namespace

int __RTP_Sys_Recv_Rtcp_Packet(RTCP_Instance& in, const RTCP_Instance* own, const uint8_t* datagram, int32_t length,
                               RTCP_ReportInfo& info)
{
    if (length > RTP_PACKET_BUFFER)
        return fail(in, RTP_ERR_BUFFER, "Error in recvfrom network call");
    if (length < 12)
        return fail(in, RTP_ERR_SHORT, "Received incomplete RTCP packet");
    std::memcpy(in.buffer, datagram, size_t(length));
    const uint8_t* p = in.buffer;
    in.version = uint8_t(p[0] >> 6);
    in.padding = (p[0] >> 5) & 1;
    in.count = p[0] & 0x1F;
    in.packetType = p[1];
    in.length = get16(p + 2);
    if (in.version != 2)
        return fail(in, RTP_ERR_MALFORMED, "Invalid version received");
    if (in.packetType < 200 || in.packetType > 206)
        return fail(in, RTP_ERR_MALFORMED, "Invalid packet type received");

    // Only the first packet of a compound datagram is read.
    const PacketReader r(in, std::min<int32_t>(length, (int32_t(in.length) + 1) * 4));
    const uint32_t now = __RTP_Get_Time(xan_get_ticks());
    info.roundTripMs = 0;
    int result = 0;
    switch (in.packetType) {
    case 200:
        in.lastSRReceivedAt = now;
        result = readSender(in, own, r);
        if (result == 0 && !r.has(8, 20))
            result = incomplete(in);
        if (result == 0) {
            in.ntpMsw = get32(r.at(8));
            in.ntpLsw = get32(r.at(12));
            in.rtpTimestamp = get32(r.at(16));
            in.senderPackets = get32(r.at(20));
            in.senderOctets = get32(r.at(24));
            result = readReportBlocks(in, r, 28, now, true, info);
        }
        break;
    case 201:
        result = readSender(in, own, r);
        if (result == 0)
            result = readReportBlocks(in, r, 8, now, false, info);
        break;
    case 202:
        result = readSdes(in, own, r);
        break;
    case 203:
        result = readBye(in, own, r);
        break;
    case 204:
        result = readApp(in, own, r);
        break;
    case 206:
        result = readSender(in, own, r);
        break;
    default: // 205: nothing beyond the header
        break;
    }
    if (result < 0)
        return -1;

    const bool haveBlock = in.blocksHeld > 0;
    info.fractionLost = haveBlock ? in.blocks[0].fractionLost : 0;
    info.jitter = haveBlock ? int32_t(in.blocks[0].jitter) : 0;
    info.packetsSent = own ? int32_t(own->senderPackets) : 0;
    info.octetsSent = own ? int32_t(own->senderOctets) : 0;
    info.peerPackets = int32_t(in.senderPackets);
    info.peerOctets = int32_t(in.senderOctets);
    std::memcpy(info.appName, in.appName, 4);
    info.appData = in.appData;
    info.appDataLength = in.appDataLength;
    info.packetType = in.packetType;
    info.count = in.count;
    return 0;
}

int __XAN_RTPInterface_stripRTCP(int recvRtcp, int sendRtcp, const uint8_t* datagram, int32_t length,
                                 RTCP_ReportInfo* info)
{
    RTCP_Instance* in = RTCP_InstanceAt(recvRtcp);
    if (!in || !datagram || !info)
        return -1;
    if (__RTP_Sys_Recv_Rtcp_Packet(*in, RTCP_InstanceAt(sendRtcp), datagram, length, *info) < 0)
        return -1;
    // RFC 3550, section 6.3.3, rounded.
    if (RTCP_InstanceAt(sendRtcp)) {
        if (RTCP_IntervalState* interval = ptrst_interval[size_t(sendRtcp)].get()) {
            const uint32_t size = (uint32_t(in->length) + 1u) * 4u;
            const uint32_t average = interval->averagePacketSize.load(std::memory_order_relaxed);
            interval->averagePacketSize.store(((size + 15u * average) * 16u + 128u) >> 8, std::memory_order_relaxed);
        }
    }
    return 0;
}

int __XAN_RTPInterface_GetRTCPStatistics(int recvRtcp, int sendRtcp, RTCP_Statistics* out)
{
    RTCP_Instance* in = RTCP_InstanceAt(recvRtcp);
    RTCP_Instance* own = RTCP_InstanceAt(sendRtcp);
    if (!in || !own || !out)
        return -1;
    const bool haveBlock = in->blocksHeld > 0;
    out->fractionLost = haveBlock ? in->blocks[0].fractionLost : 0;
    out->jitter = haveBlock ? int32_t(in->blocks[0].jitter) : 0;
    out->packetsSent = int32_t(own->senderPackets);
    out->octetsSent = int32_t(own->senderOctets);
    out->peerPackets = int32_t(in->senderPackets);
    out->peerOctets = int32_t(in->senderOctets);
    out->avgRTT = RTT_Average();
    return 0;
}
