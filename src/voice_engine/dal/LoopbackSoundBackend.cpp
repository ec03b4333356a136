// Playback and capture advance lazily: every call first moves the devices
// forward to the clock's present.
#include "voice_engine/dal/LoopbackSoundBackend.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <chrono>

namespace {
// Distinct non-null handles; nothing is behind them.
int playbackTag, contextTag, captureTag;
} // namespace

LoopbackSoundBackend::LoopbackSoundBackend(Clock clock) : clock_(std::move(clock))
{
    if (!clock_) {
        clock_ = [] {
            return int64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count());
        };
    }
}

LoopbackSoundBackend::~LoopbackSoundBackend() = default;

int64_t LoopbackSoundBackend::now() const
{
    return clock_();
}

void LoopbackSoundBackend::feedCapture(const int16_t* samples, size_t count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    fed_.insert(fed_.end(), samples, samples + count);
}

std::vector<int16_t> LoopbackSoundBackend::played() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return played_;
}

void LoopbackSoundBackend::failPlaybackOpen(bool fail)
{
    std::lock_guard<std::mutex> lock(mutex_);
    failPlayback_ = fail;
}

void LoopbackSoundBackend::failCaptureOpen(bool fail)
{
    std::lock_guard<std::mutex> lock(mutex_);
    failCapture_ = fail;
}

void LoopbackSoundBackend::reportCaptureError(CaptureCall call, int error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    captureErrors_[int(call)] = error;
}

bool LoopbackSoundBackend::captureOpen() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return capture_ != nullptr;
}

int64_t LoopbackSoundBackend::captureLost() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return capture_ ? capture_->lost : 0;
}

SoundDevice* LoopbackSoundBackend::openPlaybackDevice(int& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (failPlayback_ || playbackOpen_) {
        error = ALC_INVALID_VALUE;
        return nullptr;
    }
    error = 0;
    playbackOpen_ = true;
    return reinterpret_cast<SoundDevice*>(&playbackTag);
}

const char* LoopbackSoundBackend::deviceName(SoundDevice*)
{
    return "Loopback";
}

SoundContext* LoopbackSoundBackend::createContext(SoundDevice* device)
{
    return device ? reinterpret_cast<SoundContext*>(&contextTag) : nullptr;
}

int LoopbackSoundBackend::makeContextCurrent(SoundContext* context)
{
    return context ? 0 : ALC_INVALID_CONTEXT;
}

int LoopbackSoundBackend::processContext(SoundContext* context)
{
    return context ? 0 : ALC_INVALID_CONTEXT;
}

int LoopbackSoundBackend::genBuffers(int count, uint32_t* buffers)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < count; ++i) {
        buffers[i] = nextName_++;
        buffers_[buffers[i]] = Buffer{};
    }
    return 0;
}

int LoopbackSoundBackend::genSources(int count, uint32_t* sources)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < count; ++i) {
        sources[i] = nextName_++;
        sources_[sources[i]] = Source{};
    }
    return 0;
}

int LoopbackSoundBackend::setDistanceModelNone()
{
    return 0;
}

int LoopbackSoundBackend::bufferData(uint32_t buffer, const int16_t* samples, int32_t bytes, int32_t rate)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = buffers_.find(buffer);
    if (it == buffers_.end())
        return AL_INVALID_NAME;
    if (!samples || bytes < 0 || bytes % 2 || rate <= 0)
        return AL_INVALID_VALUE;
    it->second.samples.assign(samples, samples + bytes / 2);
    it->second.rate = rate;
    return 0;
}

void LoopbackSoundBackend::advance(Source& source)
{
    if (!source.playing)
        return;
    const int64_t t = now();
    while (source.processed < source.queue.size()) {
        const Buffer& b = buffers_[source.queue[source.processed]];
        const int64_t duration = b.rate ? int64_t(b.samples.size()) * 1000000 / b.rate : 0;
        if (source.playedUntil + duration > t)
            return;
        source.playedUntil += duration;
        played_.insert(played_.end(), b.samples.begin(), b.samples.end());
        ++source.processed;
    }
    source.playing = false; // ran dry, as an OpenAL source stops
}

int LoopbackSoundBackend::queueBuffers(uint32_t source, int count, const uint32_t* buffers)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sources_.find(source);
    if (it == sources_.end())
        return AL_INVALID_NAME;
    for (int i = 0; i < count; ++i)
        if (!buffers_.count(buffers[i]))
            return AL_INVALID_NAME;
    advance(it->second);
    it->second.queue.insert(it->second.queue.end(), buffers, buffers + count);
    return 0;
}

int LoopbackSoundBackend::unqueueBuffers(uint32_t source, int count, uint32_t* buffers)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sources_.find(source);
    if (it == sources_.end())
        return AL_INVALID_NAME;
    Source& s = it->second;
    advance(s);
    if (count < 0 || size_t(count) > s.processed)
        return AL_INVALID_VALUE;
    for (int i = 0; i < count; ++i) {
        buffers[i] = s.queue.front();
        s.queue.pop_front();
    }
    s.processed -= size_t(count);
    return 0;
}

