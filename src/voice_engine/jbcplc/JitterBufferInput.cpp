// A received packet's way into the jitter buffer on the receive thread: cut
// into frames numbered from RTP timestamps, filed in frame order.
#include "voice_engine/jbcplc/JitterBufferInput.h"

#include "voice_engine/dal/ZTrace.h"
#include "voice_engine/jbcplc/JitterBufferInstances.h"
#include "voice_engine/jbcplc/JitterEstimator.h"
#include "voice_engine/proto/AMRDePayloader.h"

#include <cstring>
#include <mutex>

namespace {

inline constexpr int kG711FrameOctets = 80; // 10 ms at 8 kHz

void number(mult_pkt_t& g, uint32_t timestamp, JBC_GlobVars_t& jbc)
{
    const int32_t f = jbc.samplesPerFrame > 0 ? jbc.samplesPerFrame : 1;
    const int n = g.frameCount;
    const uint16_t first = uint16_t(jbc.lastFrameNumber + int32_t(timestamp - jbc.lastFrameTimestamp) / f - (n - 1));
    for (int j = 0; j < n; ++j) {
        g.frameNumber[j] = uint16_t(first + j);
        g.frameTimestamp[j] = timestamp - uint32_t((n - 1) * f) + uint32_t(j * f);
    }
    jbc.lastFrameNumber = g.frameNumber[n - 1];
    jbc.lastFrameTimestamp = timestamp;
}

void single(const RTP_Packet& p, mult_pkt_t& g)
{
    std::memcpy(g.frame[0], p.payload, p.payloadLength);
    g.frameLength[0] = int16_t(p.payloadLength);
    g.frameCount = 1;
}

// 10 ms G.711 frames in groups of at most 3, each group numbered as a
// packet stamped with its last frame's timestamp.
int cutG711(const RTP_Packet& p, mult_pkt_t* groups, int maxGroups, JBC_GlobVars_t& jbc)
{
    if (p.payloadLength == 0 || p.payloadLength % kG711FrameOctets != 0)
        return 0;
    const int total = int(p.payloadLength / kG711FrameOctets);
    const int count = (total + MULT_PKT_FRAMES - 1) / MULT_PKT_FRAMES;
    if (count > maxGroups)
        return 0;
    const int32_t f = jbc.samplesPerFrame;
    for (int g = 0; g < count; ++g) {
        mult_pkt_t& m = groups[g];
        m.readIndex = 0;
        m.frameCount = 0;
        for (int j = g * MULT_PKT_FRAMES; j < total && m.frameCount < MULT_PKT_FRAMES; ++j) {
            std::memcpy(m.frame[m.frameCount], p.payload + j * kG711FrameOctets, kG711FrameOctets);
            m.frameLength[m.frameCount] = kG711FrameOctets;
            ++m.frameCount;
        }
        const int last = g * MULT_PKT_FRAMES + m.frameCount - 1;
        number(m, p.timestamp - uint32_t((total - 1 - last) * f), jbc);
    }
    return count;
}

} // namespace

int Get_MultFrame(const RTP_Packet& packet, mult_pkt_t* groups, int maxGroups, JBC_GlobVars_t& jbc,
                  const _stNAE_CodecInfo& codec, JbcChannel& channel)
{
    if (maxGroups < 1 || !groups)
        return 0;
    // The first packet after a reset sets the references; every later one,
    // whether or not playout has started, is numbered from them, so that
    // packets arriving out of order before the start keep their order (and
    // none is taken for a duplicate of the first).
    if (!jbc.numbered)
        jbc.lastFrameTimestamp = packet.timestamp;
    mult_pkt_t& g = groups[0];
    g.readIndex = 0;
    g.frameCount = 0;
    if (!packet.payload && packet.payloadLength)
        return 0;

    switch (packet.payloadType) {
    case 0:
    case 8: {
        const int count = cutG711(packet, groups, maxGroups, jbc);
        jbc.numbered = int16_t(jbc.numbered || count > 0);
        return count;
    }
    case kComfortNoisePayloadType: // one frame; the receive stream makes its noise
        if (packet.payloadLength == 0 || packet.payloadLength > kJbcPayloadMax)
            return 0;
        single(packet, g);
        break;
    case 9:  // no decoder in this engine
    case 18:
        return 0;
    default:
        if (std::strcmp(codec.name, "AMR-NB") == 0 || std::strcmp(codec.name, "AMR-WB") == 0) {
            int n = 0;
            if (channel.packetizationMode == 1)
                n = AMR_OtectAlignedDePayloader(packet, g, codec.name, &channel.receivedCmr);
            else if (channel.packetizationMode == 0)
                n = AMR_BandwidthEffienctDePayloader(packet, g, codec.name, &channel.receivedCmr);
            if (n <= 0 || n > MULT_PKT_FRAMES)
                return 0;
            g.frameCount = int16_t(n);
            g.readIndex = 0;
        } else if (std::strcmp(codec.name, "SILK") == 0) {
            if (packet.payloadLength == 0 || packet.payloadLength > kJbcPayloadMax)
                return 0;
            single(packet, g);
        } else {
            return 0;
        }
    }
    number(g, packet.timestamp, jbc);
    jbc.numbered = 1;
    return 1;
}

