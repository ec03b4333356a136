// The RTCP packets the engine sends (sender report, BYE, APP) and the report
// interval (RFC 3550, sections 6.3.1, 6.4.1, 6.6 and 6.7).
#include "voice_engine/proto/ByteOrder.h"
#include "voice_engine/proto/RTPClock.h"
#include "voice_engine/proto/RTPInstances.h"
#include "voice_engine/proto/RTPInterface.h"

#include <cstring>

using namespace voice_proto;

namespace {

constexpr uint32_t kMinimumIntervalMs = 2500;
// The count field has five bits; a larger count would spill into the P bit.
constexpr int kMaxCount = 31;

RTCP_IntervalState* intervalAt(int index)
{
    return RTCP_InstanceAt(index) ? ptrst_interval[size_t(index)].get() : nullptr;
}

void writeHeader(uint8_t* p, uint8_t count, uint8_t type, uint16_t length)
{
    p[0] = uint8_t(0x80 | (count & 0x1F));
    p[1] = type;
    put16(p + 2, length);
}

// The report block about the receiving RTP instance, kept in the sending
// RTCP instance (RFC 3550, appendix A.3).
RTCP_ReportBlock makeReportBlock(RTCP_Instance& own, const RTCP_Instance& peer, const RTP_Instance& rx,
                                 uint32_t now1616)
{
    RTCP_ReportBlock b;
    b.ssrc = rx.ssrc;
    const uint32_t expected = uint32_t(rx.cycles) * 65536u + rx.highestSequence - rx.baseSequence + 1u;
    const uint32_t expectedInterval = expected - own.expectedPrior;
    const uint32_t receivedInterval = rx.packetCount - own.receivedPrior;
    const uint32_t lostInterval = expectedInterval > receivedInterval ? expectedInterval - receivedInterval : 0;
    b.fractionLost = (expectedInterval && lostInterval) ? uint8_t((lostInterval << 8) / expectedInterval) : 0;
    own.expectedPrior = expected;
    own.receivedPrior = rx.packetCount;
    b.cumulativeLost = int32_t(expected - rx.packetCount);
    b.extendedHighest = uint32_t(rx.cycles) << 16 | rx.highestSequence;
    b.jitter = rx.jitter >> 4;
    if (peer.lastSRReceivedAt) {
        b.lastSR = peer.ntpMsw << 16 | peer.ntpLsw >> 16;
        b.delaySinceLastSR = __RTP_Sub_Time(now1616, peer.lastSRReceivedAt);
    }
    return b;
}

void writeReportBlock(uint8_t* p, const RTCP_ReportBlock& b)
{
    put32(p, b.ssrc);
    put32(p + 4, uint32_t(b.fractionLost) << 24 | (uint32_t(b.cumulativeLost) & 0xFFFFFFu));
    put32(p + 8, b.extendedHighest);
    put32(p + 12, b.jitter);
    put32(p + 16, b.lastSR);
    put32(p + 20, b.delaySinceLastSR);
}

} // namespace

int __XAN_RTPInterface_SetBW(int index, int32_t sessionKbps)
{
    RTCP_IntervalState* interval = intervalAt(index);
    if (!interval || sessionKbps < 0)
        return -1;
    interval->rtcpBandwidth = uint32_t((double(sessionKbps) + 16.0) * 0.05);
    return 0;
}

int __XAN_RTPInterface_GetRTCPIntrvl(int index)
{
    RTCP_IntervalState* s = intervalAt(index);
    if (!s)
        return -1;
    uint32_t n = uint32_t(s->members);
    uint32_t bw = s->rtcpBandwidth;
    if (s->senders <= ((uint32_t(s->members) * 256u + 512u) >> 10)) {
        if (s->weSent) {
            bw = (bw * 256u + 512u) >> 10;
            n = s->senders;
        } else {
            bw = (bw * 768u + 512u) >> 10;
            n = uint32_t(s->members) - s->senders;
        }
    }
    if (bw == 0)
        bw = 1;
    uint32_t interval = (s->averagePacketSize.load(std::memory_order_relaxed) * n) / (bw * 1000u);
    s->interval = interval < kMinimumIntervalMs ? kMinimumIntervalMs : interval;
    return int(s->interval);
}

