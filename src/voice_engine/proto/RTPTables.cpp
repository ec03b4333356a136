// The instance tables: creating, binding and releasing RTP and RTCP
// instances, and their last errors.
#include "voice_engine/proto/RTPClock.h"
#include "voice_engine/proto/RTPInstances.h"
#include "voice_engine/proto/RTPInterface.h"
#include "voice_engine/proto/RTTWindow.h"

#include <cstdlib>
#include <cstring>
#include <new>

std::array<std::unique_ptr<RTP_Instance>, RTP_MAX_INSTANCES> rtp_global;
std::array<std::unique_ptr<RTCP_Instance>, RTP_MAX_INSTANCES> rtcp_global;
std::array<std::unique_ptr<RTCP_IntervalState>, RTP_MAX_INSTANCES> ptrst_interval;

void RTP_LastError::set(int32_t c, const char* t)
{
    code = c;
    std::strncpy(text, t, RTP_ERROR_TEXT_MAX);
    text[RTP_ERROR_TEXT_MAX] = '\0';
}

namespace {

bool validIndex(int index)
{
    return index >= 0 && index < RTP_MAX_INSTANCES;
}

template <typename Table>
int lowestFreeSlot(const Table& table)
{
    for (int i = 0; i < RTP_MAX_INSTANCES; ++i)
        if (!table[size_t(i)])
            return i;
    return -1;
}

} // namespace

RTP_Instance* RTP_InstanceAt(int index)
{
    return validIndex(index) ? rtp_global[size_t(index)].get() : nullptr;
}

RTCP_Instance* RTCP_InstanceAt(int index)
{
    return validIndex(index) ? rtcp_global[size_t(index)].get() : nullptr;
}

int __XAN_RTPInterface_Init()
{
    // Engine start-up: the tables are expected empty; anything left from a
    // previous engine would otherwise leak, so release it.
    return __XAN_RTPInterface_UnInit();
}

int __XAN_RTPInterface_UnInit()
{
    for (auto& slot : rtcp_global)
        slot.reset();
    for (auto& slot : ptrst_interval)
        slot.reset();
    for (auto& slot : rtp_global)
        slot.reset();
    return 0;
}

int __XAN_RTPInterface_InitRTP(int32_t ssrc)
{
    int index = lowestFreeSlot(rtp_global);
    if (index < 0)
        return -1;
    std::unique_ptr<RTP_Instance> rtp(new (std::nothrow) RTP_Instance());
    if (!rtp)
        return -1;
    rtp->ssrc = ssrc == -1 ? uint32_t(std::rand()) + xan_get_ticks() : uint32_t(ssrc);
    RTT_ResetWindow();
    rtp_global[size_t(index)] = std::move(rtp);
    return index;
}

int __XAN_RTPInterface_DeInitRTP(int index)
{
    if (!RTP_InstanceAt(index))
        return -1;
    rtp_global[size_t(index)].reset();
    return 0;
}

int __XAN_RTPInterface_SetClockRate(int index, int32_t rateHz)
{
    RTP_Instance* rtp = RTP_InstanceAt(index);
    if (!rtp || rateHz < 0)
        return -1;
    rtp->clockKHz = rateHz / 1000;
    return 0;
}

int __XAN_RTPInterface_SetPT(int index, uint8_t payloadType)
{
    RTP_Instance* rtp = RTP_InstanceAt(index);
    if (!rtp)
        return -1;
    rtp->payloadType = payloadType;
    return 0;
}

int __XAN_RTPInterface_InitRTCP(int rtpIndex, int withInterval)
{
    RTP_Instance* rtp = RTP_InstanceAt(rtpIndex);
    int index = lowestFreeSlot(rtcp_global);
    if (!rtp || index < 0)
        return -1;
    std::unique_ptr<RTCP_Instance> rtcp(new (std::nothrow) RTCP_Instance());
    if (!rtcp)
        return -1;
    rtcp->ssrc = rtp->ssrc;
    if (withInterval) {
        std::unique_ptr<RTCP_IntervalState> interval(new (std::nothrow) RTCP_IntervalState());
        if (!interval)
            return -1;
        ptrst_interval[size_t(index)] = std::move(interval);
    }
    rtcp_global[size_t(index)] = std::move(rtcp);
    return index;
}

int __XAN_RTPInterface_DeInitRTCP(int index)
{
    if (!RTCP_InstanceAt(index))
        return -1;
    rtcp_global[size_t(index)].reset();
    ptrst_interval[size_t(index)].reset();
    return 0;
}

int __XAN_RTPInterface_GetLastError(int index)
{
    RTP_Instance* rtp = RTP_InstanceAt(index);
    return rtp ? rtp->lastError.code : 0;
}

const char* __XAN_RTPInterface_GetLastErrorText(int index)
{
    RTP_Instance* rtp = RTP_InstanceAt(index);
    return rtp ? rtp->lastError.text : "";
}

int __XAN_RTPInterface_GetRTCPLastError(int index)
{
    RTCP_Instance* rtcp = RTCP_InstanceAt(index);
    return rtcp ? rtcp->lastError.code : 0;
}

const char* __XAN_RTPInterface_GetRTCPLastErrorText(int index)
{
    RTCP_Instance* rtcp = RTCP_InstanceAt(index);
    return rtcp ? rtcp->lastError.text : "";
}
