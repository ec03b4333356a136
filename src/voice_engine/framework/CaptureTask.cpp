// Capture start, the capture thread and its data handler. Both start polls
// are bounded, so a device that delivers nothing fails the call start
// instead of hanging it.
#include "voice_engine/framework/CaptureTask.h"

#include "voice_engine/dal/ALErrorText.h"
#include "voice_engine/dal/TaskPriority.h"
#include "voice_engine/dal/WaveDevice.h"
#include "voice_engine/dal/ZTrace.h"
#include "voice_engine/framework/MediaThreads.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr const char* kName = "DAL_WaveInProc";
constexpr int kFullHitsBeforeFlush = 50;
constexpr auto kBufferedWait = std::chrono::seconds(2);
constexpr auto kReadyWait = std::chrono::seconds(1);

using Steady = std::chrono::steady_clock;

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void sleepUs(int64_t us)
{
    std::this_thread::sleep_for(std::chrono::microseconds(us));
}

// How long until the device holds the missing samples: their time at the
// device rate and a millisecond more, between 1 and 20 ms, so a frame is
// read as soon as it is whole without polling every few milliseconds.
int64_t untilFrame(int32_t missingSamples, int32_t rate)
{
    const int64_t us = rate > 0 ? int64_t(missingSamples) * 1000000 / rate + 1000 : 20000;
    return std::clamp<int64_t>(us, 1000, 20000);
}

bool anyChannel(const NAEMediaState& state)
{
    for (const auto& slot : state.m_pChannel)
        if (slot.load())
            return true;
    return false;
}

void traceOverflow(int64_t count, uint32_t frameBytes)
{
    _ZTrace("[%s] after CaptureBuffer.writeCount(count) count = %d nENGINE_FRAMESZ_BYTE= %d line = %d\n",
            "NAE_WaveInData", int(count), int(frameBytes), __LINE__);
    _ZTrace("##CaptureBuffer Overflow line = %d\n", __LINE__);
}

// Closes what a failed start opened.
int failStart(NAEMediaState& state)
{
    NAE_StopCapture(state);
    return -16;
}

} // namespace

void NAE_WaveInData(NAEMediaState& state, const NAEWaveInHeader& header)
{
    if (!anyChannel(state))
        return;
    const uint32_t samples = state.nENGINE_FRAMESZ.load();
    const uint32_t frameBytes = 2 * samples;
    int16_t captureSampleBuffer[kMixerFrameMax] = {};
    uint32_t bytes = 0;
    if (header.channels == 2) {
        // The left channel of the interleaved pairs.
        const uint32_t frames = std::min<uint32_t>(header.bytesRecorded / 4, state.nWAVE_DEVICE_FRAMESZ.load());
        for (uint32_t i = 0; i < std::min<uint32_t>(frames, kMixerFrameMax); ++i)
            captureSampleBuffer[i] = header.data[2 * i];
        bytes = 2 * std::min<uint32_t>(frames, kMixerFrameMax);
    } else {
        bytes = std::min<uint32_t>(header.bytesRecorded, frameBytes);
        std::memcpy(captureSampleBuffer, header.data, bytes);
        if (std::FILE* dump = state.m_dumpPcmIn)
            std::fwrite(header.data, 1, bytes, dump);
    }

    if (state.m_superClient.load()) {
        if (state.m_mixer.BuffData(captureSampleBuffer) == 0)
            state.m_captureHandOver.signal();
        return;
    }

    CircularBuffer& ring = state.m_CaptureBuffer;
    int64_t room = 0;
    if (!ring.writeCount(room)) {
        traceOverflow(room, frameBytes);
        // The sender has stopped taking frames: throw the backlog away so
        // that it restarts from fresh audio.
        if (++state.m_captureFullCount > kFullHitsBeforeFlush) {
            ring.reset();
            state.m_captureFullCount = 0;
        }
        return;
    }
    const int64_t count = std::min<int64_t>(bytes, room);
    if (count < int64_t(frameBytes)) {
        traceOverflow(count, frameBytes);
        return;
    }
    if (NAEMediaChannel* first = state.m_pChannel[0].load()) {
        if (first->micMuted())
            std::memset(captureSampleBuffer, 0, frameBytes);
    } else {
        _ZTrace("## Currently, m_pSession[0] is not valid. skip mute mic.\n");
    }
    int64_t tapRoom = 0;
    state.m_TxPcmTap.writeCount(tapRoom);
    if (tapRoom >= count)
        state.m_TxPcmTap.write(captureSampleBuffer, count);
    ring.write(captureSampleBuffer, count);
    state.m_captureHandOver.signal();
}

