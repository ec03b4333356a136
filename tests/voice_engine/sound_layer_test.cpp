// The operating-system and sound layer: trace rate limits, OpenAL error
// texts, socket-error reports, the periodic tick, and device opening over
// the loopback backend with its clock driven by the test.
#include "voice_engine/dal/ALErrorText.h"
#include "voice_engine/dal/LoopbackSoundBackend.h"
#include "voice_engine/dal/PeriodicTimer.h"
#include "voice_engine/dal/SocketError.h"
#include "voice_engine/dal/TaskPriority.h"
#include "voice_engine/dal/WaveDevice.h"
#include "voice_engine/dal/ZTrace.h"
#include "voice_engine/dal/ZTraceRateLimiter.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;

// Runs body with trace lines copied to standard output and returns them.
template <typename Body>
std::string tracedBy(Body body)
{
    g_dwZTraceLevel = 2;
    testing::internal::CaptureStdout();
    body();
    std::fflush(stdout);
    g_dwZTraceLevel = 0;
    return testing::internal::GetCapturedStdout();
}

TEST(ZTraceRateLimit, BurstThenOneSuppressedCountPerFormat)
{
    static const char kPerPacket[] = "[ERR] RTP STRIP return %d \n";
    static const char kOther[] = "other %d\n";
    ZTraceRateLimiter limiter;
    uint32_t suppressed = 99;
    int passed = 0;
    for (int i = 0; i < 500; ++i) {
        passed += limiter.admit(kPerPacket, 1000 + uint64_t(i), suppressed);
        ASSERT_EQ(suppressed, 0u);
    }
    EXPECT_EQ(passed, int(ZTraceRateLimiter::kBurst));
    // Another format has its own burst.
    EXPECT_TRUE(limiter.admit(kOther, 1400, suppressed));
    // The next window reports the drops once, then passes lines again.
    EXPECT_TRUE(limiter.admit(kPerPacket, 1000 + ZTraceRateLimiter::kWindowMs, suppressed));
    EXPECT_EQ(suppressed, 500 - ZTraceRateLimiter::kBurst);
    EXPECT_TRUE(limiter.admit(kPerPacket, 1001 + ZTraceRateLimiter::kWindowMs, suppressed));
    EXPECT_EQ(suppressed, 0u);
}

TEST(ZTraceRateLimit, AFloodOfOneFormatWritesOnlyItsBurst)
{
    static const char kFlood[] = "flood %d\n";
    const std::string out = tracedBy([] {
        for (int i = 0; i < 1000; ++i)
            _ZTrace(kFlood, i);
    });
    size_t lines = 0;
    for (size_t at = out.find("flood "); at != std::string::npos; at = out.find("flood ", at + 1))
        ++lines;
    EXPECT_LE(lines, 2 * ZTraceRateLimiter::kBurst); // a window may close once meanwhile
    EXPECT_GE(lines, ZTraceRateLimiter::kBurst);
}

TEST(ALErrorText, KnownCodesByNameOthersInHex)
{
    struct Case {
        int32_t code;
        const char* al;
        const char* alc;
    };
    const Case cases[] = {
        {0, "OpenAL no error!\n", "OpenAL context no error!\n"},
        {0xA001, "OpenAL error: AL_INVALID_NAME\n", "OpenAL context error: invalid device\n"},
        {0xA003, "OpenAL error: AL_INVALID_VALUE\n", "OpenAL context error: invalid enum\n"},
        {0xA005, "OpenAL error: AL_OUT_OF_MEMORY\n", "OpenAL context error: out of memory\n"},
        {0xA006, "OpenAL error: 0xA006\n", "OpenAL context error: 0xA006\n"},
        {7, "OpenAL error: 0x0007\n", "OpenAL context error: 0x0007\n"},
    };
    char scratch[64];
    for (const Case& c : cases) {
        EXPECT_STREQ(DAL_ALErrorText(c.code, scratch, sizeof scratch), c.al);
        EXPECT_STREQ(DAL_ALCErrorText(c.code, scratch, sizeof scratch), c.alc);
    }
    const std::string out = tracedBy([] { DisplayALError("alGenBuffers :", 0xA004); });
    EXPECT_NE(out.find("alGenBuffers :\t\t\t"), std::string::npos);
    EXPECT_NE(out.find("OpenAL error: AL_INVALID_OPERATION"), std::string::npos);
}

std::vector<std::pair<int, int>> socketErrors;
void recordSocketError(int32_t a, int32_t b)
{
    socketErrors.emplace_back(a, b);
}

