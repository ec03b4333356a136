// Each call is the OpenAL call of the same name; errors are read right
// after it so that they belong to that call.
#include "voice_engine/dal/OpenALSoundBackend.h"

#include <AL/al.h>
#include <AL/alc.h>


namespace {

ALCdevice* al(SoundDevice* device)
{
    return reinterpret_cast<ALCdevice*>(device);
}

SoundDevice* handle(ALCdevice* device)
{
    return reinterpret_cast<SoundDevice*>(device);
}

ALCcontext* al(SoundContext* context)
{
    return reinterpret_cast<ALCcontext*>(context);
}

} // namespace

SoundDevice* OpenALSoundBackend::openPlaybackDevice(int& error)
{
    ALCdevice* device = alcOpenDevice(nullptr);
    error = alcGetError(device);
    return handle(device);
}

const char* OpenALSoundBackend::deviceName(SoundDevice* device)
{
    const ALCchar* name = alcGetString(al(device), ALC_DEVICE_SPECIFIER);
    return name ? name : "";
}

SoundContext* OpenALSoundBackend::createContext(SoundDevice* device)
{
    return reinterpret_cast<SoundContext*>(alcCreateContext(al(device), nullptr));
}

int OpenALSoundBackend::makeContextCurrent(SoundContext* context)
{
    alcMakeContextCurrent(al(context));
    return alcGetError(alcGetContextsDevice(al(context)));
}

int OpenALSoundBackend::processContext(SoundContext* context)
{
    alcProcessContext(al(context));
    return alcGetError(alcGetContextsDevice(al(context)));
}

int OpenALSoundBackend::genBuffers(int count, uint32_t* buffers)
{
    alGenBuffers(count, buffers);
    return alGetError();
}

int OpenALSoundBackend::genSources(int count, uint32_t* sources)
{
    alGenSources(count, sources);
    return alGetError();
}

int OpenALSoundBackend::setDistanceModelNone()
{
    alDistanceModel(AL_NONE);
    return alGetError();
}

int OpenALSoundBackend::bufferData(uint32_t buffer, const int16_t* samples, int32_t bytes, int32_t rate)
{
    alBufferData(buffer, AL_FORMAT_MONO16, samples, bytes, rate);
    return alGetError();
}

int OpenALSoundBackend::queueBuffers(uint32_t source, int count, const uint32_t* buffers)
{
    alSourceQueueBuffers(source, count, buffers);
    return alGetError();
}

int OpenALSoundBackend::unqueueBuffers(uint32_t source, int count, uint32_t* buffers)
{
    alSourceUnqueueBuffers(source, count, buffers);
    return alGetError();
}

int OpenALSoundBackend::processedBuffers(uint32_t source, int* error)
{
    ALint processed = 0;
    alGetError(); // an earlier unchecked call's error is not this query's
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    const int failed = alGetError();
    if (error)
        *error = failed;
    return failed == AL_NO_ERROR ? processed : 0;
}

bool OpenALSoundBackend::isPlaying(uint32_t source)
{
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

int OpenALSoundBackend::play(uint32_t source)
{
    alSourcePlay(source);
    return alGetError();
}

void OpenALSoundBackend::deleteSources(int count, const uint32_t* sources)
{
    alDeleteSources(count, sources);
}

void OpenALSoundBackend::deleteBuffers(int count, const uint32_t* buffers)
{
    alDeleteBuffers(count, buffers);
}

void OpenALSoundBackend::destroyContext(SoundContext* context)
{
    if (alcGetCurrentContext() == al(context))
        alcMakeContextCurrent(nullptr);
    alcDestroyContext(al(context));
}

void OpenALSoundBackend::closePlaybackDevice(SoundDevice* device)
{
    alcCloseDevice(al(device));
}

SoundDevice* OpenALSoundBackend::openCaptureDevice(int32_t rate, int32_t bufferSamples, int& error)
{
    ALCdevice* device = alcCaptureOpenDevice(nullptr, ALCuint(rate), AL_FORMAT_MONO16, bufferSamples);
    error = alcGetError(device);
    return handle(device);
}

SoundDevice* OpenALSoundBackend::openStereoCaptureDevice(int32_t rate, int32_t bufferFrames, int& error)
{
    ALCdevice* device = alcCaptureOpenDevice(nullptr, ALCuint(rate), AL_FORMAT_STEREO16, bufferFrames);
    error = alcGetError(device);
    return handle(device);
}

int OpenALSoundBackend::captureStart(SoundDevice* device)
{
    alcCaptureStart(al(device));
    return alcGetError(al(device));
}

void OpenALSoundBackend::captureStop(SoundDevice* device)
{
    alcCaptureStop(al(device));
}

int32_t OpenALSoundBackend::captureAvailable(SoundDevice* device, int* error)
{
    ALCint samples = 0;
    alcGetIntegerv(al(device), ALC_CAPTURE_SAMPLES, 1, &samples);
    const ALCenum failed = alcGetError(al(device));
    if (error)
        *error = failed;
    return samples;
}

int OpenALSoundBackend::captureRead(SoundDevice* device, int16_t* samples, int32_t count)
{
    alcCaptureSamples(al(device), samples, count);
    return alcGetError(al(device));
}

void OpenALSoundBackend::closeCaptureDevice(SoundDevice* device)
{
    alcCaptureCloseDevice(al(device));
}
