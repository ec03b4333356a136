// Short delays for main channels against a simulated phone: reconnects, the
// delayed start, the first requests, keep-alives and the watchdog's tick.
#pragma once

#include "MainChannel/MCCommunicator.h"

namespace mctest {

inline MCCommunicator::Timing fastChannelTiming()
{
    MCCommunicator::Timing timing;
    timing.reconnectDelay = 0.05;
    timing.didStartDelay = 0.05;
    timing.listAppRequestDelay = 0.01;
    timing.musicSupportDelay = 0.02;
    timing.keepAliveInterval = std::chrono::milliseconds(50);
    // The watchdog gives up after 200 ticks with nothing read: 4 s, so that a
    // run slowed down by a sanitizer or a loaded machine does not end the
    // channel (the time-out's own test sets a shorter tick).
    timing.watchdogTick = std::chrono::milliseconds(20);
    return timing;
}

} // namespace mctest
