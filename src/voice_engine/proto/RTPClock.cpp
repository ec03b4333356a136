// Wall-clock ticks and the 16.16 / NTP conversions shared by RTP and RTCP.
#include "voice_engine/proto/RTPClock.h"

#include <sys/time.h>

#include <atomic>

namespace {

constexpr uint64_t kNtpEraOffsetSeconds = 2208988800ull; // 1900 to 1970

uint32_t wallClockTicks()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    return uint32_t(now.tv_sec) * 1000u + uint32_t(now.tv_usec / 1000);
}

std::atomic<XanTickSource> tickSource{nullptr};

} // namespace

void xan_set_tick_source(XanTickSource source)
{
    tickSource.store(source);
}

uint32_t xan_get_ticks()
{
    XanTickSource source = tickSource.load();
    return source ? source() : wallClockTicks();
}

uint32_t __RTP_Get_Time(uint32_t ms)
{
    return (ms / 1000u) << 16 | ((ms % 1000u) << 16) / 1000u;
}

uint64_t __RTP_Get_NTP(uint32_t time1616)
{
    return (uint64_t(time1616) << 16) + (kNtpEraOffsetSeconds << 32);
}

uint32_t __RTP_Sub_Time(uint32_t a, uint32_t b)
{
    // Compared whole: a borrow from equal seconds would otherwise turn a
    // small negative difference into some 18 hours.
    if (a < b)
        return 0xFFFFFFFFu;
    uint32_t seconds = (a >> 16) - (b >> 16);
    uint32_t aFraction = a & 0xFFFFu;
    uint32_t bFraction = b & 0xFFFFu;
    if (aFraction < bFraction) {
        seconds -= 1;
        aFraction += 0x10000u;
    }
    return seconds << 16 | (aFraction - bFraction);
}

uint32_t __RTP_Convert_Time(uint32_t time1616)
{
    return (time1616 >> 16) * 1000u + (((time1616 & 0xFFFFu) * 1000u) >> 16);
}
