// The render thread: it mixes only when every receive stream can give a
// whole frame, so one short stream holds back the whole mix.
#include "voice_engine/framework/RenderTask.h"

#include "voice_engine/dal/WaveDevice.h"
#include "voice_engine/dal/ZTrace.h"

#include <chrono>
#include <cstring>
#include <memory>

namespace {

// Runs playback as a state machine: a step acts on the current task state, opening the output
// device when ready, mixing while running and closing the device when stopping. A pass takes one
// 20 ms frame from the receive streams' rings, mixes them and writes the result in two halves to
// the ring the OpenAL thread drains. The frame sizes stored at start-up are used by both threads,
// and m_deviceReady tells both whether the device may be used. State changes before exit are
// compare-exchanges, so a newer state stored by another thread stands.
bool frameSizesFor(uint32_t rate, uint32_t& samples)
{
    if (rate == 8000)
        samples = 160;
    else if (rate == 16000)
        samples = 320;
    else
        return false;
    return true;
}

// Bit 0 of flags marks a free header. The search starts after the last one used; when it fails,
// idx has gone full circle and is unchanged.
bool nextFreeHeader(NAERenderWork& work)
{
    for (int tries = 0; tries < kRenderHeaders; ++tries) {
        work.idx = (work.idx + 1) % kRenderHeaders;
        if (work.WaveOutHeader[work.idx].flags & 1)
            return true;
    }
    return false;
}

void appendDump(std::FILE* file, const void* data, size_t bytes)
{
    if (file)
        std::fwrite(data, 1, bytes, file);
}

// Queues one half-frame for the OpenAL thread, or drops it whole when there is no device or too
// little room, so the ring never takes part of one.
void handOn(NAEMediaState& state, NAERenderWork::Header& header)
{
    if (!state.m_deviceReady.load()) {
        _ZTrace("[ERR] NO DEVICE - waveOutWrite\r\n");
    } else {
        int64_t room = 0;
        if (!state.m_ALRenderBuffer.writeCount(room))
            _ZTrace("##ALRenderBuffer.writeCount full!!\n");
        else if (room < int64_t(header.length))
            _ZTrace("##ALRenderBuffer Overflow\n");
        else
            state.m_ALRenderBuffer.write(header.data, header.length);
    }
    // Set on every path, so a dropped half-frame still gives its header back.
    header.flags |= 1;
    appendDump(state.m_dumpAfterBoost, header.data, header.length);
}

// Boosts (when on) and hands on the half-frame that starts at sample first.
void handOnHalf(NAEMediaState& state, NAERenderWork& work, uint32_t first)
{
    NAERenderWork::Header& header = work.WaveOutHeader[work.idx];
    const uint32_t halfBytes = state.nWAVE_DEVICE_FRAMESZ_BYTE.load() / 2;
    const uint32_t halfSamples = halfBytes / 2;
    // first counts samples, not bytes. At 16 kHz a frame is 640 bytes, so a half is 320 bytes or
    // 160 samples, and the second half starts at sample 160.
    int16_t* half = work.VoIP_WaveOutDeviceBuff + first;
    header.length = halfBytes;
    if (state.m_boostEnabled.load() && state.m_boostLoaded.load()) {
        appendDump(state.m_dumpBeforeBoost, half, halfBytes);
        exeVolBoosting(state.m_boostState, half, int32_t(halfSamples), state.m_boostGainSet.load(),
                       state.m_boostAttack.load(), state.m_boostDecay.load());
    }
    std::memcpy(header.data, half, halfBytes);
    handOn(state, header);
}

} // namespace

