// Round-trip samples with their moving average (RFC 3550, section 6.4.1).
#include "voice_engine/proto/RTTWindow.h"

#include <algorithm>
#include <mutex>

namespace {

constexpr int kSamples = 5;

struct RoundTripWindow {
    std::mutex lock;
    int32_t sequenceRTTData[kSamples + 1] = {}; // five samples and a staging slot
    int nRTTSample = 0;
    bool rttResetFlag = false;
    int32_t avgRTT = 0;
};

RoundTripWindow& window()
{
    static RoundTripWindow w;
    return w;
}

} // namespace

void RTT_ResetWindow()
{
    RoundTripWindow& w = window();
    std::lock_guard<std::mutex> guard(w.lock);
    std::fill(std::begin(w.sequenceRTTData), std::begin(w.sequenceRTTData) + kSamples, 0);
    w.rttResetFlag = true;
}

int32_t RTT_AddSample(int32_t sampleMs)
{
    RoundTripWindow& w = window();
    std::lock_guard<std::mutex> guard(w.lock);
    if (w.rttResetFlag) {
        w.nRTTSample = 0;
        w.rttResetFlag = false;
    }
    w.nRTTSample = std::min(w.nRTTSample + 1, kSamples);
    w.sequenceRTTData[kSamples] = sampleMs;
    int64_t sum = 0;
    for (int i = 0; i < kSamples; ++i) {
        w.sequenceRTTData[i] = w.sequenceRTTData[i + 1];
        sum += w.sequenceRTTData[i];
    }
    w.avgRTT = int32_t(sum / w.nRTTSample);
    return w.avgRTT;
}

int32_t RTT_Average()
{
    RoundTripWindow& w = window();
    std::lock_guard<std::mutex> guard(w.lock);
    return w.avgRTT;
}
