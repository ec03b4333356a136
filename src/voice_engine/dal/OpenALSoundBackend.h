// SoundBackend over OpenAL Soft (PulseAudio or PipeWire behind it; its
// null driver with ALSOFT_DRIVERS=null).
#pragma once

#include "voice_engine/dal/SoundBackend.h"

class OpenALSoundBackend final : public SoundBackend {
public:
    SoundDevice* openPlaybackDevice(int& error) override;
    const char* deviceName(SoundDevice* device) override;
    SoundContext* createContext(SoundDevice* device) override;
    int makeContextCurrent(SoundContext* context) override;
    int processContext(SoundContext* context) override;
    int genBuffers(int count, uint32_t* buffers) override;
    int genSources(int count, uint32_t* sources) override;
    int setDistanceModelNone() override;
    int bufferData(uint32_t buffer, const int16_t* samples, int32_t bytes, int32_t rate) override;
    int queueBuffers(uint32_t source, int count, const uint32_t* buffers) override;
    int unqueueBuffers(uint32_t source, int count, uint32_t* buffers) override;
    int processedBuffers(uint32_t source, int* error = nullptr) override;
    bool isPlaying(uint32_t source) override;
    int play(uint32_t source) override;
    void deleteSources(int count, const uint32_t* sources) override;
    void deleteBuffers(int count, const uint32_t* buffers) override;
    void destroyContext(SoundContext* context) override;
    void closePlaybackDevice(SoundDevice* device) override;

    SoundDevice* openCaptureDevice(int32_t rate, int32_t bufferSamples, int& error) override;
    SoundDevice* openStereoCaptureDevice(int32_t rate, int32_t bufferFrames, int& error) override;
    int captureStart(SoundDevice* device) override;
    void captureStop(SoundDevice* device) override;
    int32_t captureAvailable(SoundDevice* device, int* error = nullptr) override;
    int captureRead(SoundDevice* device, int16_t* samples, int32_t count) override;
    void closeCaptureDevice(SoundDevice* device) override;
};
