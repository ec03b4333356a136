// A receiving channel run by every media thread in real time: the engine's
// rings and threads over a state of its own, one channel in slot 0 whose
// stream is given by the test.
#pragma once

#include "MediaTestSupport.h"
#include "voice_engine/framework/MediaThreads.h"

#include <gtest/gtest.h>

namespace media_test {

// A channel whose only stream is the test's.
class OneStreamChannel : public NAEMediaChannel {
public:
    OneStreamChannel(int32_t rate, NAEMediaRxStream& stream) : rate_(rate), stream_(stream) {}
    std::atomic<int32_t> status{3};
    int32_t statusWord() const override { return status.load(); }
    void setStatusWord(int32_t s) override { status.store(s); }
    int32_t sampleRate() const override { return rate_; }
    NAEMediaRxStream* rxStream(int slot) override { return slot == 0 ? &stream_ : nullptr; }
    int32_t streamCount() const override { return 1; }
    bool micMuted() const override { return false; }

private:
    int32_t rate_;
    NAEMediaRxStream& stream_;
};

// A stream whose every 10 ms jitter-buffer step gives the next 160 samples
// of signal(n), n counting from the first step, whose time it keeps.
class SignalStream : public NAEMediaRxStream {
public:
    explicit SignalStream(std::function<int16_t(uint64_t)> signal) : signal_(std::move(signal)) { ring_.create(9600); }
    int ProcessPacket(const int16_t*& samples) override
    {
        if (n_ == 0)
            firstStep.store(std::chrono::steady_clock::now().time_since_epoch().count());
        for (int i = 0; i < 160; ++i, ++n_)
            step_[i] = signal_(n_);
        samples = step_;
        return 160;
    }
    CircularBuffer& renderRing() override { return ring_; }
    bool playOutMuted() const override { return false; }

    std::atomic<int64_t> firstStep{0}; // steady-clock ticks

private:
    std::function<int16_t(uint64_t)> signal_;
    CircularBuffer ring_;
    int16_t step_[160] = {};
    uint64_t n_ = 0;
};

class RealTimeCall {
public:
    RealTimeCall(int32_t rate, NAEMediaRxStream& stream) : channel_(rate, stream)
    {
        state.nWAVE_SAMPLING_RATE = uint32_t(rate);
        state.nENGINE_FRAMESZ = uint32_t(rate / 50);
        state.nENGINE_FRAMESZ_BYTE = uint32_t(rate / 25);
        NAE_CreateMediaRings(state);
        state.m_pChannel[0] = &channel_;
        state.m_bRecvEnabled[0] = state.m_bRenderEnabled[0] = 1;
        state.m_nChannels = 1;
        state.m_mixer.AddSession(0);
        state.m_mixer.SetSession(0, rate / 50);
        state.m_mixer.m_enabled[0] = 1;
        state.m_iFRMStatus = kFrmRunning;
    }
    ~RealTimeCall() { stop(); }

    // Render and OpenAL threads, then the tick and the worker; with
    // withCapture the capture thread as well.
    void start(bool withCapture = false)
    {
        ASSERT_EQ(NAE_CreateRenderThreads(state), 0);
        ASSERT_EQ(NAE_StartReceivePath(state), 0);
        if (withCapture) {
            ASSERT_EQ(StartWaveInProc(state), 0);
        }
    }
    void stop()
    {
        NAE_StopCapture(state);
        NAE_StopReceivePath(state);
        NAE_TerminateRenderThreads(state);
    }

    NAEMediaState state;

private:
    OneStreamChannel channel_;
};

} // namespace media_test
