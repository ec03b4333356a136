// The OpenAL thread: four buffers are loaded before the source plays; after
// that each buffer the source has played is refilled from the OpenAL ring
// and queued again. A source that ran dry buffers four frames afresh.
#include "voice_engine/framework/RenderTask.h"

#include "voice_engine/dal/ALErrorText.h"
#include "voice_engine/dal/WaveDevice.h"
#include "voice_engine/dal/ZTrace.h"

#include <chrono>

namespace {

constexpr const char* kName = "NAE_RenderALTask";

thread_local int16_t alFrame[kMixerFrameMax]; // the OpenAL thread's frame buffer

void traceAL(const char* prefix, int error)
{
    if (error)
        DisplayALError(prefix, error);
}

void preBuffer(NAEMediaState& state, SoundBackend& backend)
{
    const uint32_t frameBytes = state.nENGINE_FRAMESZ_BYTE.load();
    const int32_t rate = int32_t(state.nWAVE_SAMPLING_RATE.load());
    int64_t filled = 0;
    state.m_ALRenderBuffer.readCount(filled);
    if (filled == 0) {
        _ZTrace("ALRenderBuffer remain zero \n");
        return;
    }
    if (filled < int64_t(frameBytes)) {
        _ZTrace("ALRenderBuffer underflow \n");
        return;
    }
    _ZTrace("[%s] initial buffering -  nPlayBuffering  = %d , ALRenderBuffer reamin = %ld nENGINE_FRAMESZ_BYTE = %d\n",
            kName, int(state.nPlayBuffering), long(filled), int(frameBytes));
    state.m_ALRenderBuffer.read(alFrame, frameBytes);
    traceAL("alBufferData error : ",
            backend.bufferData(al_buffer[state.nPlayBuffering], alFrame, int32_t(frameBytes), rate));
    if (++state.nPlayBuffering == 4) {
        traceAL("alSourceQueueBuffers error : ", backend.queueBuffers(al_source, 4, al_buffer));
        traceAL("alSourcePlay error : ", backend.play(al_source));
    }
}

void recycle(NAEMediaState& state, SoundBackend& backend)
{
    const uint32_t frameBytes = state.nENGINE_FRAMESZ_BYTE.load();
    const int32_t rate = int32_t(state.nWAVE_SAMPLING_RATE.load());
    int processed = backend.processedBuffers(al_source);
    if (processed >= 4 && !backend.isPlaying(al_source)) {
        // The source ran dry: all four buffers hold audio already played.
        // Restarting it would play them again, so take them all back and
        // buffer four fresh frames before it plays.
        traceAL("alSourceUnqueueBuffers error : ", backend.unqueueBuffers(al_source, 4, al_buffer));
        _ZTrace("[%s] source ran dry, buffering again \n", kName);
        state.nPlayBuffering = 0;
        return;
    }
    while (processed-- > 0) {
        if (state.m_iRenderALTaskState.load() != kTaskRunning) {
            state.nPlayBuffering = 0;
            return;
        }
        int64_t filled = 0;
        state.m_ALRenderBuffer.readCount(filled);
        if (filled < int64_t(frameBytes))
            return; // underrun: the played buffers wait, the source runs dry
        uint32_t al_tmp_buffer = 0;
        if (int error = backend.unqueueBuffers(al_source, 1, &al_tmp_buffer)) {
            traceAL("alSourceUnqueueBuffers error : ", error);
            return;
        }
        state.m_ALRenderBuffer.read(alFrame, frameBytes);
        traceAL("alBufferData error : ", backend.bufferData(al_tmp_buffer, alFrame, int32_t(frameBytes), rate));
        traceAL("alSourceQueueBuffers error : ", backend.queueBuffers(al_source, 1, &al_tmp_buffer));
        if (!backend.isPlaying(al_source)) {
            // It ran dry while being refilled: playing now would repeat the
            // buffers it has played; the next pass buffers afresh.
            _ZTrace("[%s] current  AL_SOURCE_STATE is not AL_PLAYING!!! \n", kName);
            return;
        }
    }
}

} // namespace

bool NAE_RenderALTaskStep(NAEMediaState& state)
{
    std::atomic<int8_t>& task = state.m_iRenderALTaskState;
    int8_t current = task.load();
    switch (current) {
    case kTaskIdle: {
        _ZTrace("%s \n", "RENDERAL_STATE_IDLE");
        state.m_renderALStart.wait([&] { return task.load() != kTaskIdle; },
                      [&] {
                          int8_t idle = kTaskIdle;
                          task.compare_exchange_strong(idle, kTaskReady);
                      });
        return true;
    }
    case kTaskReady:
        _ZTrace("%s \n", "RENDERAL_STATE_READY");
        state.m_ALRenderBuffer.release();
        state.m_ALRenderBuffer.create(5 * int64_t(state.nENGINE_FRAMESZ_BYTE.load()));
        state.m_ALRenderBuffer.clear();
        state.nPlayBuffering = 0;
        task.compare_exchange_strong(current, kTaskRunning);
        return true;
    case kTaskRunning:
        if (state.m_iFRMStatus.load() == kFrmPauseRequested) {
            task.compare_exchange_strong(current, kTaskPaused);
        } else if (state.m_deviceReady.load()) {
            // Playback is opened and closed by the render thread; between
            // the two only this thread calls the device.
            SoundBackend& backend = DAL_SoundBackend();
            if (state.nPlayBuffering < 4)
                preBuffer(state, backend);
            else
                recycle(state, backend);
        }
        return true;
    case kTaskPaused:
        _ZTrace("%s - %s \n", kName, "RENDERAL_STATE_PAUSE");
        if (state.m_iFRMStatus.load() == kFrmRunning && task.compare_exchange_strong(current, kTaskRunning))
            _ZTrace("%s \n", "RENDERAL_STATE_RUNNING");
        return true;
    case kTaskStopping:
        _ZTrace("%s \n", "RENDERAL_STATE_TERMINATING");
        _ZTrace("RenderALTaskTermHandler - %d\n", int(state.m_renderCounter.load()));
        state.m_ALRenderBuffer.release();
        state.nPlayBuffering = 0;
        task.compare_exchange_strong(current, kTaskIdle);
        return true;
    default:
        _ZTrace("%s - %s \n", kName, "RENDERAL_STATE_EXIT");
        task.store(kTaskExit);
        return false;
    }
}

void NAE_RenderALTask(NAEMediaState& state)
{
    int8_t starting = kTaskStarting;
    state.m_iRenderALTaskState.compare_exchange_strong(starting, kTaskIdle);
    while (NAE_RenderALTaskStep(state)) {
        // The ring gains a frame only when the render thread hands one on,
        // and it wakes this thread then; played buffers are refilled at
        // that moment, in step with the frames that come.
        const int8_t next = state.m_iRenderALTaskState.load();
        if (next == kTaskRunning || next == kTaskPaused)
            state.m_pacer.play.waitFor(std::chrono::milliseconds(40));
    }
}
