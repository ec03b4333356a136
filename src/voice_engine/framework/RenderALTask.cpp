// The OpenAL thread: four buffers are loaded before the source plays; after
// that each buffer the source has played is refilled from the OpenAL ring
// and queued again. A source that ran dry plays again as soon as one frame
// has come, without repeating what it played.
#include "voice_engine/framework/RenderTask.h"

#include "voice_engine/dal/ALErrorText.h"
#include "voice_engine/dal/WaveDevice.h"
#include "voice_engine/dal/ZTrace.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr const char* kName = "NAE_RenderALTask";

thread_local int16_t alFrame[kMixerFrameMax]; // the OpenAL thread's frame buffer

void traceAL(const char* prefix, int error)
{
    if (error)
        DisplayALError(prefix, error);
}

bool ringHoldsAFrame(NAEMediaState& state, uint32_t frameBytes)
{
    int64_t filled = 0;
    state.m_ALRenderBuffer.readCount(filled);
    return filled >= int64_t(frameBytes);
}

// Loads one frame from the ring into the buffer and queues it.
void loadAndQueue(NAEMediaState& state, SoundBackend& backend, uint32_t buffer)
{
    const uint32_t frameBytes = state.nENGINE_FRAMESZ_BYTE.load();
    const int32_t rate = int32_t(state.nWAVE_SAMPLING_RATE.load());
    state.m_ALRenderBuffer.read(alFrame, frameBytes);
    traceAL("alBufferData error : ", backend.bufferData(buffer, alFrame, int32_t(frameBytes), rate));
    traceAL("alSourceQueueBuffers error : ", backend.queueBuffers(al_source, 1, &buffer));
}

// Before the first play every frame the ring holds is loaded at once, so
// the start waits for four frames, not for four passes.
void preBuffer(NAEMediaState& state, SoundBackend& backend)
{
    const uint32_t frameBytes = state.nENGINE_FRAMESZ_BYTE.load();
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
    while (state.nPlayBuffering < 4 && ringHoldsAFrame(state, frameBytes)) {
        state.m_ALRenderBuffer.readCount(filled);
        _ZTrace("[%s] initial buffering -  nPlayBuffering  = %d , ALRenderBuffer reamin = %ld nENGINE_FRAMESZ_BYTE = "
                "%d\n",
                kName, int(state.nPlayBuffering), long(filled), int(frameBytes));
        loadAndQueue(state, backend, al_buffer[state.nPlayBuffering]);
        ++state.nPlayBuffering;
    }
    if (state.nPlayBuffering == 4)
        traceAL("alSourcePlay error : ", backend.play(al_source));
}

// Buffers taken back from a source that ran dry, waiting for audio.
thread_local uint32_t idleBuffers[4];
thread_local int idleCount = 0;

void recycle(NAEMediaState& state, SoundBackend& backend)
{
    const uint32_t frameBytes = state.nENGINE_FRAMESZ_BYTE.load();
    int queryError = 0;
    int processed = backend.processedBuffers(al_source, &queryError);
    traceAL("alGetSourcei - AL_BUFFERS_PROCESSED  error : ", queryError);
    if (!backend.isPlaying(al_source) && processed > 0) {
        // The source ran dry: every buffer it holds has been played, and
        // playing it again would repeat them. They are taken back and
        // wait; the first frame that comes restarts it.
        processed = std::min(processed, 4 - idleCount);
        if (int error = backend.unqueueBuffers(al_source, processed, idleBuffers + idleCount))
            traceAL("alSourceUnqueueBuffers error : ", error);
        else
            idleCount += processed;
        processed = 0;
    }
    while (processed-- > 0) {
        if (state.m_iRenderALTaskState.load() != kTaskRunning) {
            state.nPlayBuffering = 0;
            return;
        }
        if (!ringHoldsAFrame(state, frameBytes))
            return; // underrun: the played buffers wait, the source may run dry
        uint32_t al_tmp_buffer = 0;
        if (int error = backend.unqueueBuffers(al_source, 1, &al_tmp_buffer)) {
            traceAL("alSourceUnqueueBuffers error : ", error);
            return;
        }
        loadAndQueue(state, backend, al_tmp_buffer);
    }
    while (idleCount > 0 && ringHoldsAFrame(state, frameBytes)) {
        loadAndQueue(state, backend, idleBuffers[--idleCount]);
        if (!backend.isPlaying(al_source)) {
            _ZTrace("[%s] current  AL_SOURCE_STATE is not AL_PLAYING!!! \n", kName);
            traceAL("alSourcePlay error : ", backend.play(al_source));
            _ZTrace("[%s] after alSourcePlay \n", kName);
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
        idleCount = 0;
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
        idleCount = 0;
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
        // The render thread wakes this one when it hands a frame on; the
        // 10 ms bound refills a buffer the source finished in between
        // without waiting for the next frame.
        const int8_t next = state.m_iRenderALTaskState.load();
        if (next == kTaskRunning || next == kTaskPaused)
            state.m_pacer.play.waitFor(std::chrono::milliseconds(10));
    }
}
