// IP packet loop-back: every packet received while it is on is kept in the
// engine's ring, and the sender sends the kept payloads back in place of its
// own, so the far end hears itself through the whole network path.
#include "voice_engine/dal/ZTrace.h"
#include "voice_engine/proto/RTPTypes.h"
#include "voice_engine/session/SessionTxRx.h"

#include <cstring>

namespace {

// A record: the payload, then its timestamp, SSRC and length (32-bit each),
// its sequence number (16-bit), payload type and marker (8-bit each).
constexpr int kPayloadBytes = 960;
constexpr int kTimestampAt = 960;
constexpr int kSsrcAt = 964;
constexpr int kLengthAt = 968;
constexpr int kSequenceAt = 972;
constexpr int kPayloadTypeAt = 974;
constexpr int kMarkerAt = 975;

} // namespace

void CSessionTxRx::keepForLoopback(const RTP_PacketDesc& received)
{
    // A payload longer than a record holds is dropped, never cut.
    if (received.payloadLength < 0 || received.payloadLength > kPayloadBytes) {
        _ZTrace("##IPPktLoopbackBuffer packet of %d bytes dropped\n", int(received.payloadLength));
        return;
    }
    CircularBuffer* ring = engine_.loopbackRing();
    int64_t room = 0;
    if (ring && ring->writeCount(room) && room >= kLoopbackRecordBytes) {
        uint8_t record[kLoopbackRecordBytes] = {};
        if (received.payloadLength > 0)
            std::memcpy(record, received.payload, size_t(received.payloadLength));
        const int32_t length = received.payloadLength;
        std::memcpy(record + kTimestampAt, &received.timestamp, sizeof received.timestamp);
        std::memcpy(record + kSsrcAt, &received.ssrc, sizeof received.ssrc);
        std::memcpy(record + kLengthAt, &length, sizeof length);
        std::memcpy(record + kSequenceAt, &received.sequenceNumber, sizeof received.sequenceNumber);
        record[kPayloadTypeAt] = received.payloadType;
        record[kMarkerAt] = received.marker;
        ring->write(record, kLoopbackRecordBytes);
    } else {
        _ZTrace("##IPPktLoopbackBuffer Overflow\n");
    }
    if (received.payloadLength > 0)
        engine_.setLoopbackPending();
    _ZTrace("## IPPktLoopbackBuffer \n");
}

bool CSessionTxRx::takeLoopbackPacket(uint8_t* record, RTP_PacketDesc& desc, uint8_t& payloadType)
{
    CircularBuffer* ring = engine_.loopbackRing();
    int64_t queued = 0;
    if (!ring || !ring->readCount(queued) || queued < kLoopbackRecordBytes) {
        _ZTrace("##IPPktLoopbackBuffer Underflow\n");
        return false;
    }
    ring->read(record, kLoopbackRecordBytes);
    int32_t length = 0;
    std::memcpy(&length, record + kLengthAt, sizeof length);
    if (length <= 0 || length > kPayloadBytes)
        return false;
    desc.payload = record;
    desc.payloadLength = length;
    desc.marker = record[kMarkerAt];
    payloadType = record[kPayloadTypeAt];
    return true;
}