void DAL_WaveInCallBack(NAEMediaState& state, uint32_t message, NAEWaveInHeader* header)
{
    switch (message) {
    case kWimData:
        if (header)
            NAE_WaveInData(state, *header);
        break;
    case kWimClose:
        _ZTrace("%s \n", "MM_WIM_CLOSE");
        break;
    case kWimOpen:
        _ZTrace("%s \n", "MM_WIM_OPEN");
        break;
    default:
        break;
    }
    ExceptionFilter(0);
}

bool DAL_WaveInPass(NAEMediaState& state, int16_t* frame)
{
    std::atomic<int8_t>& task = state.m_iCaptureTaskState;
    int8_t current = task.load();
    switch (current) {
    case kTaskStarting:
        _ZTrace("[%s] m_iCaptureTaskState(%d) is WAVEIN_STATE_INIT\n", kName, int(current));
        task.compare_exchange_strong(current, kTaskReady);
        return true;
    case kTaskReady:
        return true;
    case kTaskRunning: {
        SoundBackend& backend = DAL_SoundBackend();
        SoundDevice* device = state.m_hWaveIn.load();
        if (!state.m_captureEnabled.load() || !device) {
            sleepMs(1);
            return true;
        }
        const int32_t samples = int32_t(state.nENGINE_FRAMESZ.load());
        const int32_t rate = int32_t(state.nWAVE_SAMPLING_RATE.load());
        // A failed call yields no frame this pass; the next one, a frame's
        // time later, tries again.
        int error = 0;
        int32_t available = backend.captureAvailable(device, &error);
        while (!error && available < samples && task.load() == kTaskRunning) {
            sleepUs(untilFrame(samples - available, rate));
            available = backend.captureAvailable(device, &error);
        }
        if (error) {
            DisplayALCError("alcGetIntegerv error : ", error);
            sleepUs(untilFrame(samples, rate));
            return true;
        }
        if (available < samples) {
            if (task.load() == kTaskRunning)
                _ZTrace("%s read error(%d)\n", kName, int(available));
            return true;
        }
        const int32_t channels = state.m_captureChannels.load();
        if (const int readError = backend.captureRead(device, frame, samples)) {
            DisplayALCError("alcCaptureSamples error : ", readError);
            sleepUs(untilFrame(samples, rate));
            return true;
        }
        NAEWaveInHeader header{frame, uint32_t(2 * samples * channels), channels};
        DAL_WaveInCallBack(state, kWimData, &header);
        return true;
    }
    case kTaskStopping:
        _ZTrace("[%s] m_iCaptureTaskState(%d) is WAVEIN_STATE_TERMINATING\n", kName, int(current));
        return false;
    default:
        _ZTrace("[%s] m_iCaptureTaskState(%d) is undefined\n", kName, int(current));
        return true;
    }
}

void DAL_WaveInProc(NAEMediaState& state)
{
    DAL_SetTaskPriority(pthread_self());
    _ZTrace("***CaptureTask*** \n");
    int8_t created = kTaskCreated;
    state.m_iCaptureTaskState.compare_exchange_strong(created, kTaskStarting);
    int16_t frame[2 * kMixerFrameMax] = {};
    // A running pass waits for its frame itself; a backlog is read back to
    // back.
    while (DAL_WaveInPass(state, frame))
        if (state.m_iCaptureTaskState.load() != kTaskRunning)
            sleepMs(1);
    state.m_iCaptureTaskState.store(kTaskExit);
    _ZTrace("[%s] m_iCaptureTaskState(%d) is WAVEIN_STATE_EXIT\n", kName, int(kTaskExit));
}

