// The playout-delay estimator: follows the change in transit delay packet by
// packet, with a spike mode that keeps a late burst out of its statistics.
#include "voice_engine/jbcplc/JitterEstimator.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// Truncation toward zero that cannot overflow on a wild arrival time.
int64_t truncated(float v)
{
    // Negated so that NaN, which fails every comparison, also gives 0.
    if (!(std::fabs(v) < 1e15f))
        return 0;
    return int64_t(v);
}

} // namespace

// Compares the time since the previous arrival with the media time between the two timestamps.
// With 20 ms frames of 160 samples, a timestamp 160 further on arriving after 35 ms gives n = 15,
// that is 15 ms late.
void EstimateJitter(JBC_GlobVars_t& jbc, uint32_t arrivalMs, uint32_t sequence, uint32_t timestamp)
{
    NetMon_t& nm = *jbc.estimator;
    const uint16_t s = uint16_t(sequence);
    const int32_t f = jbc.samplesPerFrame > 0 ? jbc.samplesPerFrame : 1;
    const int32_t m = jbc.frameDuration;

    if (nm.initPending) {
        // Field by field: the worker reads the variation meanwhile.
        nm.mode = 1;
        nm.spikeRemaining = 0;
        nm.highestSequence = nm.spikeHighest = nm.spikeStart = 0;
        nm.mean = nm.estimate = nm.savedMean = nm.savedVariation = 0;
        jbcPublish(nm.variation, 0.0f);
        std::fill(std::begin(nm.deviations), std::end(nm.deviations), 0.0f);
        nm.windowIndex = 0;
        nm.largestDeviation = 2.0f;
        nm.deviationCeiling = 4.0f;
        nm.variationFactor = 2.0f;
        nm.spikePackets = 0;
        nm.spikeLimit = 0;
        nm.lastSequence = uint16_t(s - 1);
        // Pretends a packet came exactly one frame earlier, so the first real one yields n = 0.
        nm.lastArrival = arrivalMs - uint32_t(m);
        nm.lastTimestamp = timestamp - uint32_t(f);
        nm.initPending = 0;
    }

    // Signed, so an older timestamp counts backwards: 160 samples back is -1 frame and -20 ms.
    const int32_t frames = int32_t(timestamp - nm.lastTimestamp) / f;
    const int16_t expected = int16_t(frames * m);
    const float gap = float(arrivalMs - nm.lastArrival);
    const float n = gap - float(expected);
    // The magnitudes are added, not subtracted: a punctual 60 ms step gives 120 and also passes
    // the limit of 100.
    const int64_t size = std::llabs(truncated(gap)) + std::abs(int(expected));

    if (nm.mode == 1) {
        if (size > 100 && s > nm.lastSequence) {
            nm.mode = 2;
            // Mean and variation go on following packets during the spike; these copies undo that
            // when it ends.
            nm.savedMean = nm.mean;
            nm.savedVariation = nm.variation;
            nm.spikeStart = nm.highestSequence;
            nm.spikeHighest = s;
            // Counts the sequence numbers skipped: from 10 to 14 leaves 3 outstanding.
            nm.spikeRemaining = int16_t(s - nm.highestSequence - 1);
            nm.spikePackets = 0;
            nm.spikeLimit = float(size / 20);
        } else if (s > nm.highestSequence) {
            nm.highestSequence = s;
        }
    } else if (nm.mode == 2) {
        if (s > nm.spikeHighest) {
            nm.spikeRemaining = int16_t(nm.spikeRemaining + (s - nm.spikeHighest - 1));
            nm.spikeHighest = s;
            nm.spikePackets = int16_t(nm.spikePackets + 1);
        } else if (s > nm.spikeStart && s < nm.spikeHighest) {
            nm.spikeRemaining = int16_t(nm.spikeRemaining - 1);
        }
        // Ends once the outstanding packets are in, or too many newer ones have passed: a size of
        // 300 sets the limit to 15, so the 16th ends it.
        if (nm.spikeRemaining == 0 || float(nm.spikePackets) > nm.spikeLimit) {
            nm.mode = 3;
            nm.highestSequence = nm.spikeHighest;
            nm.spikeRemaining = 0;
        }
    }

    // With no variation yet, the last largest deviation stands in, avoiding a division by zero.
    const float d = nm.variation != 0.0f ? (n - nm.mean) / nm.variation : nm.largestDeviation;
    if (nm.mode == 1 && d < nm.deviationCeiling) {
        nm.deviations[nm.windowIndex % 10] = d;
        nm.windowIndex = (nm.windowIndex + 1) % 10;
        nm.largestDeviation = 0.0f;
        for (float v : nm.deviations)
            nm.largestDeviation = std::max(nm.largestDeviation, v);
    }
    // Mode 3 lasts only from the test above to here; this packet is then averaged into the
    // restored values.
    if (nm.mode == 3) {
        nm.mode = 1;
        nm.mean = nm.savedMean;
        jbcPublish(nm.variation, nm.savedVariation);
    }

    // Rises by a quarter but falls by a sixteenth. From zero statistics, n = 16 makes the mean 4
    // and the variation 12 / 16 = 0.75.
    if (n > nm.estimate)
        nm.mean = 0.75f * nm.mean + 0.25f * n;
    else
        nm.mean = 0.9375f * nm.mean + 0.0625f * n;
    jbcPublish(nm.variation, 0.9375f * nm.variation + 0.0625f * float(truncated(std::fabs(nm.mean - n))));

    const int64_t mi = truncated(std::fabs(nm.mean)), vi = truncated(std::fabs(nm.variation));
    // Small statistics get a wider margin: with those values and a largest deviation of 2, the
    // factor is 2 + 5 - 4 = 3 and the estimate 6.25.
    const float factor = mi + vi < 5 ? nm.largestDeviation + 5.0f - float(mi + vi) : nm.variationFactor;
    nm.estimate = nm.mean + factor * nm.variation;

    // Stored for reordered packets too, so the next gap is measured in order of arrival.
    nm.lastSequence = s;
    nm.lastArrival = arrivalMs;
    nm.lastTimestamp = timestamp;
    jbcPublish(jbc.delayEstimate, nm.estimate);
}
