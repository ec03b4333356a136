// Playout on the loopback backend: render passes over stub streams, the
// OpenAL thread's pre-buffering and restart, and the threads' pause and
// resume around a stream change.
#include "MediaTestSupport.h"
#include "voice_engine/dal/LoopbackSoundBackend.h"
#include "voice_engine/dal/WaveDevice.h"
#include "voice_engine/framework/MediaThreads.h"
#include "voice_engine/framework/RenderTask.h"

#include <gtest/gtest.h>

namespace {

using media_test::StubChannel;
using media_test::TraceRecorder;
using media_test::ramp;

// Checks playout one step at a time, without real sound hardware. Stub channels hold queued
// samples, a render pass mixes them into the OpenAL ring and hands a copy to the recorder, and the
// OpenAL step moves ring frames into a loopback source. Most tests call these steps directly, and
// the source's time moves only when a test advances the fixture's clock. The last test runs the
// real threads instead and follows their task states through start, pause, resume and stop. Ring
// levels are in bytes, so one 20 ms frame at 16 kHz counts as 640.
struct RecordCall {
    std::vector<int16_t> pcm;
    uint32_t bytes;
    int32_t rate;
    int32_t direction;
};
std::vector<RecordCall> recordCalls;
// Copies the samples, so that a later pass reusing the buffer cannot change what a test compares.
int32_t recordFrame(const void* pcm, uint32_t bytes, int32_t rate, int32_t direction)
{
    const int16_t* s = static_cast<const int16_t*>(pcm);
    recordCalls.push_back({std::vector<int16_t>(s, s + bytes / 2), bytes, rate, direction});
    return 0;
}

int64_t filled(CircularBuffer& ring)
{
    int64_t n = 0;
    ring.readCount(n);
    return n;
}

// Empties the ring: the byte count is halved to get samples and doubled again for the read.
std::vector<int16_t> drain(CircularBuffer& ring)
{
    std::vector<int16_t> out(size_t(filled(ring)) / 2);
    ring.read(out.data(), int64_t(out.size() * 2));
    return out;
}

// Channel slots with stub channels, playback open on the loopback backend.
struct RenderFixture : ::testing::Test {
    explicit RenderFixture(int32_t rate = 16000) : rate(rate)
    {
        recordCalls.clear();
        DAL_SetSoundBackend(&loopback);
        state.m_recordHandler = &recordFrame;
    }
    // The body runs before the members are destroyed, so playback closes while the loopback and
    // the channels still exist, and only then is the backend unset.
    ~RenderFixture() override
    {
        StopWaveOutProc(state);
        DAL_SetSoundBackend(nullptr);
    }
    // Registers the stub with both the media state and the mixer, whose session size is samples
    // per 20 ms (16000 / 50 = 320). A channelRate of 0 means the fixture's rate. The state holds a
    // raw pointer; the channels array owns the stub.
    StubChannel& addChannel(int slot, int streams = 1, int32_t channelRate = 0)
    {
        channels[slot] = std::make_unique<StubChannel>(channelRate ? channelRate : rate, streams);
        state.m_pChannel[slot] = channels[slot].get();
        state.m_bRenderEnabled[slot] = 1;
        state.m_nChannels = state.m_nChannels + 1;
        state.m_mixer.AddSession(slot);
        state.m_mixer.SetSession(slot, (channelRate ? channelRate : rate) / 50);
        return *channels[slot];
    }
    // Call after addChannel: the engine frame size follows the channels' rate, as the 8 kHz test
    // shows with 160 samples.
    void open()
    {
        ASSERT_EQ(StartWaveOutProc(state, *work), 0);
        state.m_deviceReady = 1;
        // Room for five frames, 5 * 640 = 3200 bytes at 16 kHz. It must come after playback has
        // started, because the size depends on the engine frame.
        state.m_ALRenderBuffer.create(5 * int64_t(state.nENGINE_FRAMESZ_BYTE.load()));
    }

