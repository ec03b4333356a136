// How long the sender sleeps after a pass: until one period after its last
// capture read, a millisecond less while the capture ring runs more than
// half a frame ahead over the last 50 reads.
#pragma once

#include <cstdint>

class SenderPacing {
public:
    static constexpr int kWindow = 50;

    // 20 ms periods, or 10 ms when any send codec's packet time is not a
    // multiple of 20 (the frames are then 10 ms too).
    void start(bool tenMsBase);
    uint32_t periodUs() const { return periodUs_; }
    bool tenMsBase() const { return tenMsBase_; }

    // A frame was read: backlog samples stayed in the capture ring.
    void frameTaken(int32_t backlogSamples, uint32_t nowUs);
    double backlogMean() const { return mean_; }

    // The sleep after a pass in which a frame was taken (or not), in µs.
    uint32_t sleepUs(bool frameTakenThisPass, bool stillRunning, uint32_t nowUs, int frameSamples) const;

private:
    bool tenMsBase_ = false;
    uint32_t periodUs_ = 20000;
    int32_t window_[kWindow] = {};
    int next_ = 0;
    int filled_ = 0;
    int64_t sum_ = 0;
    double mean_ = 0;
    uint32_t lastReadUs_ = 0;
};

// Whether the sender works in 10 ms steps for these packet times (0: no send codec).
bool SenderNeedsTenMsBase(const int* packetTimes, int count);
