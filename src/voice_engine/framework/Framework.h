// The voice engine object: the channel table with its media sessions, the
// worker threads and their start and stop handshakes, the codec table, the
// last error, events and every setting the entries store. One per process.
#pragma once

#include "voice_engine/framework/EngineSettings.h"
#include "voice_engine/framework/ExtCaptureInterface.h"
#include "voice_engine/framework/MediaState.h"
#include "voice_engine/framework/NortavoAudioEngineLib.h"
#include "voice_engine/framework/SessionMediaChannel.h"
#include "voice_engine/framework/WaveHeader.h"
#include "voice_engine/session/SessionTxRx.h"
#include "voice_engine/workers/ExternalReceiveQueue.h"
#include "voice_engine/workers/ReceiveWait.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

inline constexpr int kEngineChannels = 19;

// Per channel, what the engine keeps beside the session.
struct ChannelControl {
    int32_t streamMode = 0; // 0 both, 1 send only, 2 receive only
    std::atomic<int32_t> startFinished{0};
    int32_t ipv6 = 0;
    // Counted in the send and receive counts, so a stop after a failed
    // start takes back only what the start added.
    bool counted = false;
    // Counted in m_nRunningCh: only a start that went through is, so the
    // stop of a refused start never takes the engine down under the others.
    bool running = false;
    bool addressChanged = false;
    uint8_t rtcpOnCall = 0;
    int32_t rtcpOnCallCounter = 0;
    uint8_t pinhole = 0;
    int32_t pinholeCounter = 0;
    uint32_t jitterThresh = 0, jitterHangover = 0, rttThresh = 0, rttHangover = 0;
    int32_t avgJitter = 0, avgRoundTrip = 0;
    uint32_t rxRtpTime = 0, rxSysTime = 0, rxVoiceDelay = 0;
    int64_t rtpTimeout = 0, rtcpTimeout = 0;
    int32_t playOutOffset = 0;
    uint8_t playOutOffsetOn = 0;
    // Encoded frames sent (kind 1) and received, handed to the caller; read
    // by the sender thread and the jitter-buffer task.
    std::atomic<NAEExtRecordingHandler> extRecordTx{nullptr};
    std::atomic<NAEExtRecordingHandler> extRecordRx{nullptr};

    void reset();
};

class CFramework : public NortavoAudioEngineLib, public SessionEngine {
public:
    CFramework();
    ~CFramework() override;
    CFramework(const CFramework&) = delete;
    CFramework& operator=(const CFramework&) = delete;

#define NAE_FN(result, name, params, args) result name params;
#include "voice_engine/framework/NAEEntries.h"
#include "voice_engine/framework/FacadeOnlyEntries.h"
#undef NAE_FN
    // The full form behind the facade's NAE_PlaySound.
    int NAE_PlaySound(int ch, const char* path, unsigned flags, int loop, int device);
    int NAE_SendRTCP(CSessionTxRx* session, int ch);
    int NAE_ChangePrimeEnC(int ch, int other);
    int NAE_GetValidChannel();
    int NAE_SetCodecList();

    // SessionEngine
    _stNAE_CodecInfo* codecTable(int& count) override;
    int channelCount() const override { return m_nChannel.load(std::memory_order_acquire); }
    void raiseEvent(int event, int argument) override;
    NAE_SRTP_Module* srtpModule() override { return m_srtpModule; }
    SendHandler rtpSendHandler(int& offset) override;
    SendHandler rtcpSendHandler() override;
    void rtcpReport(int channel, _NAE_RTCPReport& report) override;
    void wakeReceiveThreads() override;
    Pause pauseStreaming() override;
    void resumeStreaming() override;
    bool passThroughOn() const override { return m_settings.passThrough.load() != 0; }
    bool passThroughPair(int& first, int& second) const override;
    CSessionTxRx* sessionOf(int channel) override;
    bool loopbackOn() const override { return m_settings.ipLoopback[0].load() != 0; }
    bool loopbackPending() const override { return m_settings.ipLoopback[1].load() != 0; }
    void setLoopbackPending() override { m_settings.ipLoopback[1] = 1; }
    CircularBuffer* loopbackRing() override { return &m_IPPktLoopbackBuffer; }
    RecordingHook transmitRecordingHook(int channel) const override;
    JbcRecordHandler receivedFrameRecorder(int channel) const override;

    // Read by the worker threads.
    bool validChannel(int ch) const;
    CSessionTxRx* session(int ch) const { return m_pSession[ch].load(std::memory_order_acquire); }
    int setLastError(int error)
    {
        m_iLastError.store(error, std::memory_order_relaxed);
        return error == 0 ? 0 : -1;
    }

    NAEMediaState m_media;
    EngineSettings m_settings;

    std::atomic<CSessionTxRx*> m_pSession[kEngineChannels] = {};
    std::atomic<int32_t> m_nChannel{0};
    ChannelControl m_control[kEngineChannels];

