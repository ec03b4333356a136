// Microphone capture on the loopback backend: frames reach the capture ring
// in order, mutes and a full ring, and the bounded start.
#include "MediaTestSupport.h"
#include "voice_engine/dal/LoopbackSoundBackend.h"
#include "voice_engine/dal/ZTrace.h"
#include "voice_engine/framework/CaptureTask.h"
#include "voice_engine/framework/ExtCaptureInterface.h"
#include "voice_engine/framework/MediaThreads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

using media_test::StubChannel;
using media_test::TraceRecorder;
using media_test::waitUntil;

struct CaptureFixture : ::testing::Test {
    CaptureFixture() { DAL_SetSoundBackend(&loopback); }
    ~CaptureFixture() override
    {
        NAE_StopCapture(state);
        DAL_SetSoundBackend(nullptr);
    }
    void setUp(int32_t rate, bool withChannel = true)
    {
        state.nWAVE_SAMPLING_RATE = uint32_t(rate);
        state.nENGINE_FRAMESZ = uint32_t(rate / 50);
        state.nENGINE_FRAMESZ_BYTE = uint32_t(rate / 25);
        NAE_CreateMediaRings(state);
        channel = std::make_unique<StubChannel>(rate);
        if (withChannel)
            state.m_pChannel[0] = channel.get();
    }
    // Takes whole frames from the capture ring as the sender does, until
    // `samples` samples were taken or 5 s passed.
    std::vector<int16_t> takeSamples(size_t samples)
    {
        const int64_t frameBytes = state.nENGINE_FRAMESZ_BYTE;
        std::vector<int16_t> got;
        std::vector<int16_t> frame(size_t(frameBytes / 2));
        waitUntil([&] {
            int64_t n = 0;
            while (state.m_CaptureBuffer.readCount(n) && n >= frameBytes && got.size() < samples) {
                state.m_CaptureBuffer.read(frame.data(), frameBytes);
                got.insert(got.end(), frame.begin(), frame.end());
            }
            return got.size() >= samples;
        });
        return got;
    }

    LoopbackSoundBackend loopback;
    NAEMediaState state;
    std::unique_ptr<StubChannel> channel;
};

// Whether every frame of `got` that is not silence is a frame of `sent`, each
// later than the one before: what a full ring leaves (it drops whole frames),
// and, with frames of one sample, what a device that lost its oldest samples leaves.
bool inOrderWithWholeFramesDropped(const std::vector<int16_t>& sent, const std::vector<int16_t>& got, size_t frame)
{
    size_t next = 0;
    for (size_t at = 0; at + frame <= got.size(); at += frame) {
        const auto first = got.begin() + long(at);
        if (std::all_of(first, first + long(frame), [](int16_t v) { return v == 0; }))
            continue;
        while (next + frame <= sent.size() && !std::equal(first, first + long(frame), sent.begin() + long(next)))
            next += frame;
        if (next + frame > sent.size())
            return false;
        next += frame;
    }
    return true;
}

TEST_F(CaptureFixture, FramesArriveInOrderAtBothRates)
{
    for (int32_t rate : {8000, 16000}) {
        SCOPED_TRACE(rate);
        setUp(rate);
        TraceRecorder traces;
        const std::vector<int16_t> speech = media_test::ramp(size_t(rate / 2), 7);
        loopback.feedCapture(speech.data(), speech.size());
        ASSERT_EQ(StartWaveInProc(state), 0);
        EXPECT_EQ(state.m_captureRunning, 1);
        EXPECT_EQ(state.m_iCaptureTaskState, kTaskRunning);
        const std::vector<int16_t> got = takeSamples(speech.size());
        // A machine that starves this reader for longer than the ring holds
        // (240 ms) fills it, and the capture drops whole frames as it must;
        // one that starves the capture thread beyond the device's buffer
        // loses the device's oldest samples, as a real device does.
        const bool ringFull = traces.count("##CaptureBuffer Overflow line = %d\n") > 0;
        const int64_t deviceLost = loopback.captureLost();
        if (deviceLost > 0)
            EXPECT_TRUE(inOrderWithWholeFramesDropped(speech, got, 1)) << deviceLost << " samples lost at the device";
        else if (ringFull)
            EXPECT_TRUE(inOrderWithWholeFramesDropped(speech, got, size_t(rate / 50)));
        else
            EXPECT_EQ(got, speech);
        NAE_StopCapture(state);
        EXPECT_EQ(state.m_iCaptureTaskState, kTaskExit);
        EXPECT_FALSE(loopback.captureOpen());
        NAE_ReleaseMediaRings(state);
    }
}

