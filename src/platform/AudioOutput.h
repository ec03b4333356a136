// Sound output on the default device through OpenAL Soft: a thread of its own
// keeps a few fixed-size blocks queued on one source and fills every block
// from the owner's pull function, which never waits.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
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
    // leaves the state Failed (the caller goes on without sound). The device
    // is opened once every stopped output has closed its own (at most 2 s).
    void start();
    // Stops playing without waiting for the device to close: once it returns
    // the pull function is not called again and the output thread touches
    // nothing of this object. The thread closes the device on its own and is
    // joined off the caller's thread; at exit one still closing is waited for
    // at most 2 s, then left behind, and the process ends after its own exit
    // handlers without OpenAL Soft's teardown.
    void stop();

    State state() const;
    // Waits up to timeoutMs for the set-up to end; answers whether it plays.
    bool waitUntilPlaying(int timeoutMs);

    struct Shared;

private:
    const Format m_format;
    const std::size_t m_blockBytes;
    const PullFunction m_pull;
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};

} // namespace platform
