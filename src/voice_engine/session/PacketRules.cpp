// The packet path's small rules.
#include "voice_engine/session/PacketRules.h"

int MaxReceivePayload(int32_t bitRate, int maxPacketTimeMs)
{
    // 1000 / 0 would stop the receive thread; without a known limit the
    // jitter buffer's own bounds apply.
    if (maxPacketTimeMs <= 0 || maxPacketTimeMs > 1000)
        return -1;
    return (bitRate / 8) / (1000 / maxPacketTimeMs) + 2;
}

uint32_t TelephoneEventTimestamp(uint32_t base, int eventPackets, int32_t step)
{
    return base - uint32_t(eventPackets - 1) * uint32_t(step);
}