TEST_F(CaptureFixture, StereoCaptureSendsTheLeftChannel)
{
    setUp(16000);
    state.m_stereoCapture = 1;
    const std::vector<int16_t> left = media_test::ramp(8000, 3);
    std::vector<int16_t> interleaved;
    for (int16_t v : left) {
        interleaved.push_back(v);
        interleaved.push_back(-7777); // right
    }
    loopback.feedCapture(interleaved.data(), interleaved.size());
    ASSERT_EQ(StartWaveInProc(state), 0);
    EXPECT_EQ(takeSamples(left.size()), left);
}

TEST_F(CaptureFixture, MicrophoneMuteSendsSilenceAtTheNormalRate)
{
    setUp(16000);
    channel->mic = true;
    const std::vector<int16_t> speech(8000, 1111);
    loopback.feedCapture(speech.data(), speech.size());
    ASSERT_EQ(StartWaveInProc(state), 0);
    const std::vector<int16_t> got = takeSamples(8000);
    ASSERT_EQ(got.size(), 8000u) << "frames keep coming while muted";
    EXPECT_EQ(got, std::vector<int16_t>(8000, 0));
}

TEST_F(CaptureFixture, FramesWithoutAChannelOrFromOutsideNeverReachTheSender)
{
    setUp(16000, false);
    const std::vector<int16_t> speech(8000, 1111);
    loopback.feedCapture(speech.data(), speech.size());
    ASSERT_EQ(StartWaveInProc(state), 0);
    CExtCaptureInterface pushed;
    const std::vector<int16_t> outside(320, 2222);
    EXPECT_EQ(pushed.WriteExtWaveInData(outside.data(), 640), 1);
    EXPECT_EQ(pushed.WriteExtWaveInData(outside.data(), 0), 0);
    EXPECT_EQ(pushed.ring().count(), 1);
    // The device keeps being read (its backlog stays under two frames) and
    // nothing reaches the capture ring.
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // let audio flow
    EXPECT_TRUE(waitUntil([&] { return loopback.captureAvailable(state.m_hWaveIn.load()) < 2 * 320; }));
    int64_t queued = 0;
    state.m_CaptureBuffer.readCount(queued);
    EXPECT_EQ(queued, 0);
}

// The sender waits on the hand-over instead of polling the ring: each frame
// written wakes it, a frame dropped at a full ring does not.
TEST_F(CaptureFixture, OnlyAFrameWrittenIntoTheRingWakesTheSender)
{
    setUp(16000);
    std::vector<int16_t> frame(320, 5);
    NAEWaveInHeader header{frame.data(), 640};
    EXPECT_FALSE(state.m_captureHandOver.waitFor(std::chrono::microseconds(0)));
    NAE_WaveInData(state, header);
    EXPECT_TRUE(state.m_captureHandOver.waitFor(std::chrono::microseconds(0)));
    for (int64_t room = 0; state.m_CaptureBuffer.writeCount(room);)
        NAE_WaveInData(state, header);
    state.m_captureHandOver.reset();
    NAE_WaveInData(state, header);
    EXPECT_FALSE(state.m_captureHandOver.waitFor(std::chrono::microseconds(0)));
}

TEST_F(CaptureFixture, RingFoundFull51TimesIsEmptied)
{
    TraceRecorder traces;
    setUp(16000);
    std::vector<int16_t> frame(320, 5);
    NAEWaveInHeader header{frame.data(), 640};
    while (true) {
        int64_t room = 0;
        if (!state.m_CaptureBuffer.writeCount(room))
            break;
        NAE_WaveInData(state, header);
    }
    for (int hit = 1; hit <= 50; ++hit)
        NAE_WaveInData(state, header);
    int64_t queued = 0;
    state.m_CaptureBuffer.readCount(queued);
    EXPECT_EQ(queued, 7680);
    NAE_WaveInData(state, header);
    EXPECT_FALSE(state.m_CaptureBuffer.readCount(queued)) << "the 51st hit throws the backlog away";
    EXPECT_EQ(traces.count("##CaptureBuffer Overflow line = %d\n"), 51);
    NAE_WaveInData(state, header);
    EXPECT_EQ((state.m_CaptureBuffer.readCount(queued), queued), 640) << "fresh audio flows again";
}

