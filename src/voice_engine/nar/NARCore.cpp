// The core task only makes and frees the rings and follows the requested
// state; encoding happens in the record handler under the record lock. The
// record file holds call audio: it is created for its owner alone.
#include "voice_engine/nar/NARCore.h"

#include "voice_engine/dal/ZTrace.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>

std::atomic<NAR_Core*> g_NARCore{nullptr};

namespace {

// Held by the record handler from reading g_NARCore to the end of its call,
// and by whoever takes the core away to delete it.
std::mutex coreInUse;

constexpr const char* kHandler = "NAE_RecordCallbackHandler";

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::FILE* openPrivateFile(const char* path)
{
    if (!path)
        return nullptr;
    const int fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, "wb+");
    if (!file)
        ::close(fd);
    return file;
}

bool acceptedResult(int result)
{
    return result == 0 || result == 13 || result == 19 || result == 32 || result == 38;
}

} // namespace

NAR_Core::NAR_Core() : thread_([this] { task(); })
{
    _ZTrace("default priotiry = %d\n", 0);
}

NAR_Core::~NAR_Core()
{
    Unload();
    // A core that did not get to unloaded: end its task all the same.
    SetCurrentTaskState(-1);
    if (thread_.joinable())
        thread_.join();
    closeFile();
}

void NAR_Core::SetCoreTaskState(int32_t state)
{
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        requested_.store(state);
    }
    stateChanged_.notify_all();
}

void NAR_Core::SetCurrentTaskState(int32_t state)
{
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        current_.store(state);
    }
    stateChanged_.notify_all();
}

void NAR_Core::waitForChange(int32_t seen)
{
    std::unique_lock<std::mutex> lock(stateMutex_);
    stateChanged_.wait_for(lock, std::chrono::milliseconds(100),
                           [&] { return requested_.load() != seen || current_.load() != seen; });
}

bool NAR_Core::createRings()
{
    std::lock_guard<std::mutex> lock(recordMutex_);
    return sentRing_.create(kNarDirectionRingBytes) && receivedRing_.create(kNarDirectionRingBytes);
}

void NAR_Core::releaseRings()
{
    std::lock_guard<std::mutex> lock(recordMutex_);
    sentRing_.release();
    receivedRing_.release();
    audioRecord_.Stop();
}

void NAR_Core::task()
{
    bool wasStopped = false;
    for (;;) {
        const int32_t current = current_.load();
        switch (current) {
        case kNarUnloaded:
            if (wasStopped)
                return;
            if (requested_.load() == kNarStopped) {
                if (createRings()) {
                    SetCurrentTaskState(kNarStopped);
                } else {
                    _ZTrace("Could not allocate Audio Buffer\n");
                    SetCurrentTaskState(kNarFailed);
                }
            } else {
                waitForChange(current);
            }
            break;
        case kNarStopped:
            wasStopped = true;
            if (requested_.load() == kNarRecording) {
                std::lock_guard<std::mutex> lock(recordMutex_);
                fileError_.store(false);
                sentRing_.reset();
                receivedRing_.reset();
                current_.store(kNarRecording);
            } else if (requested_.load() == kNarUnloaded) {
                releaseRings();
                SetCurrentTaskState(kNarUnloaded);
            } else {
                waitForChange(current);
            }
            break;
        case kNarRecording:
        case kNarPaused: {
            // The handler does the recording; the task follows the request.
            const int32_t requested = requested_.load();
            if (requested == current)
                waitForChange(current);
            else if (requested == kNarStopped || requested == kNarPaused || requested == kNarRecording)
                SetCurrentTaskState(requested);
            else
                SetCurrentTaskState(kNarFailed);
            break;
        }
        case kNarFailed:
            if (requested_.load() == kNarUnloaded) {
                releaseRings();
                SetCurrentTaskState(kNarUnloaded);
                wasStopped = true;
            } else {
                waitForChange(current);
            }
            break;
        default:
            return;
        }
    }
}

int NAR_Core::Start(const char* path, int32_t mode, std::chrono::milliseconds wait)
{
    std::FILE* file = openPrivateFile(path);
    if (!file) {
        _ZTrace(" %s Unable to open the file %s !!File doesnot exist or path does not exist\n", "NAE_StartAudioRecord",
                path ? path : "(null)");
        return 3;
    }
    {
        std::lock_guard<std::mutex> lock(recordMutex_);
        if (file_)
            std::fclose(file_);
        file_ = file;
    }
    mode_.store(mode);
    for (int64_t polls = 0; current_.load() != kNarStopped; ++polls) {
        if (polls >= wait.count()) {
            _ZTrace("%s Timeout waiting for Recording Core to transit to STOPPED state.\n", "NAE_StartAudioRecord");
            // Nothing will record into it, and no stop will follow a start
            // that failed.
            closeFile();
            return 1;
        }
        sleepMs(1);
    }
    SetCoreTaskState(kNarRecording);
    for (int polls = 0; current_.load() != kNarRecording && polls < 1000; ++polls)
        sleepMs(1);
    return 20;
}

