// Playout in real time through OpenAL Soft's null device: how often the
// source ran dry after pre-buffering, and how late a thread waking every 5 ms
// was woken meanwhile. Goal on an idle machine: the source never runs dry
// (docs/voice-media-benchmark.md). A build target only: run it by hand,
// `openal_playout_bench [seconds]` (10 unless given).
#include "RealTimeCall.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using Steady = std::chrono::steady_clock;

class StallWatch {
public:
    StallWatch()
        : m_thread([this] {
              while (m_running.load()) {
                  const auto before = Steady::now();
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
                  const auto late = Steady::now() - before - std::chrono::milliseconds(5);
                  m_worst.store(std::max(m_worst.load(), late));
              }
          })
    {
    }
    ~StallWatch() { stop(); }
    void stop()
    {
        m_running.store(false);
        if (m_thread.joinable())
            m_thread.join();
    }
    long long worstMs() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(m_worst.load()).count();
    }

private:
    std::atomic<bool> m_running{true};
    std::atomic<Steady::duration> m_worst{};
    std::thread m_thread;
};

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    ::setenv("ALSOFT_DRIVERS", "null", 0);
    media_test::TraceRecorder traces;
    media_test::SignalStream stream([](uint64_t n) { return int16_t(6000 * std::sin(2 * M_PI * 440 * double(n) / 16000)); });
    StallWatch stalls;
    media_test::RealTimeCall call(16000, stream);
    call.start();
    if (call.state.m_deviceReady != 1) {
        std::fprintf(stderr, "openal_playout_bench: OpenAL Soft's null device did not open\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const int passes = call.state.m_renderCounter.load();
    call.stop();
    stalls.stop();
    const int dry = traces.count("[%s] current  AL_SOURCE_STATE is not AL_PLAYING!!! \n")
        + traces.count("[%s] source ran dry, buffering again \n");
    std::printf("%d s of playout: %d mixed frames (%d expected), source dry %d times, worst wake-up lateness %lld ms\n",
                seconds, passes, seconds * 50, dry, stalls.worstMs());
    return 0;
}