int StartWaveInProc(NAEMediaState& state)
{
    static const char* const kStart = "StartWaveInProc";
    _ZTrace("%s \n", kStart);
    const uint32_t rate = state.nWAVE_SAMPLING_RATE.load();
    // The hand-over buffers hold 320 samples: 8 and 16 kHz only.
    if (rate != 8000 && rate != 16000) {
        _ZTrace("Can't open WAVE In Device! -- %08X\n", unsigned(rate));
        return -16;
    }
    if (state.m_captureThread.joinable())
        NAE_StopCapture(state); // a thread left from a failed start
    // With the stereo-capture flag the device itself delivers stereo, so
    // the left channel taken from it is real audio.
    const int32_t channels = state.m_stereoCapture.load() ? 2 : 1;
    snd_user_waveformat_t waveInFormat;
    waveInFormat.nChannels = uint16_t(channels);
    waveInFormat.nBlockAlign = uint16_t(2 * channels);
    waveInFormat.nSamplesPerSec = rate;
    waveInFormat.nAvgBytesPerSec = uint64_t(rate) * waveInFormat.nBlockAlign;
    state.m_captureChannels.store(channels);
    SoundDevice* device = nullptr;
    if (NAE_WaveInOpen(&device, nullptr, &waveInFormat) != 0) {
        _ZTrace("Can't open WAVE In Device! -- %08X\n", 0u);
        return -16;
    }
    state.m_hWaveIn.store(device);
    state.m_iCaptureTaskState.store(kTaskCreated);
    state.m_captureThread = std::thread([&state] {
        pthread_setname_np(pthread_self(), "DAL_WaveInProc");
        DAL_WaveInProc(state);
    });
    _ZTrace("Skip WaveInHandle copy\n");

    SoundBackend& backend = DAL_SoundBackend();
    _ZTrace("[%s] before alcCaptureStart handle address = %x\n", kStart, unsigned(uintptr_t(device)));
    if (const int error = backend.captureStart(device))
        DisplayALCError("alcCaptureStart error : ", error);
    _ZTrace("[%s] after alcCaptureStart \n", kStart);

    const int32_t buffered = 5 * int32_t(state.nENGINE_FRAMESZ.load());
    const auto bufferedBy = Steady::now() + kBufferedWait;
    for (;;) {
        const int32_t captured = backend.captureAvailable(device);
        _ZTrace("[%s] DAL_WAVEINSTART -  ALC_CAPTURE_SAMPLES[%d]\n", kStart, int(captured));
        if (captured >= buffered)
            break;
        if (Steady::now() >= bufferedBy)
            return failStart(state);
        sleepMs(20);
    }
    const auto readyBy = Steady::now() + kReadyWait;
    for (;;) {
        int8_t current = state.m_iCaptureTaskState.load();
        if (current == kTaskReady && state.m_iCaptureTaskState.compare_exchange_strong(current, kTaskRunning))
            break;
        _ZTrace("[%s] >>>>>>>>  m_iCaptureTaskState is *NOT* ready. current = (%d)\n", kStart, int(current));
        if (Steady::now() >= readyBy)
            return failStart(state);
        sleepMs(5);
    }
    _ZTrace("[%s] >>>>>>>>  m_iCaptureTaskState is NOW ready. \n", kStart);
    state.m_captureRunning.store(1);
    state.m_samplingChanged.store(true);
    _ZTrace("%s Done!\n", kStart);
    return 0;
}

void NAE_StopCapture(NAEMediaState& state)
{
    if (state.m_captureThread.joinable()) {
        state.m_iCaptureTaskState.store(kTaskStopping);
        state.m_captureThread.join();
    }
    StopWaveInProc(state);
}

void StopWaveInProc(NAEMediaState& state)
{
    _ZTrace("%s\n", "StopWaveInProc");
    state.m_captureRunning.store(0);
    if (SoundDevice* device = state.m_hWaveIn.exchange(nullptr)) {
        SoundBackend& backend = DAL_SoundBackend();
        backend.captureStop(device);
        backend.closeCaptureDevice(device);
    }
    _ZTrace("%s Done!\n", "StopWaveInProc");
}
