// A received RTCP datagram through the parser, then the statistics and an SR
// built from whatever it left in the instances.
#include "voice_engine/proto/RTPClock.h"
#include "voice_engine/proto/RTPInterface.h"

#include <cstddef>
#include <cstdint>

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
    if (__XAN_RTPInterface_stripRTCP(rxRtcp, txRtcp, data, int32_t(size), &info) == 0 && info.appDataLength > 512)
        __builtin_trap();
    RTCP_Statistics stats;
    __XAN_RTPInterface_GetRTCPStatistics(rxRtcp, txRtcp, &stats);
    __XAN_RTPInterface_GetRTCPIntrvl(txRtcp);
    int32_t lengthField = 0;
    __XAN_RTPInterface_MakeRTCP_SR(txRtcp, rxRtcp, tx, rx, &lengthField);
    __XAN_RTPInterface_UnInit();
    return 0;
}
