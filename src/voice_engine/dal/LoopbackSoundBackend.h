// A SoundBackend without sound hardware for tests: capture hands out the PCM
// the test fed, playback plays queued buffers into a sink the test reads,
// both paced at their sample rate by a clock the test may drive.
#pragma once

#include "voice_engine/dal/SoundBackend.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class LoopbackSoundBackend final : public SoundBackend {
public:
    using Clock = std::function<int64_t()>; // microseconds, never decreasing

    // Without a clock the steady clock paces the devices.
    explicit LoopbackSoundBackend(Clock clock = {});
    ~LoopbackSoundBackend() override;

    // Test controls.
    void feedCapture(const int16_t* samples, size_t count);
    std::vector<int16_t> played() const;
    void failPlaybackOpen(bool fail);
    void failCaptureOpen(bool fail);
    // The capture call goes on reporting error (0: none again), as a device
    // that OpenAL finds gone or busy does, whatever it did.
    enum class CaptureCall { Start, Available, Read };
    void reportCaptureError(CaptureCall call, int error);
    bool captureOpen() const;
    // Sample frames the capture device lost since it opened: the oldest go
    // when the reader lags beyond its buffer, as a real device's do.
    int64_t captureLost() const;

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

private:
    struct Buffer {
        std::vector<int16_t> samples;
        int32_t rate = 0;
    };
    struct Source {
        std::deque<uint32_t> queue;
        size_t processed = 0;   // buffers at the head of the queue already played
        bool playing = false;
        int64_t playedUntil = 0; // clock time the last played buffer ended
    };
    struct Capture {
        int32_t rate = 0;
        int32_t channels = 1; // a stereo capture takes the fed samples as interleaved pairs
        int32_t capacity = 0; // sample frames
        bool running = false;
        int64_t startedAt = 0;
        int64_t delivered = 0; // samples the clock has made ready since start
        int64_t lost = 0;      // sample frames dropped past the buffer
        std::deque<int16_t> ready;
    };

    int64_t now() const;
    void advance(Source& source);
    void advance(Capture& capture);
    SoundDevice* openCapture(int32_t rate, int32_t channels, int32_t bufferFrames, int& error);

    Clock clock_;
    mutable std::mutex mutex_;
    bool failPlayback_ = false;
    bool failCapture_ = false;
    int captureErrors_[3] = {};
    bool playbackOpen_ = false;
    std::unique_ptr<Capture> capture_;
    std::deque<int16_t> fed_;
    std::vector<int16_t> played_;
    std::map<uint32_t, Buffer> buffers_;
    std::map<uint32_t, Source> sources_;
    uint32_t nextName_ = 1;
};
