// What the engine's media threads (tick, jitter-buffer worker, render,
// OpenAL, capture) read and write of the engine object, in one place. The
// engine owns one instance; tests make their own with stub channels.
#pragma once

#include "voice_engine/dal/SoundBackend.h"
#include "voice_engine/framework/CircularBuffer.h"
#include "voice_engine/framework/SCMixer.h"
#include "voice_engine/prepost/VolumeBoost.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>

// Thread-state byte values.
enum NAEMediaTaskState : int8_t {
    kTaskStarting = 0,
    kTaskIdle = 1,
    kTaskReady = 2,
    kTaskRunning = 3,
    kTaskPaused = 4,
    kTaskStopping = 5,
    kTaskExit = 6,
    kTaskCreated = 7, // capture thread made by engine start-up, not started
};

// m_iFRMStatus values.
enum NAEFrameworkStatus : int32_t {
    kFrmStopped = 0,
    kFrmRunning = 1,
    kFrmPauseRequested = 2, // a receive stream is being added or removed
};

inline constexpr int kMediaChannels = 19;       // channel slots 0..18
inline constexpr int kMediaStreamsPerChannel = 20;

// Record handler: (pcm, byte count, rate, direction 0 received / 1 sent).
using NAEMediaRecordHandler = int32_t (*)(const void* pcm, uint32_t bytes, int32_t rate, int32_t direction);

// One receive stream as the media threads see it.
class NAEMediaRxStream {
public:
    virtual ~NAEMediaRxStream() = default;
    // One jitter-buffer step; its samples are left at samples. Returns the
    // count, 0 when the step produced nothing.
    virtual int ProcessPacket(const int16_t*& samples) = 0;
    // 30 frames of 20 ms, written by the worker, read by the render thread.
    virtual CircularBuffer& renderRing() = 0;
    virtual bool playOutMuted() const = 0;
};

// One channel (a media session) as the media threads see it.
class NAEMediaChannel {
public:
    virtual ~NAEMediaChannel() = default;
    // Bits 0-1 set while the channel receives; opening playback writes 15.
    virtual int32_t statusWord() const = 0;
    virtual void setStatusWord(int32_t status) = 0;
    virtual int32_t sampleRate() const = 0;
    // Slot 0..19; null for an empty slot.
    virtual NAEMediaRxStream* rxStream(int slot) = 0;
    virtual int32_t streamCount() const = 0;
    // The send stream's microphone mute flag.
    virtual bool micMuted() const = 0;
};

// A start condition: the engine signals, the idle thread wakes. A signal
// given before the wait is kept, so none is lost.
class NAEMediaStartSignal {
public:
    void signal()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pending_ = true;
        }
        cv_.notify_all();
    }
    // Wakes the waiter to look at its state again, without a signal. The
    // lock orders a state stored before it against the waiter's check.
    void wake()
    {
        { std::lock_guard<std::mutex> lock(mutex_); }
        cv_.notify_all();
    }
    // Withdraws a signal not yet taken (the engine stops what it started).
    void cancel()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_ = false;
    }
    // Blocks until a signal or leave(). A signal is taken by running
    // onSignal under the lock, so a cancel() never crosses it half-way.
    template <typename Leave, typename OnSignal>
    void wait(Leave leave, OnSignal onSignal)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return pending_ || leave(); });
        if (pending_) {
            pending_ = false;
            onSignal();
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool pending_ = false;
};

// A thread's wake-up: given by whoever hands the thread work, kept until
// the thread takes it, so one given during a pass is not lost before the
// wait that follows.
class NAEMediaWake {
public:
    void signal()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pending_ = true;
        }
        cv_.notify_all();
    }
    // Forgets a wake-up not yet taken: the waiter is about to look for
    // itself, and any hand-over after this still counts.
    void reset()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_ = false;
    }
    // Waits up to limit for a wake-up; whether one came.
    bool waitFor(std::chrono::microseconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const bool woken = cv_.wait_for(lock, limit, [&] { return pending_; });
        pending_ = false;
        return woken;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool pending_ = false;
};

// The media threads' waits between passes. Each thread waits for the one
// that feeds it (the tick feeds the worker, the worker the render thread,
// the render thread the OpenAL thread); the engine wakes them all when it
// changes a thread's state or asks them past a channel.
struct NAEMediaPacer {
    NAEMediaWake worker;
    NAEMediaWake render;
    NAEMediaWake play;

    void poke()
    {
        worker.signal();
        render.signal();
        play.signal();
    }
};

struct NAEMediaState {
    NAEMediaState();
    ~NAEMediaState() = default; // every thread was joined by its stop entry
    NAEMediaState(const NAEMediaState&) = delete;
    NAEMediaState& operator=(const NAEMediaState&) = delete;

