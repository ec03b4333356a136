// The packet loss SILK's encoder is told about: from the fraction lost of
// the last ten sender reports, weighted towards a rise and rounded up to a
// step of 2 percent.
#pragma once

struct LossHistory {
    float fractionLost[10] = {}; // percent, oldest first
    float lastEstimate = 0;
    float peak = 0;
};

// Before a report is processed the oldest value leaves; the report's fraction
// lost (0-255) becomes the newest, in percent.
void ShiftLossHistory(LossHistory& h);
void RecordReportedLoss(LossHistory& h, unsigned fractionLost);
// The estimate (2 to 16) for the encoder; kept as the last estimate.
int UpdateSilkLossEstimate(LossHistory& h);
