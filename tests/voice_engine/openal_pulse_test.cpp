// OpenAL Soft over a private PulseAudio started by the test (its own runtime
// folder, a null sink as default output and its monitor as default input):
// what playback plays, capture hears.
#include "InteropPrograms.h"
#include "SignalMeasure.h"
#include "voice_engine/dal/SoundBackend.h"
#include "voice_engine/dal/WaveDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using Steady = std::chrono::steady_clock;
constexpr int kRate = 16000;
constexpr int kFrame = kRate / 50;

bool waitForFile(const std::string& path, double seconds)
{
    const auto deadline = Steady::now() + std::chrono::duration<double>(seconds);
    while (Steady::now() < deadline) {
        if (std::filesystem::exists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(OpenALPulseAudio, CaptureHearsWhatPlaybackPlayed)
{
    VQ_REQUIRE_PROGRAM(pulseaudio, "pulseaudio");
    voice_interop::ScratchDir dir;
    const std::string socket = dir.file("native");
    {
        std::ofstream script(dir.file("default.pa"));
        // The socket comes last: once it exists, the sink and defaults do.
        script << "load-module module-null-sink sink_name=vq_loop rate=" << kRate << "\n"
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
        // An environment that forbids the server (no shared memory, a policy)
        // is not a fault of the sound layer.
        const voice_interop::Bytes log = voice_interop::readFile(dir.file("pulseaudio.log"));
        GTEST_SKIP() << "the private PulseAudio did not start here:\n" << std::string(log.begin(), log.end());
    }

    snd_user_waveformat_t f;
    f.nSamplesPerSec = kRate;
    f.nAvgBytesPerSec = 2 * kRate;
    SoundDevice* playback = nullptr;
    ASSERT_EQ(NAE_WaveOutOpen(&playback, nullptr, &f), 0);
    SoundDevice* capture = nullptr;
    ASSERT_EQ(NAE_WaveInOpen(&capture, nullptr, &f), 0);
    SoundBackend& backend = DAL_SoundBackend();
    backend.captureStart(capture);

    // Two seconds of a 1 kHz tone through the four buffers, refilled as
    // they come back, while capture is read.
    const std::vector<int16_t> tone = voice_signal::tone(1000, kRate, 12000, size_t(2 * kRate));
    size_t next = 0;
    for (uint32_t buffer : al_buffer) {
        backend.bufferData(buffer, tone.data() + next, 2 * kFrame, kRate);
        next += kFrame;
    }
    backend.queueBuffers(al_source, 4, al_buffer);
    backend.play(al_source);
    std::vector<int16_t> heard;
    std::vector<int16_t> chunk(kRate);
    const auto deadline = Steady::now() + std::chrono::seconds(15);
    while (heard.size() < size_t(3 * kRate) && Steady::now() < deadline) {
        while (next + kFrame <= tone.size() && backend.processedBuffers(al_source) > 0) {
            uint32_t buffer = 0;
            backend.unqueueBuffers(al_source, 1, &buffer);
            backend.bufferData(buffer, tone.data() + next, 2 * kFrame, kRate);
            backend.queueBuffers(al_source, 1, &buffer);
            next += kFrame;
        }
        if (!backend.isPlaying(al_source) && next < tone.size())
            backend.play(al_source);
        const int32_t ready = std::min<int32_t>(backend.captureAvailable(capture), kRate);
        if (ready > 0) {
            backend.captureRead(capture, chunk.data(), ready);
            heard.insert(heard.end(), chunk.begin(), chunk.begin() + ready);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    backend.captureStop(capture);
    backend.closeCaptureDevice(capture);
    backend.deleteSources(1, &al_source);
    backend.deleteBuffers(4, al_buffer);
    backend.destroyContext(al_context);
    backend.closePlaybackDevice(playback);
    server.kill();

    // The loudest 62.5 ms of what was heard carries the tone. A short window:
    // on a busy machine the refills come late now and then, and a window
    // holding such a gap says nothing of the sound path.
    ASSERT_GE(heard.size(), size_t(kRate));
    const size_t window = kRate / 16;
    double best = 0, bestSinad = 0;
    for (size_t at = 0; at + window <= heard.size(); at += window / 4) {
        std::vector<double> part(heard.begin() + long(at), heard.begin() + long(at + window));
        const voice_signal::SineFit fit = voice_signal::fitSine(part, 1000, kRate, 0, window);
        if (fit.amplitude > best) {
            best = fit.amplitude;
            bestSinad = fit.sinadDb();
        }
    }
    EXPECT_GT(best, 12000 * 0.5) << "capture did not hear the tone";
    EXPECT_GT(bestSinad, 10); // a tone, not noise (refill gaps cost some)
}

} // namespace
