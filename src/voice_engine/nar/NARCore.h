// The call recorder's core: its task thread and state machine, the rings
// that buffer each direction's frames, the record file, and the handler the
// engine calls with every mixed received and every sent frame.
#pragma once

#include "voice_engine/framework/CircularBuffer.h"
#include "voice_engine/nar/NARAudioRecord.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>

enum NAR_TASK_STATE : int32_t {
    kNarUnloaded = 0,
    kNarStopped = 1,
    kNarRecording = 2,
    kNarPaused = 3,
    kNarFailed = 4,
};

inline constexpr int64_t kNarDirectionRingBytes = 25600;

class NAR_Core {
public:
    // Starts the core task; it runs until the core is unloaded and is
    // joined by the destructor.
    NAR_Core();
    ~NAR_Core();
    NAR_Core(const NAR_Core&) = delete;
    NAR_Core& operator=(const NAR_Core&) = delete;

    int32_t GetCoreTaskState() const { return current_.load(); }
    int32_t GetCoreTaskStateRequested() const { return requested_.load(); }
    // Requests a state and wakes the task.
    void SetCoreTaskState(int32_t state);
    void SetCurrentTaskState(int32_t state);

    // Control steps behind the engine's record entries. Results: 20 done,
    // 0 done (pause, resume, stop), 1 time-out, 3 the file could not be made.
    int Start(const char* path, int32_t mode);
    int Pause();
    int Resume();
    int Stop();
    // Brings the core back to unloaded; true when it got there.
    bool Unload();

    // The record handler's work for one frame.
    int32_t Record(const void* pcm, uint32_t bytes, int32_t rate, int32_t direction);

    bool fileError() const { return fileError_.load(); }

private:
    void task();
    bool createRings();
    void releaseRings();
    void waitForChange(int32_t seen);

    std::atomic<int32_t> requested_{kNarUnloaded};
    std::atomic<int32_t> current_{kNarUnloaded};
    std::atomic<int32_t> mode_{kRecordBoth};
    std::atomic<bool> fileError_{false};
    bool encoderTried_ = false; // under recordMutex_

    std::mutex stateMutex_;
    std::condition_variable stateChanged_;

    // Serialises buffering and encoding (the render and sender threads) and
    // the file against start and stop.
    std::mutex recordMutex_;
    std::FILE* file_ = nullptr;
    NAR_CircularBuffer sentRing_;
    NAR_CircularBuffer receivedRing_;
    NAR_AudioRecord audioRecord_;

    std::thread thread_;
};

// The engine's recorder core, null while none exists.
extern std::atomic<NAR_Core*> g_NARCore;

// The engine's record handler: direction 0 received, 1 sent. 0, or -1
// without a recorder core.
int32_t NAE_RecordCallbackHandler(const void* pcm, uint32_t bytes, int32_t rate, int32_t direction);