    std::atomic<int8_t> m_iSendTaskState{kTaskCreated};
    std::atomic<int8_t> m_iRTPRecvTaskState{kTaskCreated};
    std::atomic<int8_t> m_iRTCPRecvTaskState{kTaskCreated};
    std::atomic<int8_t> m_iRTCPSendTaskState{kTaskCreated};
    NAEMediaStartSignal m_hEventSendTaskStart;
    NAEMediaStartSignal m_hEventRTPRecvTaskStart;
    NAEMediaStartSignal m_hEventRTCPRecvTaskStart;
    NAEMediaStartSignal m_hEventRTCPSendTaskStart;

    std::atomic<int32_t> m_nRunningCh{0};
    std::atomic<int32_t> m_nSendChannel{0};
    std::atomic<int32_t> m_nRecvChannel{0};
    std::atomic<int32_t> m_iSenderTaskRunFlag[kEngineChannels] = {};
    std::atomic<int32_t> m_iReceiverTaskRunFlag[kEngineChannels] = {};
    std::atomic<int32_t> m_iSenderTaskControlFlag[kEngineChannels] = {};
    std::atomic<int32_t> m_iReceiverTaskControlFlag[kEngineChannels] = {};
    uint8_t m_bStereo = 0;
    std::atomic<int32_t> m_iLastError{0};
    std::atomic<uint8_t> m_bTerminated{1};

    std::atomic<NAESocketErrorHandler> m_pSocketErrorHandler{nullptr};
    std::atomic<NAERTCPRecvHandler> m_pRTCPRecvHandler{nullptr};

    CircularBuffer m_IPPktLoopbackBuffer; // 9920 bytes while a channel streams
    NAE_SRTP_Module* m_srtpModule = nullptr;

    int32_t m_productMode = 2;
    int32_t m_operatingMode = 0;
    uint32_t m_startTimeStamp = 100;
    std::atomic<int64_t> m_rtcpTimeInterval{1};
    uint32_t m_lastSendRtp3[3] = {};
    // The parsed file of NAE_PlaySound, kept until play-back stops.
    std::FILE* m_playFile = nullptr;
    WaveInfo m_playInfo;

    // Guards the channel table and the start and stop sequences; no worker
    // thread takes it.
    std::mutex EngineControl;
    // Held while a receive thread collects its sockets.
    std::mutex buffRTPMutex;
    std::mutex buffRTCPMutex;
    WakeEvent m_rtpWake;
    WakeEvent m_rtcpWake;
    // Packets handed in while external receive is on, drained by the
    // receive threads.
    ExternalReceiveQueue m_extRtpQueue;
    ExternalReceiveQueue m_extRtcpQueue;
    // Passes begun by the RTCP receive thread (counted under buffRTCPMutex
    // as it collects its sockets) and by the RTCP send thread: a channel's
    // RTCP socket closes only once both have begun a pass without it.
    std::atomic<uint32_t> m_rtcpRecvPasses{0};
    std::atomic<uint32_t> m_rtcpSendPasses{0};

private:
    int createChannelLocked();
    bool startNetworkThreads();
    void traceThreadStates();
    void endNetworkThreads();
    int waitForState(const std::atomic<int8_t>& state, int8_t wanted, int pollMs);
    // A network thread that runs, took its start or has one pending, back to
    // idle; its pending start is withdrawn.
    void stopThread(std::atomic<int8_t>& state, NAEMediaStartSignal& start, int pollMs);
    void endThread(std::atomic<int8_t>& state, NAEMediaStartSignal& start, std::thread& thread);
    int startFailed(int ch, int error);
    int setUpCodecs(int ch, CSessionTxRx& s);
    void releaseCodecs(int ch, CSessionTxRx& s);
    int prepareReceiveStreams(int ch, CSessionTxRx& s);
    void stopLastChannelThreads(int ch, CSessionTxRx& s);
    void takeOutOfThreads(int ch, int mode);
    void closeChannelSessions(int ch, CSessionTxRx& s, bool lastChannel);
    void takeOutOfRtcpThreads(int ch, CSessionTxRx& s);
    int queueDtmf(CSessionTxRx& s, int digit);
    int muteRecord(int ch, int mute);
    int mutePlayOut(int ch, int stream, int mute);
    int externalReceive(int ch, const void* packet, int len, bool rtcp);

    CSessionTxRx m_embeddedSession{*this};
    // The session of a deleted channel, per slot: a worker thread that read
    // it from the table before the delete may go on reading it, so it is
    // freed only when the engine ends (every thread has ended then), or
    // taken again by the slot's next channel.
    std::unique_ptr<CSessionTxRx> m_retiredSession[kEngineChannels];
    SessionMediaChannel m_mediaChannels[kEngineChannels];
    std::thread m_senderThread, m_rtpRecvThread, m_rtcpRecvThread, m_rtcpSendThread;
    int32_t m_dumpCounter = 0;
    std::atomic<bool> m_dumpChecked{false};
    int m_previousDtmfDigit = 100; // none yet
    std::atomic<bool> m_recordingStarted{false};
    CExtCaptureInterface m_extCapture;
};

// In a per-channel entry: a channel that is not valid fails with 54.
#define NAE_REQUIRE_CHANNEL(ch)       \
    do {                              \
        if (!validChannel(ch))        \
            return setLastError(54);  \
    } while (0)

// The process's one engine object.
extern CFramework cFramework;