TEST(SocketError, TracesAndCallsTheHandlerWhenOneIsSet)
{
    socketErrors.clear();
    DAL_SetSocketErrorHandler(nullptr);
    errno = ECONNREFUSED;
    std::string out = tracedBy([] { _CheckSockError("sendto", "session.cpp", 42); });
    EXPECT_NE(out.find("sendto - socket error[111] - "), std::string::npos) << out;
    EXPECT_NE(out.find("file[session.cpp], line[42]"), std::string::npos);
    EXPECT_TRUE(socketErrors.empty());

    DAL_SetSocketErrorHandler(recordSocketError);
    errno = ENETUNREACH;
    _CheckSockError("sendto", "session.cpp", 43);
    DAL_SetSocketErrorHandler(nullptr);
    ASSERT_EQ(socketErrors.size(), 1u);
    EXPECT_EQ(socketErrors[0], std::make_pair(0, int(ENETUNREACH)));
}

// The tick: each call's monotonic time, and the thread it came on.
std::mutex tickMutex;
std::vector<std::pair<Steady::time_point, std::thread::id>> ticks;
void recordTick()
{
    std::lock_guard<std::mutex> lock(tickMutex);
    ticks.emplace_back(Steady::now(), std::this_thread::get_id());
}

size_t tickCount()
{
    std::lock_guard<std::mutex> lock(tickMutex);
    return ticks.size();
}

bool waitForTicks(size_t n)
{
    const auto deadline = Steady::now() + std::chrono::seconds(30);
    while (tickCount() < n && Steady::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return tickCount() >= n;
}

TEST(PeriodicTimer, TicksNeverComeEarlyAndArmingAgainKeepsOneTimer)
{
    {
        std::lock_guard<std::mutex> lock(tickMutex);
        ticks.clear();
    }
    g_timer_last_timeout = 1234;
    LITimeSetEvent(50, 1, recordTick, nullptr, 1);
    EXPECT_EQ(g_timer_last_timeout.load(), 0u);
    ASSERT_TRUE(waitForTicks(2));

    const Steady::time_point armed = Steady::now();
    LITimeSetEvent(5, 1, recordTick, nullptr, 1);
    size_t before;
    {
        std::lock_guard<std::mutex> lock(tickMutex);
        before = ticks.size();
    }
    ASSERT_TRUE(waitForTicks(before + 40));
    LIKillTimerEvent(nullptr);
    const size_t stopped = tickCount();

    std::lock_guard<std::mutex> lock(tickMutex);
    // Tick k after arming comes no earlier than k periods after arming, and
    // all of them from one thread.
    const std::thread::id thread = ticks[before].second;
    for (size_t k = before; k < stopped; ++k) {
        EXPECT_GE(ticks[k].first - armed, std::chrono::milliseconds(5 * (k - before + 1))) << k;
        EXPECT_EQ(ticks[k].second, thread);
    }
    // Disarmed: no tick after LIKillTimerEvent returned.
    EXPECT_EQ(ticks.size(), stopped);
}

// Without the right to real-time scheduling (no CAP_SYS_NICE, no rtprio
// allowance) the raise is refused and the task still runs.
std::atomic<bool> unprivilegedTaskRan{false};
void* markRan(void*)
{
    unprivilegedTaskRan = true;
    return nullptr;
}

[[noreturn]] void runUnprivileged()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    syscall(SYS_capget, &header, data);
    data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
    syscall(SYS_capset, &header, data);
    const rlimit none{0, 0};
    setrlimit(RLIMIT_RTPRIO, &none);
    if (DAL_SetTaskPriority(pthread_self()) != EPERM)
        _exit(2);
    if (!DAL_CreateTask("vq_unprivileged", markRan, nullptr))
        _exit(3);
    for (int i = 0; i < 30000 && !unprivilegedTaskRan; ++i)
        usleep(1000);
    _exit(unprivilegedTaskRan ? 0 : 4);
}

TEST(TaskPriority, RefusedRaiseIsTracedAndTheTaskRunsOn)
{
    EXPECT_EXIT(runUnprivileged(), testing::ExitedWithCode(0), "Scheduler policy = 0");
}

class LoopbackDevices : public testing::Test {
protected:
    void SetUp() override { DAL_SetSoundBackend(&backend); }
    void TearDown() override
    {
        DAL_SetWaveInTask(nullptr, nullptr, nullptr);
        DAL_SetSoundBackend(nullptr);
    }

