// media_threads_bench: a 16 kHz call on the loopback backend for S seconds
// (AMR-WB packets every 20 ms into a real jitter buffer, the real 10 ms
// timer, render, OpenAL, worker and capture threads). Reports each media
// thread's CPU (CLOCK_THREAD_CPUTIME_ID) as a share of one core, beside the
// jitter-buffer steps alone measured inside the worker in the same run; the
// difference is what the threads and their polling add (goal: < 1 %). A
// bare thread waking every 5 ms runs beside them as the machine's own
// wake-up cost.
//   media_threads_bench [--seconds S]
#include "ReplayHarness.h"
#include "voice_engine/dal/LoopbackSoundBackend.h"
#include "voice_engine/framework/MediaThreads.h"
#include "voice_engine/jbcplc/JitterBufferInput.h"
#include "voice_engine/jbcplc/PlayoutStep.h"

#include <pthread.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <thread>

namespace {

using Steady = std::chrono::steady_clock;

double threadCpuSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

uint32_t steadyMs()
{
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now().time_since_epoch()).count());
}

// The jitter-buffer stream; it times its own steps on the worker's clock.
class TimedStream : public NAEMediaRxStream {
public:
    explicit TimedStream(JBC_GlobVars_t& jbc) : jbc_(jbc) { ring_.create(9600); }
    int ProcessPacket(const int16_t*& samples) override
    {
        const double before = threadCpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        samples = jbc_.outputFrame;
        const int n = JBC_ProcessPacket(jbc_, 1.0f);
        stepSeconds.store(stepSeconds.load() + threadCpuSeconds(CLOCK_THREAD_CPUTIME_ID) - before);
        return n;
    }
    CircularBuffer& renderRing() override { return ring_; }
    bool playOutMuted() const override { return false; }

    std::atomic<double> stepSeconds{0};

private:
    JBC_GlobVars_t& jbc_;
    CircularBuffer ring_;
};

class Channel : public NAEMediaChannel {
public:
    explicit Channel(NAEMediaRxStream& stream) : stream_(stream) {}
    int32_t statusWord() const override { return status_.load(); }
    void setStatusWord(int32_t s) override { status_.store(s); }
    int32_t sampleRate() const override { return 16000; }
    NAEMediaRxStream* rxStream(int slot) override { return slot == 0 ? &stream_ : nullptr; }
    int32_t streamCount() const override { return 1; }
    bool micMuted() const override { return false; }

private:
    std::atomic<int32_t> status_{15};
    NAEMediaRxStream& stream_;
};

clockid_t clockOf(std::thread& thread)
{
    clockid_t id{};
    pthread_getcpuclockid(thread.native_handle(), &id);
    return id;
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = 30;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::atof(argv[i + 1]);

    LoopbackSoundBackend loopback;
    DAL_SetSoundBackend(&loopback);
    jbc_test::Instance instance(jbc_test::codec("AMR-WB", 96, 16000, 23850));
    jbc_test::AmrDecoders decoders;
    instance.jbc().decoder = &decoders;
    JBC_SetClock(steadyMs);
    TimedStream stream(instance.jbc());
    Channel channel(stream);

    const size_t samples = size_t(16000 * (seconds + 1));
    jbc_test::Pcm tone(samples);
    for (size_t i = 0; i < samples; ++i)
        tone[i] = int16_t(8000 * std::sin(2 * M_PI * 440 * double(i) / 16000));
    const std::vector<jbc_test::SentPacket> packets = jbc_test::amrPackets(tone, true);

    NAEMediaState state;
    NAE_CreateMediaRings(state);
    state.m_pChannel[0] = &channel;
    state.m_bRecvEnabled[0] = state.m_bRenderEnabled[0] = 1;
    state.m_nChannels = 1;
    state.m_mixer.AddSession(0);
    state.m_mixer.SetSession(0, 320);
    state.m_iFRMStatus = kFrmRunning;
    if (NAE_CreateRenderThreads(state) != 0 || NAE_StartReceivePath(state) != 0 || StartWaveInProc(state) != 0) {
        std::fprintf(stderr, "the media threads did not start\n");
        return 1;
    }

    const clockid_t clocks[] = {clockOf(state.m_renderThread), clockOf(state.m_renderALThread),
                                clockOf(state.m_jbcThread), clockOf(state.m_captureThread)};
    const char* const names[] = {"render (NAE_RenderTask)", "OpenAL (NAE_RenderALTask)",
                                 "jitter-buffer worker (DAL_JbcTimerTask)", "capture (DAL_WaveInProc)"};
    double start[4];
    for (int i = 0; i < 4; ++i)
        start[i] = threadCpuSeconds(clocks[i]);
    const double stepStart = stream.stepSeconds.load();
    const double processStart = threadCpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double mainStart = threadCpuSeconds(CLOCK_THREAD_CPUTIME_ID);

    std::atomic<bool> running{true};
    std::atomic<double> bareLoop{0};
    std::thread bare([&] {
        const double before = threadCpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        while (running.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        bareLoop.store(threadCpuSeconds(CLOCK_THREAD_CPUTIME_ID) - before);
    });

    // The phone's packets at their 20 ms pace; capture frames are taken as
    // the sender would.
    const auto t0 = Steady::now();
    std::vector<int16_t> frame(320);
    const size_t count = size_t(seconds * 50);
    for (size_t k = 0; k < count && k < packets.size(); ++k) {
        std::this_thread::sleep_until(t0 + std::chrono::milliseconds(20 * k));
        const jbc_test::SentPacket& p = packets[k];
        JBC_ProcessRTPPacket(instance.jbc(), jbc_test::packet(p.payload, p.seq, p.ts, p.pt), instance.info,
                             instance.channel, steadyMs());
        int64_t n = 0;
        while (state.m_CaptureBuffer.readCount(n) && n >= 640)
            state.m_CaptureBuffer.read(frame.data(), 640);
    }
    const double wall = std::chrono::duration<double>(Steady::now() - t0).count();
    double used[4];
    double threads = 0;
    for (int i = 0; i < 4; ++i) {
        used[i] = threadCpuSeconds(clocks[i]) - start[i];
        threads += used[i];
    }
    const double steps = stream.stepSeconds.load() - stepStart;
    const double process = threadCpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart;
    const double mainThread = threadCpuSeconds(CLOCK_THREAD_CPUTIME_ID) - mainStart;
    running.store(false);
    bare.join();

    NAE_StopCapture(state);
    NAE_StopReceivePath(state);
    NAE_TerminateRenderThreads(state);
    DAL_SetSoundBackend(nullptr);

    std::printf("media threads over %.1f s of a 16 kHz call (share of one core)\n", wall);
    for (int i = 0; i < 4; ++i)
        std::printf("  %-40s %7.3f %%\n", names[i], 100 * used[i] / wall);
    const double tick = process - threads - mainThread - bareLoop.load(); // the timer thread and the rest
    std::printf("  %-40s %7.3f %%\n", "tick (NAE_Tick) and other threads", 100 * tick / wall);
    std::printf("  %-40s %7.3f %%\n", "jitter-buffer steps alone", 100 * steps / wall);
    const double added = threads + tick - steps;
    std::printf("  %-40s %7.3f %%  (goal < 1 %%)\n", "threads and polling add", 100 * added / wall);
    std::printf("  %-40s %7.3f %%\n", "test's sender (main thread)", 100 * mainThread / wall);
    std::printf("  %-40s %7.3f %%  (this machine's cost of 200 wake-ups a second)\n", "a bare 5 ms sleep loop",
                100 * bareLoop.load() / wall);
    return 0;
}
