// The receive side of a call driven step by step in virtual time: one
// session encodes 20 ms frames with our codec and protects them with SRTP
// as a call sends them; another takes them through its receive path into
// the jitter buffer, and the media threads' steps (10 ms tick, jitter-buffer
// worker, render pass, OpenAL pass) play them to the loopback speaker.
// Shared by the engine's playout tests and the listening benchmark.
#pragma once

#include "session/SessionTestEngine.h"

#include "voice_engine/codec/AmrCodecs.h"
#include "voice_engine/codec/JitterBufferCodecs.h"
#include "voice_engine/codec/SilkCodec.h"
#include "voice_engine/dal/LoopbackSoundBackend.h"
#include "voice_engine/dal/WaveDevice.h"
#include "voice_engine/framework/JbcTimerTask.h"
#include "voice_engine/framework/MediaThreads.h"
#include "voice_engine/framework/RenderTask.h"
#include "voice_engine/framework/SessionMediaChannel.h"
#include "voice_engine/jbcplc/JitterBufferInstances.h"
#include "voice_engine/proto/RTPClock.h"
#include "voice_engine/proto/RTPInterface.h"
#include "voice_engine/session/SessionTxRx.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace call_path {

using Pcm = std::vector<int16_t>;
using Bytes = std::vector<uint8_t>;

// The program's send codecs.
struct CodecChoice {
    const char* name;
    int payloadType;
    int rate;
    int bitRate;
    int inbandFec;
};
inline constexpr CodecChoice kSilk{"SILK", 115, 16000, 35000, 1};
inline constexpr CodecChoice kAmrWb{"AMR-WB", 113, 16000, 23850, 0};
inline constexpr CodecChoice kAmrNb{"AMR-NB", 112, 8000, 12200, 0};

inline uint32_t& virtualMs()
{
    static uint32_t now = 0;
    return now;
}
inline uint32_t virtualNow() { return virtualMs(); }

// A packet as it left the sender: its SRTP datagram and the codec payload
// inside it.
struct SentPacket {
    Bytes datagram;
    Bytes payload;
};

// Packet index and arrival in ms after the first packet was sent.
struct Arrival {
    size_t packet;
    double atMs;
};

class CallPath {
public:
    explicit CallPath(const CodecChoice& codec) : codec_(codec), sender_(engine_), receiver_(engine_)
    {
        __XAN_RTPInterface_Init();
        Init_JBC_Buffer_All();
        VoiceCodecs_RegisterWithJitterBuffer();
        virtualMs() = 100000;
        xan_set_tick_source(virtualNow);
        JBC_SetClock(virtualNow);
        DAL_SetSoundBackend(&loopback_);

        static const char kKey[] = "CallPathMasterKeyAndSalt30octs";
        _stNAE_CodecInfo record = session_test::record(codec.name, codec.payloadType, codec.rate, codec.bitRate, 20);
        record.fec = codec.inbandFec;
        for (CSessionTxRx* s : {&sender_, &receiver_}) {
            s->Initialize(0);
            s->EnableSRTP(3, 1, kKey, 30);
            ok_ = ok_ && s->SetSendCodec(&record) == 0;
            s->m_packetizationMode = 1;
            ok_ = ok_ && s->InitializeRTPSession() == 0;
        }
        ok_ = ok_ && sender_.m_txStream.InitCodec() == 0;
        // As the engine sets the SILK encoder up at a start.
        SilkEncoderConfig& silk = sender_.m_txStream.m_silk;
        silk.apiSampleRate = silk.maxInternalSampleRate = codec.rate;
        silk.packetSize = 20 * codec.rate / 1000;
        silk.bitRate = sender_.m_sendCodec ? sender_.m_sendCodec->maxAverageBitRate : codec.bitRate;
        silk.packetLossPercentage = 0;
        silk.complexity = 2;
        silk.useInBandFEC = codec.inbandFec;
        silk.useDTX = 0;
        ok_ = ok_ && receiver_.CreateStream(sender_.m_sendSsrc, 0) >= 0;
        receiver_.SetVEStatus(0x0F);
        channel_.bind(&receiver_);

        // The media state as a started channel leaves it.
        state_.m_pChannel[0] = &channel_;
        state_.m_bRecvEnabled[0] = 1;
        state_.m_bRenderEnabled[0] = 1;
        state_.m_nChannels = 1;
        state_.m_mixer.AddSession(0);
        state_.m_mixer.SetSession(0, codec.rate / 50);
        state_.m_mixer.m_enabled[0] = 1;
        NAE_CreateMediaRings(state_);
        ok_ = ok_ && StartWaveOutProc(state_, *work_) == 0;
        state_.m_deviceReady = 1;
        state_.m_iJBCTimerTaskState = kTaskRunning;
        state_.m_iRenderALTaskState = kTaskReady;
        NAE_RenderALTaskStep(state_); // makes the OpenAL ring
    }

