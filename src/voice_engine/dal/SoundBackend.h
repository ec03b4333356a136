// The part of OpenAL the engine uses, behind one interface: the default
// playback device with a context, buffers and a source queue, and the
// default capture device. OpenAL Soft in the product, a loopback in tests.
#pragma once

#include <cstdint>

// Opaque handles; each backend knows what they point at.
struct SoundDevice;
struct SoundContext;

class SoundBackend {
public:
    virtual ~SoundBackend() = default;

    // Playback. Calls that can fail return an OpenAL (AL or ALC) error
    // code, 0 for none; a failed open stores its ALC error in error.
    virtual SoundDevice* openPlaybackDevice(int& error) = 0;
    virtual const char* deviceName(SoundDevice* device) = 0;
    virtual SoundContext* createContext(SoundDevice* device) = 0;
    virtual int makeContextCurrent(SoundContext* context) = 0;
    virtual int processContext(SoundContext* context) = 0;
    virtual int genBuffers(int count, uint32_t* buffers) = 0;
    virtual int genSources(int count, uint32_t* sources) = 0;
    virtual int setDistanceModelNone() = 0;
    virtual int bufferData(uint32_t buffer, const int16_t* samples, int32_t bytes, int32_t rate) = 0;
    virtual int queueBuffers(uint32_t source, int count, const uint32_t* buffers) = 0;
    virtual int unqueueBuffers(uint32_t source, int count, uint32_t* buffers) = 0;
    // Buffers played and not yet taken back; the call's error in *error.
    virtual int processedBuffers(uint32_t source, int* error = nullptr) = 0;
    virtual bool isPlaying(uint32_t source) = 0;
    virtual int play(uint32_t source) = 0;
    virtual void deleteSources(int count, const uint32_t* sources) = 0;
    virtual void deleteBuffers(int count, const uint32_t* buffers) = 0;
    virtual void destroyContext(SoundContext* context) = 0;
    virtual void closePlaybackDevice(SoundDevice* device) = 0;

    // Capture: mono 16-bit at rate, with room for bufferSamples samples.
    // The last ALC error of the failed open is stored in error; the start
    // and the read return theirs, 0 for none.
    virtual SoundDevice* openCaptureDevice(int32_t rate, int32_t bufferSamples, int& error) = 0;
    virtual int captureStart(SoundDevice* device) = 0;
    virtual void captureStop(SoundDevice* device) = 0;
    // Samples ready to be read; the call's error in *error.
    virtual int32_t captureAvailable(SoundDevice* device, int* error = nullptr) = 0;
    virtual int captureRead(SoundDevice* device, int16_t* samples, int32_t count) = 0;
    virtual void closeCaptureDevice(SoundDevice* device) = 0;
    // Stereo capture (16-bit, interleaved, left first): the counts of
    // captureAvailable and captureRead are then sample frames of two
    // samples. A backend without it refuses (ALC_INVALID_VALUE).
    virtual SoundDevice* openStereoCaptureDevice(int32_t /*rate*/, int32_t /*bufferFrames*/, int& error)
    {
        error = 0xA004;
        return nullptr;
    }
};

// The process's backend: OpenAL Soft unless a test installed another one
// (null restores OpenAL Soft). Set it before any device is opened.
SoundBackend& DAL_SoundBackend();
void DAL_SetSoundBackend(SoundBackend* backend);
