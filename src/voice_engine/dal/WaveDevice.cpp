// Device opening with the engine's trace lines; errors after the device
// exists are traced and the opening goes on.
#include "voice_engine/dal/WaveDevice.h"

#include "voice_engine/dal/ALErrorText.h"
#include "voice_engine/dal/OpenALSoundBackend.h"
#include "voice_engine/dal/TaskPriority.h"
#include "voice_engine/dal/ZTrace.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

SoundContext* al_context = nullptr;
uint32_t al_buffer[4] = {};
uint32_t al_source = 0;

namespace {

std::atomic<SoundBackend*> installedBackend{nullptr};

struct WaveInTask {
    void* (*entry)(void*) = nullptr;
    void* arg = nullptr;
    std::atomic<int8_t>* state = nullptr;
};
std::mutex waveInTaskMutex;
WaveInTask waveInTask;

std::mutex deviceFailuresMutex;
std::string deviceFailures;

// Playback opens on the render thread and capture on the starting one.
void noteDeviceFailure(bool capture, const std::string& what)
{
    const std::string clause = std::string("the default ") + (capture ? "capture" : "playback") + " device " + what;
    std::lock_guard<std::mutex> lock(deviceFailuresMutex);
    if (!deviceFailures.empty())
        deviceFailures += "; ";
    deviceFailures += clause;
}

std::string openFailure(int error)
{
    char scratch[64];
    std::string text = DAL_ALCErrorText(error, scratch, sizeof scratch);
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return "did not open (" + text + ")";
}

void traceDeviceSlot(SoundDevice** device)
{
    if (device && *device)
        _ZTrace("ALCdevice pointer is not null\n");
    else
        _ZTrace("ALCdevice pointer is null\n");
}

} // namespace

SoundBackend& DAL_SoundBackend()
{
    static OpenALSoundBackend openAL;
    SoundBackend* backend = installedBackend.load();
    return backend ? *backend : openAL;
}

void DAL_SetSoundBackend(SoundBackend* backend)
{
    installedBackend.store(backend);
}

void DAL_ClearDeviceFailures()
{
    std::lock_guard<std::mutex> lock(deviceFailuresMutex);
    deviceFailures.clear();
}

size_t DAL_DeviceFailures(char* text, size_t size)
{
    if (!text || size == 0)
        return 0;
    std::lock_guard<std::mutex> lock(deviceFailuresMutex);
    const size_t length = std::min(deviceFailures.size(), size - 1);
    std::memcpy(text, deviceFailures.data(), length);
    text[length] = '\0';
    return length;
}

void DAL_SetWaveInTask(void* (*entry)(void*), void* arg, std::atomic<int8_t>* state)
{
    std::lock_guard<std::mutex> lock(waveInTaskMutex);
    waveInTask = WaveInTask{entry, arg, state};
}

int NAE_WaveInOpen(SoundDevice** device, const char* /*name*/, const snd_user_waveformat_t* format)
{
    static const char* const kName = "NAE_WaveInOpen";
    traceDeviceSlot(device);
    if (!device || !format)
        return -1;
    _ZTrace("Opening capture default device:\n");
    _ZTrace("pWaveInFormat->nSamplesPerSec = %d\n", int(format->nSamplesPerSec));

    // Five engine frames (20 ms each) of room.
    const int32_t frameBytes = int32_t(format->nSamplesPerSec / 50) * format->nBlockAlign;
    SoundBackend& backend = DAL_SoundBackend();
    _ZTrace("[%s] before - alcCaptureOpenDevice\n", kName);
    int error = 0;
    *device = format->nChannels == 2
                  ? backend.openStereoCaptureDevice(int32_t(format->nSamplesPerSec), 5 * frameBytes, error)
                  : backend.openCaptureDevice(int32_t(format->nSamplesPerSec), 5 * frameBytes, error);
    _ZTrace("[%s] after - alcCaptureOpenDevice\n", kName);
    if (error)
        DisplayALCError("alcCaptureOpenDevice error : ", error);
    if (!*device) {
        _ZTrace("   Unable to open device!\n");
        noteDeviceFailure(true, openFailure(error));
        return -1;
    }

    WaveInTask task;
    {
        std::lock_guard<std::mutex> lock(waveInTaskMutex);
        task = waveInTask;
    }
    if (task.state)
        task.state->store(7);
    // A caller that runs its own capture thread sets no entry.
    if (!task.entry)
        return 0;
    if (!DAL_CreateTask("DAL_WaveInProc", task.entry, task.arg)) {
        _ZTrace("[%s] fail to create thread\n", kName);
        return 0;
    }
    _ZTrace("[%s] CaptureTask - DAL_SETTASKPRIORITY\n", kName);
    return 0;
}

int NAE_WaveOutOpen(SoundDevice** device, const char* /*name*/, const snd_user_waveformat_t* /*format*/)
{
    traceDeviceSlot(device);
    if (!device)
        return -1;
    SoundBackend& backend = DAL_SoundBackend();
    _ZTrace("before  alcOpenDevice\n");
    int error = 0;
    *device = backend.openPlaybackDevice(error);
    _ZTrace("after  alcOpenDevice\n");
    if (!*device) {
        _ZTrace("Unable to open playback device!\n");
        noteDeviceFailure(false, openFailure(error));
        return -1;
    }
    _ZTrace("   opened device '%s' handle address  = %x\n", backend.deviceName(*device),
            unsigned(uintptr_t(*device)));
    al_context = backend.createContext(*device);
    if (!al_context) {
        _ZTrace("Unable to create playback context!\n");
        noteDeviceFailure(false, "opened without a context to play in");
        return -1;
    }
    _ZTrace("   created playback context\n");
    if (int error = backend.makeContextCurrent(al_context))
        DisplayALCError("alcMakeContextCurrent :", error);
    if (int error = backend.processContext(al_context))
        DisplayALCError("alcProcessContext :", error);
    if (int error = backend.genBuffers(4, al_buffer))
        DisplayALError("alGenBuffers :", error);
    if (int error = backend.genSources(1, &al_source))
        DisplayALError("alGenSources :", error);
    backend.setDistanceModelNone();
    return 0;
}

long ExceptionFilter(long)
{
    return 0;
}

int SndStartPlaying(stPlaySound*)
{
    return 0;
}

int SndStopPlaying(stPlaySound*)
{
    return 0;
}