    ~CallPath()
    {
        StopWaveOutProc(state_);
        NAE_ReleaseMediaRings(state_);
        state_.m_pChannel[0] = nullptr;
        DAL_SetSoundBackend(nullptr);
        sender_.TerminateRTPSession();
        receiver_.DeleteStream(0);
        receiver_.TerminateRTPSession();
        xan_set_tick_source(nullptr);
        JBC_SetClock(nullptr);
        JBC_SetCodecAdapters(JbcCodecAdapters{});
    }

    CallPath(const CallPath&) = delete;
    CallPath& operator=(const CallPath&) = delete;

    bool ready() const { return ok_; }
    int rate() const { return codec_.rate; }
    size_t frameSamples() const { return size_t(codec_.rate / 50); }

    // The sender's packets for the speech, one per 20 ms frame.
    std::vector<SentPacket> send(const Pcm& speech)
    {
        std::vector<SentPacket> out;
        const size_t n = frameSamples();
        for (size_t at = 0; at + n <= speech.size(); at += n) {
            std::copy(speech.begin() + long(at), speech.begin() + long(at + n), sender_.m_txStream.m_pcmFrame);
            sender_.HandleNotification();
            const int length = sender_.m_txStream.m_payloadLength;
            const uint8_t* payload = sender_.m_txStream.m_packet.buffer;
            Bytes plain(payload, payload + std::max(length, 0));
            engine_.rtpSent.clear();
            sender_.SendAudio(0);
            for (Bytes& datagram : engine_.rtpSent)
                out.push_back({datagram, plain});
            engine_.rtpSent.clear();
        }
        return out;
    }

    // Delivers the datagrams at their arrival times and steps the media
    // threads every 10 ms for durationMs; what the loopback speaker played.
    Pcm play(const std::vector<SentPacket>& packets, std::vector<Arrival> arrivals, double durationMs)
    {
        std::stable_sort(arrivals.begin(), arrivals.end(),
                         [](const Arrival& a, const Arrival& b) { return a.atMs < b.atMs; });
        size_t next = 0;
        for (double t = 0; t < durationMs; t += 10) {
            virtualMs() += 10;
            nowUs_ += 10000;
            for (; next < arrivals.size() && arrivals[next].atMs <= t; ++next) {
                Bytes datagram = packets[arrivals[next].packet].datagram;
                datagram.resize(datagram.size() + 64); // the receive buffer's room
                receiver_.ProcessRTPPacket(datagram.data(), int(packets[arrivals[next].packet].datagram.size()));
            }
            JBTimeTick(state_, uint64_t(nowUs_));
            JbcTimerTaskPass(state_);
            NAE_RenderPass(state_, *work_);
            NAE_RenderALTaskStep(state_);
        }
        nowUs_ += 200000;
        loopback_.isPlaying(al_source); // the loopback plays up to now
        return loopback_.played();
    }

    // Every packet on time, 20 ms apart after a 40 ms network delay.
    static std::vector<Arrival> onTime(size_t count, const std::vector<size_t>& lost = {})
    {
        std::vector<Arrival> a;
        for (size_t i = 0; i < count; ++i)
            if (std::find(lost.begin(), lost.end(), i) == lost.end())
                a.push_back({i, 40.0 + 20.0 * double(i)});
        return a;
    }

    JBC_GlobVars_t& jitterBuffer() { return *pJBC_CH[receiver_.m_streams.records[0].nJBCID]; }

private:
    CodecChoice codec_;
    session_test::TestEngine engine_;
    CSessionTxRx sender_, receiver_;
    SessionMediaChannel channel_;
    int64_t nowUs_ = 1'000'000;
    LoopbackSoundBackend loopback_{[this] { return nowUs_; }};
    NAEMediaState state_;
    std::unique_ptr<NAERenderWork> work_ = std::make_unique<NAERenderWork>();
    bool ok_ = true;
};