// Returns 0 with the device open, or -16. An unsupported rate leaves the stored sizes as they
// were; a failed open comes after they have been replaced.
int StartWaveOutProc(NAEMediaState& state, NAERenderWork& work)
{
    _ZTrace("%s\n", "StartWaveOutProc");
    _ZTrace("%d = DAL_WAVEOUTGETNUMDEVS()\r\n", 1);
    uint32_t rate = state.nWAVE_SAMPLING_RATE.load();
    for (int slot = 0; slot < kMediaChannels; ++slot) {
        NAEMediaChannel* channel = state.m_pChannel[slot].load();
        if (!channel)
            continue;
        // Sets the two low bits that NAE_RenderPass tests; with both clear, the pass would discard
        // the channel's audio.
        channel->setStatusWord(15);
        // The last occupied slot decides the rate; with no channels the stored rate stays.
        rate = uint32_t(channel->sampleRate());
        _ZTrace("[Sampling][StartWaveOutProc] Active Channel is [%d], Codec SamplingRate is [%d]\n", slot,
                int(rate));
    }
    // 8 and 16 kHz only: the hand-over buffers hold 320 samples.
    uint32_t samples = 0;
    if (!frameSizesFor(rate, samples)) {
        _ZTrace("[Sampling] Not Supported SamplingRate");
        return -16;
    }
    state.nWAVE_SAMPLING_RATE.store(rate);
    state.nENGINE_FRAMESZ.store(samples);
    state.nENGINE_FRAMESZ_BYTE.store(2 * samples);
    state.nWAVE_DEVICE_FRAMESZ.store(samples);
    state.nWAVE_DEVICE_FRAMESZ_BYTE.store(2 * samples);

    snd_user_waveformat_t waveOutFormat;
    waveOutFormat.nSamplesPerSec = rate;
    // Two bytes per mono sample: 16000 Hz gives 32000 bytes per second.
    waveOutFormat.nAvgBytesPerSec = 2 * uint64_t(rate);
    SoundDevice* device = nullptr;
    if (NAE_WaveOutOpen(&device, nullptr, &waveOutFormat) != 0) {
        _ZTrace("ERROR :: waveOutOpen() fail\n");
        // m_hWaveOut is not set yet, so StopWaveOutProc would not find this device; it has to be
        // closed here.
        if (device) // opened, but no context
            DAL_SoundBackend().closePlaybackDevice(device);
        return -16;
    }
    state.m_hWaveOut.store(device);
    _ZTrace("%s Preparing Waveout Headers\n", "StartWaveOutProc");
    for (int i = 0; i < kRenderHeaders; ++i)
        work.WaveOutHeader[i] = {work.dataoutBuffer[i], 0, 1};
    _ZTrace("%s Done\n", "StartWaveOutProc");
    return 0;
}

void StopWaveOutProc(NAEMediaState& state)
{
    _ZTrace("%s\n", "StopWaveOutProc");
    // Cleared before the teardown because the OpenAL thread tests it before it calls the backend.
    state.m_deviceReady.store(0);
    // The exchange makes a second call harmless: the stopping state and the thread's end both come
    // here, and the later one finds null.
    SoundDevice* device = state.m_hWaveOut.exchange(nullptr);
    if (!device)
        return;
    SoundBackend& backend = DAL_SoundBackend();
    // The order matters: OpenAL refuses to delete buffers still queued on a source, and a context
    // must not be current when it is destroyed, nor outlive its device.
    backend.deleteSources(1, &al_source); // deleting a source stops it
    backend.deleteBuffers(4, al_buffer);
    backend.makeContextCurrent(nullptr);
    backend.destroyContext(al_context);
    al_context = nullptr;
    backend.closePlaybackDevice(device);
    state.m_nWaveInDevice.store(-1);
    state.m_nWaveOutDevice.store(-1);
    _ZTrace("%s Done!\n", "StopWaveOutProc");
}