InPkt_t* Pkt_memalloc(InPkt_t* slots)
{
    for (int i = 0; i < kJbcPacketSlots; ++i)
        if (slots[i].free)
            return &slots[i];
    return nullptr;
}

void enqueue(JBC_GlobVars_t& jbc, mult_pkt_t& frames, uint32_t arrivalMs, bool comfortNoise)
{
    const int k = frames.readIndex;
    if (k < 0 || k >= frames.frameCount || k >= MULT_PKT_FRAMES)
        return;
    frames.readIndex = int16_t(k + 1);
    const int length = frames.frameLength[k];
    if (length < 0 || length > kJbcPayloadMax)
        return;

    InPkt_t* slot = Pkt_memalloc(jbc.packetSlots);
    if (!slot) {
        ++jbc.counts.overflow;
        if (jbc.index == 0)
            _ZTrace("[%d] JBC buffer overflow : %d", jbc.index, jbc.packetCount);
        return;
    }
    std::memcpy(slot->payload, frames.frame[k], size_t(length));
    slot->length = int16_t(length);
    slot->comfortNoise = comfortNoise ? 1 : 0;
    slot->frameNumber = frames.frameNumber[k];
    slot->timestamp = frames.frameTimestamp[k];
    slot->arrival = arrivalMs;
    slot->free = 0;
    slot->next = nullptr;

    if (!jbc.packetHead) {
        jbc.packetHead = jbc.packetTail = slot;
        ++jbc.packetCount;
        return;
    }
    InPkt_t* previous = nullptr;
    // Before the start nothing has been played: a frame older than those
    // listed (numbered just below the first one, perhaps across the wrap)
    // goes in front of them, where playout will start.
    const bool starting = jbcObserve(jbc.startPending) != 0;
    for (InPkt_t* p = jbc.packetHead; p; previous = p, p = p->next) {
        uint16_t a = slot->frameNumber, b = p->frameNumber;
        if (starting) {
            a = uint16_t(a - slot->frameNumber + 0x8000);
            b = uint16_t(b - slot->frameNumber + 0x8000);
        } else if (int(a) - int(b) < -1000) {
            // A number just past the wrap sorts after the numbers just before it.
            a = uint16_t(a - 1000);
            b = uint16_t(b - 1000);
        }
        if (b < a)
            continue;
        if (b == a) {
            slot->free = 1;
            ++jbc.counts.duplicates;
            return;
        }
        slot->next = p;
        if (previous)
            previous->next = slot;
        else
            jbc.packetHead = slot;
        ++jbc.packetCount;
        // Filed in front of a later frame: on a stream whose packets have
        // come too late, they still come out of order.
        if (!starting && jbcObserve(jbc.lateArrivalMs))
            jbcPublish(jbc.lateArrivalMs, arrivalMs | 1);
        return;
    }
    jbc.packetTail->next = slot;
    jbc.packetTail = slot;
    ++jbc.packetCount;
}

bool RepeatsPlayedTimestamp(uint32_t timestamp, uint32_t lastPlayed)
{
    int64_t difference = int64_t(timestamp) - int64_t(lastPlayed);
    if (difference >= 65436)
        difference -= 65536;
    return difference == 0;
}

void JBC_ProcessRTPPacket(JBC_GlobVars_t& jbc, const RTP_Packet& packet, const _stNAE_CodecInfo& codec,
                          JbcChannel& channel, uint32_t arrivalMs)
{
    EstimateJitter(jbc, arrivalMs, packet.sequenceNumber, packet.timestamp);
    if (!jbcObserve(jbc.startPending) && RepeatsPlayedTimestamp(packet.timestamp, jbcObserve(jbc.decodeTimestamp))) {
        // The worker counts its own stale drops under the same lock.
        std::lock_guard<std::mutex> lock(buffJBCMutex);
        ++jbc.counts.stale;
        return;
    }
    mult_pkt_t groups[kJbcMaxGroups];
    const int n = Get_MultFrame(packet, groups, kJbcMaxGroups, jbc, codec, channel);
    for (int g = 0; g < n; ++g) {
        groups[g].readIndex = 0;
        for (int k = 0; k < groups[g].frameCount; ++k) {
            std::lock_guard<std::mutex> lock(buffJBCMutex);
            enqueue(jbc, groups[g], arrivalMs, packet.payloadType == kComfortNoisePayloadType);
        }
    }
}