// The codec's own decode of the payloads in order, with no jitter buffer:
// what the speaker should play when nothing is lost. A payload marked lost
// is decoded as lost (the decoder's own concealment).
inline Pcm decodeDirect(const CodecChoice& codec, const std::vector<SentPacket>& packets,
                        const std::vector<bool>& lost = {})
{
    Pcm out;
    const int n = codec.rate / 50;
    std::vector<int16_t> frame(size_t(n) * 6);
    const bool silk = std::strcmp(codec.name, "SILK") == 0;
    const bool wide = std::strcmp(codec.name, "AMR-WB") == 0;
    void* decoder = silk ? silkCreateDecoder(codec.rate) : wide ? sAMRWBCreateDec({}) : sAMR_NBCreateDec({});
    for (size_t i = 0; i < packets.size(); ++i) {
        const Bytes& p = packets[i].payload;
        const bool isLost = i < lost.size() && lost[i];
        std::fill(frame.begin(), frame.end(), int16_t(0));
        if (silk) {
            const int got = isLost ? silkDecodePacket(decoder, nullptr, 0, frame.data(), int(frame.size()), 1)
                                   : silkDecodePacket(decoder, p.data(), int(p.size()), frame.data(),
                                                      int(frame.size()), 0);
            out.insert(out.end(), frame.begin(), frame.begin() + std::max(got, 0));
            continue;
        }
        // Octet-aligned, one frame: CMR, table of contents, speech bits.
        // The storage frame is the entry without its follow bit; a lost
        // one is a frame without data.
        Bytes storage = {uint8_t(15 << 3 | 4)};
        if (!isLost && p.size() >= 2)
            storage.assign(p.begin() + 1, p.end()), storage[0] = uint8_t(storage[0] & 0x7C);
        storage.resize(kAmrWbMaxFrameBytes + 8, 0);
        AmrDecParam d;
        d.frame = storage.data();
        d.out = frame.data();
        if (wide)
            sAMRWBDecFrame(decoder, d);
        else
            sAMR_NBDecFrame(decoder, d);
        out.insert(out.end(), frame.begin(), frame.begin() + n);
    }
    if (silk)
        silkDeleteDecoder(decoder);
    else if (wide)
        sAMRWBDeleteDec(decoder);
    else
        sAMR_NBDeleteDec(decoder);
    return out;
}

// RMS of each 20 ms window.
inline std::vector<double> windowLevels(const Pcm& pcm, size_t window)
{
    std::vector<double> out;
    for (size_t at = 0; at + window <= pcm.size(); at += window) {
        double sum = 0;
        for (size_t i = at; i < at + window; ++i)
            sum += double(pcm[i]) * pcm[i];
        out.push_back(std::sqrt(sum / double(window)));
    }
    return out;
}

// The delay (samples, 0..maxLag) of y against x with the highest normalised
// correlation over the whole signal.
inline long bestDelay(const Pcm& x, const Pcm& y, long maxLag)
{
    long best = 0;
    double bestValue = -2;
    for (long lag = 0; lag <= maxLag; ++lag) {
        double xy = 0, xx = 0, yy = 0;
        for (long i = 0; i < long(x.size()) && i + lag < long(y.size()); ++i) {
            const double a = x[size_t(i)], b = y[size_t(i + lag)];
            xy += a * b;
            xx += a * a;
            yy += b * b;
        }
        const double value = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : -1;
        if (value > bestValue)
            bestValue = value, best = lag;
    }
    return best;
}

// Normalised correlation of x[from, from + n) with y shifted by lag
// (every second sample: enough to find a delay).
inline double correlationAt(const Pcm& x, const Pcm& y, long from, long n, long lag)
{
    double xy = 0, xx = 0, yy = 0;
    // Only samples inside both signals: a window at the start reaches before them.
    for (long i = std::max({from, -lag, 0L}); i < from + n && i < long(x.size()) && i + lag < long(y.size()); i += 2) {
        const double a = x[size_t(i)], b = y[size_t(i + lag)];
        xy += a * b;
        xx += a * a;
        yy += b * b;
    }
    return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : -1;
}

