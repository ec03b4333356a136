// The RTP layer's clock: 32-bit wall-clock milliseconds, 16.16 fixed-point
// times (seconds modulo 65536) and NTP timestamps built from them.
#pragma once

#include <cstdint>

// Tests replace the wall clock with their own millisecond source; null
// restores it.
using XanTickSource = uint32_t (*)();
void xan_set_tick_source(XanTickSource source);

// Wall-clock seconds x 1000 + microseconds / 1000, wrapping every 2^32 ms.
uint32_t xan_get_ticks();

// Milliseconds to 16.16: (ms / 1000) << 16 | ((ms % 1000) << 16) / 1000.
uint32_t __RTP_Get_Time(uint32_t ms);

// 16.16 to NTP: the seconds are the 1900 era offset plus the 16.16 seconds,
// the 16-bit fraction fills the upper half of the NTP fraction.
uint64_t __RTP_Get_NTP(uint32_t time1616);

// The middle 32 bits of an NTP timestamp (RFC 3550's LSR form).
inline uint32_t RTP_NtpMiddle(uint64_t ntp)
{
    return uint32_t(ntp >> 16);
}

// a - b in 16.16; 0xFFFFFFFF when b is later than a.
uint32_t __RTP_Sub_Time(uint32_t a, uint32_t b);

// 16.16 to milliseconds.
uint32_t __RTP_Convert_Time(uint32_t time1616);