int NAR_Core::Pause()
{
    if (current_.load() != kNarRecording)
        return 20;
    SetCoreTaskState(kNarPaused);
    return 0;
}

int NAR_Core::Resume()
{
    if (requested_.load() != kNarPaused)
        return 20;
    SetCoreTaskState(kNarRecording);
    return 0;
}

int NAR_Core::Stop()
{
    int result = 20;
    const int32_t current = current_.load();
    if (current == kNarRecording || current == kNarPaused) {
        SetCoreTaskState(kNarStopped);
        SetCurrentTaskState(kNarStopped);
        result = 0;
    }
    closeFile();
    return result;
}

void NAR_Core::closeFile()
{
    std::lock_guard<std::mutex> lock(recordMutex_);
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
}

bool NAR_Core::TakeRecordSlot()
{
    for (int entry = 0; entry < kNarRecordSlots; ++entry)
        if (m_recordSlots[entry] == 0) {
            m_recordSlots[entry] = entry + 1;
            return true;
        }
    return false;
}

bool NAR_Core::Unload()
{
    for (int tries = 0; tries < 100 && current_.load() != kNarStopped && current_.load() != kNarUnloaded &&
                        current_.load() != kNarFailed;
         ++tries) {
        _ZTrace("%s Recording Core has not yet transited to STOPPED state.\n", "NAE_AudioRecordTerminate");
        stateChanged_.notify_all();
        sleepMs(100);
    }
    const int32_t reached = current_.load();
    if (reached != kNarStopped && reached != kNarUnloaded && reached != kNarFailed)
        _ZTrace("%sTimeout reached for STOPPED transition\n", "NAE_AudioRecordTerminate");
    if (reached == kNarUnloaded)
        return true;
    SetCoreTaskState(kNarUnloaded);
    for (int polls = 0; polls < 100 && current_.load() != kNarUnloaded; ++polls)
        sleepMs(10);
    return current_.load() == kNarUnloaded;
}

int32_t NAR_Core::Record(const void* pcm, uint32_t bytes, int32_t rate, int32_t direction)
{
    std::lock_guard<std::mutex> lock(recordMutex_);
    if (!encoderTried_) {
        encoderTried_ = true;
        audioRecord_.Init(rate);
    }
    if (requested_.load() != kNarRecording || !pcm)
        return 0;
    const int32_t mode = mode_.load();
    NAR_CircularBuffer* ring = nullptr;
    const bool sent = direction == 1;
    if (sent && (mode == kRecordSent || mode == kRecordBoth))
        ring = &sentRing_;
    else if (direction == 0 && (mode == kRecordReceived || mode == kRecordBoth))
        ring = &receivedRing_;
    if (ring) {
        int64_t room = 0;
        if (!ring->writeCount(room))
            _ZTrace(sent ? "%s Tx Buffer Overflow. No Space \n" : "%s Rx Buffer Overflow. No Space \n", kHandler);
        else if (room < int64_t(bytes))
            _ZTrace(sent ? "%s Tx Buffer Overflow. Available Space = [%d] \n"
                         : "%s Rx Buffer Overflow. Available Space = [%d] \n",
                    kHandler, int(room));
        else
            ring->write(pcm, bytes);
    }
    if (fileError_.load())
        return 0;
    const int result = audioRecord_.Process(mode, sentRing_, receivedRing_, file_);
    if (!acceptedResult(result)) {
        _ZTrace("%s Could not push an AMR frame to file \n", kHandler);
        fileError_.store(true);
    }
    return 0;
}

NAR_Core* NAR_ReleaseCore()
{
    std::lock_guard<std::mutex> lock(coreInUse);
    return g_NARCore.exchange(nullptr);
}

int32_t NAE_RecordCallbackHandler(const void* pcm, uint32_t bytes, int32_t rate, int32_t direction)
{
    std::lock_guard<std::mutex> lock(coreInUse);
    NAR_Core* core = g_NARCore.load();
    if (!core)
        return -1;
    return core->Record(pcm, bytes, rate, direction);
}
