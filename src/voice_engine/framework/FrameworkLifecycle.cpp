// The engine object's life: construction, start-up and shut-down with the
// worker threads' handshakes, events, and what the media sessions ask of it.
#include "voice_engine/framework/Framework.h"

#include "voice_engine/codec/JitterBufferCodecs.h"
#include "voice_engine/dal/SocketError.h"
#include "voice_engine/dal/TaskPriority.h"
#include "voice_engine/dal/ZTrace.h"
#include "voice_engine/framework/CodecTable.h"
#include "voice_engine/framework/MediaThreads.h"
#include "voice_engine/framework/NetworkThreads.h"
#include "voice_engine/jbcplc/JitterBufferInstances.h"
#include "voice_engine/proto/RTPInterface.h"
#include "voice_engine/proto/SRTPSession.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <utility>

CFramework cFramework;

namespace {

// Every wait for a worker thread's state ends after this long.
constexpr int kStateWaitMs = 2000;

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

void ChannelControl::reset()
{
    streamMode = 0;
    startFinished.store(0);
    ipv6 = 0;
    counted = false;
    running = false;
    addressChanged = false;
    rtcpOnCall = 0;
    rtcpOnCallCounter = 0;
    pinhole = 0;
    pinholeCounter = 0;
    jitterThresh = jitterHangover = rttThresh = rttHangover = 0;
    avgJitter = avgRoundTrip = 0;
    rxRtpTime = rxSysTime = rxVoiceDelay = 0;
    rtpTimeout = rtcpTimeout = 0;
    playOutOffset = 0;
    playOutOffsetOn = 0;
    extRecordTx = extRecordRx = nullptr;
}

CFramework::CFramework()
{
    m_nSendChannel = 0;
    m_nRecvChannel = 0;
    m_bTerminated = 1;
}

CFramework::~CFramework()
{
    if (m_bTerminated.load() == 0)
        NAE_Terminate();
}

void CFramework::traceThreadStates()
{
    _ZTrace("[NAE]m_iRTPRecvTaskState = %d \n", int(m_iRTPRecvTaskState.load()));
    _ZTrace("[NAE]m_iRTCPRecvTaskState = %d \n", int(m_iRTCPRecvTaskState.load()));
    _ZTrace("[NAE]m_iRTCPSendTaskState = %d \n", int(m_iRTCPSendTaskState.load()));
    _ZTrace("[NAE]m_iSendTaskState = %d \n", int(m_iSendTaskState.load()));
    _ZTrace("[NAE]m_iRenderTaskState = %d \n", int(m_media.m_iRenderTaskState.load()));
    _ZTrace("[NAE]m_iRenderALTaskState = %d \n", int(m_media.m_iRenderALTaskState.load()));
    _ZTrace("[NAE]m_iCaptureTaskState = %d \n", int(m_media.m_iCaptureTaskState.load()));
    _ZTrace("[NAE]m_iJBCTimerTaskState = %d \n", int(m_media.m_iJBCTimerTaskState.load()));
}

int CFramework::waitForState(const std::atomic<int8_t>& state, int8_t wanted, int pollMs)
{
    for (int waited = 0; state.load(std::memory_order_acquire) != wanted; waited += pollMs) {
        if (waited >= kStateWaitMs)
            return -1;
        sleepMs(pollMs);
    }
    return 0;
}

void CFramework::stopThread(std::atomic<int8_t>& state, NAEMediaStartSignal& start, int pollMs)
{
    // A start the thread has not taken yet would wake it after the stop.
    start.cancel();
    // A thread that took its start is stopped in its set-up as when running.
    for (int8_t s = state.load(std::memory_order_acquire);; s = state.load(std::memory_order_acquire)) {
        if (s != kTaskReady && s != kTaskRunning)
            return;
        if (state.compare_exchange_strong(s, kTaskStopping, std::memory_order_acq_rel))
            break;
    }
    // Out of whatever the thread waits on: a frame, packets, handed-in packets.
    m_media.m_captureHandOver.signal();
    m_rtpWake.wake();
    m_rtcpWake.wake();
    m_extRtpQueue.wake();
    m_extRtcpQueue.wake();
    if (waitForState(state, kTaskIdle, pollMs) != 0)
        _ZTrace("[ERR] worker thread did not stop within %d ms (state %d)\n", kStateWaitMs, int(state.load()));
}

void CFramework::endThread(std::atomic<int8_t>& state, NAEMediaStartSignal& start, std::thread& thread)
{
    if (!thread.joinable())
        return;
    state.store(kTaskExit, std::memory_order_release);
    start.wake();
    m_media.m_captureHandOver.signal();
    thread.join();
}

namespace {

bool startNamed(std::thread& thread, const char* name, void (*entry)(CFramework&), CFramework& engine)
{
    try {
        thread = std::thread(entry, std::ref(engine));
    } catch (const std::system_error& e) {
        _ZTrace("[%s] fail to create thread\n", name);
        return false;
    }
    pthread_setname_np(thread.native_handle(), name);
    return true;
}

// Round-robin at top priority when the process may; a refusal is traced by
// DAL_SetTaskPriority and the thread keeps the default scheduling.
void tryRealtime(std::thread& thread)
{
    if (thread.joinable() && DAL_SetTaskPriority(thread.native_handle()) == 0)
        _ZTrace("Scheduler set to Round Robin with priority %i...\n", sched_get_priority_max(SCHED_RR));
}

} // namespace

int CFramework::NAE_Init()
{
    _ZTrace("%s Start!\n", __func__);
    // Thread handles still held mean a running engine: starting a second set
    // of threads over them would lose the first.
    if (m_bTerminated.load() == 0) {
        _ZTrace("[ERR] %s: the engine is already initialised\n", __func__);
        return setLastError(18);
    }
    m_productMode = 2;
    m_operatingMode = 0;
    m_nChannel = 0;
    m_nRunningCh = 0;
    for (int ch = 0; ch < kEngineChannels; ++ch) {
        m_pSession[ch] = nullptr;
        m_media.m_pChannel[ch] = nullptr;
        m_control[ch].reset();
        m_iSenderTaskRunFlag[ch] = m_iReceiverTaskRunFlag[ch] = 0;
        m_iSenderTaskControlFlag[ch] = m_iReceiverTaskControlFlag[ch] = 0;
        m_media.m_bRecvEnabled[ch] = m_media.m_bRenderEnabled[ch] = 0;
        m_media.m_bJBCPassFlag[ch] = m_media.m_bRenderPassFlag[ch] = 0;
    }
    m_media.m_nChannels = 0;

    ZTraceSetTimeBase(ZTraceWallClockMs());
    m_startTimeStamp = 100;
    g_dwZTraceLevel = 0;

    m_media.m_eventHandler = nullptr;
    m_pSocketErrorHandler = nullptr;
    DAL_SetSocketErrorHandler(nullptr);
    m_pRTCPRecvHandler = nullptr;
    m_bTerminated = 0;
    m_media.m_iFRMStatus = kFrmStopped;
    m_iLastError = 0;
    m_nSendChannel = m_nRecvChannel = 0;

    for (std::atomic<int8_t>* s : {&m_media.m_iCaptureTaskState, &m_media.m_iRenderTaskState,
                                   &m_media.m_iRenderALTaskState, &m_iSendTaskState, &m_iRTPRecvTaskState,
                                   &m_iRTCPRecvTaskState, &m_iRTCPSendTaskState})
        s->store(kTaskCreated);
    m_bStereo = 0;
    _ZTrace("m_bStereo is set to %d\n", m_bStereo);

    m_settings.resetForInit();
    m_media.m_boostEnabled = m_media.m_boostLoaded = m_media.m_boostGainSet = 0;
    m_media.m_boostAttack = m_media.m_boostDecay = 0.0f;
    m_media.m_superClient = 0;
    m_rtcpTimeInterval = 1;
    std::memset(m_lastSendRtp3, 0, sizeof m_lastSendRtp3);

    NAE_BuildCodecList();
    VoiceCodecs_RegisterWithJitterBuffer();
    m_media.m_mixer.Initialize(&m_media.nENGINE_FRAMESZ, &m_media.m_eventHandler);
    NAE_SetTickState(&m_media);

    if (__XAN_RTPInterface_Init() != 0) {
        _ZTrace("%s RTP Init Error\r\n", __func__);
        m_media.m_mixer.Terminate();
        m_bTerminated = 1;
        return setLastError(43);
    }

    bool started = NAE_CreateRenderThreads(m_media) == 0 &&
                   waitForState(m_media.m_iRenderTaskState, kTaskIdle, 1) == 0 &&
                   waitForState(m_media.m_iRenderALTaskState, kTaskIdle, 1) == 0;
    if (started) {
        _ZTrace("default priotiry = %d\n", 0);
        started = startNetworkThreads();
    }
    if (started)
        NAE_SRTP_InitModule(&m_srtpModule);
    if (started)
        started = startNamed(m_senderThread, "NAE_Sender", NAE_SenderTask, *this) &&
                  waitForState(m_iSendTaskState, kTaskIdle, 1) == 0;
    if (!started) {
        // Whatever came up is ended again; the engine stays terminated.
        _ZTrace("[ERR] %s: a worker thread did not come up\n", __func__);
        endNetworkThreads();
        NAE_TerminateRenderThreads(m_media);
        if (m_srtpModule)
            NAE_SRTP_DeInitModule(&m_srtpModule);
        m_media.m_mixer.Terminate();
        __XAN_RTPInterface_UnInit();
        m_bTerminated = 1;
        return setLastError(43);
    }
    tryRealtime(m_senderThread);

    Init_JBC_Buffer_All();
    _ZTrace("%s End!\n", __func__);
    return setLastError(0);
}

bool CFramework::startNetworkThreads()
{
    struct Start {
        std::thread* thread;
        const char* name;
        void (*entry)(CFramework&);
        std::atomic<int8_t>* state;
        bool realtime;
    } const order[] = {{&m_rtpRecvThread, "NAE_RTPRecv", NAE_RecverTask, &m_iRTPRecvTaskState, true},
                       {&m_rtcpRecvThread, "NAE_RTCPRecv", NAE_RTCPRecvTask, &m_iRTCPRecvTaskState, false},
                       {&m_rtcpSendThread, "NAE_RTCPSend", NAE_RTCPSendTask, &m_iRTCPSendTaskState, false}};
    for (const Start& s : order) {
        if (!startNamed(*s.thread, s.name, s.entry, *this) || waitForState(*s.state, kTaskIdle, 1) != 0)
            return false;
        if (s.realtime)
            tryRealtime(*s.thread);
    }
    return true;
}

void CFramework::endNetworkThreads()
{
    m_extRtpQueue.wake();
    m_extRtcpQueue.wake();
    endThread(m_iSendTaskState, m_hEventSendTaskStart, m_senderThread);
    endThread(m_iRTCPSendTaskState, m_hEventRTCPSendTaskStart, m_rtcpSendThread);
    endThread(m_iRTCPRecvTaskState, m_hEventRTCPRecvTaskStart, m_rtcpRecvThread);
    endThread(m_iRTPRecvTaskState, m_hEventRTPRecvTaskStart, m_rtpRecvThread);
}

int CFramework::NAE_Terminate()
{
    if (m_bTerminated.load() != 0)
        return 0;
    _ZTrace("%s Start!\n", __func__);
    for (int ch = 0; ch < kEngineChannels; ++ch)
        if (CSessionTxRx* s = session(ch))
            s->SetVEStatus(0);
    // A channel left streaming: its capture and play-out end here, so no
    // media thread outlives the engine.
    if (m_media.m_iFRMStatus.load() != kFrmStopped) {
        NAE_StopCapture(m_media);
        NAE_StopReceivePath(m_media);
        NAE_ReleaseMediaRings(m_media);
        m_IPPktLoopbackBuffer.release();
        m_nRunningCh = 0;
        m_nSendChannel = m_nRecvChannel = 0;
    }

    stopThread(m_iSendTaskState, m_hEventSendTaskStart, 5);
    endThread(m_iSendTaskState, m_hEventSendTaskStart, m_senderThread);
    NAE_TerminateRenderThreads(m_media);
    stopThread(m_iRTCPSendTaskState, m_hEventRTCPSendTaskStart, 5);
    endThread(m_iRTCPSendTaskState, m_hEventRTCPSendTaskStart, m_rtcpSendThread);

    // The receive threads stop before the sockets they wait on close (below,
    // with the sessions): a descriptor closed under a thread's wait may be
    // read after it went to someone else.
    stopThread(m_iRTCPRecvTaskState, m_hEventRTCPRecvTaskStart, 5);
    endThread(m_iRTCPRecvTaskState, m_hEventRTCPRecvTaskStart, m_rtcpRecvThread);
    stopThread(m_iRTPRecvTaskState, m_hEventRTPRecvTaskStart, 5);
    endThread(m_iRTPRecvTaskState, m_hEventRTPRecvTaskStart, m_rtpRecvThread);
    for (int ch = 0; ch < kEngineChannels; ++ch)
        if (CSessionTxRx* s = session(ch)) {
            s->CloseRTPSession();
            s->CloseRTCPSession();
            s->TerminateRTPSession();
            s->TerminateRTCPSession();
        }

    if (m_srtpModule)
        NAE_SRTP_DeInitModule(&m_srtpModule);
    m_media.m_mixer.Terminate();

    // A channel left set up or streaming keeps its coders and jitter
    // buffers until here; every thread that used them has ended.
    for (int ch = 0; ch < kEngineChannels; ++ch)
        if (CSessionTxRx* s = session(ch); s && s->m_sendCodec)
            releaseCodecs(ch, *s);
    for (int ch = 0; ch < kEngineChannels; ++ch) {
        CSessionTxRx* s = m_pSession[ch].exchange(nullptr);
        m_media.m_pChannel[ch] = nullptr;
        m_mediaChannels[ch].bind(nullptr);
        m_retiredSession[ch].reset();
        if (!s)
            continue;
        s->Terminate();
        if (s != &m_embeddedSession)
            delete s;
    }
    m_nChannel = 0;
    m_media.m_nChannels = 0;

    Terminate_Tw_JBC_ALL();
    m_bTerminated = 1; // lets the dump files close: no thread writes them now
    NAE_CloseTraceFile();
    if (m_playFile) {
        std::fclose(m_playFile);
        m_playFile = nullptr;
    }
    __XAN_RTPInterface_UnInit();
    m_settings.extRecvRtp = 0;
    m_settings.extRecvRtcp = 0;
    m_extRtpQueue.clear();
    m_extRtcpQueue.clear();

    for (ChannelControl& c : m_control)
        c.addressChanged = false;
    m_bTerminated = 1;
    m_media.m_iFRMStatus = kFrmStopped;
    m_iLastError = 0;
    traceThreadStates();
    return 0;
}

void CFramework::raiseEvent(int event, int argument)
{
    if (NAEMediaEventHandler handler = m_media.m_eventHandler.load())
        handler(argument, event);
}

_stNAE_CodecInfo* CFramework::codecTable(int& count)
{
    count = g_nCodeclistnr;
    return g_stCodecInfo;
}

namespace {

// The caller's hooks take the packet as (const void*, int): these hand it on.
int extRtpSend(int channel, unsigned char* packet, unsigned int length)
{
    NAEExtSendHandler hook = cFramework.m_settings.extRtpSend.load();
    return hook ? hook(channel, packet, int(length)) : -1;
}

int extRtcpSend(int channel, unsigned char* packet, unsigned int length)
{
    NAEExtSendHandler hook = cFramework.m_settings.extRtcpSend.load();
    return hook ? hook(channel, packet, int(length)) : -1;
}

// The jitter buffer calls its instance's handler without saying whose it is:
// one forwarder per channel reads that channel's receive hook when it runs,
// so a hook set or cleared mid-call takes effect at the next frame.
template <int Channel>
void forwardReceivedFrame(int zero, const uint8_t* frame, int length, uint32_t timestamp)
{
    if (NAEExtRecordingHandler hook = cFramework.m_control[Channel].extRecordRx.load())
        hook(zero, const_cast<uint8_t*>(frame), unsigned(std::max(length, 0)), timestamp);
}

template <int... Channel>
constexpr std::array<JbcRecordHandler, sizeof...(Channel)> receivedFrameForwarders(
    std::integer_sequence<int, Channel...>)
{
    return {&forwardReceivedFrame<Channel>...};
}

constexpr std::array<JbcRecordHandler, kEngineChannels> kReceivedFrameForwarders =
    receivedFrameForwarders(std::make_integer_sequence<int, kEngineChannels>());

} // namespace

SessionEngine::RecordingHook CFramework::transmitRecordingHook(int channel) const
{
    return channel >= 0 && channel < kEngineChannels ? m_control[channel].extRecordTx.load() : nullptr;
}

JbcRecordHandler CFramework::receivedFrameRecorder(int channel) const
{
    return channel >= 0 && channel < kEngineChannels ? kReceivedFrameForwarders[size_t(channel)] : nullptr;
}

SessionEngine::SendHandler CFramework::rtpSendHandler(int& offset)
{
    offset = m_settings.extRtpFlag.load();
    return m_settings.extRtpSend.load() ? extRtpSend : nullptr;
}

SessionEngine::SendHandler CFramework::rtcpSendHandler()
{
    return m_settings.extRtcpSend.load() ? extRtcpSend : nullptr;
}

void CFramework::rtcpReport(int channel, _NAE_RTCPReport& report)
{
    if (NAERTCPRecvHandler handler = m_pRTCPRecvHandler.load())
        handler(channel, &report);
}

void CFramework::wakeReceiveThreads()
{
    m_rtpWake.wake();
    m_rtcpWake.wake();
    m_extRtpQueue.wake();
    m_extRtcpQueue.wake();
}

SessionEngine::Pause CFramework::pauseStreaming()
{
    int32_t running = kFrmRunning;
    if (!m_media.m_iFRMStatus.compare_exchange_strong(running, kFrmPauseRequested))
        return Pause::NotRunning;
    m_extRtpQueue.wake();
    m_rtpWake.wake();
    m_media.m_pacer.poke();
    // The render and RTP receive threads touch streams only while they run.
    // The jitter-buffer worker steps them in every working state (idle and
    // ready as well as running) as long as its thread lives, and a pass it
    // has begun goes on to its end: it has let go of them once it reports
    // pause, or once it is stopping or gone.
    const auto notRunning = [](const std::atomic<int8_t>& s) { return s.load() != kTaskRunning; };
    const auto workerLetGo = [this] {
        const int8_t v = m_media.m_iJBCTimerTaskState.load();
        return !m_media.m_jbcThreadLive.load() || v == kTaskPaused || v == kTaskStopping || v == kTaskExit;
    };
    for (int waited = 0; waited < kStateWaitMs; waited += 10) {
        if (notRunning(m_media.m_iRenderTaskState) && notRunning(m_iRTPRecvTaskState) && workerLetGo())
            return Pause::Paused;
        sleepMs(10);
    }
    _ZTrace("[ERR] media threads did not pause within %d ms\n", kStateWaitMs);
    resumeStreaming();
    return Pause::Refused;
}

void CFramework::resumeStreaming()
{
    m_media.m_iFRMStatus = kFrmRunning;
}

bool CFramework::passThroughPair(int& first, int& second) const
{
    first = m_settings.passThroughPair[0];
    second = m_settings.passThroughPair[1];
    return passThroughOn();
}

CSessionTxRx* CFramework::sessionOf(int channel)
{
    return channel >= 0 && channel < kEngineChannels ? session(channel) : nullptr;
}

bool CFramework::validChannel(int ch) const
{
    return ch >= 0 && ch < kEngineChannels && m_nChannel.load() > 0 && session(ch) != nullptr;
}
