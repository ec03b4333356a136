// Starting and stopping a channel's full-duplex streaming: codecs, jitter
// buffers and sockets, and the handshakes with the threads that serve it.
#include "voice_engine/framework/Framework.h"

#include "voice_engine/dal/WaveDevice.h"
#include "voice_engine/dal/ZTrace.h"
#include "voice_engine/framework/MediaThreads.h"
#include "voice_engine/jbcplc/JitterBufferInstances.h"
#include "voice_engine/session/FrameBytes.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace {

// Starts and stops full-duplex audio on a channel while other channels may be running.
// EngineControl lets one start or stop through at a time. The first channel on an idle engine also
// brings up the shared rings, RTCP threads and devices, and the last one to stop takes them down.
// A start that fails midway undoes little itself: the counted and running flags tell NAE_StopFDSR
// how far it got. A channel that stops while others stream must first be let go by the shared
// threads, and only then are its sockets, rings and codecs released.
constexpr int kStateWaitMs = 2000;
// Capacity of a stream's render ring in frames. With frames of 320 bytes the ring takes 9600
// bytes.
constexpr int kRenderFrames = 30;

// Exact match within 16 characters: the terminator is compared too, so "G729" does not match
// "G729A". The name must not be null.
bool is(const char* name, const char* wanted)
{
    return std::strncmp(name, wanted, 16) == 0;
}

// Turns the caller's status into direction bits; 0x0C and 0x03 are the two halves of 0x0F. Status
// 0 gives 0xF0, not 0: its low nibble is empty, so the streaming tests fail, yet it differs from
// the plain 0 with which NAE_StopFDSR marks a channel idle.
int32_t directionOf(int status)
{
    switch (status) {
    case 0:
        return 0xF0;
    case 1:
        return 0x0C;
    case 2:
        return 0x03;
    default:
        return 0x0F;
    }
}

