// The RTCP send thread's report check.
#include "voice_engine/workers/RtcpReportSchedule.h"

// Counts passes down and, when the count stands at its full value, picks the first channel in
// kOrder whose interval has run out.
int RtcpReportSchedule::pass(RtcpChannelState (&channels)[kChannels], uint32_t nowMs)
{
    int chosen = -1;
    if (passes_ == interval_ * 10) {
        static constexpr int kOrder[kChannels] = {1, 3, 5, 7, 9, 11, 13, 15, 17, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18};
        for (int ch : kOrder) {
            RtcpChannelState& c = channels[ch];
            if (!c.present || !c.lastReportMs)
                continue;
            if (*c.lastReportMs == 0)
                *c.lastReportMs = nowMs;
            // The signed difference survives the clock's wrap: a stamp of 4294967000 plus 500
            // gives 204, so the report is due from 205.
            if (int32_t(nowMs - (*c.lastReportMs + uint32_t(c.intervalMs))) > 0) {
                *c.lastReportMs = nowMs;
                chosen = ch;
                break;
            }
        }
    }
    if (--passes_ <= 0)
        passes_ = interval_ * 10;
    return chosen;
}
