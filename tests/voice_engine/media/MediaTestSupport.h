// Stub channels and streams for the media threads, and a recorder of the
// trace lines the engine writes.
#pragma once

#include "voice_engine/dal/ZTrace.h"
#include "voice_engine/framework/MediaState.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace media_test {

class StubStream : public NAEMediaRxStream {
public:
    explicit StubStream(int64_t ringBytes = 9600) { ring_.create(ringBytes); }

    // Each jitter-buffer step hands out what step() makes (nothing by default).
    std::function<std::vector<int16_t>()> step;
    // Atomic, like muted, so a test can read or change it while a media thread runs the stream.
    std::atomic<int> steps{0};
    std::atomic<bool> muted{false};

    // The samples stay owned by last_, so the pointer is good only until the next call. The count
    // goes up before step() runs, so step() sees 1 on its first call.
    int ProcessPacket(const int16_t*& samples) override
    {
        ++steps;
        last_ = step ? step() : std::vector<int16_t>{};
        samples = last_.data();
        return int(last_.size());
    }
    CircularBuffer& renderRing() override { return ring_; }
    bool playOutMuted() const override { return muted.load(); }

    void put(const std::vector<int16_t>& samples) { ring_.write(samples.data(), int64_t(samples.size() * 2)); }
    // The zero start makes a readCount that stores nothing read as an empty ring.
    int64_t filled()
    {
        int64_t n = 0;
        ring_.readCount(n);
        return n;
    }

private:
    CircularBuffer ring_;
    std::vector<int16_t> last_;
};

class StubChannel : public NAEMediaChannel {
public:
    explicit StubChannel(int32_t rate = 16000, int streams = 1) : rate_(rate)
    {
        // Each ring holds 30 frames of 20 ms in bytes: 9600 at 8 kHz, 19200 at 16 kHz. streams
        // must not exceed kMediaStreamsPerChannel.
        for (int i = 0; i < streams; ++i)
            streams_[i] = std::make_unique<StubStream>(int64_t(30) * rate / 50 * 2);
    }

    std::atomic<int32_t> status{3};
    std::atomic<bool> mic{false};

    int32_t statusWord() const override { return status.load(); }
    void setStatusWord(int32_t s) override { status.store(s); }
    int32_t sampleRate() const override { return rate_; }
    NAEMediaRxStream* rxStream(int slot) override { return slot >= 0 && slot < 20 ? streams_[slot].get() : nullptr; }
    int32_t streamCount() const override
    {
        int n = 0;
        for (const auto& s : streams_)
            n += s ? 1 : 0;
        return n;
    }
    bool micMuted() const override { return mic.load(); }

    // Valid only for a slot the constructor filled; there is no null check as in rxStream.
    StubStream& stream(int slot = 0) { return *streams_[slot]; }

private:
    int32_t rate_;
    std::unique_ptr<StubStream> streams_[kMediaStreamsPerChannel];
};

// Counts the trace lines by format while alive (one at a time).
class TraceRecorder {
public:
    TraceRecorder()
    {
        // The pointer is set before the observer, so the first line observed already finds its
        // recorder; the destructor goes the other way round.
        instance().store(this);
        ZTraceSetObserver(&TraceRecorder::observe);
    }
    ~TraceRecorder()
    {
        ZTraceSetObserver(nullptr);
        instance().store(nullptr);
    }
    // Matches the format text, not the printed line, so lines that differ only in their arguments
    // count together. A format never seen gives 0.
    int count(const std::string& format) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = counts_.find(format);
        return it == counts_.end() ? 0 : it->second;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        counts_.clear();
    }

private:
    static std::atomic<TraceRecorder*>& instance()
    {
        // The observer is a plain function without a context argument, so it finds the live
        // recorder through this static.
        static std::atomic<TraceRecorder*> current{nullptr};
        return current;
    }
    static void observe(const char* format)
    {
        if (TraceRecorder* self = instance().load()) {
            // Trace lines can come from several threads at once, and the test may be reading the
            // counts meanwhile.
            std::lock_guard<std::mutex> lock(self->mutex_);
            ++self->counts_[format];
        }
    }
    mutable std::mutex mutex_;
    std::map<std::string, int> counts_;
};

// Polls pred until it holds or timeoutMs passes (no Qt in these tests).
inline bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        // The last check at the deadline still catches a condition that came true during the final
        // sleep. pred can therefore run twice even with a timeout of 0, and it runs on the calling
        // thread.
        if (std::chrono::steady_clock::now() >= deadline)
            return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Consecutive values make a lost or reordered sample visible: ramp(3, 7) gives 7, 8, 9. Starting
// at 1 keeps the samples distinct from silence up to 32767 of them; beyond that the values go
// negative.
inline std::vector<int16_t> ramp(size_t n, int16_t start = 1)
{
    std::vector<int16_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = int16_t(start + int16_t(i));
    return v;
}

} // namespace media_test
