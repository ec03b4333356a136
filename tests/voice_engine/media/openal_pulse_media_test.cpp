// Every media thread over OpenAL Soft and a private PulseAudio (its own
// runtime folder, a null sink as default output and its monitor as default
// input): the capture thread hears what the render thread played.
#include "InteropPrograms.h"
#include "RealTimeCall.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using Steady = std::chrono::steady_clock;
constexpr int kRate = 16000;

// A chirp sweeping 300 to 3000 Hz over four seconds: no two lags within the
// test look alike.
int16_t chirp(uint64_t n)
{
    const double t = double(n % (4 * kRate)) / kRate;
    return int16_t(9000 * std::sin(2 * M_PI * (300 * t + 337.5 * t * t)));
}

// Best normalised correlation of heard[from..from+length) against the
// played chirp at heard index + offset, over offsets minOffset..maxOffset.
double bestAlignment(const std::vector<int16_t>& heard, size_t from, size_t length, int minOffset, int maxOffset,
                     int& bestOffset)
{
    std::vector<double> played(from + length + size_t(maxOffset) + 1);
    for (size_t n = 0; n < played.size(); ++n)
        played[n] = chirp(n);
    double best = -1;
    for (int offset = minOffset; offset <= maxOffset; ++offset) {
        if (long(from) + offset < 0)
            continue;
        double xy = 0, xx = 0, yy = 0;
        for (size_t i = from; i < from + length; ++i) {
            const double a = heard[i], b = played[size_t(long(i) + offset)];
            xy += a * b;
            xx += a * a;
            yy += b * b;
        }
        if (xx > 0 && yy > 0 && xy / std::sqrt(xx * yy) > best) {
            best = xy / std::sqrt(xx * yy);
            bestOffset = offset;
        }
    }
    return best;
}

bool waitForFile(const std::string& path, double seconds)
{
    return media_test::waitUntil([&] { return std::filesystem::exists(path); }, int(seconds * 1000));
}

TEST(MediaPulseAudio, CaptureHearsWhatRenderPlayed)
{
    VQ_REQUIRE_PROGRAM(pulseaudio, "pulseaudio");
    voice_interop::ScratchDir dir;
    const std::string socket = dir.file("native");
    {
        std::ofstream script(dir.file("default.pa"));
        // The socket comes last: once it exists, the sink and defaults do.
        // OpenAL Soft mixes in periods of 1024 frames at the sink rate: at
        // 48 kHz they stay well inside the four 20 ms buffers.
        script << "load-module module-null-sink sink_name=vq_loop rate=48000 channels=1\n"
               << "set-default-sink vq_loop\n"
               << "set-default-source vq_loop.monitor\n"
               << "load-module module-native-protocol-unix socket=" << socket << " auth-anonymous=1\n";
    }
    setenv("HOME", dir.path().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    setenv("PULSE_RUNTIME_PATH", dir.file("pulse").c_str(), 1);
    setenv("PULSE_STATE_PATH", dir.file("state").c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    setenv("ALSOFT_DRIVERS", "pulse", 1);
    voice_interop::Child server({pulseaudio, "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                 "--log-target=stderr", "-F", dir.file("default.pa")},
                                dir.file("pulseaudio.log"));
    if (!waitForFile(socket, 20)) {
        const voice_interop::Bytes log = voice_interop::readFile(dir.file("pulseaudio.log"));
        GTEST_SKIP() << "the private PulseAudio did not start here:\n" << std::string(log.begin(), log.end());
    }

    media_test::SignalStream stream(chirp);
    std::vector<int16_t> heard;
    int64_t captureStarted = 0;
    {
        media_test::RealTimeCall call(kRate, stream);
        call.start(true);
        captureStarted = Steady::now().time_since_epoch().count();
        // Take the capture ring's frames as the sender would, for 3 s.
        std::vector<int16_t> frame(320);
        media_test::waitUntil(
            [&] {
                int64_t n = 0;
                while (call.state.m_CaptureBuffer.readCount(n) && n >= 640) {
                    call.state.m_CaptureBuffer.read(frame.data(), 640);
                    heard.insert(heard.end(), frame.begin(), frame.end());
                }
                return heard.size() >= size_t(3 * kRate);
            },
            10000);
        call.stop();
    }
    server.kill();

    ASSERT_GE(heard.size(), size_t(3 * kRate));
    int offset = 0;
    // Quarter seconds from the middle of what was heard (device clocks drift
    // against each other over longer spans). Capture starts after playout, so
    // what it hears first was played up to a few seconds in. A machine under
    // load may drop a period here or there; the best of four windows shows
    // whether the path carries the signal.
    double correlation = -1;
    for (const size_t from : {size_t(kRate), size_t(3 * kRate / 2), size_t(2 * kRate), size_t(5 * kRate / 2)}) {
        int windowOffset = 0;
        const double c = bestAlignment(heard, from, size_t(kRate / 4), -kRate / 2, 3 * kRate, windowOffset);
        if (c > correlation) {
            correlation = c;
            offset = windowOffset;
        }
    }
    // heard[i] was captured at captureStarted - 100 ms (the five frames the
    // start waits for) + i / rate; chirp sample i + offset was stepped out
    // at firstStep + (i + offset) / rate.
    const double latencyMs =
        std::chrono::duration<double, std::milli>(Steady::duration(captureStarted - stream.firstStep.load())).count() -
        100.0 - offset * 1000.0 / kRate;
    std::printf("render to capture latency: %.0f ms (correlation %.3f)\n", latencyMs, correlation);
    RecordProperty("latency_ms", int(std::lround(latencyMs)));
    EXPECT_GE(correlation, 0.9);
}

} // namespace