uint8_t* __XAN_RTPInterface_MakeRTCP_SR(int sendRtcp, int recvRtcp, int sendRtp, int recvRtp, int32_t* outLength)
{
    if (outLength)
        *outLength = 0;
    RTCP_Instance* own = RTCP_InstanceAt(sendRtcp);
    RTCP_Instance* peer = RTCP_InstanceAt(recvRtcp);
    RTP_Instance* tx = RTP_InstanceAt(sendRtp);
    RTP_Instance* rx = RTP_InstanceAt(recvRtp);
    if (!own || !peer || !tx || !rx || !outLength)
        return nullptr;
    if (own->version != 2) {
        own->lastError.set(RTP_ERR_BUILD, "Invalid version");
        return nullptr;
    }

    const uint8_t count = rx->receivedSinceReport ? 1 : 0;
    rx->receivedSinceReport = 0;
    own->count = count;
    own->packetType = 200;
    own->length = uint16_t(6 + 6 * count);

    const uint32_t now = __RTP_Get_Time(xan_get_ticks());
    const uint64_t ntp = __RTP_Get_NTP(now);
    own->ntpMsw = uint32_t(ntp >> 32);
    own->ntpLsw = uint32_t(ntp);
    // The RTP timestamp field carries the 16.16 wall clock, as peers of this
    // engine expect, not a media-clock timestamp.
    own->rtpTimestamp = now;
    own->senderPackets = tx->packetCount;
    own->senderOctets = uint32_t(tx->octetCount);

    uint8_t* p = own->buffer;
    writeHeader(p, count, 200, own->length);
    put32(p + 4, own->ssrc);
    put32(p + 8, own->ntpMsw);
    put32(p + 12, own->ntpLsw);
    put32(p + 16, own->rtpTimestamp);
    put32(p + 20, own->senderPackets);
    put32(p + 24, own->senderOctets);
    if (count) {
        own->blocks[0] = makeReportBlock(*own, *peer, *rx, now);
        writeReportBlock(p + 28, own->blocks[0]);
    }
    if (RTCP_IntervalState* interval = ptrst_interval[size_t(sendRtcp)].get())
        interval->weSent = 1;
    *outLength = own->length;
    return own->buffer;
}

uint8_t* __XAN_RTPInterface_MakeRTCP_Bye(int index, const RTCP_ByeRequest* request, int32_t* outLength)
{
    if (outLength)
        *outLength = 0;
    RTCP_Instance* own = RTCP_InstanceAt(index);
    if (!own || !request || !outLength || (request->reasonLength > 0 && !request->reason))
        return nullptr;
    if (own->version != 2) {
        own->lastError.set(RTP_ERR_BUILD, "Invalid version");
        return nullptr;
    }
    if (request->sourceCount > kMaxCount) {
        own->lastError.set(RTP_ERR_BUILD, "Invalid Source count");
        return nullptr;
    }
    own->count = request->sourceCount;
    own->packetType = 203;
    own->byeReasonLength = request->reasonLength;
    std::memset(own->byeReason, 0, sizeof own->byeReason);
    if (request->reasonLength > 0)
        std::memcpy(own->byeReason, request->reason, request->reasonLength);

    uint8_t* p = own->buffer;
    put32(p + 4, own->ssrc);
    int size = 8;
    if (own->byeReasonLength > 0) {
        p[size] = own->byeReasonLength;
        std::memcpy(p + size + 1, own->byeReason, own->byeReasonLength);
        size += 1 + own->byeReasonLength;
        while (size % 4)
            p[size++] = 0;
    }
    own->length = uint16_t(size / 4 - 1);
    writeHeader(p, own->count, 203, own->length);
    *outLength = own->length;
    return own->buffer;
}

uint8_t* __XAN_RTPInterface_MakeRTCP_App(int index, const RTCP_AppRequest* request, uint8_t subtype,
                                         const uint8_t* name, int32_t* outLength)
{
    if (outLength)
        *outLength = 0;
    RTCP_Instance* own = RTCP_InstanceAt(index);
    if (!own || !request || !outLength || (request->dataLength > 0 && !request->data))
        return nullptr;
    if (own->version != 2) {
        own->lastError.set(RTP_ERR_BUILD, "Invalid version");
        return nullptr;
    }
    if (subtype > kMaxCount) {
        own->lastError.set(RTP_ERR_BUILD, "Invalid subtype");
        return nullptr;
    }
    if (request->dataLength > RTCP_APP_DATA_MAX || request->dataLength % 4) {
        own->lastError.set(RTP_ERR_BUILD, "Invalid APP data length");
        return nullptr;
    }
    own->count = subtype;
    own->packetType = 204;
    if (name)
        std::memcpy(own->appName, name, 4);
    own->appDataLength = request->dataLength;
    if (request->dataLength > 0)
        std::memcpy(own->appData, request->data, request->dataLength);

    const int size = 12 + own->appDataLength;
    own->length = uint16_t((size >> 2) - 1);
    uint8_t* p = own->buffer;
    writeHeader(p, subtype, 204, own->length);
    put32(p + 4, own->ssrc);
    std::memcpy(p + 8, own->appName, 4);
    std::memcpy(p + 12, own->appData, own->appDataLength);
    *outLength = size;
    return own->buffer;
}