    // Channel table (slots 0..18) and count.
    std::atomic<NAEMediaChannel*> m_pChannel[kMediaChannels] = {};
    std::atomic<int32_t> m_nChannels{0};
    std::atomic<int32_t> m_iFRMStatus{kFrmStopped};

    // Thread states.
    std::atomic<int8_t> m_iCaptureTaskState{kTaskCreated};
    std::atomic<int8_t> m_iRenderTaskState{kTaskIdle};
    std::atomic<int8_t> m_iRenderALTaskState{kTaskIdle};
    std::atomic<int8_t> m_iJBCTimerTaskState{kTaskIdle};
    // From the worker thread's creation to its end, which may come without
    // state 6 (it leaves by itself when the channel table is empty).
    std::atomic<bool> m_jbcThreadLive{false};

    // Per channel slot: receive-enabled, render-enabled, and the pass flags
    // the engine sets to 1 at channel stop and the worker / render thread
    // clear once they are past the slot.
    std::atomic<int32_t> m_bRecvEnabled[kMediaChannels] = {};
    std::atomic<int32_t> m_bRenderEnabled[kMediaChannels] = {};
    std::atomic<int32_t> m_bJBCPassFlag[kMediaChannels] = {};
    std::atomic<int32_t> m_bRenderPassFlag[kMediaChannels] = {};

    // Rings between the threads.
    CircularBuffer m_JBTimerEventBuffer; // tick -> worker, 40 bytes
    CircularBuffer m_ALRenderBuffer;     // render -> OpenAL, five engine frames
    CircularBuffer m_CaptureBuffer;      // capture -> sender, 7680 bytes
    NAEMediaWake m_captureHandOver;      // a frame for the sender: in m_CaptureBuffer, or in the mixer
    CircularBuffer m_TxPcmTap;           // captured audio copy, 96000 bytes
    CircularBuffer m_RxPcmTap;           // channel 0's received audio copy, 96000 bytes

    // Engine frame size, fixed when playback opens.
    std::atomic<uint32_t> nENGINE_FRAMESZ{320};
    std::atomic<uint32_t> nENGINE_FRAMESZ_BYTE{640};
    std::atomic<uint32_t> nWAVE_DEVICE_FRAMESZ{320};
    std::atomic<uint32_t> nWAVE_DEVICE_FRAMESZ_BYTE{640};
    std::atomic<uint32_t> nWAVE_SAMPLING_RATE{16000};
    // Set by each capture start; the sender says which frame size it works
    // with when it next sees it.
    std::atomic<bool> m_samplingChanged{false};

    // Controls and callbacks.
    std::atomic<int32_t> m_playOutMute{0};
    std::atomic<NAEMediaRecordHandler> m_recordHandler{nullptr};
    std::atomic<NAEMediaEventHandler> m_eventHandler{nullptr};

    // Volume boost on play-out.
    std::atomic<int32_t> m_boostEnabled{0};
    std::atomic<int32_t> m_boostLoaded{0};
    std::atomic<int32_t> m_boostGainSet{0};
    std::atomic<float> m_boostAttack{0.0f};
    std::atomic<float> m_boostDecay{0.0f};
    VolBoostState m_boostState; // render thread only

    // PCM dump files: opened only by the engine, written by the threads.
    std::FILE* m_dumpPcmIn = nullptr;
    std::FILE* m_dumpBeforeBoost = nullptr;
    std::FILE* m_dumpAfterBoost = nullptr;

    // Devices.
    std::atomic<int32_t> m_nWaveInDevice{-1};
    std::atomic<int32_t> m_nWaveOutDevice{-1};
    std::atomic<SoundDevice*> m_hWaveOut{nullptr};
    std::atomic<SoundDevice*> m_hWaveIn{nullptr};
    std::atomic<int32_t> m_deviceReady{0}; // playback open

    // Capture.
    std::atomic<int32_t> m_captureEnabled{1};
    std::atomic<int32_t> m_captureRunning{0};
    std::atomic<int32_t> m_stereoCapture{0};
    std::atomic<int32_t> m_captureChannels{1}; // of the open capture device
    std::atomic<int32_t> m_superClient{0};
    int32_t m_captureFullCount = 0; // capture thread only

    CSCMixer m_mixer;

    // Start conditions of the render and OpenAL threads.
    NAEMediaStartSignal m_renderStart;
    NAEMediaStartSignal m_renderALStart;

    NAEMediaPacer m_pacer;

    // OpenAL thread: buffers loaded before playback began (0..4).
    uint64_t nPlayBuffering = 0;
    std::atomic<int32_t> m_renderCounter{0};

    // Tick clock: ideal time of the last posted event in microseconds, 0
    // when none since arming.
    std::atomic<uint64_t> m_lastTickUs{0};

    // The media threads; started and joined by the entries of MediaThreads.h.
    std::thread m_renderThread;
    std::thread m_renderALThread;
    std::thread m_jbcThread;
    std::thread m_captureThread;
};
