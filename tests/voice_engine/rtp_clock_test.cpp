// The RTP layer's clock conversions: milliseconds to 16.16, NTP, differences
// with their borrow, and back to milliseconds.
#include "voice_engine/proto/RTPClock.h"

#include <gtest/gtest.h>

namespace {

TEST(RtpClock, Conversions)
{
    // 74565.5 s: the seconds keep their low 16 bits, .5 s is 0x8000.
    EXPECT_EQ(__RTP_Get_Time(74565500), 0x23458000u);
    EXPECT_EQ(__RTP_Get_NTP(0x23458000u), uint64_t(2208988800u + 0x2345u) << 32 | 0x80000000u);
    EXPECT_EQ(RTP_NtpMiddle(__RTP_Get_NTP(0x23458000u)), uint32_t((2208988800u + 0x2345u) << 16) | 0x8000u);
    EXPECT_EQ(__RTP_Convert_Time(0x00018000u), 1500u);
    EXPECT_EQ(__RTP_Convert_Time(__RTP_Get_Time(999)), 998u); // the 16-bit fraction truncates
}

TEST(RtpClock, Differences)
{
    struct Case {
        uint32_t a, b, difference;
    };
    const Case cases[] = {
        {0x00058000u, 0x00024000u, 0x00034000u}, // no borrow
        {0x00054000u, 0x00028000u, 0x0002C000u}, // borrow from the seconds
        {0x00050000u, 0x00050000u, 0u},
        {0x00040000u, 0x00050000u, 0xFFFFFFFFu}, // earlier seconds
        {0x00054000u, 0x00058000u, 0xFFFFFFFFu}, // same seconds, earlier fraction
    };
    for (const Case& c : cases)
        EXPECT_EQ(__RTP_Sub_Time(c.a, c.b), c.difference) << std::hex << c.a << " - " << c.b;
}

uint32_t fixedTicks()
{
    return 123456789u;
}

TEST(RtpClock, TicksComeFromTheInjectedSource)
{
    xan_set_tick_source(&fixedTicks);
    EXPECT_EQ(xan_get_ticks(), 123456789u);
    xan_set_tick_source(nullptr);
    EXPECT_NE(xan_get_ticks(), 123456789u);
}

} // namespace
