// OpenAL Soft output: device, context and source live on the output thread
// alone (thread-local context), so nothing else of the process shares them.
#include "platform/AudioOutput.h"

#include "platform/Log.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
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

// Set at exit when an output's thread is left behind, still inside OpenAL Soft.
std::atomic<bool> g_threadLeftInTheLibrary{false};

// OpenAL Soft tears itself down after every exit handler (a destructor of the
// library), destroying the locks that a thread still closing a device holds.
// When one was left behind, the process ends here instead, with its status:
// registered before main, this runs after every exit handler the program
// registers (the settings' writer, the logs), so that only the libraries' own
// teardown is skipped. The standard streams are flushed without their locks,
// as exit flushes them, since the thread left behind may hold a stream's lock
// for ever. A normal exit goes on as ever.
void endBeforeTheLibrariesTearDown(int status, void*)
{
    if (!g_threadLeftInTheLibrary.load())
        return;
    ::fflush_unlocked(stdout);
    ::fflush_unlocked(stderr);
    ::_exit(status);
}

__attribute__((constructor(101))) void guardTheLibrariesTeardown()
{
    ::on_exit(endBeforeTheLibrariesTearDown, nullptr);
}

// Closing a device waits for its mixer and its backend, up to a quarter of a
// second on a busy machine, and a device opened meanwhile may be refused or
// left half set up. So the threads of stopped outputs are joined here one
// after another, a new output opens its device only once every stopped one
// has closed its own (or kOpenWait has passed), and at exit what is left is
// waited for at most kExitWait, before OpenAL Soft's own clean-up runs (which
// is skipped when a close is left behind).
class Closer {
public:
    static constexpr auto kOpenWait = std::chrono::seconds(2);
    static constexpr auto kExitWait = std::chrono::seconds(2);

    ~Closer()
    {
        State& s = state();
        std::unique_lock lock(s.mutex);
        s.exiting = true;
        s.changed.notify_all();
        const bool finished = s.changed.wait_for(lock, kExitWait, [&s] { return s.workerFinished; });
        lock.unlock();
        if (m_worker.joinable()) {
            if (finished) {
                m_worker.join();
            } else {
                // Its state is never freed, so it may go on until the process ends.
                std::fputs("AudioOutput: a sound device still closing is left behind at exit\n", stderr);
                m_worker.detach();
                g_threadLeftInTheLibrary = true;
            }
        }
        s_gone = true;
    }

    // Takes a stopped output's thread; false once the process has begun to
    // exit past this closer.
    static bool hand(std::thread& thread)
    {
        if (s_gone.load())
            return false;
        Closer& closer = instance();
        State& s = state();
        std::lock_guard lock(s.mutex);
        if (s.exiting)
            return false;
        if (!closer.m_worker.joinable()) {
            s.workerFinished = false;
            closer.m_worker = std::thread([&s] { run(s); });
        }
        s.threads.push_back(std::move(thread));
        s.changed.notify_all();
        return true;
    }

    // An output was told to stop: its device counts as closing until its
    // thread ends.
    static void closing(AudioOutput::Shared& shared);
    // The output's thread ends (it has closed its device, or opened none).
    static void ended(AudioOutput::Shared& shared);
    // Before an output opens its device: waits for the stopped ones' closes.
    static void waitForCloses(AudioOutput::Shared& shared);
    // Waits at most kExitWait for the output's thread to end.
    static bool waitEnded(AudioOutput::Shared& shared);

    // Made before the first output thread, so that at exit it is destroyed,
    // waiting for what is left, before anything that thread still uses.
    static Closer& instance()
    {
        static Closer closer;
        return closer;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<std::thread> threads;
        int closing = 0; // stopped outputs whose threads have not ended
        bool exiting = false;
        bool workerFinished = true;
    };
    // Never freed: a worker or an output thread may outlive every static.
    static State& state()
    {
        static State* const s = new State;
        return *s;
    }

    static void run(State& s)
    {
        pthread_setname_np(pthread_self(), "AudioClose");
        std::unique_lock lock(s.mutex);
        for (;;) {
            s.changed.wait(lock, [&s] { return s.exiting || !s.threads.empty(); });
            if (s.threads.empty())
                break;
            std::thread thread = std::move(s.threads.front());
            s.threads.pop_front();
            lock.unlock();
            thread.join();
            lock.lock();
        }
        s.workerFinished = true;
        s.changed.notify_all();
    }

    static inline std::atomic<bool> s_gone{false};
    std::thread m_worker;
};

void runOutput(std::shared_ptr<AudioOutput::Shared> shared, AudioOutput::Format format, std::size_t blockBytes);

} // namespace

// What the output thread shares with its owner. The owner's pull function is
// reached only through `pull`, under the mutex, and stop() clears it there:
// after that the thread keeps only this, which it owns with the owner.
struct AudioOutput::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    bool stopRequested = false;
    const PullFunction* pull = nullptr;
    std::atomic<State> state{Idle};
    // Under the closer's lock: counted among the closing outputs, and ended.
    bool closeCounted = false;
    bool ended = false;

    // Moves the state on only from set-up: a stop that came first stands.
    void settle(State to)
    {
        State from = SettingUp;
        state.compare_exchange_strong(from, to);
    }
};

