// The desktop's end of call audio: initialises the voice engine with a new
// SRTP key, runs one engine channel with the fixed call ports and codec, and
// stops and terminates the engine when the call leaves the desktop. The stop
// waits for the engine's threads (a tenth of a second at least), so it runs
// on a thread of its own and the screen goes on meanwhile; whatever uses the
// engine next waits for it first, so the engine sees its calls in order.
#pragma once

#include "CallForwarding/SrtpKey.h"
#include "CallForwarding/VoiceEngineApi.h"

#include <QString>

#include <atomic>
#include <memory>
#include <thread>

class CallForwardingManager {
public:
    enum State { Idle = 0, Starting = 1, Running = 2, Stopping = 3, Stopped = 4 };
    // Sound devices the last start found missing on this computer.
    enum MissingDevice { MissingMicrophone = 1, MissingSpeaker = 2 };

    // Ports as the desktop sees them: RTP in 13600, out 13700; RTCP one above.
    static constexpr int32_t kRecvPort = 13600;
    static constexpr int32_t kSendPort = 13700;
    static constexpr int32_t kRtcpRecvPort = 13601;
    static constexpr int32_t kRtcpSendPort = 13701;
    static constexpr int kMaxCodecs = 12;

    // The process's one manager, over the engine set with setSharedEngine.
    static CallForwardingManager& sharedInstance();
    // Replaces the shared manager's engine; until then it has none that works.
    static void setSharedEngine(std::shared_ptr<VoiceEngineApi> engine);
    bool hasEngine() const { return m_engine != nullptr; }

    explicit CallForwardingManager(std::shared_ptr<VoiceEngineApi> engine,
                                   SrtpKey::ByteSource randomSource = {});
    ~CallForwardingManager();
    CallForwardingManager(const CallForwardingManager&) = delete;
    CallForwardingManager& operator=(const CallForwardingManager&) = delete;

    void initNortavoVoiceEngine();
    // The engine channel (0..18), or a negative value when the start failed.
    int32_t startAudioEngineWithCodecSinkIPRemoteIP(const QString& codec, const QString& sinkIp,
                                                    const QString& remoteIp);
    // Stops the channel, deletes it and terminates the engine, in that order,
    // off the caller's thread: the state is Stopping until the engine is done.
    void stopAudioEngineWithChannel(int32_t channel);
    // Waits until a stop under way is done (the state is then Stopped).
    void waitForStop();

    int32_t getLastError() const { return m_errorCode; }
    // MissingDevice flags of the last start; 0 when it failed for another
    // reason or did not fail.
    int missingDevices() const { return m_missingDevices; }
    // The engine's account of the missing devices' failure, for the log.
    QString soundDeviceError() const { return m_soundDeviceError; }
    bool isInited() const { return m_isInited; }
    int state() const { return m_state; }
    int32_t callChannel() const { return m_callChannel; }
    // The key of the current initialisation; empty before the first one. Never log it.
    QString srtpKey() const;

    // The send-codec record for "SILK", "AMR-WB" or "AMR-NB" over a fetched one.
    static bool fillSendCodec(const QString& codec, int32_t channel, NAECodecRecord& record);

private:
    void setEngine(std::shared_ptr<VoiceEngineApi> engine) { m_engine = std::move(engine); }

    std::shared_ptr<VoiceEngineApi> m_engine;
    SrtpKey::ByteSource m_randomSource;
    SrtpKey::Buffer m_srtpKey{};
    bool m_hasKey = false;
    int32_t m_callChannel = -1;
    std::atomic<int> m_state{Idle};
    std::thread m_stopping;
    int32_t m_errorCode = 0;
    int m_missingDevices = 0;
    QString m_soundDeviceError;
    bool m_isInited = false;
};