TEST_F(CaptureFixture, SuperClientModeHandsFramesToTheMixer)
{
    setUp(16000);
    state.m_superClient = 1;
    CSCMixer& mixer = state.m_mixer;
    ASSERT_EQ(mixer.SetSuperClinetMod(1), 0);
    ASSERT_EQ(mixer.SetSession(kMixerCaptureSlot, 320), 0);
    ASSERT_EQ(mixer.AddSession(0), 0);
    ASSERT_EQ(mixer.SetSession(0, 320), 0);
    mixer.m_enabled[0] = 1;
    const std::vector<int16_t> received(320, 10);
    const int16_t* inputs[kMixerChannelSlots] = {received.data()};
    std::vector<int16_t> out(320);
    mixer.RenderMixingOperation(inputs, out.data());

    std::vector<int16_t> mic = media_test::ramp(320);
    NAE_WaveInData(state, NAEWaveInHeader{mic.data(), 640});
    int64_t queued = 0;
    EXPECT_FALSE(state.m_CaptureBuffer.readCount(queued)) << "nothing for the plain sender";
    ASSERT_EQ(mixer.CheckReadyMixerBuffer(), 0);
    EXPECT_EQ(mixer.SenderMixingOperation(0, out.data()), 320);
    EXPECT_EQ(out, mic);
}

// OpenAL's errors are traced behind the name of the call that failed; a
// poll or a read that failed hands on no frame, and frames flow again once
// the device recovers.
TEST_F(CaptureFixture, OpenALErrorsAreTracedAndTheirFramesDropped)
{
    using Call = LoopbackSoundBackend::CaptureCall;
    constexpr const char* kALCErrorLine = "%s\t\t\t";
    constexpr int kInvalidValue = 0xA004;
    setUp(16000);
    TraceRecorder traces;
    const std::vector<int16_t> speech = media_test::ramp(32000, 7);
    loopback.feedCapture(speech.data(), speech.size());
    g_dwZTraceLevel = 2;
    testing::internal::CaptureStdout();

    loopback.reportCaptureError(Call::Start, 0xA001);
    const int started = StartWaveInProc(state);
    loopback.reportCaptureError(Call::Start, 0);
    const struct {
        Call call;
        const char* name;
    } failing[] = {{Call::Available, "poll"}, {Call::Read, "read"}};
    bool flowed[2] = {};
    bool erred[2] = {};
    int64_t leaked[2] = {};
    for (int i = 0; i < 2; ++i) {
        flowed[i] = takeSamples(320).size() == 320;
        // Once a failed pass is traced, every frame of the passes before it
        // is in the ring: take those, then let the failures go on a while.
        const int before = traces.count(kALCErrorLine);
        loopback.reportCaptureError(failing[i].call, kInvalidValue);
        erred[i] = waitUntil([&] { return traces.count(kALCErrorLine) > before; });
        int64_t queued = 0;
        if (state.m_CaptureBuffer.readCount(queued)) {
            std::vector<char> earlier(static_cast<size_t>(queued));
            state.m_CaptureBuffer.read(earlier.data(), queued);
        }
        waitUntil([&] { return traces.count(kALCErrorLine) > before + 3; });
        state.m_CaptureBuffer.readCount(leaked[i]);
        loopback.reportCaptureError(failing[i].call, 0);
    }
    const bool recovered = takeSamples(320).size() == 320;
    std::fflush(stdout);
    g_dwZTraceLevel = 0;
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(started, 0) << "the device captures all the same";
    EXPECT_NE(out.find("alcCaptureStart error : "), std::string::npos);
    EXPECT_NE(out.find("OpenAL context error: invalid device"), std::string::npos);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(failing[i].name);
        EXPECT_TRUE(flowed[i]);
        EXPECT_TRUE(erred[i]) << "no failure was traced";
        EXPECT_EQ(leaked[i], 0) << "a failed pass handed on a frame";
    }
    EXPECT_NE(out.find("alcGetIntegerv error : "), std::string::npos);
    EXPECT_NE(out.find("alcCaptureSamples error : "), std::string::npos);
    EXPECT_NE(out.find("OpenAL context error: invalid value"), std::string::npos);
    EXPECT_TRUE(recovered);
}

TEST_F(CaptureFixture, StartFailsCleanlyWithoutAWorkingDevice)
{
    setUp(16000);
    loopback.failCaptureOpen(true);
    EXPECT_EQ(StartWaveInProc(state), -16);
    loopback.failCaptureOpen(false);

    state.nWAVE_SAMPLING_RATE = 24000;
    EXPECT_EQ(StartWaveInProc(state), -16) << "24 kHz capture is not offered";
    EXPECT_FALSE(loopback.captureOpen());
}

TEST(CaptureStart, DeviceThatDeliversNothingTimesOut)
{
    LoopbackSoundBackend stalled([] { return int64_t(0); }); // time stands still
    DAL_SetSoundBackend(&stalled);
    NAEMediaState state;
    NAE_CreateMediaRings(state);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(StartWaveInProc(state), -16);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
    EXPECT_FALSE(stalled.captureOpen());
    EXPECT_FALSE(state.m_captureThread.joinable());
    EXPECT_EQ(state.m_captureRunning, 0);
    DAL_SetSoundBackend(nullptr);
}

} // namespace
