// Tick rule: a period is due when the clock restarted or more than 8.75 ms
// passed since the ideal time of the last event, which then moves on by
// exactly 10 ms, so late ticks never post a burst.
#include "voice_engine/framework/JbcTimerTask.h"

#include "voice_engine/dal/ZTrace.h"

#include <sys/time.h>

#include <thread>


namespace {

constexpr uint64_t kPeriodUs = 10000;
constexpr uint64_t kEarlyUs = 8750;

std::atomic<NAEMediaState*> tickState{nullptr};

// One receiving channel is enough: either of the two low status bits counts, and empty slots are
// skipped.
bool anyChannelReceives(const NAEMediaState& state)
{
    for (const auto& slot : state.m_pChannel) {
        const NAEMediaChannel* channel = slot.load();
        if (channel && (channel->statusWord() & 3))
            return true;
    }
    return false;
}

uint64_t wallClockUs()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    // Seconds are widened to 64 bits before the multiplication, which would overflow a 32-bit
    // type.
    return uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_usec);
}

// Steps the slot's first stream; whether its render ring now holds a
// whole frame for the render thread.
bool stepChannel(NAEMediaState& state, int slot)
{
    NAEMediaChannel* channel = state.m_pChannel[slot].load();
    if (!channel || !state.m_bRecvEnabled[slot].load())
        return false;
    NAEMediaRxStream* stream = channel->rxStream(0);
    if (!stream)
        return false;
    const int16_t* samples = nullptr;
    const int n = stream->ProcessPacket(samples);
    CircularBuffer& ring = stream->renderRing();
    int64_t room = 0;
    // A false result is treated as a full ring. The jitter-buffer step has already run, so its
    // samples are dropped, and true is returned so that the render thread is still woken to drain
    // the ring.
    if (!ring.writeCount(room)) {
        _ZTrace("##Session[%d] RenderBuffer Full\n", slot);
        return true;
    }
    if (n <= 0 || !samples)
        return false;
    // The ring counts bytes and a sample takes two, so n = 160 needs 320 free. A step that doesn't
    // fit is dropped whole, never cut.
    if (room >= 2 * int64_t(n))
        ring.write(samples, 2 * int64_t(n));
    else if (!stream->playOutMuted())
        _ZTrace("##RxStream[%d] RenderBuffer Overflow\n", slot);
    int64_t filled = 0;
    ring.readCount(filled);
    // Both limits are 20 ms of 16-bit mono: 160 samples at 8000 Hz make 320 bytes, 320 samples at
    // 16000 Hz make 640. Any rate other than 8000 uses the larger limit.
    return filled >= (channel->sampleRate() == 8000 ? 320 : 640);
}

void traceTerminating()
{
    _ZTrace("%s - %s \n", "DAL_JbcTimerTask", "JBTASK_STATE_TERMINATING");
}

} // namespace

bool JBTimeTick(NAEMediaState& state, uint64_t nowUs)
{
    if (!anyChannelReceives(state))
        return false;
    const uint64_t last = state.m_lastTickUs.load();
    bool due = false;
    if (last == 0 || nowUs <= last) {
        state.m_lastTickUs.store(nowUs);
        due = true;
    } else if (nowUs > last + kEarlyUs) {
        // Advancing from the ideal time keeps tick jitter from adding up: with last at 1000000 and
        // a tick at 1012000, 1010000 is stored, so the next event is due after 1018750.
        state.m_lastTickUs.store(last + kPeriodUs);
        due = true;
    }
    if (!due)
        return false;
    int64_t room = 0;
    // The ideal time has already moved on, so an event that finds the ring full is dropped, not
    // retried, yet still reported as due.
    if (!state.m_JBTimerEventBuffer.writeCount(room)) {
        _ZTrace("###JBTimerEventBuffer FULL###\n");
        return true;
    }
    const uint8_t event = 1;
    state.m_JBTimerEventBuffer.write(&event, 1);
    // Signalled after the write, so the woken worker finds the event in the ring.
    state.m_pacer.worker.signal();
    return true;
}

void JBTimeSetState(NAEMediaState* state)
{
    // The pointer is not owned: the state must outlive any JBTimeProc call that has loaded it.
    // Null turns the handler into a no-op.
    tickState.store(state);
}

void JBTimeProc()
{
    if (NAEMediaState* state = tickState.load())
        JBTimeTick(*state, wallClockUs());
}

bool JbcTimerTaskPass(NAEMediaState& state)
{
    std::atomic<int8_t>& taskState = state.m_iJBCTimerTaskState;
    switch (taskState.load()) {
    case kTaskStopping:
        traceTerminating();
        taskState.store(kTaskExit);
        return false;
    case kTaskPaused:
        _ZTrace("%s - %s \n", "DAL_JbcTimerTask", "JBCTASK_STATE_PAUSE");
        if (state.m_iFRMStatus.load() == kFrmRunning) {
            taskState.store(kTaskRunning);
            _ZTrace("%s - %s \n", "DAL_JbcTimerTask", "JBCTASK_STATE_PAUSE");
        }
        return true;
    case kTaskIdle:
    case kTaskReady:
    case kTaskRunning: {
        // Checked before the ring, so a pause request is answered even when no tick is queued.
        if (state.m_iFRMStatus.load() == kFrmPauseRequested) {
            taskState.store(kTaskPaused);
            _ZTrace("m_iJBCTimerTaskState is paused \n");
            return true;
        }
        int64_t queued = 0;
        if (!state.m_JBTimerEventBuffer.readCount(queued))
            return true;
        uint8_t event = 0;
        state.m_JBTimerEventBuffer.read(&event, 1);
        // Ends the thread without storing kTaskExit, so the state alone doesn't show that the
        // worker has gone.
        if (state.m_nChannels.load() <= 0)
            return false;
        bool frameReady = false;
        for (int slot = 0; slot < kMediaChannels; ++slot) {
            frameReady |= stepChannel(state, slot);
            // Cleared only after the step, and for empty or disabled slots too, so a zero means
            // this pass is done with the slot.
            state.m_bJBCPassFlag[slot].store(0);
        }
        if (frameReady)
            state.m_pacer.render.signal();
        return true;
    }
    // kTaskStarting lands here as well, which is why the thread body must move it to kTaskIdle
    // before the first pass.
    default:
        traceTerminating();
        taskState.store(kTaskExit);
        return false;
    }
}

void DAL_JbcTimerTask(NAEMediaState& state)
{
    // The starter wrote 0 before creating the thread; a stop given since
    // then is kept.
    int8_t starting = kTaskStarting;
    // The exchange succeeds only from 0; a plain store would overwrite a kTaskStopping already
    // written.
    state.m_iJBCTimerTaskState.compare_exchange_strong(starting, kTaskIdle);
    _ZTrace("%s start \n", "DAL_JbcTimerTask");
    while (JbcTimerTaskPass(state)) {
        // A backlog drains one event per 5 ms pass, twice the tick rate;
        // otherwise the next tick wakes the worker.
        int64_t queued = 0;
        // Without a signal the wait still ends after 50 ms, so the state is looked at again even
        // when ticks cease.
        if (state.m_JBTimerEventBuffer.readCount(queued))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        else
            state.m_pacer.worker.waitFor(std::chrono::milliseconds(50));
    }
}
