// Starting and stopping the media threads. The OpenAL thread is stopped
// before the render thread, which closes the device both of them use.
#include "voice_engine/framework/MediaThreads.h"

#include "voice_engine/dal/PeriodicTimer.h"
#include "voice_engine/dal/TaskPriority.h"
#include "voice_engine/dal/ZTrace.h"
#include "voice_engine/framework/JbcTimerTask.h"
#include "voice_engine/framework/RenderTask.h"

#include <chrono>
#include <cstring>
#include <pthread.h>

namespace {

using Steady = std::chrono::steady_clock;
constexpr auto kRenderUpWait = std::chrono::seconds(2);
constexpr auto kBackToIdleWait = std::chrono::seconds(2);

template <typename Body>
std::thread mediaThread(const char* name, Body body)
{
    return std::thread([name, body] {
        // The kernel keeps 15 characters of a thread's name and refuses longer ones.
        char kernelName[16] = {};
        std::strncpy(kernelName, name, sizeof kernelName - 1);
        pthread_setname_np(pthread_self(), kernelName);
        DAL_SetTaskPriority(pthread_self());
        body();
    });
}

bool waitForState(const std::atomic<int8_t>& task, int8_t wanted, std::chrono::milliseconds poll,
                  Steady::duration limit)
{
    const auto deadline = Steady::now() + limit;
    while (task.load() != wanted) {
        if (Steady::now() >= deadline)
            return false;
        std::this_thread::sleep_for(poll);
    }
    return true;
}

// State 5 and back to idle; a thread that does not come back in time is
// traced (its state machine goes on and reaches idle by itself).
void stopToIdle(NAEMediaState& state, std::atomic<int8_t>& task, NAEMediaStartSignal& start, const char* name)
{
    // A start the thread has not taken yet must not wake it after the stop.
    start.cancel();
    int8_t current = task.load();
    if (current == kTaskIdle || current == kTaskExit)
        return;
    task.store(kTaskStopping);
    start.wake();
    state.m_pacer.poke();
    if (!waitForState(task, kTaskIdle, std::chrono::milliseconds(1), kBackToIdleWait))
        _ZTrace("%s did not come back to idle (%d)\n", name, int(task.load()));
}

void stopWorker(NAEMediaState& state)
{
    LIKillTimerEvent(nullptr);
    if (state.m_jbcThread.joinable()) {
        state.m_iJBCTimerTaskState.store(kTaskStopping);
        state.m_pacer.poke();
        state.m_jbcThread.join();
    }
}

} // namespace

void NAE_SetTickState(NAEMediaState* state)
{
    JBTimeSetState(state);
}

int NAE_CreateRenderThreads(NAEMediaState& state)
{
    if (state.m_renderThread.joinable() || state.m_renderALThread.joinable())
        return -1;
    state.m_iRenderTaskState.store(kTaskStarting);
    state.m_iRenderALTaskState.store(kTaskStarting);
    try {
        state.m_renderThread = mediaThread("NAE_RenderTask", [&state] { NAE_RenderTask(state); });
        state.m_renderALThread = mediaThread("NAE_RenderALTask", [&state] { NAE_RenderALTask(state); });
    } catch (const std::system_error&) {
        NAE_TerminateRenderThreads(state);
        return -1;
    }
    return 0;
}

void NAE_TerminateRenderThreads(NAEMediaState& state)
{
    stopWorker(state);
    state.m_iRenderALTaskState.store(kTaskExit);
    state.m_renderALStart.wake();
    state.m_pacer.poke();
    if (state.m_renderALThread.joinable())
        state.m_renderALThread.join();
    state.m_iRenderTaskState.store(kTaskExit);
    state.m_renderStart.wake();
    state.m_pacer.poke();
    if (state.m_renderThread.joinable())
        state.m_renderThread.join();
}

int NAE_StartReceivePath(NAEMediaState& state)
{
    state.m_renderStart.signal();
    state.m_renderALStart.signal();
    if (!waitForState(state.m_iRenderTaskState, kTaskRunning, std::chrono::milliseconds(1), kRenderUpWait)) {
        _ZTrace("%s - render task did not start\n", "NAE_StartReceivePath");
        return -16;
    }
    stopWorker(state); // a worker that ended by itself
    state.m_JBTimerEventBuffer.reset();
    state.m_lastTickUs.store(0);
    JBTimeSetState(&state);
    LITimeSetEvent(10, 1, JBTimeProc, nullptr, 1);
    state.m_iJBCTimerTaskState.store(kTaskStarting);
    state.m_jbcThreadLive.store(true);
    try {
        state.m_jbcThread = mediaThread("DAL_JbcTimerTask", [&state] {
            DAL_JbcTimerTask(state);
            state.m_jbcThreadLive.store(false);
        });
    } catch (const std::system_error&) {
        state.m_jbcThreadLive.store(false);
        LIKillTimerEvent(nullptr);
        return -16;
    }
    return 0;
}

void NAE_StopReceivePath(NAEMediaState& state)
{
    stopWorker(state);
    stopToIdle(state, state.m_iRenderALTaskState, state.m_renderALStart, "NAE_RenderALTask");
    stopToIdle(state, state.m_iRenderTaskState, state.m_renderStart, "NAE_RenderTask");
}

bool NAE_CreateMediaRings(NAEMediaState& state)
{
    const bool capture = state.m_CaptureBuffer.create(7680) != 0;
    state.m_JBTimerEventBuffer.create(40);
    state.m_TxPcmTap.create(96000);
    state.m_RxPcmTap.create(96000);
    return capture;
}

void NAE_ReleaseMediaRings(NAEMediaState& state)
{
    state.m_CaptureBuffer.release();
    state.m_JBTimerEventBuffer.release();
    state.m_TxPcmTap.release();
    state.m_RxPcmTap.release();
}
