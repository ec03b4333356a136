// The sender's pacing arithmetic.
#include "voice_engine/workers/SenderPacing.h"

// Paces the sender: frameTaken keeps a running mean of the backlog and the time of the last read,
// and sleepUs turns both into the next sleep.
void SenderPacing::start(bool tenMsBase)
{
    *this = SenderPacing{};
    tenMsBase_ = tenMsBase;
    periodUs_ = tenMsBase ? 10000 : 20000;
}

void SenderPacing::frameTaken(int32_t backlogSamples, uint32_t nowUs)
{
    // Once the window is full, next_ points at the oldest value, which leaves the sum before being
    // overwritten.
    if (filled_ == kWindow)
        sum_ -= window_[next_];
    else
        ++filled_;
    window_[next_] = backlogSamples;
    sum_ += backlogSamples;
    next_ = (next_ + 1) % kWindow;
    mean_ = double(sum_) / filled_;
    lastReadUs_ = nowUs;
}

uint32_t SenderPacing::sleepUs(bool frameTakenThisPass, bool stillRunning, uint32_t nowUs, int frameSamples) const
{
    if (!frameTakenThisPass || !stillRunning)
        return 1000;
    const int64_t elapsed = int64_t(uint32_t(nowUs - lastReadUs_));
    int64_t sleep = int64_t(periodUs_) - elapsed;
    if (mean_ > frameSamples / 2.0)
        sleep -= 1000;
    // With a 20000 µs period, 4000 elapsed gives 16000, or 15000 with a high backlog; 23000
    // elapsed gives -3000 and so a full period.
    if (sleep > int64_t(periodUs_) || sleep < 0)
        sleep = periodUs_;
    return uint32_t(sleep);
}

bool SenderNeedsTenMsBase(const int* packetTimes, int count)
{
    for (int i = 0; i < count; ++i)
        if (packetTimes[i] > 0 && packetTimes[i] % 20 != 0)
            return true;
    return false;
}
