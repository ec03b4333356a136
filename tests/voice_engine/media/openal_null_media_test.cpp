// Every media thread over OpenAL Soft's null backend: after pre-buffering
// the source never runs dry.
#include "RealTimeCall.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace {

using Steady = std::chrono::steady_clock;

// How late a thread waking every 5 ms gets woken, worst case, while alive:
// the four queued buffers leave some 20 ms to spare once the device has
// mixed ahead, not a machine that stops for longer.
class StallWatch {
public:
    StallWatch()
        : thread_([this] {
              while (running_.load()) {
                  const auto before = Steady::now();
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
                  const auto late = Steady::now() - before - std::chrono::milliseconds(5);
                  worst_.store(std::max(worst_.load(), late));
              }
          })
    {
    }
    ~StallWatch() { stop(); }
    void stop()
    {
        running_.store(false);
        if (thread_.joinable())
            thread_.join();
    }
    int64_t worstMs() const { return std::chrono::duration_cast<std::chrono::milliseconds>(worst_.load()).count(); }

private:
    std::atomic<bool> running_{true};
    std::atomic<Steady::duration> worst_{};
    std::thread thread_;
};

TEST(MediaOpenALNull, TwoSecondsPlayWithoutUnderrun)
{
    media_test::TraceRecorder traces;
    media_test::SignalStream stream([](uint64_t n) { return int16_t(6000 * std::sin(2 * M_PI * 440 * double(n) / 16000)); });
    StallWatch stalls;
    media_test::RealTimeCall call(16000, stream);
    call.start();
    ASSERT_EQ(call.state.m_deviceReady, 1) << "OpenAL Soft's null device did not open";
    ASSERT_TRUE(media_test::waitUntil([&] { return call.state.m_renderCounter.load() >= 4; }));
    std::this_thread::sleep_for(std::chrono::seconds(2)); // two seconds of playout
    const int passes = call.state.m_renderCounter.load();
    call.stop();
    stalls.stop();

    const int underruns = traces.count("[%s] current  AL_SOURCE_STATE is not AL_PLAYING!!! \n") +
                          traces.count("[%s] source ran dry, buffering again \n");
    if (underruns > 0 && stalls.worstMs() > 15)
        GTEST_SKIP() << "the machine stalled for " << stalls.worstMs() << " ms: playout margin not measurable here";
    EXPECT_EQ(traces.count("[%s] initial buffering -  nPlayBuffering  = %d , ALRenderBuffer reamin = %ld "
                           "nENGINE_FRAMESZ_BYTE = %d\n"),
              4);
    EXPECT_EQ(underruns, 0) << "the source ran dry (worst wake-up lateness " << stalls.worstMs() << " ms)";
    EXPECT_GE(passes, 90) << "about one mixed frame per 20 ms";
}

} // namespace
