// RTP packets (RFC 3550, section 5.1): building the outgoing stream's packets
// and parsing the incoming stream's with its receive statistics (appendices
// A.1, A.3 and A.8).
#include "voice_engine/proto/ByteOrder.h"
#include "voice_engine/proto/RTPClock.h"
#include "voice_engine/proto/RTPInstances.h"
#include "voice_engine/proto/RTPInterface.h"

#include <cstring>

using namespace voice_proto;

namespace {

int headerLength(const RTP_Instance& rtp)
{
    return RTP_FIXED_HEADER + 4 * rtp.csrcCount + (rtp.extension ? 4 + rtp.extensionLength : 0);
}

} // namespace

int __RTP_Sys_Make_Rtp_Packet(RTP_Instance& rtp, const RTP_PacketDesc& desc)
{
    if (rtp.version != 2) {
        rtp.lastError.set(RTP_ERR_BUILD, "Invalid version");
        return -1;
    }
    if (rtp.csrcCount >= 16) {
        rtp.lastError.set(RTP_ERR_BUILD, "Invalid CC (CSRC Count)");
        return -1;
    }
    const int header = headerLength(rtp);
    if (desc.payloadLength < 0 || desc.payloadLength > RTP_PACKET_BUFFER - header
        || (desc.payloadLength > 0 && !desc.payload)) {
        rtp.lastError.set(RTP_ERR_BUILD, "Invalid payload length");
        return -1;
    }
    rtp.marker = desc.marker ? 1 : 0;
    rtp.timestamp = desc.timestamp;
    rtp.payloadLength = desc.payloadLength;

    uint8_t* p = rtp.buffer;
    p[0] = uint8_t(rtp.version << 6 | (rtp.padding ? 0x20 : 0) | (rtp.extension ? 0x10 : 0) | rtp.csrcCount);
    p[1] = uint8_t((rtp.marker ? 0x80 : 0) | (rtp.payloadType & 0x7F));
    put16(p + 2, rtp.sequenceNumber);
    put32(p + 4, rtp.timestamp);
    put32(p + 8, rtp.ssrc);
    p += RTP_FIXED_HEADER;
    for (int i = 0; i < rtp.csrcCount; ++i, p += 4)
        put32(p, rtp.csrc[i]);
    if (rtp.extension) {
        p[0] = rtp.extensionProfile[0];
        p[1] = rtp.extensionProfile[1];
        put16(p + 2, uint16_t(rtp.extensionLength / 4));
        p += 4;
        if (rtp.extensionData)
            std::memcpy(p, rtp.extensionData, rtp.extensionLength);
        else
            std::memset(p, 0, rtp.extensionLength);
        p += rtp.extensionLength;
    }
    if (desc.payloadLength > 0)
        std::memcpy(p, desc.payload, size_t(desc.payloadLength));
    rtp.payload = p;

    rtp.packetLength = header + desc.payloadLength;
    rtp.packetCount += 1;
    rtp.sequenceNumber = uint16_t(rtp.sequenceNumber + 1);
    rtp.octetCount += desc.payloadLength;
    return 0;
}

uint8_t* __XAN_RTPInterface_MakeRTP(int index, RTP_PacketDesc* desc, int32_t* outLength)
{
    if (outLength)
        *outLength = 0;
    RTP_Instance* rtp = RTP_InstanceAt(index);
    if (!rtp || !desc || !outLength)
        return nullptr;
    if (__RTP_Sys_Make_Rtp_Packet(*rtp, *desc) < 0)
        return nullptr;
    desc->ssrc = rtp->ssrc;
    *outLength = rtp->packetLength;
    return rtp->buffer;
}

