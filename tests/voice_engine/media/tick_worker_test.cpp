// The 10 ms tick over an injected clock, and the jitter-buffer worker's
// passes over stub streams.
#include "MediaTestSupport.h"
#include "voice_engine/framework/JbcTimerTask.h"

#include <gtest/gtest.h>

namespace {

using media_test::StubChannel;
using media_test::TraceRecorder;

int64_t queuedEvents(NAEMediaState& state)
{
    int64_t n = 0;
    state.m_JBTimerEventBuffer.readCount(n);
    return n;
}

struct TickCase {
    const char* name;
    uint64_t at;            // microseconds
    bool posts;
    uint64_t idealAfter;    // the last ideal time afterwards
};

TEST(JbcTick, PostsAtMostOneEventPerDuePeriod)
{
    NAEMediaState state;
    state.m_JBTimerEventBuffer.create(40);
    StubChannel channel;
    state.m_pChannel[3] = &channel;

    const uint64_t t0 = 1'000'000'000;
    const TickCase cases[] = {
        {"first tick starts the schedule", t0, true, t0},
        {"10 ms later", t0 + 10'000, true, t0 + 10'000},
        {"8 ms after the ideal time", t0 + 18'000, false, t0 + 10'000},
        {"just past 8.75 ms", t0 + 18'751, true, t0 + 20'000},
        {"40 ms late posts one, moves 10 ms", t0 + 60'000, true, t0 + 30'000},
        {"backwards restarts at now", t0 + 5'000, true, t0 + 5'000},
        {"same time again restarts too", t0 + 5'000, true, t0 + 5'000},
    };
    int64_t expected = 0;
    for (const TickCase& c : cases) {
        EXPECT_EQ(JBTimeTick(state, c.at), c.posts) << c.name;
        expected += c.posts ? 1 : 0;
        EXPECT_EQ(queuedEvents(state), expected) << c.name;
        EXPECT_EQ(state.m_lastTickUs.load(), c.idealAfter) << c.name;
    }
}

TEST(JbcTick, NoReceivingChannelPostsNothing)
{
    NAEMediaState state;
    state.m_JBTimerEventBuffer.create(40);
    StubChannel sendOnly;
    sendOnly.status = 4 | 8; // sending bits only
    state.m_pChannel[0] = &sendOnly;
    EXPECT_FALSE(JBTimeTick(state, 1'000'000));
    EXPECT_EQ(queuedEvents(state), 0);
    sendOnly.status = 2; // receiving
    EXPECT_TRUE(JBTimeTick(state, 1'000'000));
}

TEST(JbcTick, FullRingIsTracedAndDropsTheEvent)
{
    TraceRecorder traces;
    NAEMediaState state;
    state.m_JBTimerEventBuffer.create(40);
    StubChannel channel;
    state.m_pChannel[0] = &channel;
    uint64_t t = 1'000'000;
    for (int i = 0; i < 41; ++i, t += 10'000)
        JBTimeTick(state, t);
    EXPECT_EQ(queuedEvents(state), 40);
    EXPECT_EQ(traces.count("###JBTimerEventBuffer FULL###\n"), 1);
}

// A worker over one receiving channel in slot 2 whose stream hands out
// `samples` per step.
struct WorkerFixture : ::testing::Test {
    WorkerFixture()
    {
        state.m_JBTimerEventBuffer.create(40);
        state.m_pChannel[2] = &channel;
        state.m_bRecvEnabled[2] = 1;
        state.m_nChannels = 1;
        state.m_iFRMStatus = kFrmRunning;
        state.m_iJBCTimerTaskState = kTaskRunning;
        channel.stream().step = [this] { return media_test::ramp(size_t(samples)); };
    }
    void postEvents(int n)
    {
        const uint8_t bytes[40] = {};
        state.m_JBTimerEventBuffer.write(bytes, n);
    }

    NAEMediaState state;
    StubChannel channel{16000};
    int samples = 160;
};

TEST_F(WorkerFixture, OneEventStepsEachReceivingChannelOnce)
{
    EXPECT_TRUE(JbcTimerTaskPass(state));
    EXPECT_EQ(channel.stream().steps, 0) << "no event, no step";

    postEvents(2);
    for (auto& flag : state.m_bJBCPassFlag)
        flag = 1;
    EXPECT_TRUE(JbcTimerTaskPass(state));
    EXPECT_EQ(channel.stream().steps, 1);
    EXPECT_EQ(channel.stream().filled(), 2 * samples);
    EXPECT_EQ(queuedEvents(state), 1);
    for (int slot = 0; slot < kMediaChannels; ++slot)
        EXPECT_EQ(state.m_bJBCPassFlag[slot], 0) << "slot " << slot;

    std::vector<int16_t> out(static_cast<size_t>(samples));
    channel.stream().renderRing().read(out.data(), 2 * samples);
    EXPECT_EQ(out, media_test::ramp(size_t(samples)));

    state.m_bRecvEnabled[2] = 0;
    EXPECT_TRUE(JbcTimerTaskPass(state));
    EXPECT_EQ(channel.stream().steps, 1) << "receive flag cleared";
}

// The hand-overs that pace the threads: a posted tick wakes the worker, and
// the worker wakes the render thread only once a whole 20 ms frame waits
// (two 10 ms steps at 16 kHz); a wake-up given before the wait is kept.
TEST_F(WorkerFixture, HandOversWakeTheNextThreadOnlyWhenItHasWork)
{
    using std::chrono::microseconds;
    EXPECT_FALSE(state.m_pacer.worker.waitFor(microseconds(0)));
    EXPECT_TRUE(JBTimeTick(state, 1'000'000));
    EXPECT_TRUE(state.m_pacer.worker.waitFor(microseconds(0)));
    EXPECT_FALSE(state.m_pacer.worker.waitFor(microseconds(0))) << "taken once";

    EXPECT_TRUE(JbcTimerTaskPass(state));
    EXPECT_FALSE(state.m_pacer.render.waitFor(microseconds(0))) << "half a frame";
    postEvents(1);
    EXPECT_TRUE(JbcTimerTaskPass(state));
    EXPECT_TRUE(state.m_pacer.render.waitFor(microseconds(0))) << "a whole frame";

    state.m_pacer.render.signal();
    state.m_pacer.render.reset();
    EXPECT_FALSE(state.m_pacer.render.waitFor(microseconds(0))) << "reset forgets it";
}

TEST_F(WorkerFixture, RenderRingOverflowDropsTheStepTracedUnlessMuted)
{
    TraceRecorder traces;
    // 100 bytes free, a 64-sample step needs 128.
    const int64_t capacity = channel.stream().renderRing().capacity();
    channel.stream().put(std::vector<int16_t>(size_t(capacity - 100) / 2));
    samples = 64;
    postEvents(2);
    EXPECT_TRUE(JbcTimerTaskPass(state));
    EXPECT_EQ(channel.stream().filled(), capacity - 100);
    EXPECT_EQ(traces.count("##RxStream[%d] RenderBuffer Overflow\n"), 1);

    channel.stream().muted = true;
    EXPECT_TRUE(JbcTimerTaskPass(state));
    EXPECT_EQ(channel.stream().steps, 2);
    EXPECT_EQ(traces.count("##RxStream[%d] RenderBuffer Overflow\n"), 1);

    // A full ring: the step runs, the ring says so.
    channel.stream().put(std::vector<int16_t>(50));
    postEvents(1);
    EXPECT_TRUE(JbcTimerTaskPass(state));
    EXPECT_EQ(traces.count("##Session[%d] RenderBuffer Full\n"), 1);
}

TEST_F(WorkerFixture, PauseKeepsEventsQueuedUntilResume)
{
    postEvents(3);
    state.m_iFRMStatus = kFrmPauseRequested;
    EXPECT_TRUE(JbcTimerTaskPass(state));
    EXPECT_EQ(state.m_iJBCTimerTaskState, kTaskPaused);
    EXPECT_TRUE(JbcTimerTaskPass(state));
    EXPECT_EQ(channel.stream().steps, 0);
    EXPECT_EQ(queuedEvents(state), 3);

    state.m_iFRMStatus = kFrmRunning;
    EXPECT_TRUE(JbcTimerTaskPass(state));
    EXPECT_EQ(state.m_iJBCTimerTaskState, kTaskRunning);
    EXPECT_TRUE(JbcTimerTaskPass(state));
    EXPECT_EQ(channel.stream().steps, 1);
}

TEST_F(WorkerFixture, StopAndNoChannelEndTheWorker)
{
    postEvents(1);
    state.m_nChannels = 0;
    EXPECT_FALSE(JbcTimerTaskPass(state)) << "no channel left";

    state.m_iJBCTimerTaskState = kTaskStopping;
    EXPECT_FALSE(JbcTimerTaskPass(state));
    EXPECT_EQ(state.m_iJBCTimerTaskState, kTaskExit);
}

} // namespace
