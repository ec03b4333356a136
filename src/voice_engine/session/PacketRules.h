// Small rules of the packet path that both the sender and the receive
// threads apply: the received payload size limit and the RTP timestamp of a
// telephone event's packets.
#pragma once

#include <cstdint>

// The largest payload a codec other than AMR may bring:
// (bit rate / 8) / (1000 / maximum packet time) + 2, in integers; -1 (no
// limit) when no maximum packet time is known.
int MaxReceivePayload(int32_t bitRate, int maxPacketTimeMs);

// Every packet of one event carries the event's start: the base less the
// steps of the packets sent for it before (count includes this one).
uint32_t TelephoneEventTimestamp(uint32_t base, int eventPackets, int32_t step);
