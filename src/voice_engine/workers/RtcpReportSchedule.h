// When the RTCP send thread sends a sender report: the channels are checked
// on every tenth 100 ms pass (with the default interval), odd channels
// first, and at most one report goes out per check.
#pragma once

#include <cstdint>

struct RtcpChannelState {
    bool present = false;   // a session that sends with RTCP on
    uint32_t* lastReportMs = nullptr;
    int32_t intervalMs = 0; // the send RTCP instance's current report interval
};

class RtcpReportSchedule {
public:
    static constexpr int kChannels = 19;

    explicit RtcpReportSchedule(int64_t timeInterval = 1) : interval_(timeInterval), passes_(1) {}

    // One pass of the thread; the channel to send a report for now, or -1.
    int pass(RtcpChannelState (&channels)[kChannels], uint32_t nowMs);

private:
    int64_t interval_;
    int64_t passes_;
};
