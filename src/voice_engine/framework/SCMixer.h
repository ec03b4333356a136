// The engine's mixer: one frame per channel into the frame the user hears,
// and in super-client (conference) mode each channel's outgoing mix, with a
// who-hears-whom matrix and active-speaker detection (event 70).
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

struct SpeexResamplerState_;
typedef struct SpeexResamplerState_ SpeexResamplerState;

using NAEMediaEventHandler = void (*)(int32_t channel, int32_t event);

inline constexpr int kMixerSlots = 20;      // 0..18 channels, 19 the local capture
inline constexpr int kMixerCaptureSlot = 19;
inline constexpr int kMixerChannelSlots = 19;
inline constexpr int kMixerFrameMax = 320;  // samples of a 20 ms 16 kHz frame
inline constexpr int32_t kActiveSpeakerEvent = 70;

class CMixerSession {
public:
    CMixerSession() = default;
    ~CMixerSession();
    CMixerSession(const CMixerSession&) = delete;
    CMixerSession& operator=(const CMixerSession&) = delete;

    // Frame size of the session's codec; converters are made when it
    // differs from the engine's.
    int Set(int samples, int engineSamples);
    void Reset();
    // Copies (or converts) one frame of the session's rate into out, which
    // takes engineSamples samples.
    void ToEngine(const int16_t* in, int16_t* out, int engineSamples);

    int32_t m_nSamples = 0;
    int32_t m_nBytes = 0;
    int16_t m_senderFrame[648] = {};
    int16_t m_renderFrame[kMixerFrameMax] = {};
    int16_t m_renderGainFrame[kMixerFrameMax] = {};
    int16_t m_senderOutFrame[kMixerFrameMax] = {};
    int64_t m_historyA[150] = {};
    uint16_t m_indexA = 0;
    int64_t m_historyB[90] = {};
    uint16_t m_indexB = 0;
    // Frames made available to the sender; a pop copies the current render
    // frame (the list only counts how many became available).
    int32_t m_pending = 0;
    std::mutex m_listMutex;

private:
    void destroyResamplers();
    SpeexResamplerState* toEngine_ = nullptr;
    int32_t engineSamples_ = 0;
};

class CSCMixer {
public:
    CSCMixer() = default;
    ~CSCMixer();
    CSCMixer(const CSCMixer&) = delete;
    CSCMixer& operator=(const CSCMixer&) = delete;

    // engineFrameSize and eventHandler belong to the engine's state and
    // outlive the mixer's use of them.
    void Initialize(const std::atomic<uint32_t>* engineFrameSize,
                    const std::atomic<NAEMediaEventHandler>* eventHandler);
    void Terminate();
    int AddSession(int slot);
    int RemoveSession(int slot);
    int SetSession(int slot, int samples);
    int ResetSession(int slot);
    int SetSuperClinetMod(int mode);
    int SetMixerMute(int listener, int talker, int value);
    // inputs: one frame (or null) per channel slot 0..18.
    int RenderMixingOperation(const int16_t* const inputs[kMixerChannelSlots], int16_t* out);
    int BuffData(const int16_t* frame);
    int CheckReadyMixerBuffer();
    int SenderMixingOperation(int slot, int16_t* out);

    bool hasSession(int slot) const;
    int32_t activeSpeaker() const { return activeSpeaker_.load(); }
    int32_t channelCount() const { return channelCount_.load(); }

    std::atomic<int32_t> m_enabled[kMixerSlots] = {};
    std::atomic<int32_t> m_renderActive[kMixerSlots] = {};
    std::atomic<int32_t> m_ready[kMixerSlots] = {};
    std::atomic<int32_t> m_mute[kMixerSlots][kMixerSlots] = {};

private:
    uint32_t engineFrame() const;
    void raiseSpeaker(int slot);
    void speakerRuleA();
    void speakerRuleB();

    std::unique_ptr<CMixerSession> sessions_[kMixerSlots];
    const std::atomic<uint32_t>* engineFrameSize_ = nullptr;
    const std::atomic<NAEMediaEventHandler>* eventHandler_ = nullptr;
    std::atomic<int32_t> pushBusy_{0};
    std::atomic<int32_t> superClient_{0};
    std::atomic<int32_t> channelCount_{0};
    int32_t countdown_ = 0;
    int32_t passCount_ = 0;
    std::atomic<int32_t> activeSpeaker_{0};
    bool silence_ = false;
    // Sessions are added and removed by control calls while the media
    // threads mix: the table itself is guarded.
    mutable std::mutex mutex_;
};
