// A settable millisecond clock for the RTP layer, and RTP datagrams for the
// parser tests.
#pragma once

#include "voice_engine/proto/RTPClock.h"
#include "voice_engine/proto/RTPInterface.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace voice_test {

inline uint32_t& fakeNowMs()
{
    static uint32_t now = 0;
    return now;
}

inline uint32_t fakeTicks()
{
    return fakeNowMs();
}

// Fresh tables and the fake clock at the given time for each test.
struct ProtoScope {
    explicit ProtoScope(uint32_t nowMs = 1000)
    {
        fakeNowMs() = nowMs;
        xan_set_tick_source(&fakeTicks);
        __XAN_RTPInterface_Init();
    }
    ~ProtoScope()
    {
        __XAN_RTPInterface_UnInit();
        xan_set_tick_source(nullptr);
    }
};

using Bytes = std::vector<uint8_t>;

// A plain version-2 RTP datagram: 12-octet header and payloadLength octets
// of 0xA5.
inline Bytes rtpDatagram(uint16_t sequence, uint32_t timestamp, uint32_t ssrc, int payloadLength = 4,
                         uint8_t payloadType = 0)
{
    Bytes d = {0x80,
               payloadType,
               uint8_t(sequence >> 8),
               uint8_t(sequence),
               uint8_t(timestamp >> 24),
               uint8_t(timestamp >> 16),
               uint8_t(timestamp >> 8),
               uint8_t(timestamp),
               uint8_t(ssrc >> 24),
               uint8_t(ssrc >> 16),
               uint8_t(ssrc >> 8),
               uint8_t(ssrc)};
    d.insert(d.end(), size_t(payloadLength), 0xA5);
    return d;
}

// Parses into a 1024-octet buffer, as the engine does; returns the result.
inline int strip(int index, const Bytes& datagram, RTP_PacketDesc* out = nullptr)
{
    static uint8_t payload[1024];
    RTP_PacketDesc desc;
    desc.payload = payload;
    desc.payloadLength = sizeof payload;
    int result = __XAN_RTPInterface_stripRTP(index, datagram.data(), int32_t(datagram.size()), &desc);
    if (out)
        *out = desc;
    return result;
}

} // namespace voice_test