namespace {

void Closer::closing(AudioOutput::Shared& shared)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (shared.ended || shared.closeCounted)
        return;
    shared.closeCounted = true;
    ++s.closing;
    s.changed.notify_all();
}

void Closer::ended(AudioOutput::Shared& shared)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    shared.ended = true;
    if (shared.closeCounted) {
        shared.closeCounted = false;
        --s.closing;
    }
    s.changed.notify_all();
}

void Closer::waitForCloses(AudioOutput::Shared& shared)
{
    State& s = state();
    std::unique_lock lock(s.mutex);
    // An output stopped meanwhile opens nothing and need not wait.
    if (!s.changed.wait_for(lock, kOpenWait, [&] { return s.closing == 0 || shared.closeCounted; }))
        VQ_LOG_WARN(kTag) << "a stopped output still closes its device; opening the next all the same";
}

bool Closer::waitEnded(AudioOutput::Shared& shared)
{
    State& s = state();
    std::unique_lock lock(s.mutex);
    return s.changed.wait_for(lock, kExitWait, [&shared] { return shared.ended; });
}

} // namespace

AudioOutput::AudioOutput(Format format, std::size_t blockBytes, PullFunction pull)
    : m_format(format), m_blockBytes(blockBytes), m_pull(std::move(pull)), m_shared(std::make_shared<Shared>())
{
}

AudioOutput::~AudioOutput()
{
    stop();
}

void AudioOutput::start()
{
    if (m_thread.joinable())
        return;
    Closer::instance();
    m_shared = std::make_shared<Shared>();
    m_shared->pull = &m_pull;
    m_shared->state = SettingUp;
    m_thread = std::thread(runOutput, m_shared, m_format, m_blockBytes);
}

void AudioOutput::stop()
{
    Shared& shared = *m_shared;
    const bool onOutputThread = m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id();
    {
        // The pull function runs under this lock on the output thread, which
        // holds it already when the pull itself stops the output.
        std::unique_lock lock(shared.mutex, std::defer_lock);
        if (!onOutputThread)
            lock.lock();
        shared.stopRequested = true;
        shared.pull = nullptr;
    }
    shared.wake.notify_all();
    State s = SettingUp;
    if (!shared.state.compare_exchange_strong(s, Stopped) && s == Playing)
        shared.state.compare_exchange_strong(s, Stopped);
    if (!m_thread.joinable())
        return;
    Closer::closing(shared);
    if (Closer::hand(m_thread))
        return;
    // The process is past its closer: this is its last chance to join, for
    // as long as the closer would have waited.
    if (!onOutputThread && Closer::waitEnded(shared)) {
        m_thread.join();
    } else {
        m_thread.detach();
        g_threadLeftInTheLibrary = true;
    }
}

AudioOutput::State AudioOutput::state() const
{
    return m_shared->state.load();
}

bool AudioOutput::waitUntilPlaying(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (state() == SettingUp && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return state() == Playing;
}

namespace {

void runOutput(std::shared_ptr<AudioOutput::Shared> owned, AudioOutput::Format outFormat, std::size_t blockBytes)
{
    AudioOutput::Shared& shared = *owned;
    pthread_setname_np(pthread_self(), "AudioOutput");
    struct EndMark {
        AudioOutput::Shared& shared;
        ~EndMark() { Closer::ended(shared); }
    } endMark{shared};
    const ALenum format = alFormatOf(outFormat);
    auto fail = [&shared](const char* step) {
        VQ_LOG_ERROR(kTag) << step << " failed: the session goes on without sound";
        shared.settle(AudioOutput::Failed);
    };
    if (format == 0 || blockBytes == 0)
        return fail("format");
    Closer::waitForCloses(shared);
    {
        std::lock_guard lock(shared.mutex);
        if (shared.stopRequested)
            return;
    }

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
    std::vector<char> block(blockBytes);
    auto fill = [&](ALuint buffer) {
        {
            std::lock_guard lock(shared.mutex);
            if (shared.pull)
                (*shared.pull)(block.data(), block.size());
            else
                std::fill(block.begin(), block.end(), 0);
        }
        alBufferData(buffer, format, block.data(), static_cast<ALsizei>(block.size()), outFormat.sampleRate);
        alSourceQueueBuffers(source, 1, &buffer);
    };
    for (ALuint b : buffers)
        fill(b);
    alSourcePlay(source);
    if (alGetError() != AL_NO_ERROR) {
        fail("alSourcePlay");
    } else {
        shared.settle(AudioOutput::Playing);
        VQ_LOG_INFO(kTag) << "playing " << outFormat.sampleRate << " Hz, " << outFormat.channels << " channels";
    }

    // A quarter of a block's duration between checks keeps the queue full
    // without spinning.
    const int frameBytes = outFormat.channels * outFormat.bytesPerSample;
    const auto pollInterval = std::chrono::microseconds(
        std::max<long long>(1000, 250000LL * static_cast<long long>(blockBytes / frameBytes) / outFormat.sampleRate));
    while (shared.state.load() == AudioOutput::Playing) {
        {
            std::unique_lock lock(shared.mutex);
            if (shared.wake.wait_for(lock, pollInterval, [&shared] { return shared.stopRequested; }))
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

} // namespace

} // namespace platform