void NAE_RenderPass(NAEMediaState& state, NAERenderWork& work)
{
    // counted is the number of streams the mix depends on, ready the number holding a whole frame;
    // the mix goes ahead when they agree.
    int counted = 0;
    int ready = 0;
    bool narrowPass = false;
    for (int j = 0; j < kMediaChannels; ++j) {
        NAEMediaChannel* channel = state.m_pChannel[j].load();
        if (channel && state.m_bRenderEnabled[j].load()) {
            const int32_t rate = channel->sampleRate();
            if (channel->statusWord() & 3) {
                // Bytes in 20 ms of 16-bit audio: 160 samples at 8 kHz make 320, 320 samples at 16
                // kHz make 640.
                const int needed = rate == 8000 ? 320 : 640;
                for (int s = 0; s < kMediaStreamsPerChannel; ++s) {
                    NAEMediaRxStream* stream = channel->rxStream(s);
                    if (!stream)
                        continue;
                    int64_t filled = 0;
                    stream->renderRing().readCount(filled);
                    if (filled < needed) {
                        ++counted;
                        continue;
                    }
                    // Left out of counted, so a stream beyond the table does not block the mix;
                    // its frame stays in its ring.
                    if (ready == kRenderStreams) {
                        _ZTrace("##RenderTask: no slot for a ready stream of channel %d, it waits a pass\n", j);
                        continue;
                    }
                    ++counted;
                    work.aActiveStream[ready++] = {j, s, needed};
                    narrowPass = rate == 8000;
                }
            } else {
                // A channel that stopped receiving: its audio is discarded.
                for (int s = 0; s < kMediaStreamsPerChannel; ++s)
                    if (NAEMediaRxStream* stream = channel->rxStream(s))
                        stream->renderRing().reset();
            }
        }
        state.m_bRenderPassFlag[j].store(0);
    }
    // With a single channel, one stream beyond its streamCount is excused. If streamCount is 1 and
    // two streams are seen, one full and one short, counted drops from 2 to 1, matches ready, and
    // the full one plays.
    if (state.m_nChannels.load() == 1 && counted >= 2) {
        NAEMediaChannel* first = state.m_pChannel[0].load();
        if (first && first->streamCount() == counted - 1)
            --counted;
    }
    // Leaves before any ring is read, so the frames already there wait for a later pass.
    if (ready == 0 || counted != ready || !state.m_deviceReady.load())
        return;

    std::memset(work.VoIP_WaveOutBuff, 0, sizeof work.VoIP_WaveOutBuff);
    std::memset(work.VoIP_WaveOutDeviceBuff, 0, sizeof work.VoIP_WaveOutDeviceBuff);
    if (!nextFreeHeader(work))
        return;

    // Indexed by channel number, not by order of readiness; channels with nothing ready stay null.
    const int16_t* inputs[kMixerChannelSlots] = {};
    for (int i = 0; i < ready; ++i) {
        const NAERenderWork::ActiveStream& active = work.aActiveStream[i];
        NAEMediaRxStream* stream = state.m_pChannel[active.channel].load()->rxStream(active.stream);
        int16_t* slot = work.RxSessionData[i];
        std::memset(slot, 0, sizeof work.RxSessionData[i]);
        // Read even when the stream is muted, so its ring keeps draining and old audio is not
        // heard after unmuting.
        stream->renderRing().read(slot, active.bytes);
        if (stream->playOutMuted())
            std::memset(slot, 0, size_t(active.bytes));
        inputs[active.channel] = slot;
    }
    state.m_mixer.RenderMixingOperation(inputs, work.VoIP_WaveOutBuff);
    state.m_renderCounter.fetch_add(1);
    // In a conference the mix also handed the sender the channels' frames.
    if (state.m_superClient.load())
        state.m_captureHandOver.signal();

    const uint32_t frame = state.nENGINE_FRAMESZ.load();
    // The tap gets channel 0's own frame, untouched by the play-out mute below, and skips the
    // frame if it does not fit whole.
    if (inputs[0]) {
        int64_t room = 0;
        state.m_RxPcmTap.writeCount(room);
        if (room >= int64_t(2 * frame))
            state.m_RxPcmTap.write(inputs[0], 2 * frame);
    }
    // Applied after mixing and before the record handler, so a muted play-out is recorded as
    // silence.
    if (state.m_playOutMute.load() == 1)
        std::memset(work.VoIP_WaveOutBuff, 0, sizeof work.VoIP_WaveOutBuff);
    // Loaded once into a local, so the pointer tested is the one called even if the handler is
    // changed meanwhile.
    if (const NAEMediaRecordHandler record = state.m_recordHandler.load()) {
        if (narrowPass)
            record(work.VoIP_WaveOutBuff, 320, 8000, 0);
        else
            record(work.VoIP_WaveOutBuff, 640, 16000, 0);
    }
    // Boosting works in place on this copy, after the record handler has had the unboosted mix.
    std::memcpy(work.VoIP_WaveOutDeviceBuff, work.VoIP_WaveOutBuff, state.nENGINE_FRAMESZ_BYTE.load());

    handOnHalf(state, work, 0);
    if (nextFreeHeader(work))
        handOnHalf(state, work, state.nWAVE_DEVICE_FRAMESZ.load() / 2);
    // Signalled after both halves, since the OpenAL thread loads nothing until its ring holds a
    // whole frame.
    state.m_pacer.play.signal();
}