    static snd_user_waveformat_t format(uint64_t rate)
    {
        snd_user_waveformat_t f;
        f.nSamplesPerSec = rate;
        f.nAvgBytesPerSec = rate * 2;
        return f;
    }

    int64_t clock = 0; // microseconds, moved by the test
    LoopbackSoundBackend backend{[this] { return clock; }};
};

std::atomic<int> captureTaskRuns{0};
void* countingCaptureTask(void*)
{
    captureTaskRuns.fetch_add(1);
    return nullptr;
}

TEST_F(LoopbackDevices, CaptureOpensStartsItsTaskAndIsPacedByTheClock)
{
    std::atomic<int8_t> state{0};
    captureTaskRuns = 0;
    DAL_SetWaveInTask(countingCaptureTask, nullptr, &state);
    const snd_user_waveformat_t f = format(16000);
    SoundDevice* device = nullptr;
    ASSERT_EQ(NAE_WaveInOpen(&device, "ignored", &f), 0);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(state.load(), 7);
    const auto deadline = Steady::now() + std::chrono::seconds(30);
    while (captureTaskRuns.load() == 0 && Steady::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(captureTaskRuns.load(), 1);

    std::vector<int16_t> pcm(640);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(i);
    backend.feedCapture(pcm.data(), pcm.size());
    backend.captureStart(device);
    EXPECT_EQ(backend.captureAvailable(device), 0);
    clock += 20000; // 20 ms: 320 samples at 16 kHz
    ASSERT_EQ(backend.captureAvailable(device), 320);
    std::vector<int16_t> got(320);
    backend.captureRead(device, got.data(), 320);
    EXPECT_EQ(got, std::vector<int16_t>(pcm.begin(), pcm.begin() + 320));
    backend.closeCaptureDevice(device);
}

TEST_F(LoopbackDevices, CaptureThatCannotOpenSaysSo)
{
    backend.failCaptureOpen(true);
    const snd_user_waveformat_t f = format(8000);
    SoundDevice* device = nullptr;
    std::string out = tracedBy([&] { EXPECT_EQ(NAE_WaveInOpen(&device, nullptr, &f), -1); });
    EXPECT_EQ(device, nullptr);
    EXPECT_NE(out.find("   Unable to open device!"), std::string::npos);
    EXPECT_NE(out.find("alcCaptureOpenDevice error : "), std::string::npos);
}

TEST_F(LoopbackDevices, PlaybackPlaysQueuedBuffersAtTheirRate)
{
    const snd_user_waveformat_t f = format(8000);
    SoundDevice* device = nullptr;
    ASSERT_EQ(NAE_WaveOutOpen(&device, nullptr, &f), 0);
    ASSERT_NE(al_context, nullptr);
    ASSERT_NE(al_source, 0u);
    std::vector<int16_t> frame(160);
    for (int b = 0; b < 4; ++b) {
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = int16_t(b * 1000 + int(i));
        ASSERT_EQ(backend.bufferData(al_buffer[b], frame.data(), 320, 8000), 0);
    }
    ASSERT_EQ(backend.queueBuffers(al_source, 4, al_buffer), 0);
    backend.play(al_source);
    clock += 45000; // two 20 ms buffers played, the third under way
    EXPECT_EQ(backend.processedBuffers(al_source), 2);
    EXPECT_TRUE(backend.isPlaying(al_source));
    uint32_t done[2];
    ASSERT_EQ(backend.unqueueBuffers(al_source, 2, done), 0);
    EXPECT_EQ(done[0], al_buffer[0]);
    clock += 40000;
    EXPECT_FALSE(backend.isPlaying(al_source)); // ran dry
    const std::vector<int16_t> played = backend.played();
    ASSERT_EQ(played.size(), 640u);
    EXPECT_EQ(played[0], 0);
    EXPECT_EQ(played[160], 1000);
    EXPECT_EQ(played[639], 3159);

    // A second opening while the device is open finds no device.
    SoundDevice* again = nullptr;
    std::string out = tracedBy([&] { EXPECT_EQ(NAE_WaveOutOpen(&again, nullptr, &f), -1); });
    EXPECT_NE(out.find("Unable to open playback device!"), std::string::npos);
    backend.deleteSources(1, &al_source);
    backend.deleteBuffers(4, al_buffer);
    backend.destroyContext(al_context);
    backend.closePlaybackDevice(device);
}

} // namespace
