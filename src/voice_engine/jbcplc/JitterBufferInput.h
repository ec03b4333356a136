// A received packet's way into the jitter buffer on the receive thread: cut
// into frames numbered from RTP timestamps, filed in frame order.
#pragma once

#include "voice_engine/jbcplc/JbcCodec.h"
#include "voice_engine/jbcplc/JitterBufferTypes.h"
#include "voice_engine/proto/MultPacket.h"
#include "voice_engine/proto/RTPTypes.h"

// A G.711 payload of up to this many frame groups (of 3 frames each) is taken.
inline constexpr int kJbcMaxGroups = 6;

// Fills groups (each at most 3 frames) from the packet; returns how many
// were filled, 0 when nothing usable was found.
int Get_MultFrame(const RTP_Packet& packet, mult_pkt_t* groups, int maxGroups, JBC_GlobVars_t& jbc,
                  const _stNAE_CodecInfo& codec, JbcChannel& channel);
InPkt_t* Pkt_memalloc(InPkt_t* slots);
// The RTP payload type of comfort noise (RFC 3389).
inline constexpr int kComfortNoisePayloadType = 13;

// Files the frame at the read index and advances it, marked when it came
// from a comfort-noise payload; the caller holds buffJBCMutex.
void enqueue(JBC_GlobVars_t& jbc, mult_pkt_t& frames, uint32_t arrivalMs, bool comfortNoise = false);

// Whether a packet repeats the last frame played: timestamp differences of
// 65436 or more count as 65536 less.
bool RepeatsPlayedTimestamp(uint32_t timestamp, uint32_t lastPlayed);

// A parsed packet of a started receive stream, in the receive thread's
// order: delay estimate, the repeat of the decoded timestamp dropped,
// frames cut and each filed under buffJBCMutex.
void JBC_ProcessRTPPacket(JBC_GlobVars_t& jbc, const RTP_Packet& packet, const _stNAE_CodecInfo& codec,
                          JbcChannel& channel, uint32_t arrivalMs);
