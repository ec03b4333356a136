// Real time on the loopback backend: RTP of a 16 kHz call through the
// jitter buffer, the real 10 ms timer and every media thread into the
// device; and start/stop cycles of all threads (the race check runs this
// under ThreadSanitizer).
#include "RealTimeCall.h"
#include "ReplayHarness.h"
#include "SignalMeasure.h"
#include "voice_engine/dal/LoopbackSoundBackend.h"
#include "voice_engine/jbcplc/JitterBufferInput.h"
#include "voice_engine/jbcplc/PlayoutStep.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

using Steady = std::chrono::steady_clock;
using media_test::RealTimeCall;

uint32_t steadyMs()
{
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now().time_since_epoch()).count());
}

// A receive stream that plays from a real jitter-buffer instance.
class JitterBufferStream : public NAEMediaRxStream {
public:
    explicit JitterBufferStream(JBC_GlobVars_t& jbc) : jbc_(jbc) { ring_.create(9600); }
    int ProcessPacket(const int16_t*& samples) override
    {
        samples = jbc_.outputFrame;
        return JBC_ProcessPacket(jbc_, 1.0f);
    }
    CircularBuffer& renderRing() override { return ring_; }
    bool playOutMuted() const override { return false; }

private:
    JBC_GlobVars_t& jbc_;
    CircularBuffer ring_;
};

TEST(MediaRealTime, WidebandCallPlaysContinuouslyAtTheSentLevel)
{
    LoopbackSoundBackend loopback;
    DAL_SetSoundBackend(&loopback);
    jbc_test::Instance instance(jbc_test::codec("AMR-WB", 96, 16000, 23850));
    jbc_test::AmrDecoders decoders;
    instance.jbc().decoder = &decoders;
    JBC_SetClock(steadyMs);
    JitterBufferStream stream(instance.jbc());

    constexpr double kAmplitude = 8000;
    const jbc_test::Pcm sent = voice_signal::tone(1000, 16000, kAmplitude, 16000 * 3);
    const std::vector<jbc_test::SentPacket> packets = jbc_test::amrPackets(sent, true);
    {
        RealTimeCall call(16000, stream);
        call.start();
        // The phone's packets at their 20 ms pace (absolute times: no drift).
        const auto t0 = Steady::now();
        for (size_t k = 0; k < packets.size(); ++k) {
            std::this_thread::sleep_until(t0 + std::chrono::milliseconds(20 * k));
            const jbc_test::SentPacket& p = packets[k];
            JBC_ProcessRTPPacket(instance.jbc(), jbc_test::packet(p.payload, p.seq, p.ts, p.pt), instance.info,
                                 instance.channel, steadyMs());
        }
        call.stop();
    }
    DAL_SetSoundBackend(nullptr);
    JBC_SetClock(jbc_test::virtualClock);

    const std::vector<int16_t> played = loopback.played();
    ASSERT_GE(played.size(), size_t(16000 * 2)) << "two seconds of the three were played";
    // After the start-up, every 50 ms of what played carries the tone at the
    // sent level: no gap, no level change.
    const size_t window = 800;
    int windows = 0;
    for (size_t at = 8000; at + window <= played.size() - 8000; at += window, ++windows) {
        std::vector<double> part(played.begin() + long(at), played.begin() + long(at + window));
        const voice_signal::SineFit fit = voice_signal::fitSine(part, 1000, 16000, 0, window);
        EXPECT_NEAR(fit.amplitude, kAmplitude, 0.25 * kAmplitude) << "at sample " << at;
    }
    EXPECT_GE(windows, 20);
}

TEST(MediaRealTime, StartStopCyclesLeaveNoThreadBehind)
{
    LoopbackSoundBackend loopback;
    DAL_SetSoundBackend(&loopback);
    media_test::SignalStream stream([](uint64_t n) { return int16_t(6000 * std::sin(2 * M_PI * 500 * double(n) / 16000)); });
    for (int cycle = 0; cycle < 200; ++cycle) {
        RealTimeCall call(16000, stream);
        call.start(cycle % 40 == 0); // capture start waits for 100 ms of audio
        if (cycle % 50 == 0) // now and then long enough for audio to flow
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        call.stop();
        ASSERT_FALSE(call.state.m_renderThread.joinable() || call.state.m_renderALThread.joinable() ||
                     call.state.m_jbcThread.joinable() || call.state.m_captureThread.joinable())
            << "cycle " << cycle;
        stream.renderRing().reset();
    }
    DAL_SetSoundBackend(nullptr);
}

} // namespace
