// The SILK loss estimate over the loss history.
#include "voice_engine/session/SilkLossEstimate.h"

#include <algorithm>

void ShiftLossHistory(LossHistory& h)
{
    std::copy(h.fractionLost + 1, h.fractionLost + 10, h.fractionLost);
    h.fractionLost[9] = 0;
}

void RecordReportedLoss(LossHistory& h, unsigned fractionLost) { h.fractionLost[9] = float(fractionLost) * 0.390625f; }

int UpdateSilkLossEstimate(LossHistory& h)
{
    const float newest = h.fractionLost[9];
    h.peak = std::max(h.peak, newest);
    float older = 0;
    for (int i = 0; i < 9; ++i)
        older += h.fractionLost[i];
    // A rise is followed at once; a fall only as the mean comes down.
    const float estimate = newest > h.lastEstimate ? 0.64f * newest + 0.04f * older : 0.1f * (older + newest);
    int stepped = 16;
    for (int bound = 2; bound <= 14; bound += 2)
        if (estimate < float(bound)) {
            stepped = bound;
            break;
        }
    h.lastEstimate = float(stepped);
    return stepped;
}