int __RTP_Sys_Recv_Rtp_Packet(RTP_Instance& rtp, const uint8_t* datagram, int32_t length, RTP_PacketDesc& desc)
{
    if (length > RTP_PACKET_BUFFER) {
        rtp.lastError.set(RTP_ERR_BUFFER, "Error in recvfrom network call");
        return -1;
    }
    if (length < 3) {
        rtp.lastError.set(RTP_ERR_SHORT, "Received incomplete RTP packet");
        return -1;
    }
    std::memcpy(rtp.buffer, datagram, size_t(length));
    const uint8_t* p = rtp.buffer;
    rtp.version = uint8_t(p[0] >> 6);
    rtp.padding = (p[0] >> 5) & 1;
    rtp.extension = (p[0] >> 4) & 1;
    rtp.csrcCount = p[0] & 0x0F;
    if (rtp.version != 2) {
        rtp.lastError.set(RTP_ERR_MALFORMED, "Invalid version received");
        return -1;
    }
    rtp.marker = p[1] >> 7;
    rtp.payloadType = p[1] & 0x7F;
    // A short datagram updates only the fields it holds: octets beyond it are
    // the previous packet's and must not count a cycle or name a sender.
    if (length >= 4) {
        uint16_t sequence = get16(p + 2);
        if (rtp.sequenceNumber > 1000 && sequence < 10 && rtp.packetCount > 0)
            rtp.cycles += 1;
        rtp.sequenceNumber = sequence;
    }
    if (length >= 8)
        rtp.timestamp = get32(p + 4);
    if (length >= 12)
        rtp.ssrc = get32(p + 8);

    int header = RTP_FIXED_HEADER + 4 * rtp.csrcCount;
    if (length < header) {
        rtp.lastError.set(RTP_ERR_MALFORMED, "Invalid CSRC count");
        return -1;
    }
    for (int i = 0; i < rtp.csrcCount; ++i)
        rtp.csrc[i] = get32(p + RTP_FIXED_HEADER + 4 * i);

    if (rtp.extension) {
        if (length < header + 4) {
            rtp.lastError.set(RTP_ERR_MALFORMED, "Invalid extension received");
            return -1;
        }
        rtp.extensionProfile[0] = p[header];
        rtp.extensionProfile[1] = p[header + 1];
        rtp.extensionLength = uint16_t(get16(p + header + 2) * 4);
        if (length < header + 4 + rtp.extensionLength) {
            rtp.lastError.set(RTP_ERR_MALFORMED, "Invalid extension received");
            return -1;
        }
        if (rtp.extensionData)
            std::memcpy(rtp.extensionData, p + header + 4, rtp.extensionLength);
        header += 4 + rtp.extensionLength;
    }

    // Padding stays in the payload: the P bit is only recorded.
    const int32_t payloadLength = length - header;
    if (payloadLength > desc.payloadLength) {
        rtp.lastError.set(RTP_ERR_BUFFER, "Error in recvfrom network call");
        return -1;
    }
    rtp.payload = rtp.buffer + header;
    rtp.payloadLength = payloadLength;
    rtp.packetLength = length;

    const int32_t transit = int32_t(xan_get_ticks() * uint32_t(rtp.clockKHz) - rtp.timestamp);
    if (rtp.firstPacket) {
        rtp.firstPacket = 0;
        rtp.jitter = 0;
    } else {
        const uint32_t diff = uint32_t(transit) - uint32_t(rtp.previousTransit);
        const uint32_t d = int32_t(diff) < 0 ? 0u - diff : diff;
        rtp.jitter += d - ((rtp.jitter + 8) >> 4);
    }
    rtp.previousTransit = transit;

    if (rtp.packetCount == 0)
        rtp.baseSequence = rtp.sequenceNumber;
    rtp.packetCount += 1;
    rtp.octetCount += length;
    rtp.receivedSinceReport = 1;
    rtp.highestSequence = rtp.sequenceNumber;

    if (payloadLength > 0)
        std::memcpy(desc.payload, rtp.payload, size_t(payloadLength));
    desc.marker = uint8_t(rtp.marker);
    desc.sequenceNumber = rtp.sequenceNumber;
    desc.timestamp = rtp.timestamp;
    desc.payloadLength = payloadLength;
    desc.payloadType = rtp.payloadType;
    desc.ssrc = rtp.ssrc;
    return 0;
}

int __XAN_RTPInterface_stripRTP(int index, const uint8_t* datagram, int32_t length, RTP_PacketDesc* desc)
{
    RTP_Instance* rtp = RTP_InstanceAt(index);
    if (!rtp || !datagram || !desc || (!desc->payload && desc->payloadLength > 0))
        return -1;
    return __RTP_Sys_Recv_Rtp_Packet(*rtp, datagram, length, *desc);
}
