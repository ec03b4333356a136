// Sound output on the default device through OpenAL Soft: a thread of its own
// keeps a few fixed-size blocks queued on one source and fills every block
// from the owner's pull function, which never waits.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

class AudioOutput {
public:
    // Interleaved signed little-endian integer samples.
    struct Format {
        int sampleRate = 48000;
        int channels = 2;
        int bytesPerSample = 2;
    };
    // Fills exactly `bytes` bytes of out; runs on the output thread.
    using PullFunction = std::function<void(char* out, std::size_t bytes)>;

    enum State { Idle, SettingUp, Playing, Failed, Stopped };

    AudioOutput(Format format, std::size_t blockBytes, PullFunction pull);
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Sets the output up on its own thread and plays; a failure is logged and
    // leaves the state Failed (the caller goes on without sound).
    void start();
    // Stops playing and joins the thread; the pull function is not called afterwards.
    void stop();

    State state() const { return m_state.load(); }
    // Waits up to timeoutMs for the set-up to end; answers whether it plays.
    bool waitUntilPlaying(int timeoutMs);

private:
    void run();

    const Format m_format;
    const std::size_t m_blockBytes;
    const PullFunction m_pull;
    std::atomic<State> m_state{Idle};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopRequested = false;
    std::thread m_thread;
};

} // namespace platform
