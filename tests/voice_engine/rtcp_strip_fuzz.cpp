// A received RTCP datagram through the parser, then the statistics and an SR
// built from whatever it left in the instances. What an accepted packet keeps
// (APP data, a BYE reason) are octets of the datagram, read no further than
// it goes.
#include "voice_engine/proto/RTPClock.h"
#include "voice_engine/proto/RTPInstances.h"
#include "voice_engine/proto/RTPInterface.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {
uint32_t fuzzTicks()
{
    return 74565500;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    xan_set_tick_source(&fuzzTicks);
    __XAN_RTPInterface_Init();
    const int tx = __XAN_RTPInterface_InitRTP(0x11223344);
    const int rx = __XAN_RTPInterface_InitRTP(-1);
    const int txRtcp = __XAN_RTPInterface_InitRTCP(tx, 1);
    const int rxRtcp = __XAN_RTPInterface_InitRTCP(rx, 0);
    RTCP_ReportInfo info;
    if (__XAN_RTPInterface_stripRTCP(rxRtcp, txRtcp, data, int32_t(size), &info) == 0) {
        if (info.appDataLength > 512)
            __builtin_trap();
        if (info.packetType == 204 &&
            (size_t(info.appDataLength) + 12 > size || std::memcmp(info.appData, data + 12, info.appDataLength) != 0))
            __builtin_trap();
        const RTCP_Instance& in = *RTCP_InstanceAt(rxRtcp);
        const size_t reasonAt = 4 + 4 * size_t(in.count);
        if (info.packetType == 203 && in.byeReasonLength > 0 &&
            (reasonAt + 1 + in.byeReasonLength > size ||
             std::memcmp(in.byeReason, data + reasonAt + 1, in.byeReasonLength) != 0))
            __builtin_trap();
    }
    RTCP_Statistics stats;
    __XAN_RTPInterface_GetRTCPStatistics(rxRtcp, txRtcp, &stats);
    __XAN_RTPInterface_GetRTCPIntrvl(txRtcp);
    int32_t lengthField = 0;
    __XAN_RTPInterface_MakeRTCP_SR(txRtcp, rxRtcp, tx, rx, &lengthField);
    __XAN_RTPInterface_UnInit();
    return 0;
}