// Waits (1 ms polls, bounded) until done() holds; whether it did.
template <typename Done>
bool pollUntil(Done done, int pollMs = 1)
{
    // The condition is tested before the first sleep, so one that holds already costs no time. The
    // bound counts requested sleep, not elapsed time: 2000 sleeps of 1 ms, or 400 of 5 ms, and a
    // little longer in practice.
    for (int waited = 0; !done(); waited += pollMs) {
        if (waited >= kStateWaitMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
    return true;
}

// The record that holds a receive stream slot's jitter-buffer instance.
StreamInfo* recordOf(CSessionTxRx& s, int slot)
{
    for (StreamInfo& r : s.m_streams.records)
        if (r.nStreamID == slot)
            return &r;
    // A fresh session has no record with slot 0 yet, so the first record serves if it is unused.
    // Other slots get no such fallback and return null, which callers take as "no jitter buffer
    // for this slot".
    if (slot == 0 && s.m_streams.records[0].nStreamID < 0)
        return &s.m_streams.records[0];
    return nullptr;
}

} // namespace

int CFramework::startFailed(int ch, int error)
{
    // Set on failure too, or a following NAE_StopFDSR would wait its full two seconds for a start
    // that has already ended.
    m_control[ch].startFinished.store(1, std::memory_order_release);
    return setLastError(error);
}

// Prepares the send stream, the receive decoders and their jitter buffers. The caller must have
// checked m_sendCodec. It returns 0 even if a jitter buffer could not be had, and the start then
// goes on.
int CFramework::setUpCodecs(int ch, CSessionTxRx& s)
{
    const _stNAE_CodecInfo& codec = *s.m_sendCodec;
    s.m_txStream.InitCodec();
    if (is(codec.name, "SILK")) {
        SilkEncoderConfig& c = s.m_txStream.m_silk;
        c.apiSampleRate = c.maxInternalSampleRate = codec.samplingRate;
        // Packet length in samples: 20 ms at 16000 Hz is 20 * 16000 / 1000 = 320. Multiplying
        // first keeps the integer division exact.
        c.packetSize = codec.packetTime * codec.samplingRate / 1000;
        c.bitRate = codec.maxAverageBitRate;
        c.packetLossPercentage = 0;
        c.complexity = 2;
        c.useInBandFEC = codec.fec;
        c.useDTX = codec.dtx;
    }

    // All receive slots are used only while a single channel exists; with more channels each one
    // uses slot 0 alone. releaseCodecs chooses its slots by the same test, so change both
    // together.
    const int streams = m_nChannel.load() == 1 ? kMaxStreams : 1;
    for (int slot = 0; slot < streams; ++slot) {
        CRxStream* rx = s.m_pRxStream[slot];
        if (!rx)
            continue;
        // A stream without a codec of its own takes over the send codec's name and receive
        // parameter. One that was given a codec earlier keeps it.
        if (rx->m_codecName[0] == 0) {
            std::memcpy(rx->m_codecName, codec.name, sizeof rx->m_codecName);
            rx->m_recvParam = codec.recvParam;
        }
        if (is(codec.name, "SILK"))
            rx->m_sampleRate = codec.samplingRate;
        rx->InitCodec();
        StreamInfo* record = recordOf(s, slot);
        if (!record)
            continue;
        // A record that already owns an instance keeps it; otherwise one is created and tied to
        // the slot, which is how recordOf finds it at the stop.
        if (record->nJBCID < 0) {
            const int instance = Create_JBC_Buffer_CH(codec, ch);
            // The index is checked before it is used on pJBC_CH. Failure ends the loop, so later
            // slots are not set up either.
            if (instance < 0 || instance >= kJbcInstances) {
                _ZTrace("Failed to %s() : Out of range JBC index [%d]\n", __func__, instance);
                break;
            }
            record->nJBCID = instance;
            record->nStreamID = slot;
        }
        rx->HandToInstance(*pJBC_CH[record->nJBCID]);
        pJBC_CH[record->nJBCID]->recordHandler = receivedFrameRecorder(ch);
    }
    return 0;
}

// Gives every existing receive stream the send codec's rate and its rings. The result is 0 or the
// error code to hand to startFailed.
int CFramework::prepareReceiveStreams(int ch, CSessionTxRx& s)
{
    const int32_t rate = s.m_sendCodec->samplingRate;
    for (int slot = 0; slot < kMaxStreams; ++slot) {
        CRxStream* rx = s.m_pRxStream[slot];
        if (!rx)
            continue;
        rx->m_sampleRate = rate;
        // Negative for a rate without a known frame size, which must be caught before it is
        // multiplied into a ring size.
        const int bytes = voice::frameBytesAtRate(rate);
        if (bytes < 0) {
            _ZTrace("[ERR] %s - CH[%d] Unsupported Codec Frequency\n", __func__, ch);
            return 58;
        }
        // Streams added before the start have their rings already.
        rx->m_renderRing.create(int64_t(kRenderFrames) * bytes);
        rx->m_eventRing.create(80);
    }
    return 0;
}

// Mode 1 sends only, mode 2 receives only, and other values do both. The order is codecs, sockets,
// network threads, rings, the playback path, the run flags and counts, then the microphone. Each
// step that can refuse the start does so through startFailed once startFinished has been lowered.
int CFramework::NAE_StartFDSR(int ch, int mode, int status, int eIPv6)
{
    _ZTrace("%s (ch=%d), mode = %d, status = %d, eIPv6 = %d\n", __func__, ch, mode, status, eIPv6);
    _ZTrace("product mode = %d, operating mode = %d\n", m_productMode, m_operatingMode);
    traceThreadStates();
    if (!validChannel(ch))
        return setLastError(54);
    // One-way modes accept status 3 only; the direction is then limited by the run flags, not by
    // the status.
    if (mode != 0 && status != 3) {
        _ZTrace("%s Not support status change during unidirectional streaming mode\n", __func__);
        return setLastError(67);
    }
    DAL_ClearDeviceFailures();
    ChannelControl& control = m_control[ch];
    // This runs before the lock is taken; the exchange lets a single caller open the trace file
    // even if two starts arrive together.
    if (!m_dumpChecked.exchange(true))
        NAE_OpenTraceFile();
    NAE_OpenMixerTraceFile(ch);

    std::lock_guard<std::mutex> lock(EngineControl);
    // A stop waits for this flag under the same lock, so it never sees a
    // refused start's passing 0.
    control.startFinished.store(0, std::memory_order_release);
    CSessionTxRx& s = *session(ch);
    // A nonzero direction means the channel was started and not yet stopped. It has to go through
    // NAE_StopFDSR before it can start again.
    if (s.m_directionStatus != 0) {
        _ZTrace("ERROR:: channel(%d) is *NOT* IDLE state. %s End!\n", ch, __func__);
        return startFailed(ch, 62);
    }
    // A refused start leaves a running call's direction and statistics
    // alone: its stop counts it out by the mode it was started with.
    control.ipv6 = eIPv6;
    control.rxRtpTime = control.rxSysTime = 0;
    control.avgJitter = control.avgRoundTrip = 0;
    // The stop reads this mode to know which counts and threads the channel took part in.
    control.streamMode = mode;
    if (!s.m_sendCodec)
        return startFailed(ch, 28);
    setUpCodecs(ch, s);

    // Read once and used to the end of the start: it decides whether this channel brings up the
    // shared parts, and the status itself changes further down.
    const bool engineIdle = m_media.m_iFRMStatus.load() == kFrmStopped;
    const int32_t codecRate = s.m_sendCodec->samplingRate;
    if (m_settings.superClient.load() && engineIdle)
        m_media.m_mixer.SetSession(kMixerCaptureSlot, 320);
    // Samples in 20 ms: 8000 / 50 = 160, 16000 / 50 = 320.
    m_media.m_mixer.SetSession(ch, codecRate / 50);
    s.InitSenderSRC();
    s.m_engineFrameSize = 320;

    if (s.InitializeRTPSession() != 0)
        return startFailed(ch, 43);
    const bool rtcp = s.m_rtcpEnabled != 0;
    if (rtcp) {
        // The RTCP receive thread may be collecting the other channels'
        // sockets meanwhile.
        std::lock_guard<std::mutex> collecting(buffRTCPMutex);
        if (s.InitializeRTCPSession() != 0)
            return startFailed(ch, 43);
    }

    // With external receive on, the receive threads drain the packets
    // handed in instead of reading the sockets; they run either way.
    if (mode != 1 && m_nRecvChannel.load() == 0)
        m_hEventRTPRecvTaskStart.signal();
    if (engineIdle && rtcp) {
        m_hEventRTCPRecvTaskStart.signal();
        m_hEventRTCPSendTaskStart.signal();
    }
    const auto running = [](const std::atomic<int8_t>& state) { return state.load() == kTaskRunning; };
    // A send-only channel does not need the receive thread. Each wait is bounded by two seconds,
    // so with RTCP the start can hold EngineControl for about six before it gives up.
    bool threadsUp = mode == 1 || pollUntil([&] { return running(m_iRTPRecvTaskState); });
    if (threadsUp && rtcp)
        threadsUp = pollUntil([&] { return running(m_iRTCPRecvTaskState); }) &&
                    pollUntil([&] { return running(m_iRTCPSendTaskState); });
    if (!threadsUp) {
        _ZTrace("[ERR] %s - CH[%d] network threads did not start\n", __func__, ch);
        return startFailed(ch, 43);
    }

    // Up to here a refused start leaves the channel idle. From here on it counts as started, and
    // NAE_StopFDSR is what cleans up after a failure.
    s.SetVEStatus(directionOf(status));
    if (engineIdle) {
        // Capture ring, tick ring and both taps.
        if (!NAE_CreateMediaRings(m_media))
            _ZTrace("[ERR] %s - create CaptureBuffer FAILED\n", __func__);
        if (!m_IPPktLoopbackBuffer.create(9920))
            _ZTrace("[ERR] %s - create IPPktLoopbackBuffer FAILED\n", __func__);
    }
    if (const int error = prepareReceiveStreams(ch, s))
        return startFailed(ch, error);
    s.m_dtmfEventRing.create(80);
    s.m_dtmfToneRing.create(6400);
    // Clears what the previous call left in the packet, so the first packet starts empty.
    s.m_txStream.m_packet.length = 0;
    s.m_txStream.m_packet.sampleCount = 0;
    s.m_txStream.m_payloadLength = 0;

    // The render thread has opened playback, or failed to, once it runs.
    bool speaker = true;
    // Done for the first receiving channel only, and before m_nRecvChannel is raised below. For a
    // later channel, or with pass-through on, speaker stays true because no device is opened here.
    if (!m_settings.passThrough.load() && mode != 1 && m_nRecvChannel.load() == 0) {
        if (NAE_StartReceivePath(m_media) != 0) {
            _ZTrace("[ERR] %s - CH[%d] play-out did not start\n", __func__, ch);
            return startFailed(ch, 43);
        }
        speaker = m_media.m_deviceReady.load() != 0;
    }
    if (mode != 2 && m_nSendChannel.load() == 0)
        m_hEventSendTaskStart.signal();

    const bool sendsAudio = mode != 2;
    const bool receivesAudio = mode != 1;
    // The flags are raised before the counts. takeOutOfThreads and the stop rely on both
    // describing the same directions for the channel.
    m_iSenderTaskRunFlag[ch].store(sendsAudio, std::memory_order_release);
    m_iReceiverTaskRunFlag[ch].store(receivesAudio, std::memory_order_release);
    m_media.m_bRecvEnabled[ch].store(receivesAudio, std::memory_order_release);
    m_media.m_bRenderEnabled[ch].store(receivesAudio, std::memory_order_release);
    if (sendsAudio)
        m_nSendChannel.fetch_add(1);
    if (receivesAudio)
        m_nRecvChannel.fetch_add(1);
    // Records that the counts include this channel, so the stop takes it out again even if a
    // device failure refuses the start below.
    control.counted = true;
    _ZTrace("\n\n%s [%d][Send : %d]\t[Recv : %d]\n\n", __func__, ch, m_nSendChannel.load(), m_nRecvChannel.load());

    // A call with no microphone or no speaker here is refused whole: half
    // of its audio would be lost. Both devices are tried, so the failure
    // names each one missing (16 microphone, 17 speaker, 19 both).
    if (engineIdle) {
        m_settings.txPcmCaptureMode = 0;
        m_media.m_playOutMute = 0;
        const bool microphone = m_settings.passThrough.load() || StartWaveInProc(m_media) == 0;
        if (!microphone)
            return startFailed(ch, speaker ? 16 : 19);
        // The microphone did open, but the call is about to be refused with 17, so capture is
        // closed again and the engine is not marked running.
        if (!speaker)
            NAE_StopCapture(m_media);
        else
            m_media.m_iFRMStatus = kFrmRunning;
    }
    if (!speaker) {
        _ZTrace("[ERR] %s - CH[%d] no playback device\n", __func__, ch);
        return startFailed(ch, 17);
    }
    // Enabled last, after every step that can refuse the start, so a refused channel does not join
    // the mix.
    m_media.m_mixer.m_enabled[ch] = 1;
    if (m_settings.superClient.load())
        m_media.m_mixer.m_enabled[kMixerCaptureSlot] = 1;

    control.addressChanged = false;
    m_nRunningCh.fetch_add(1);
    // Set together with the running count. The stop lowers the count only if this is true.
    control.running = true;
    _ZTrace("[5] %s Done! CH[%d] (m_iSendPort=%d, m_iRecvPort=%d)\n", __func__, ch, s.m_iSendPort, s.m_iRecvPort);
    m_iLastError = 0;
    control.startFinished.store(1, std::memory_order_release);
    return 0;
}

// Gets a stopping channel out of the threads that go on serving others. For each thread it raises
// a request, clears the run flag, wakes the waiters and polls until the request has been answered.
// It may be used only while other channels stream; the last channel's threads are stopped
// outright.
void CFramework::takeOutOfThreads(int ch, int mode)
{
    m_media.m_mixer.m_enabled[ch] = 0;
    // One row for each thread that handles the channel. serves drops rows the mode has no part in,
    // control carries the request and its answer, and count is the number of channels in that
    // direction. The three receiving rows share m_nRecvChannel.
    struct Handshake {
        bool serves;
        std::atomic<int32_t>& control;
        std::atomic<int32_t>& run;
        std::atomic<int32_t>& count;
        const char* name;
        const char* waiting;
        const char* stopped;
    } const threads[] = {
        {mode != 2, m_iSenderTaskControlFlag[ch], m_iSenderTaskRunFlag[ch], m_nSendChannel, "Sender",
         "sleep m_iSenderTaskControlFlag[%d]\n", "INFO:: %s - CH(%d) Sender Task Stop\n"},
        {mode != 1, m_iReceiverTaskControlFlag[ch], m_iReceiverTaskRunFlag[ch], m_nRecvChannel, "Receiver",
         "sleep m_iReceiverTaskControlFlag[%d]\n", "INFO:: %s - CH(%d) Receiver Task Stop\n"},
        {mode != 1, m_media.m_bJBCPassFlag[ch], m_media.m_bRecvEnabled[ch], m_nRecvChannel, "JBC/PLC",
         "sleep m_bJBCPassFlag[%d]\n", "INFO:: %s - CH(%d) JBC/PLC Task Stop\n"},
        {mode != 1, m_media.m_bRenderPassFlag[ch], m_media.m_bRenderEnabled[ch], m_nRecvChannel, "Render",
         "sleep m_bRenderPassFlag[%d]\n", "INFO:: %s - CH(%d) Render Task Stop\n"},
    };
    for (const Handshake& t : threads) {
        if (!t.serves)
            continue;
        // The request goes out before the run flag falls. With release stores in this order, a
        // thread that acquires the cleared flag also sees the request it has to answer by setting
        // control to 0.
        t.control.store(1, std::memory_order_release);
        t.run.store(0, std::memory_order_release);
        // Threads waiting for work see the flags at once.
        m_extRtpQueue.wake();
        m_rtpWake.wake();
        m_media.m_pacer.poke();
        const bool passed = pollUntil([&] {
            // With no channel counted in this direction there is no one to answer, so the wait
            // ends as well. Each failed poll writes a trace line, up to about two thousand before
            // the timeout.
            if (t.control.load(std::memory_order_acquire) == 0 || t.count.load() == 0)
                return true;
            _ZTrace(t.waiting, ch);
            return false;
        });
        // A timeout is only traced; the stop carries on.
        if (!passed)
            _ZTrace("[ERR] %s - CH(%d) %s Task did not pass the channel\n", __func__, ch, t.name);
        _ZTrace(t.stopped, __func__, ch);
    }
}

// The RTCP threads go on serving the other channels and have no per-channel
// flags: the channel's socket leaves the receive thread's collection, and
// both threads are waited for until each has begun a pass after that (the
// send thread then no longer sends for the channel, which no longer sends).
// Until then the receive thread may still wait on or read the socket.
void CFramework::takeOutOfRtcpThreads(int ch, CSessionTxRx& s)
{
    uint32_t received = 0;
    {
        // The socket is withdrawn and the pass number read under one lock, the one that guards the
        // collection. A pass begun after the number was read therefore no longer picks the socket
        // up.
        std::lock_guard<std::mutex> lock(buffRTCPMutex);
        s.m_RtpSession.rtcpRecvSocket = -1;
        received = m_rtcpRecvPasses.load(std::memory_order_acquire);
    }
    const uint32_t sent = m_rtcpSendPasses.load(std::memory_order_acquire);
    m_rtcpWake.wake();
    m_extRtcpQueue.wake();
    const auto past = [](const std::atomic<int8_t>& state, const std::atomic<uint32_t>& passes, uint32_t seen) {
        // Tested with != and not with >, so the wait still ends when the 32-bit counter wraps from
        // 4294967295 to 0. A thread that is not running counts as past.
        return state.load() != kTaskRunning || passes.load(std::memory_order_acquire) != seen;
    };
    if (!pollUntil([&] {
            return past(m_iRTCPRecvTaskState, m_rtcpRecvPasses, received) &&
                   past(m_iRTCPSendTaskState, m_rtcpSendPasses, sent);
        }))
        _ZTrace("[ERR] %s - CH(%d) RTCP Task did not pass the channel\n", __func__, ch);
}

// Closes the channel's sockets in one of two ways. While others stream, the RTCP threads are only
// made to let go of this channel; for the last channel all four network threads are stopped first
// and need no handshake.
void CFramework::closeChannelSessions(int ch, CSessionTxRx& s, bool lastChannel)
{
    const bool rtcp = s.m_rtcpEnabled != 0;
    if (!lastChannel) {
        m_control[ch].rtcpOnCall = 0;
        if (rtcp) {
            // Must come before the lock below: it takes buffRTCPMutex itself, and a std::mutex
            // cannot be locked twice by one thread.
            takeOutOfRtcpThreads(ch, s);
            std::lock_guard<std::mutex> lock(buffRTCPMutex);
            s.CloseRTCPSession();
            s.TerminateRTCPSession();
        }
        std::lock_guard<std::mutex> lock(buffRTPMutex);
        s.CloseRTPSession();
        return;
    }
    // Stopped even if this channel has no RTCP, since another channel may have started these
    // threads.
    stopThread(m_iRTCPSendTaskState, m_hEventRTCPSendTaskStart, 5);
    stopThread(m_iRTCPRecvTaskState, m_hEventRTCPRecvTaskStart, 5);
    if (rtcp) {
        std::lock_guard<std::mutex> lock(buffRTCPMutex);
        s.CloseRTCPSession();
        s.TerminateRTCPSession();
    }
    // The sending and receiving threads end before the RTP session closes, so neither is left
    // using its sockets.
    stopThread(m_iSendTaskState, m_hEventSendTaskStart, 5);
    stopThread(m_iRTPRecvTaskState, m_hEventRTPRecvTaskStart, 5);
    std::lock_guard<std::mutex> lock(buffRTPMutex);
    s.CloseRTPSession();
}

// Releases the encoder, the decoders and the jitter buffers. m_primeIdx holds the number of the
// channel whose encoder a stream borrows, or 255 for none, so an encoder that others borrow has to
// be passed on instead of destroyed.
void CFramework::releaseCodecs(int ch, CSessionTxRx& s)
{
    const bool single = m_nChannel.load() == 1;
    if (single) {
        if (s.m_txStream.m_codecparam.handle)
            s.m_txStream.DeInitCodec();
        else
            s.m_txStream.m_primeIdx = 255;
    } else if (!s.m_txStream.m_codecparam.handle) {
        // A stream without a handle owns no encoder and has nothing to free; it only forgets whose
        // it borrowed.
        s.m_txStream.m_primeIdx = 255;
    } else {
        // Channels that share this channel's encoder: the first takes it over,
        // the others then share the new owner's.
        int heir = -1;
        for (int other = 0; other < kEngineChannels; ++other) {
            CSessionTxRx* o = session(other);
            if (other == ch || !o || o->m_txStream.m_primeIdx != ch)
                continue;
            // If channels 2 and 3 borrow from channel 0, channel 2 receives the handle and 255, as
            // it is now the owner, and channel 3 is pointed at 2.
            if (heir < 0) {
                NAE_ChangePrimeEnC(ch, other);
                o->m_txStream.m_primeIdx = 255;
                heir = other;
            } else {
                o->m_txStream.m_primeIdx = uint8_t(heir);
            }
        }
        // With an heir the encoder lives on in the other channel, so it is taken down only when
        // nobody borrows it.
        if (heir < 0)
            s.m_txStream.DeInitCodec();
    }

    const int streams = single ? kMaxStreams : 1;
    for (int slot = 0; slot < streams; ++slot)
        if (s.m_pRxStream[slot])
            s.m_pRxStream[slot]->DeInitCodec();
    s.DeinitSenderSRC();
    for (int slot = 0; slot < streams; ++slot) {
        StreamInfo* record = recordOf(s, slot);
        if (!record || record->nJBCID < 0 || record->nJBCID >= kJbcInstances)
            continue;
        // The stream's decoder was already taken down above, so the instance drops its pointer
        // before it is terminated itself.
        if (pJBC_CH[record->nJBCID])
            pJBC_CH[record->nJBCID]->decoder = nullptr;
        Terminate_Tw_JBC_CH(pJBC_CH[record->nJBCID]);
        // Back to -1, which makes setUpCodecs create a new instance at the next start.
        record->nJBCID = -1;
        // A record whose SSRC is still all ones also gives up its slot. One with a real SSRC keeps
        // the slot number, so recordOf finds it again.
        if (record->SSRC == 0xFFFFFFFF)
            record->nStreamID = -1;
        _ZTrace("%s - deinit Stream(%d) \n", __func__, slot);
    }
}

// Moves the encoder handle and the settings that go with it from ch to other. Every refusal comes
// before the first write, so after -1 both channels are as they were.
int CFramework::NAE_ChangePrimeEnC(int ch, int other)
{
    CSessionTxRx* from = session(ch);
    CSessionTxRx* to = session(other);
    if (!from || !to)
        return -1;
    const char* name = from->m_txStream.m_codecName;
    if (name[0] == 0) {
        _ZTrace("[ERR] %s Tx codec name is *NOT* set\n", __func__);
        return -1;
    }
    for (const char* unsupported : {"G729", "G729A", "G729AB", "G722", "iLBC", "G726", "LPCM16"})
        if (is(name, unsupported)) {
            _ZTrace("[ERR] %s Tx codec name is *NOT* supported\n", __func__);
            return -1;
        }
    for (const char* evrc : {"EVRC", "EVRC0", "EVRC1"})
        if (is(to->m_txStream.m_codecName, evrc)) {
            _ZTrace("[ERR] %s Tx codec name is *NOT* supported\n", __func__);
            return -1;
        }
    // Both AMR parameter sets are copied whichever of the two codecs is in use. PCMU and PCMA have
    // no settings to carry over.
    if (is(name, "AMR-NB") || is(name, "AMR-WB")) {
        to->m_txStream.m_amrNb.mode = from->m_txStream.m_amrNb.mode;
        to->m_txStream.m_amrNb.dtx = from->m_txStream.m_amrNb.dtx;
        to->m_txStream.m_amrWb.mode = from->m_txStream.m_amrWb.mode;
        to->m_txStream.m_amrWb.dtx = from->m_txStream.m_amrWb.dtx;
    } else if (is(name, "SILK")) {
        to->m_txStream.m_silk = from->m_txStream.m_silk;
    } else if (!is(name, "PCMU") && !is(name, "PCMA")) {
        _ZTrace("[ERR] %s Tx codec name(%s) is *NOT* supported\n", __func__, name);
        return -1;
    }
    // The handle moves; its kind stays with the stream that made it.
    to->m_txStream.m_codecparam.handle = from->m_txStream.m_codecparam.handle;
    // Leaves exactly one owner; otherwise releasing the old channel would take down an encoder the
    // new one is using.
    from->m_txStream.m_codecparam.handle = nullptr;
    return 0;
}

// Undoes a start, including one refused after it had set the direction. It first takes the channel
// out of the counts and threads, then closes the sockets, and releases rings and codecs last,
// since the threads work with them until they have let go.
int CFramework::NAE_StopFDSR(int ch)
{
    _ZTrace("%s (ch=%d), m_iFRMStatus = %d\n", __func__, ch, m_media.m_iFRMStatus.load());
    traceThreadStates();
    if (!validChannel(ch))
        return setLastError(54);
    std::lock_guard<std::mutex> lock(EngineControl);
    CSessionTxRx& s = *session(ch);
    ChannelControl& control = m_control[ch];
    if (s.m_directionStatus == 0) {
        _ZTrace("[ERR] %s CH[%d] Invaild operation!\n", __func__, ch);
        return setLastError(21);
    }
    // Every way out of a start sets this flag before giving up EngineControl, so the first test
    // normally succeeds. The result is not looked at and the stop proceeds regardless.
    pollUntil([&] { return control.startFinished.load(std::memory_order_acquire) == 1; }, 5);

    const int mode = control.streamMode;
    // The counts fall before the tests below, so a 0 there means that this channel was the last in
    // its direction.
    if (control.counted) {
        if (mode != 2)
            m_nSendChannel.fetch_sub(1);
        if (mode != 1)
            m_nRecvChannel.fetch_sub(1);
        control.counted = false;
    }
    _ZTrace("\n\n %s  [%d][Send : %d] [Recv : %d]\n\n", __func__, ch, m_nSendChannel.load(), m_nRecvChannel.load());

    // A sender or receive thread the start woke may not have run yet: the
    // stop withdraws its start all the same.
    if (m_nSendChannel.load() == 0) {
        m_iSenderTaskRunFlag[ch] = 0;
        m_media.m_mixer.m_enabled[ch] = 0;
        stopThread(m_iSendTaskState, m_hEventSendTaskStart, 5);
        _ZTrace("%s[%d] m_iSenderTaskState Hold\n", __func__, ch);
    }
    if (!m_settings.passThrough.load()) {
        _ZTrace("%s - JBTimer Stop\n", __func__);
        // The shared playback path ends only if this channel was receiving and no other one still
        // is.
        if (mode != 1 && m_nRecvChannel.load() == 0) {
            m_media.m_bRecvEnabled[ch] = 0;
            m_media.m_bRenderEnabled[ch] = 0;
            NAE_StopReceivePath(m_media);
        }
    }
    if (m_nRecvChannel.load() == 0) {
        m_iReceiverTaskRunFlag[ch] = 0;
        stopThread(m_iRTPRecvTaskState, m_hEventRTPRecvTaskStart, 5);
    }

    const bool engineRunning = m_media.m_iFRMStatus.load() != kFrmStopped;
    // A channel whose start was refused was never counted running: with
    // other channels streaming it is not the last one.
    const bool lastChannel = m_nRunningCh.load() - (control.running ? 1 : 0) <= 0;
    if (engineRunning && lastChannel) {
        _ZTrace("[3] INFO:: %s - CH(%d) FRM_STATE_RUNNING - m_iCaptureTaskState %d\n", __func__, ch,
                int(m_media.m_iCaptureTaskState.load()));
        NAE_StopCapture(m_media);
        stopThread(m_iRTCPSendTaskState, m_hEventRTCPSendTaskStart, 5);
        if (m_settings.superClient.load())
            m_media.m_mixer.ResetSession(kMixerCaptureSlot);
    }
    // The direction is cleared before the threads are waited for: the RTCP handshake depends on
    // the channel no longer sending by then.
    s.SetVEStatus(0);
    if (!lastChannel)
        takeOutOfThreads(ch, mode);
    // The last channel skips takeOutOfThreads, so its flags are cleared here; for the others this
    // also covers directions the mode did not use.
    for (std::atomic<int32_t>* flag : {&m_iSenderTaskRunFlag[ch], &m_iReceiverTaskRunFlag[ch],
                                       &m_media.m_bRecvEnabled[ch], &m_media.m_bRenderEnabled[ch]})
        flag->store(0, std::memory_order_release);
    m_media.m_mixer.m_enabled[ch] = 0;

    m_media.m_mixer.ResetSession(ch);
    // The BYE needs the RTCP session, so it goes out before closeChannelSessions.
    if (s.m_rtcpEnabled)
        s.SendRTCPBye(ch);
    closeChannelSessions(ch, s, lastChannel);
    s.TerminateRTPSession();
    control.extRecordTx = control.extRecordRx = nullptr;

    // Packets handed in for a stopped channel are not played into its next call.
    if (lastChannel) {
        // The rings and queues are shared: the last channel empties them, while an earlier one may
        // remove only its own packets from the queues.
        NAE_ReleaseMediaRings(m_media);
        m_IPPktLoopbackBuffer.release();
        m_extRtpQueue.clear();
        m_extRtcpQueue.clear();
    } else {
        m_extRtpQueue.dropChannel(ch);
        m_extRtcpQueue.dropChannel(ch);
    }
    for (CRxStream* rx : s.m_pRxStream)
        if (rx) {
            rx->m_renderRing.release();
            rx->m_eventRing.release();
        }
    s.m_dtmfEventRing.release();
    s.m_dtmfToneRing.release();
    control.addressChanged = false;
    // DTMF settings last for one call. They return to tone mode without a payload type, so the
    // caller sets them again for the next one.
    s.m_dtmfMode = 1;
    s.m_dtmfPayloadType = 255;
    s.m_eventPackets = 0;
    control.rxVoiceDelay = 0;
    releaseCodecs(ch, s);

    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Raised with EngineControl still held. A handler that runs inside this call must not start or
    // stop a channel, as it would wait for that same lock.
    raiseEvent(1, ch);
    // Changed only after everything shared is gone, because the next start takes kFrmStopped as
    // the sign to build it all again.
    if (lastChannel)
        m_media.m_iFRMStatus = kFrmStopped;
    // A refused start was not added to the count, so only a channel marked running is taken off.
    if (control.running && m_nRunningCh.load() > 0)
        m_nRunningCh.fetch_sub(1);
    control.running = false;
    m_iLastError = 0;
    NAE_CloseTraceFile();
    return 0;
}

int CFramework::NAE_SetVEStatus(int ch, int status)
{
    if (!validChannel(ch))
        return setLastError(54);
    // Changes the direction without touching threads, sockets or counts. Status 0 becomes 0xF0, so
    // the channel pauses but is not idle and still needs NAE_StopFDSR.
    session(ch)->SetVEStatus(directionOf(status));
    return setLastError(0);
}
