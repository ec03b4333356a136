// Datagram sequences through the RTP parser of one receiving instance: each
// datagram is a 2-octet length and its octets. An accepted datagram's payload
// is its last octets behind at least the fixed header, and fits the room
// given; the SR built after them must come out whole.
#include "voice_engine/proto/RTPClock.h"
#include "voice_engine/proto/RTPInterface.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {
uint32_t fuzzNow = 0;
uint32_t fuzzTicks()
{
    return fuzzNow;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    xan_set_tick_source(&fuzzTicks);
    __XAN_RTPInterface_Init();
    const int tx = __XAN_RTPInterface_InitRTP(1);
    const int rx = __XAN_RTPInterface_InitRTP(-1);
    const int txRtcp = __XAN_RTPInterface_InitRTCP(tx, 1);
    const int rxRtcp = __XAN_RTPInterface_InitRTCP(rx, 0);
    if (size > 0) {
        __XAN_RTPInterface_SetClockRate(rx, int32_t(data[0]) * 1000);
        ++data;
        --size;
    }
    static uint8_t payload[1024];
    while (size >= 2) {
        const size_t length = size_t(data[0]) << 8 | data[1];
        data += 2;
        size -= 2;
        const size_t take = length < size ? length : size;
        RTP_PacketDesc desc;
        desc.payload = payload;
        desc.payloadLength = sizeof payload;
        fuzzNow += 20;
        if (__XAN_RTPInterface_stripRTP(rx, data, int32_t(take), &desc) == 0 &&
            (desc.payloadLength < 0 || desc.payloadLength > 1024 || size_t(desc.payloadLength) + 12 > take ||
             std::memcmp(payload, data + take - size_t(desc.payloadLength), size_t(desc.payloadLength)) != 0))
            __builtin_trap();
        data += take;
        size -= take;
    }
    int32_t lengthField = 0;
    if (!__XAN_RTPInterface_MakeRTCP_SR(txRtcp, rxRtcp, tx, rx, &lengthField) || (lengthField != 6 && lengthField != 12))
        __builtin_trap();
    __XAN_RTPInterface_UnInit();
    return 0;
}