// Performs one state's work and returns false once the thread should end.
bool NAE_RenderTaskStep(NAEMediaState& state, NAERenderWork& work)
{
    std::atomic<int8_t>& task = state.m_iRenderTaskState;
    int8_t current = task.load();
    switch (current) {
    case kTaskIdle: {
        _ZTrace("%s \n", "RENDER_STATE_IDLE");
        state.m_renderStart.wait([&] { return task.load() != kTaskIdle; },
                      [&] {
                          int8_t idle = kTaskIdle;
                          // Acts on idle alone, so another state stored in the meantime is kept.
                          task.compare_exchange_strong(idle, kTaskReady);
                      });
        return true;
    }
    case kTaskReady: {
        _ZTrace("%s \n", "RENDERTASK_STATE_READY");
        if (StartWaveOutProc(state, work) == 0) {
            _ZTrace("RenderTask Start\r\n");
            state.m_deviceReady.store(1);
        } else {
            _ZTrace("[ERR] RenderTask - StartWaveOutProc() fail\n");
            state.m_deviceReady.store(0);
        }
        // Moves to running even when the open failed; with m_deviceReady at 0, passes return
        // before mixing.
        task.compare_exchange_strong(current, kTaskRunning);
        return true;
    }
    case kTaskRunning:
        if (state.m_iFRMStatus.load() == kFrmPauseRequested)
            task.compare_exchange_strong(current, kTaskPaused);
        else
            NAE_RenderPass(state, work);
        return true;
    // The device stays open during a pause, so resuming needs no new StartWaveOutProc.
    case kTaskPaused:
        _ZTrace("%s - %s \n", "NAE_RenderTask", "RENDER_STATE_PAUSE");
        if (state.m_iFRMStatus.load() == kFrmRunning && task.compare_exchange_strong(current, kTaskRunning))
            _ZTrace("%s \n", "RENDER_STATE_RUNNING");
        return true;
    case kTaskStopping:
        _ZTrace("%s \n", "RENDER_STATE_TERMINATING");
        StopWaveOutProc(state);
        _ZTrace("RenderTaskTermHandler - %d\n", int(state.m_renderCounter.load()));
        // Back to idle rather than exit, so a later start goes through ready and opens the device
        // again.
        task.compare_exchange_strong(current, kTaskIdle);
        return true;
    default:
        task.store(kTaskExit);
        return false;
    }
}

void NAE_RenderTask(NAEMediaState& state)
{
    auto work = std::make_unique<NAERenderWork>();
    int8_t starting = kTaskStarting;
    // Changes the state only if it is still starting, so an exit requested before the thread ran
    // is not lost.
    state.m_iRenderTaskState.compare_exchange_strong(starting, kTaskIdle);
    while (NAE_RenderTaskStep(state, *work)) {
        // Start-up moves straight on. A pass follows each whole frame the
        // worker hands on, or a state change; the bound only covers a
        // frame that arrived some other way.
        const int8_t next = state.m_iRenderTaskState.load();
        // Idle blocks inside the step itself, so waiting here as well would only delay start-up
        // and stopping.
        if (next == kTaskRunning || next == kTaskPaused)
            state.m_pacer.render.waitFor(std::chrono::milliseconds(40));
    }
    // Shutdown may come while playback is open.
    StopWaveOutProc(state);
}