    int32_t rate;
    // Virtual time in microseconds. It is declared before the loopback, whose clock reads it.
    std::atomic<int64_t> nowUs{1'000'000};
    LoopbackSoundBackend loopback{[this] { return nowUs.load(); }};
    NAEMediaState state;
    std::unique_ptr<NAERenderWork> work = std::make_unique<NAERenderWork>();
    std::unique_ptr<StubChannel> channels[kMediaChannels];
};

TEST_F(RenderFixture, WidebandStreamPassesOneFrameAsTwoHalves)
{
    StubChannel& ch = addChannel(0);
    open();
    EXPECT_EQ(state.nENGINE_FRAMESZ, 320u);
    EXPECT_EQ(ch.statusWord(), 15) << "opening playback marks the channel";
    ch.stream().put(ramp(320));
    // Set for every slot, including those without a channel, to show that a pass clears the whole
    // array.
    for (auto& flag : state.m_bRenderPassFlag)
        flag = 1;
    NAE_RenderPass(state, *work);

    // Bytes, not samples: a 640-byte frame goes out as two halves of 160 samples each.
    EXPECT_EQ(work->WaveOutHeader[work->idx].length, 320u) << "a half-frame of 320 bytes";
    EXPECT_EQ(drain(state.m_ALRenderBuffer), ramp(320));
    EXPECT_EQ(ch.stream().filled(), 0);
    ASSERT_EQ(recordCalls.size(), 1u);
    EXPECT_EQ(recordCalls[0].bytes, 640u);
    EXPECT_EQ(recordCalls[0].rate, 16000);
    EXPECT_EQ(recordCalls[0].direction, 0);
    for (int slot = 0; slot < kMediaChannels; ++slot)
        EXPECT_EQ(state.m_bRenderPassFlag[slot], 0) << "slot " << slot;
}

TEST_F(RenderFixture, NarrowbandCallRecordsAt8kHz)
{
    StubChannel& ch = addChannel(0, 1, 8000);
    open();
    EXPECT_EQ(state.nENGINE_FRAMESZ, 160u);
    ch.stream().put(ramp(160));
    NAE_RenderPass(state, *work);
    EXPECT_EQ(drain(state.m_ALRenderBuffer), ramp(160));
    ASSERT_EQ(recordCalls.size(), 1u);
    EXPECT_EQ(recordCalls[0].bytes, 320u);
    EXPECT_EQ(recordCalls[0].rate, 8000);
}

TEST_F(RenderFixture, StreamWithoutAWholeFrameHoldsTheMix)
{
    StubChannel& ch = addChannel(0, 2);
    open();
    ch.stream(0).put(ramp(320));
    ch.stream(1).put(ramp(100));
    // The second stream has 100 of 320 samples, so the pass mixes nothing and takes nothing from
    // either stream. The 220 samples added below complete its frame.
    NAE_RenderPass(state, *work);
    EXPECT_EQ(filled(state.m_ALRenderBuffer), 0);
    EXPECT_EQ(ch.stream(0).filled(), 640) << "the ready stream keeps its frame";
    ch.stream(1).put(ramp(220));
    NAE_RenderPass(state, *work);
    EXPECT_EQ(filled(state.m_ALRenderBuffer), 640);
}

TEST_F(RenderFixture, ChannelThatStopsReceivingLosesItsQueuedAudio)
{
    StubChannel& ch = addChannel(0);
    open();
    // Two frames, so the test can tell a full flush from the loss of a single frame.
    ch.stream().put(ramp(640));
    ch.status = 4; // sending only
    NAE_RenderPass(state, *work);
    EXPECT_EQ(ch.stream().filled(), 0);
    EXPECT_EQ(filled(state.m_ALRenderBuffer), 0);
}

TEST_F(RenderFixture, MutesGiveSilenceAndStillConsumeTheFrame)
{
    StubChannel& ch = addChannel(0);
    open();
    state.m_RxPcmTap.create(96000);
    // Two different mutes: this one belongs to one stream, while m_playOutMute below covers the
    // whole play-out.
    ch.stream().muted = true;
    ch.stream().put(ramp(320));
    NAE_RenderPass(state, *work);
    EXPECT_EQ(ch.stream().filled(), 0);
    EXPECT_EQ(drain(state.m_ALRenderBuffer), std::vector<int16_t>(320));

    ch.stream().muted = false;
    state.m_playOutMute = 1;
    ch.stream().put(ramp(320));
    NAE_RenderPass(state, *work);
    // The pass with the muted stream was recorded as well, so the play-out mute is the second
    // entry.
    ASSERT_EQ(recordCalls.size(), 2u);
    EXPECT_EQ(recordCalls[1].pcm, std::vector<int16_t>(320)) << "the recorder hears the muted play-out";
    EXPECT_EQ(drain(state.m_ALRenderBuffer), std::vector<int16_t>(320));
    // 640 samples are two frames, one from each muted pass.
    EXPECT_EQ(drain(state.m_RxPcmTap).size(), 640u) << "the tap keeps what was received, before the mutes";
}

TEST_F(RenderFixture, BoostRunsOnEachHalfFrameHandedOn)
{
    StubChannel& ch = addChannel(0, 1, 8000);
    open();
    state.m_boostEnabled = 1;
    state.m_boostLoaded = 1;
    state.m_boostGainSet = 9;
    state.m_boostAttack = 0.5f;
    state.m_boostDecay = 0.1f;
    std::vector<int16_t> quiet(160);
    for (size_t i = 0; i < quiet.size(); ++i)
        quiet[i] = int16_t(i % 2 ? 900 : -900);
    std::vector<int16_t> expected = quiet;
    // One state carried through two 80-sample calls, as the render pass does it. The gain adapts
    // over time, so a fresh state for the second half could give other samples.
    VolBoostState reference;
    exeVolBoosting(reference, expected.data(), 80, 9, 0.5f, 0.1f);
    exeVolBoosting(reference, expected.data() + 80, 80, 9, 0.5f, 0.1f);
    // Guards the test itself: if the boost left this signal alone, the comparison below would
    // prove nothing about it.
    ASSERT_NE(expected, quiet) << "the boost lifts quiet speech";

    ch.stream().put(quiet);
    NAE_RenderPass(state, *work);
    EXPECT_EQ(drain(state.m_ALRenderBuffer), expected) << "two 80-sample halves at 8 kHz";
    EXPECT_EQ(recordCalls[0].pcm, quiet) << "the recorder gets the frame before the boost";
}

TEST_F(RenderFixture, FullOpenALRingDropsTheHalfFrameTraced)
{
    TraceRecorder traces;
    StubChannel& ch = addChannel(0);
    open();
    // The ring holds five frames. The sixth is refused half by half, which gives two traces and
    // leaves 5 * 640 bytes queued.
    for (int i = 0; i < 6; ++i) {
        ch.stream().put(ramp(320));
        NAE_RenderPass(state, *work);
    }
    EXPECT_EQ(filled(state.m_ALRenderBuffer), 5 * 640);
    EXPECT_EQ(traces.count("##ALRenderBuffer.writeCount full!!\n"), 2);
}

TEST_F(RenderFixture, MoreReadyStreamsThanSlotsWaitAPass)
{
    TraceRecorder traces;
    // Twenty streams here and one on the next channel make 21 ready streams for twenty mixer
    // slots.
    StubChannel& first = addChannel(0, 20);
    StubChannel& second = addChannel(1, 1);
    open();
    for (int s = 0; s < 20; ++s)
        first.stream(s).put(ramp(320));
    second.stream().put(ramp(320));
    NAE_RenderPass(state, *work);
    // Mixing adds the streams together, so twenty of them still produce one 640-byte frame.
    EXPECT_EQ(filled(state.m_ALRenderBuffer), 640) << "twenty streams mixed";
    EXPECT_EQ(second.stream().filled(), 640) << "the 21st waits";
    EXPECT_EQ(traces.count("##RenderTask: no slot for a ready stream of channel %d, it waits a pass\n"), 1);
}

TEST_F(RenderFixture, PlaybackOpensOnlyAt8Or16kHz)
{
    addChannel(0, 1, 24000);
    EXPECT_EQ(StartWaveOutProc(state, *work), -16);
    // The 24 kHz channel has to go first, or its rate would cause the next refusal instead of the
    // failing device; both return -16.
    state.m_pChannel[0] = nullptr;
    addChannel(1, 1, 16000);
    loopback.failPlaybackOpen(true);
    EXPECT_EQ(StartWaveOutProc(state, *work), -16);
    loopback.failPlaybackOpen(false);
    // The same call succeeds once the device opens, so a failed open leaves nothing behind that
    // blocks a retry.
    EXPECT_EQ(StartWaveOutProc(state, *work), 0);
}

// The OpenAL thread's steps against the loopback source, in virtual time.
struct OpenALFixture : RenderFixture {
    OpenALFixture()
    {
        addChannel(0);
        open();
        // open() has already made a ring. It is released so that the step from kTaskReady creates
        // its own and moves the task to running.
        state.m_ALRenderBuffer.release();
        state.m_iRenderALTaskState = kTaskReady;
        NAE_RenderALTaskStep(state); // makes the OpenAL ring
    }
    // Writes to the ring directly, without a render pass. The ramp's first value marks the frame,
    // so that order and repeats can be checked in what was played.
    void frame(int16_t first)
    {
        const std::vector<int16_t> f = ramp(320, first);
        state.m_ALRenderBuffer.write(f.data(), 640);
    }
    void passes(int n)
    {
        for (int i = 0; i < n; ++i)
            NAE_RenderALTaskStep(state);
    }
};

TEST_F(OpenALFixture, SourceStartsAfterFourFramesAndRestartsAfterOneRecycledBuffer)
{
    ASSERT_EQ(state.m_iRenderALTaskState, kTaskRunning);
    for (int i = 0; i < 3; ++i) {
        frame(int16_t(1000 * i));
        passes(1);
    }
    // Three loaded buffers are one short of the four that start the source.
    EXPECT_EQ(state.nPlayBuffering, 3u);
    EXPECT_FALSE(loopback.isPlaying(al_source));
    frame(3000);
    passes(1);
    EXPECT_TRUE(loopback.isPlaying(al_source));

    // All four played, nothing new: the source runs dry and stops.
    nowUs += 80'000;
    passes(2);
    EXPECT_FALSE(loopback.isPlaying(al_source));
    EXPECT_EQ(loopback.played().size(), 4u * 320);

    // One fresh frame is enough to play again, and what was played before
    // is not heard twice.
    frame(4000);
    passes(1);
    EXPECT_TRUE(loopback.isPlaying(al_source));
    for (int i = 5; i < 8; ++i) {
        // Each 20 ms step plays out one frame before the next arrives, so the queue has no spare
        // audio and each pass must load the new frame at once.
        nowUs += 20'000;
        frame(int16_t(1000 * i));
        passes(1);
        EXPECT_TRUE(loopback.isPlaying(al_source)) << "frame " << i;
    }
    // Longer than what is still queued, so the last frame has finished before the samples are
    // counted.
    nowUs += 100'000;
    loopback.isPlaying(al_source); // the loopback plays up to now
    const std::vector<int16_t> played = loopback.played();
    // Four frames before the dry spell and four after it; a replayed buffer would make the count
    // larger.
    ASSERT_EQ(played.size(), 8u * 320);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(std::vector<int16_t>(played.begin() + 320 * i, played.begin() + 320 * (i + 1)),
                  ramp(320, int16_t(1000 * i)))
            << "frame " << i;
}

// Frames that wait in the ring when the thread comes round are all loaded:
// a start (or a late pass) does not take one pass per frame.
TEST_F(OpenALFixture, FramesWaitingInTheRingAreLoadedInOnePass)
{
    for (int i = 0; i < 4; ++i)
        frame(int16_t(1000 * i));
    passes(1);
    EXPECT_EQ(state.nPlayBuffering, 4u);
    EXPECT_TRUE(loopback.isPlaying(al_source));

    // The source runs dry while the thread is held up and the ring fills.
    nowUs += 100'000;
    // Five frames, as many as the ring holds. The pass recycles the four played buffers and
    // refills them, so the fifth frame stays behind.
    for (int i = 4; i < 9; ++i)
        frame(int16_t(1000 * i));
    passes(1);
    EXPECT_TRUE(loopback.isPlaying(al_source));
    EXPECT_EQ(filled(state.m_ALRenderBuffer), 640); // four frames queued, one waits
    nowUs += 200'000;
    loopback.isPlaying(al_source);
    // Four frames from each load. The ninth is still in the ring because no further pass ran.
    EXPECT_EQ(loopback.played().size(), 8u * 320);
}

TEST_F(OpenALFixture, StoppingReleasesTheRingAndIdles)
{
    // Leaves a frame unplayed, so stopping has to cope with a ring that is not empty.
    frame(0);
    state.m_iRenderALTaskState = kTaskStopping;
    passes(1);
    EXPECT_EQ(state.m_iRenderALTaskState, kTaskIdle);
    EXPECT_EQ(state.m_ALRenderBuffer.capacity(), 0);
    EXPECT_EQ(state.nPlayBuffering, 0u);
}

TEST_F(RenderFixture, ThreadsPauseWhileStreamsChangeAndStopBackToIdle)
{
    addChannel(0);
    NAE_CreateMediaRings(state);
    state.m_bRecvEnabled[0] = 1;
    state.m_iFRMStatus = kFrmRunning;
    ASSERT_EQ(NAE_CreateRenderThreads(state), 0);
    // Wait until the render thread has come up and gone idle before the receive path is started.
    ASSERT_TRUE(media_test::waitUntil([&] { return state.m_iRenderTaskState == kTaskIdle; }));
    ASSERT_EQ(NAE_StartReceivePath(state), 0);
    EXPECT_TRUE(media_test::waitUntil([&] { return state.m_iRenderALTaskState == kTaskRunning; }));

    state.m_iFRMStatus = kFrmPauseRequested;
    // The three states are polled together, since each thread reaches its pause in its own time.
    EXPECT_TRUE(media_test::waitUntil([&] {
        return state.m_iRenderTaskState == kTaskPaused && state.m_iRenderALTaskState == kTaskPaused &&
               state.m_iJBCTimerTaskState == kTaskPaused;
    }));
    state.m_iFRMStatus = kFrmRunning;
    EXPECT_TRUE(media_test::waitUntil([&] {
        return state.m_iRenderTaskState == kTaskRunning && state.m_iRenderALTaskState == kTaskRunning &&
               state.m_iJBCTimerTaskState == kTaskRunning;
    }));

    NAE_StopReceivePath(state);
    // Checked without waiting: NAE_StopReceivePath must return only after the tasks have reached
    // these states. The timer task ends here, while the two render threads idle until they are
    // terminated.
    EXPECT_EQ(state.m_iRenderTaskState, kTaskIdle);
    EXPECT_EQ(state.m_iRenderALTaskState, kTaskIdle);
    EXPECT_EQ(state.m_iJBCTimerTaskState, kTaskExit);
    EXPECT_EQ(state.m_hWaveOut.load(), nullptr) << "playback closed";
    NAE_TerminateRenderThreads(state);
    EXPECT_EQ(state.m_iRenderTaskState, kTaskExit);
}

} // namespace
