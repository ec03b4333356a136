// The call recorder's core: its task thread and state machine, the rings
// that buffer each direction's frames, the record file, and the handler the
// engine calls with every mixed received and every sent frame.
#pragma once

#include "voice_engine/framework/CircularBuffer.h"
#include "voice_engine/nar/NARAudioRecord.h"

#include <atomic>
#include <chrono>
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
inline constexpr int kNarRecordSlots = 10;
// How long a start waits for the core to reach the stopped state.
inline constexpr std::chrono::milliseconds kNarStartWait{10000};

class NortavoAudioEngineLib;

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
    // A start that times out closes the file it opened.
    int Start(const char* path, int32_t mode, std::chrono::milliseconds wait = kNarStartWait);
    int Pause();
    int Resume();
    int Stop();
    // Brings the core back to unloaded; true when it got there.
    bool Unload();

    // The record handler's work for one frame.
    int32_t Record(const void* pcm, uint32_t bytes, int32_t rate, int32_t direction);

    bool fileError() const { return fileError_.load(); }

    // Takes the first free entry of the recording-slot table (it holds the
    // entry's number + 1); false when all ten are taken.
    bool TakeRecordSlot();
    int32_t recordSlot(int entry) const { return m_recordSlots[entry]; }

    // What the engine's initialise entry stores: its facade, the channel,
    // the handle and the record format. Written and read by the engine's
    // control entries only.
    NortavoAudioEngineLib* m_pNAELib = nullptr;
    int32_t m_channel = -1;
    int32_t m_handle = -1;
    int32_t m_format = 0;

private:
    void task();
    bool createRings();
    void releaseRings();
    void waitForChange(int32_t seen);
    void closeFile();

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

    int32_t m_recordSlots[kNarRecordSlots] = {};

    std::thread thread_;
};

// The engine's recorder core, null while none exists.
extern std::atomic<NAR_Core*> g_NARCore;

// Clears g_NARCore and hands back the core it held, once no record handler
// still uses it: the caller may then delete it.
NAR_Core* NAR_ReleaseCore();

// The engine's record handler: direction 0 received, 1 sent. 0, or -1
// without a recorder core. The render and sender threads call it; the core
// it finds stays alive until the call returns.
int32_t NAE_RecordCallbackHandler(const void* pcm, uint32_t bytes, int32_t rate, int32_t direction);