// Where the playout puts each part of the reference: the jitter buffer's
// delay changes when it conceals, merges or stretches, so the delay is
// tracked every 100 ms over 300 ms of context (searched within 40 ms of
// the last one; a stretch without signal keeps the last delay). A merge
// can move the delay for less than a stretch, so each 20 ms window also
// gets the delay that lines up the 40 ms around it best, within 12 ms of
// its stretch's or of the last such delay, where that lines up closely
// (normalised correlation above 0.9).
class DelayTrack {
public:
    DelayTrack(const Pcm& reference, const Pcm& played, int rate, long firstMaxLag)
        : step_(rate / 10)
    {
        const long context = 3 * step_, reach = rate / 25;
        long last = 0;
        bool found = false;
        std::vector<bool> known;
        for (long at = 0; at < long(reference.size()); at += step_) {
            const long from = std::max(0L, at + step_ / 2 - context / 2);
            const long lo = found ? last - reach : 0, hi = found ? last + reach : firstMaxLag;
            long best = last;
            double bestValue = 0.3; // below this the stretch tells nothing
            for (long lag = lo; lag <= hi; ++lag) {
                const double v = correlationAt(reference, played, from, context, lag);
                if (v > bestValue)
                    bestValue = v, best = lag;
            }
            // Before any signal the delay is decided later.
            known.push_back(found || bestValue > 0.3);
            lags_.push_back(best);
            if (bestValue > 0.3)
                last = best, found = true;
        }
        // Leading stretches without signal take the first delay found.
        for (size_t k = 0; k < lags_.size() && !known[k]; ++k)
            lags_[k] = last;
        for (size_t k = 0; k < lags_.size(); ++k)
            if (known[k]) {
                for (size_t j = 0; j < k; ++j)
                    lags_[j] = lags_[k];
                break;
            }

        const long window = rate / 50, near = rate * 12 / 1000;
        long lastClose = 0;
        bool close = false;
        for (long at = 0; at < long(reference.size()); at += window) {
            const long around = lags_[size_t(std::min(at / step_, long(lags_.size()) - 1))];
            long best = around;
            double bestValue = 0.9;
            for (const long centre : {around, close ? lastClose : around})
                for (long lag = centre - near; lag <= centre + near; ++lag) {
                    const double v = correlationAt(reference, played, at - window / 2, 2 * window, lag);
                    if (v > bestValue)
                        bestValue = v, best = lag;
                }
            if (bestValue > 0.9)
                lastClose = best, close = true;
            windowLags_.push_back(best);
        }
    }

    // The delays that may hold at sample at: the tracked ones of its own
    // and the neighbouring stretches.
    std::vector<long> candidates(long at) const
    {
        const long k = std::min(at / step_, long(lags_.size()) - 1);
        std::vector<long> out{lags_[size_t(k)]};
        if (k > 0)
            out.push_back(lags_[size_t(k - 1)]);
        if (k + 1 < long(lags_.size()))
            out.push_back(lags_[size_t(k + 1)]);
        const long w = step_ / 5;
        if (w > 0 && at / w < long(windowLags_.size()) &&
            std::find(out.begin(), out.end(), windowLags_[size_t(at / w)]) == out.end())
            out.push_back(windowLags_[size_t(at / w)]);
        return out;
    }

private:
    long step_;
    std::vector<long> lags_;
    std::vector<long> windowLags_;
};

struct WindowMeasure {
    double referenceRms = 0;
    double playedRms = 0; // at the best of the candidate delays
    double snrDb = 0;     // likewise, clamped to -10..35 dB
};

// Each 20 ms window of the reference beside the played audio at its delay.
inline std::vector<WindowMeasure> compareWindows(const Pcm& reference, const Pcm& played, int rate,
                                                 long firstMaxLag)
{
    const DelayTrack track(reference, played, rate, firstMaxLag);
    const long w = rate / 50;
    std::vector<WindowMeasure> out;
    for (long at = 0; at + w <= long(reference.size()); at += w) {
        WindowMeasure m;
        double energy = 0;
        for (long i = at; i < at + w; ++i)
            energy += double(reference[size_t(i)]) * reference[size_t(i)];
        m.referenceRms = std::sqrt(energy / double(w));
        m.snrDb = -10;
        for (long lag : track.candidates(at)) {
            double e = 0, noise = 0;
            for (long i = at; i < at + w; ++i) {
                const double p = i + lag >= 0 && i + lag < long(played.size()) ? played[size_t(i + lag)] : 0;
                e += p * p;
                noise += (p - reference[size_t(i)]) * (p - reference[size_t(i)]);
            }
            m.playedRms = std::max(m.playedRms, std::sqrt(e / double(w)));
            const double snr = noise > 0 ? 10 * std::log10(std::max(energy, 1.0) / noise) : 35;
            m.snrDb = std::max(m.snrDb, std::clamp(snr, -10.0, 35.0));
        }
        out.push_back(m);
    }
    return out;
}

} // namespace call_path
