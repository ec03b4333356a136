// The network threads' loops over their states, serving every channel whose
// run flag is set and clearing its control flag once past it.
#include "voice_engine/framework/NetworkThreads.h"

#include "voice_engine/dal/ZTrace.h"
#include "voice_engine/framework/CodecTable.h"
#include "voice_engine/framework/Framework.h"
#include "voice_engine/proto/RTPClock.h"
#include "voice_engine/proto/RTPInterface.h"
#include "voice_engine/workers/ReceiveCycle.h"
#include "voice_engine/workers/RtcpReportSchedule.h"
#include "voice_engine/workers/SenderPacing.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

void sleepUs(uint32_t us)
{
    std::this_thread::sleep_for(std::chrono::microseconds(us));
}

uint32_t nowUs()
{
    return uint32_t(std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// A thread's first step, from the state the engine wrote before creating it
// through 0 to 1. An end the engine asked for before the thread ran (state 6)
// is kept: the thread then leaves at once.
void enterIdle(std::atomic<int8_t>& state, const std::function<void()>& onStart = {})
{
    int8_t created = kTaskCreated;
    if (!state.compare_exchange_strong(created, kTaskStarting, std::memory_order_acq_rel))
        return;
    if (onStart)
        onStart();
    int8_t starting = kTaskStarting;
    state.compare_exchange_strong(starting, kTaskIdle, std::memory_order_acq_rel);
}

// Idle step shared by every thread: wait for the start signal, then ready
// unless the engine asked the thread to end.
void idleStep(std::atomic<int8_t>& state, NAEMediaStartSignal& start)
{
    start.wait([&] { return state.load(std::memory_order_acquire) == kTaskExit; },
               [&] {
                   int8_t idle = kTaskIdle;
                   state.compare_exchange_strong(idle, kTaskReady, std::memory_order_acq_rel);
               });
}

bool sends(const CSessionTxRx* s)
{
    return s && (s->m_directionStatus & 0x0C) != 0;
}

bool receives(const CSessionTxRx* s)
{
    return s && (s->m_directionStatus & 0x03) != 0;
}

class Sender {
public:
    explicit Sender(CFramework& e) : e_(e) {}

    void ready()
    {
        int packetTimes[kEngineChannels] = {};
        std::unique_lock<std::mutex> codecs(g_codecTableMutex);
        for (int ch = 0; ch < kEngineChannels; ++ch)
            if (const CSessionTxRx* s = e_.session(ch); s && s->m_sendCodec)
                packetTimes[ch] = s->m_sendCodec->packetTime;
        codecs.unlock();
        pacing_.start(SenderNeedsTenMsBase(packetTimes, kEngineChannels));
        frameSamples_ = 0;
    }

    enum class Pass { FrameSent, NoFrame, PassThrough };

    // One pass.
    Pass run()
    {
        const bool newSampling = e_.m_media.m_samplingChanged.exchange(false);
        if (newSampling)
            _ZTrace("[Sampling][SENDER] CleanUp Start\n");
        const uint32_t engineSamples = e_.m_media.nENGINE_FRAMESZ.load();
        frameSamples_ = int(pacing_.tenMsBase() ? engineSamples / 2 : engineSamples);
        if (newSampling)
            _ZTrace("[Sampling][SENDER] CleanUp Done, nENGINE_FRAMESZ[%d], nENGINE_FRAMESZ_BYTE[%d]\n", frameSamples_,
                    frameSamples_ * 2);
        const int64_t bytes = int64_t(frameSamples_) * 2;
        if (e_.m_settings.passThrough.load() != 0) {
            for (int ch = 0; ch < kEngineChannels; ++ch)
                if (CSessionTxRx* s = e_.session(ch); sends(s) && s->SendAudioPassThrough(ch) != 0)
                    _ZTrace("##Send[%d] ERROR LastErro=\t%d\n", ch, e_.m_iLastError.load());
            clearControlFlags();
            return Pass::PassThrough;
        }
        e_.m_media.m_captureHandOver.reset();
        // In a conference each channel sends its own mix of the others and
        // the microphone, which the mixer holds once a frame of each is in.
        CSCMixer& mixer = e_.m_media.m_mixer;
        const bool conference = e_.m_media.m_superClient.load() != 0;
        if (conference) {
            if (mixer.CheckReadyMixerBuffer() != 0) {
                clearControlFlags();
                return Pass::NoFrame;
            }
            pacing_.frameTaken(0, nowUs());
            nextFrameWaiting_ = false;
        } else {
            int64_t available = 0;
            e_.m_media.m_CaptureBuffer.readCount(available);
            if (available < bytes || bytes <= 0 || bytes > int64_t(sizeof frame_)) {
                clearControlFlags();
                return Pass::NoFrame;
            }
            pacing_.frameTaken(int32_t((available - bytes) / 2), nowUs());
            nextFrameWaiting_ = available - bytes >= bytes;
            e_.m_media.m_CaptureBuffer.read(frame_, bytes);
        }

        for (int ch = 0; ch < kEngineChannels; ++ch) {
            CSessionTxRx* s = e_.session(ch);
            if (s && e_.m_iSenderTaskRunFlag[ch].load(std::memory_order_acquire))
                send(ch, *s, conference ? &mixer : nullptr);
            e_.m_iSenderTaskControlFlag[ch].store(0, std::memory_order_release);
        }
        return Pass::FrameSent;
    }

    // Between passes. Once a frame went out, the next is sent no earlier
    // than the pacing allows (one period after the last capture read); it
    // normally comes from the capture thread at about that time, so the
    // sender waits for the hand-over and sleeps only what is left of the
    // pacing when the frame came early. Without a frame it waits for the
    // hand-over within a period, so a stop or a stalled device is seen.
    // Pass-through relays what the other channel received and keeps its
    // 1 ms polls.
    void pause(Pass pass, bool running)
    {
        const uint32_t periodUs = pacing_.periodUs();
        if (pass == Pass::PassThrough || !running) {
            sleepUs(pacing_.sleepUs(pass == Pass::FrameSent, running, nowUs(), frameSamples_));
            return;
        }
        if (pass == Pass::NoFrame) {
            e_.m_media.m_captureHandOver.waitFor(std::chrono::microseconds(periodUs));
            return;
        }
        const uint32_t pacedUs = pacing_.sleepUs(true, true, nowUs(), frameSamples_);
        const auto sendAt = std::chrono::steady_clock::now() + std::chrono::microseconds(pacedUs);
        // A frame written before this pass looked (a backlog) gave its
        // hand-over already.
        if (!nextFrameWaiting_)
            e_.m_media.m_captureHandOver.waitFor(std::chrono::microseconds(pacedUs + periodUs));
        const auto early = sendAt - std::chrono::steady_clock::now();
        if (early > std::chrono::steady_clock::duration::zero())
            std::this_thread::sleep_for(early);
    }

private:
    // One channel's frame. The codec records are held only while the frame
    // is encoded and its packet made: the recording hooks and the send may
    // take their time, and the caller's codec settings and the play-out's
    // decoding wait on the same lock.
    void send(int ch, CSessionTxRx& s, CSCMixer* conference)
    {
        bool deliver = false;
        recordedBytes_ = 0;
        {
            std::lock_guard<std::mutex> codecs(g_codecTableMutex);
            const bool encoded = s.m_sendCodec && (!conference || conference->SenderMixingOperation(ch, frame_) >= 0);
            if (encoded)
                encode(s);
            if (!sends(&s)) {
                // Frames encoded while the channel does not send are
                // dropped, so its first packet once it sends again is a
                // whole packet time.
                s.m_txStream.m_packet.length = 0;
                s.m_txStream.m_packet.sampleCount = 0;
            } else if (encoded) {
                if (s.PrepareAudioPacket() != 0)
                    _ZTrace("[ERR] Session[%d] SendAudio ERROR LastError=\t%d\n", ch, e_.m_iLastError.load());
                deliver = true;
            }
        }
        if (recordedBytes_ > 0)
            if (NAEMediaRecordHandler record = e_.m_media.m_recordHandler.load())
                record(recorded_, uint32_t(recordedBytes_), recordedRate_, 1);
        s.RecordSentFrame();
        if (deliver)
            s.DeliverAudioPacket(ch);
    }

    // The call recorder takes the frame as it was before the encode step
    // mutes it or mixes in tones.
    void encode(CSessionTxRx& s)
    {
        const int rate = s.m_sendCodec->samplingRate;
        const int codecSamples = (pacing_.tenMsBase() ? rate / 100 : rate / 50);
        if (s.m_senderSrc.ready() || codecSamples == frameSamples_)
            SenderFrameFromEngine(s.m_senderSrc, frame_, frameSamples_, s.m_txStream.m_pcmFrame, codecSamples);
        if (e_.m_media.m_recordHandler.load() && rate <= 16000) {
            const size_t bytes = std::min(sizeof recorded_, size_t(codecSamples) * 2);
            std::memcpy(recorded_, s.m_txStream.m_pcmFrame, bytes);
            recordedBytes_ = int(bytes);
            recordedRate_ = rate;
        }
        s.EncodeFrame();
    }

    void clearControlFlags()
    {
        for (std::atomic<int32_t>& flag : e_.m_iSenderTaskControlFlag)
            flag.store(0, std::memory_order_release);
    }

    CFramework& e_;
    SenderPacing pacing_;
    int frameSamples_ = 0;
    bool nextFrameWaiting_ = false;
    int16_t frame_[960] = {};
    // The frame for the call recorder, handed over once the lock is left.
    int16_t recorded_[480] = {};
    int recordedBytes_ = 0;
    int32_t recordedRate_ = 0;
};

} // namespace

void NAE_SenderTask(CFramework& engine)
{
    std::atomic<int8_t>& state = engine.m_iSendTaskState;
    enterIdle(state);
    Sender sender(engine);
    for (int8_t s = state.load(); s != kTaskExit; s = state.load()) {
        Sender::Pass pass = Sender::Pass::NoFrame;
        switch (s) {
        case kTaskIdle:
            _ZTrace("SENDTASK_STATE_IDLE\n");
            idleStep(state, engine.m_hEventSendTaskStart);
            continue;
        case kTaskReady:
            _ZTrace("SENDTASK_STATE_READY\n");
            _ZTrace("SendTask Start\r\n");
            sender.ready();
            state.compare_exchange_strong(s, kTaskRunning);
            continue;
        case kTaskRunning:
            pass = sender.run();
            break;
        case kTaskStopping:
            _ZTrace("SENDTASK_STATE_STOPPING\n");
            _ZTrace("SenderTaskTermHandler - %d\n", int(s));
            state.compare_exchange_strong(s, kTaskIdle);
            continue;
        default:
            state.compare_exchange_strong(s, kTaskExit);
            continue;
        }
        sender.pause(pass, state.load() == kTaskRunning);
    }
}

void NAE_RTCPSendTask(CFramework& engine)
{
    std::atomic<int8_t>& state = engine.m_iRTCPSendTaskState;
    enterIdle(state);
    RtcpReportSchedule schedule(engine.m_rtcpTimeInterval.load());
    for (int8_t s = state.load(); s != kTaskExit; s = state.load()) {
        switch (s) {
        case kTaskIdle:
            idleStep(state, engine.m_hEventRTCPSendTaskStart);
            continue;
        case kTaskReady:
            _ZTrace("RTCPSENDTASK_STATE_READY\n");
            schedule = RtcpReportSchedule(engine.m_rtcpTimeInterval.load());
            state.compare_exchange_strong(s, kTaskRunning);
            continue;
        case kTaskRunning: {
            engine.m_rtcpSendPasses.fetch_add(1, std::memory_order_acq_rel);
            RtcpChannelState channels[RtcpReportSchedule::kChannels];
            for (int ch = 0; ch < kEngineChannels; ++ch) {
                CSessionTxRx* session = engine.session(ch);
                if (!session || !sends(session) || !session->m_rtcpEnabled)
                    continue;
                channels[ch].present = true;
                channels[ch].lastReportMs = &session->m_RtpSession.lastSenderReportMs;
                channels[ch].intervalMs = __XAN_RTPInterface_GetRTCPIntrvl(session->m_RtpSession.sendRtcp);
            }
            const int due = schedule.pass(channels, xan_get_ticks());
            if (due >= 0)
                engine.NAE_SendRTCP(engine.session(due), due);
            break;
        }
        default:
            state.compare_exchange_strong(s, kTaskIdle);
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

namespace {

// The receive threads share their loop; they differ in sockets, flags,
// trace texts and events.
struct ReceiveThread {
    bool rtcp;
    std::atomic<int8_t>& state;
    NAEMediaStartSignal& start;
    std::mutex& collectLock;
    WakeEvent& wake;
    ExternalReceiveQueue& external;
};

void collect(CFramework& e, bool rtcp, std::vector<ReceiveTarget>& targets)
{
    targets.clear();
    for (int ch = 0; ch < kEngineChannels; ++ch) {
        CSessionTxRx* s = e.session(ch);
        if (!rtcp && (!s || !e.m_iReceiverTaskRunFlag[ch].load(std::memory_order_acquire))) {
            e.m_iReceiverTaskControlFlag[ch].store(0, std::memory_order_release);
            continue;
        }
        if (!s)
            continue;
        const int fd = rtcp ? s->m_RtpSession.rtcpRecvSocket : s->m_RtpSession.rtpRecvSocket;
        if (fd > 0) {
            ReceiveTarget t;
            t.channel = ch;
            t.socket = fd;
            t.receives = receives(s);
            if (rtcp)
                t.process = [s](uint8_t* p, int n) {
                    ShiftLossHistory(s->m_loss);
                    unsigned lost = 0;
                    s->ProcessRTCPPacket(p, n, &lost);
                };
            else
                t.process = [s](uint8_t* p, int n) {
                    std::lock_guard<std::mutex> codecs(g_codecTableMutex);
                    s->ProcessRTPPacket(p, n);
                };
            targets.push_back(std::move(t));
        }
        // A served channel's control flag stays up: it comes down at the next
        // collection that finds the run flag down, after this cycle's packets.
    }
}

// One cycle over the packets handed in from outside: at most one packet,
// processed on the channel it was handed in for while that channel still
// receives. A channel's receiver control flag is cleared only once the
// thread has seen its run flag down, after any packet it was processing.
void externalCycle(CFramework& e, bool rtcp, ExternalReceiveQueue& queue, uint8_t* buffer)
{
    int ch = -1;
    int length = 0;
    if (queue.waitAndTake(ch, buffer, length, std::chrono::milliseconds(500)) && ch >= 0 && ch < kEngineChannels) {
        CSessionTxRx* s = e.session(ch);
        const bool served = rtcp || e.m_iReceiverTaskRunFlag[ch].load(std::memory_order_acquire) != 0;
        if (served && receives(s)) {
            if (rtcp) {
                ShiftLossHistory(s->m_loss);
                unsigned lost = 0;
                s->ProcessRTCPPacket(buffer, length, &lost);
            } else {
                std::lock_guard<std::mutex> codecs(g_codecTableMutex);
                s->ProcessRTPPacket(buffer, length);
            }
        }
    }
    if (rtcp)
        return;
    for (int other = 0; other < kEngineChannels; ++other)
        if (e.m_iReceiverTaskRunFlag[other].load(std::memory_order_acquire) == 0)
            e.m_iReceiverTaskControlFlag[other].store(0, std::memory_order_release);
}

void receiveLoop(CFramework& e, ReceiveThread t)
{
    enterIdle(t.state, [&] {
        if (t.rtcp)
            e.raiseEvent(40, 0);
    });
    ReceiveCycle cycle(t.rtcp);
    std::vector<ReceiveTarget> targets;
    // Room behind a full packet for SRTP to work in place.
    uint8_t external[ExternalPacketRecord::kDataBytes + 64];
    for (int8_t s = t.state.load(); s != kTaskExit; s = t.state.load()) {
        switch (s) {
        case kTaskIdle:
            _ZTrace(t.rtcp ? "RTCP_STATE_IDLE\n" : "RTPTASK_STATE_IDLE\n");
            if (t.rtcp)
                e.raiseEvent(41, 0);
            idleStep(t.state, t.start);
            continue;
        case kTaskReady:
            _ZTrace(t.rtcp ? "RTCP_RECEIVER STATE_READY\n" : "RTPTASK_STATE_READY\n");
            t.state.compare_exchange_strong(s, kTaskRunning);
            continue;
        case kTaskRunning:
            if (!t.rtcp && e.m_media.m_iFRMStatus.load() == kFrmPauseRequested) {
                if (t.state.compare_exchange_strong(s, kTaskPaused))
                    _ZTrace("RTPTASK_STATE_PAUSE\n");
                continue;
            }
            if ((t.rtcp ? e.m_settings.extRecvRtcp : e.m_settings.extRecvRtp).load() != 0) {
                // External input: the sockets are not read.
                if (t.rtcp)
                    e.m_rtcpRecvPasses.fetch_add(1, std::memory_order_acq_rel);
                externalCycle(e, t.rtcp, t.external, external);
                std::this_thread::yield();
                continue;
            }
            {
                std::lock_guard<std::mutex> lock(t.collectLock);
                if (t.rtcp)
                    e.m_rtcpRecvPasses.fetch_add(1, std::memory_order_acq_rel);
                collect(e, t.rtcp, targets);
            }
            if (targets.empty()) {
                // Nothing to wait on: a stop wakes the thread through its event.
                std::vector<int> none, readable;
                if (WaitForPackets(none, t.wake, t.rtcp ? 500 : 200, readable) == WaitResult::Woken)
                    t.wake.consume();
            } else {
                cycle.run(targets, t.wake);
            }
            std::this_thread::yield();
            continue;
        case kTaskPaused:
            if (e.m_media.m_iFRMStatus.load() != kFrmPauseRequested) {
                if (t.state.compare_exchange_strong(s, kTaskRunning))
                    _ZTrace("%s - %s \n", "NAE_RecverTask", "RTPTASK_STATE_RUNNING");
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            continue;
        case kTaskStopping:
            _ZTrace(t.rtcp ? "RTCP_STATE_STOPPING\n" : "RTPTASK_STATE_STOPPING\n");
            if (t.rtcp)
                e.raiseEvent(50, 0);
            t.state.compare_exchange_strong(s, kTaskIdle);
            continue;
        default:
            if (t.rtcp)
                e.raiseEvent(49, 0);
            _ZTrace(t.rtcp ? "[ERR] RTCP Task illegal state\n" : "[ERR] RTP Task illegal state\n");
            t.state.compare_exchange_strong(s, kTaskExit);
            continue;
        }
    }
}

} // namespace

void NAE_RecverTask(CFramework& engine)
{
    receiveLoop(engine, {false, engine.m_iRTPRecvTaskState, engine.m_hEventRTPRecvTaskStart, engine.buffRTPMutex,
                         engine.m_rtpWake, engine.m_extRtpQueue});
}

void NAE_RTCPRecvTask(CFramework& engine)
{
    receiveLoop(engine, {true, engine.m_iRTCPRecvTaskState, engine.m_hEventRTCPRecvTaskStart,
                         engine.buffRTCPMutex, engine.m_rtcpWake, engine.m_extRtcpQueue});
}