int LoopbackSoundBackend::processedBuffers(uint32_t source, int* error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (error)
        *error = 0;
    auto it = sources_.find(source);
    if (it == sources_.end()) {
        if (error)
            *error = AL_INVALID_NAME;
        return 0;
    }
    advance(it->second);
    return int(it->second.processed);
}

bool LoopbackSoundBackend::isPlaying(uint32_t source)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sources_.find(source);
    if (it == sources_.end())
        return false;
    advance(it->second);
    return it->second.playing;
}

int LoopbackSoundBackend::play(uint32_t source)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sources_.find(source);
    if (it == sources_.end())
        return AL_INVALID_NAME;
    Source& s = it->second;
    advance(s);
    if (!s.playing) {
        s.playing = true;
        s.playedUntil = now();
        // A stopped source restarts from the first buffer still queued.
        s.processed = 0;
    }
    return 0;
}

void LoopbackSoundBackend::deleteSources(int count, const uint32_t* sources)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < count; ++i)
        sources_.erase(sources[i]);
}

void LoopbackSoundBackend::deleteBuffers(int count, const uint32_t* buffers)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < count; ++i)
        buffers_.erase(buffers[i]);
}

void LoopbackSoundBackend::destroyContext(SoundContext*) {}

void LoopbackSoundBackend::closePlaybackDevice(SoundDevice*)
{
    std::lock_guard<std::mutex> lock(mutex_);
    playbackOpen_ = false;
}

SoundDevice* LoopbackSoundBackend::openCaptureDevice(int32_t rate, int32_t bufferSamples, int& error)
{
    return openCapture(rate, 1, bufferSamples, error);
}

SoundDevice* LoopbackSoundBackend::openStereoCaptureDevice(int32_t rate, int32_t bufferFrames, int& error)
{
    return openCapture(rate, 2, bufferFrames, error);
}

SoundDevice* LoopbackSoundBackend::openCapture(int32_t rate, int32_t channels, int32_t bufferFrames, int& error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (failCapture_ || capture_ || rate <= 0 || bufferFrames <= 0) {
        error = ALC_INVALID_VALUE;
        return nullptr;
    }
    error = 0;
    capture_ = std::make_unique<Capture>();
    capture_->rate = rate;
    capture_->channels = channels;
    capture_->capacity = bufferFrames;
    return reinterpret_cast<SoundDevice*>(&captureTag);
}

void LoopbackSoundBackend::advance(Capture& capture)
{
    if (!capture.running)
        return;
    const int64_t due = (now() - capture.startedAt) * capture.rate / 1000000;
    for (; capture.delivered < due; ++capture.delivered) {
        // Silence when the test fed nothing more; the oldest frames are
        // lost when the reader lags beyond the device's buffer.
        for (int32_t c = 0; c < capture.channels; ++c) {
            capture.ready.push_back(fed_.empty() ? int16_t(0) : fed_.front());
            if (!fed_.empty())
                fed_.pop_front();
        }
        if (capture.ready.size() > size_t(capture.capacity) * size_t(capture.channels)) {
            capture.ready.erase(capture.ready.begin(), capture.ready.begin() + capture.channels);
            ++capture.lost;
        }
    }
}

int LoopbackSoundBackend::captureStart(SoundDevice*)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (capture_ && !capture_->running) {
        capture_->running = true;
        capture_->startedAt = now();
        capture_->delivered = 0;
    }
    return captureErrors_[int(CaptureCall::Start)];
}

void LoopbackSoundBackend::captureStop(SoundDevice*)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (capture_) {
        advance(*capture_);
        capture_->running = false;
    }
}

int32_t LoopbackSoundBackend::captureAvailable(SoundDevice*, int* error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (error)
        *error = captureErrors_[int(CaptureCall::Available)];
    if (!capture_)
        return 0;
    advance(*capture_);
    return int32_t(capture_->ready.size() / size_t(capture_->channels));
}

int LoopbackSoundBackend::captureRead(SoundDevice*, int16_t* samples, int32_t count)
{
    constexpr int kInvalidDevice = 0xA001;
    constexpr int kInvalidValue = 0xA004;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!capture_)
        return kInvalidDevice;
    advance(*capture_);
    // OpenAL refuses a read beyond what is ready; so does the loopback.
    const size_t wanted = size_t(count) * size_t(capture_->channels);
    if (count < 0 || wanted > capture_->ready.size())
        return kInvalidValue;
    std::copy_n(capture_->ready.begin(), wanted, samples);
    capture_->ready.erase(capture_->ready.begin(), capture_->ready.begin() + long(wanted));
    return captureErrors_[int(CaptureCall::Read)];
}

void LoopbackSoundBackend::closeCaptureDevice(SoundDevice*)
{
    std::lock_guard<std::mutex> lock(mutex_);
    capture_.reset();
}
