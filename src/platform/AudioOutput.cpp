// OpenAL Soft output: device, context and source live on the output thread
// alone (thread-local context), so nothing else of the process shares them.
#include "platform/AudioOutput.h"

#include "platform/Log.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <pthread.h>

#include <array>
#include <chrono>
#include <vector>

namespace platform {

namespace {

constexpr const char* kTag = "AudioOutput";
constexpr int kBlockCount = 4;

ALenum alFormatOf(const AudioOutput::Format& f)
{
    if (f.bytesPerSample == 2)
        return f.channels == 1 ? AL_FORMAT_MONO16 : (f.channels == 2 ? AL_FORMAT_STEREO16 : 0);
    if (f.bytesPerSample == 1)
        return f.channels == 1 ? AL_FORMAT_MONO8 : (f.channels == 2 ? AL_FORMAT_STEREO8 : 0);
    return 0;
}

using SetThreadContext = ALCboolean (*)(ALCcontext*);

} // namespace

AudioOutput::AudioOutput(Format format, std::size_t blockBytes, PullFunction pull)
    : m_format(format), m_blockBytes(blockBytes), m_pull(std::move(pull))
{
}

AudioOutput::~AudioOutput()
{
    stop();
}

void AudioOutput::start()
{
    std::lock_guard lock(m_mutex);
    if (m_thread.joinable())
        return;
    m_stopRequested = false;
    m_state = SettingUp;
    m_thread = std::thread([this] { run(); });
}

void AudioOutput::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopRequested = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
    State s = m_state.load();
    if (s == Playing || s == SettingUp)
        m_state = Stopped;
}

bool AudioOutput::waitUntilPlaying(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_state.load() == SettingUp && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return m_state.load() == Playing;
}

void AudioOutput::run()
{
    pthread_setname_np(pthread_self(), "AudioOutput");
    const ALenum format = alFormatOf(m_format);
    auto fail = [this](const char* step) {
        VQ_LOG_ERROR(kTag) << step << " failed: the session goes on without sound";
        m_state = Failed;
    };
    if (format == 0 || m_blockBytes == 0)
        return fail("format");

    ALCdevice* device = alcOpenDevice(nullptr);
    if (!device)
        return fail("alcOpenDevice");
    auto setThreadContext = reinterpret_cast<SetThreadContext>(alcGetProcAddress(device, "alcSetThreadContext"));
    ALCcontext* context = setThreadContext ? alcCreateContext(device, nullptr) : nullptr;
    if (!context || !setThreadContext(context)) {
        if (context)
            alcDestroyContext(context);
        alcCloseDevice(device);
        return fail(setThreadContext ? "alcCreateContext" : "alcSetThreadContext");
    }

    ALuint source = 0;
    std::array<ALuint, kBlockCount> buffers{};
    alGenSources(1, &source);
    alGenBuffers(kBlockCount, buffers.data());
    std::vector<char> block(m_blockBytes);
    auto fill = [&](ALuint buffer) {
        m_pull(block.data(), block.size());
        alBufferData(buffer, format, block.data(), static_cast<ALsizei>(block.size()), m_format.sampleRate);
        alSourceQueueBuffers(source, 1, &buffer);
    };
    for (ALuint b : buffers)
        fill(b);
    alSourcePlay(source);
    if (alGetError() != AL_NO_ERROR) {
        fail("alSourcePlay");
    } else {
        m_state = Playing;
        VQ_LOG_INFO(kTag) << "playing " << m_format.sampleRate << " Hz, " << m_format.channels << " channels";
    }

    // A quarter of a block's duration between checks keeps the queue full
    // without spinning.
    const int frameBytes = m_format.channels * m_format.bytesPerSample;
    const auto pollInterval = std::chrono::microseconds(
        std::max<long long>(1000, 250000LL * static_cast<long long>(m_blockBytes / frameBytes) / m_format.sampleRate));
    while (m_state.load() == Playing) {
        {
            std::unique_lock lock(m_mutex);
            if (m_wake.wait_for(lock, pollInterval, [this] { return m_stopRequested; }))
                break;
        }
        ALint processed = 0;
        alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
        while (processed-- > 0) {
            ALuint buffer = 0;
            alSourceUnqueueBuffers(source, 1, &buffer);
            fill(buffer);
        }
        ALint sourceState = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &sourceState);
        if (sourceState != AL_PLAYING)
            alSourcePlay(source); // an underrun stops the source
    }

    alSourceStop(source);
    alSourcei(source, AL_BUFFER, 0);
    alDeleteSources(1, &source);
    alDeleteBuffers(kBlockCount, buffers.data());
    setThreadContext(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}

} // namespace platform
