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
    timing.watchdogTick = std::chrono::milliseconds(5);
    return timing;
}

} // namespace mctest
