// The replay harness: encoded packets on a seeded network trace, filed in
// the receive thread's order, with one playout step per 10 ms of virtual time.
#include "ReplayHarness.h"

#include "voice_engine/jbcplc/JitterBufferInput.h"
#include "voice_engine/jbcplc/PlayoutStep.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace jbc_test {

// Cuts the signal into 160-sample frames; a shorter tail is dropped. The casts let sequence number
// and timestamp wrap as they do in RTP. Skew scales only the send time: with 0.005, packet 100
// leaves at 2010 ms instead of 2000, while its timestamp still advances by 160 a packet.
std::vector<SentPacket> pcmuPackets(const Pcm& pcm, double skew, uint16_t seq0, uint32_t ts0)
{
    std::vector<SentPacket> out;
    for (size_t k = 0; (k + 1) * 160 <= pcm.size(); ++k) {
        SentPacket p;
        for (size_t i = 0; i < 160; ++i)
            p.payload.push_back(ulawCompress(pcm[k * 160 + i]));
        p.seq = uint16_t(seq0 + k);
        p.ts = ts0 + uint32_t(k * 160);
        p.pt = 0;
        p.sendMs = double(k) * 20.0 * (1.0 + skew);
        out.push_back(std::move(p));
    }
    return out;
}

std::vector<SentPacket> pcmaPackets(const Pcm& pcm)
{
    std::vector<SentPacket> out = pcmuPackets(pcm);
    for (SentPacket& p : out) {
        // The packet's index is recovered as seq - 1, which holds only because pcmuPackets was
        // called with its default first sequence number of 1.
        for (size_t i = 0; i < p.payload.size(); ++i)
            p.payload[i] = alawCompress(pcm[size_t(p.seq - 1) * 160 + i]);
        p.pt = 8;
    }
    return out;
}

std::vector<SentPacket> amrPackets(const Pcm& pcm, bool wideband, double skew, uint16_t seq0, uint32_t ts0)
{
    // One encoder runs through the whole signal, since AMR carries state from frame to frame.
    AmrEncoder encoder(wideband);
    const size_t n = size_t(encoder.samplesPerFrame());
    std::vector<SentPacket> out;
    for (size_t k = 0; (k + 1) * n <= pcm.size(); ++k) {
        SentPacket p;
        p.payload.push_back(0xF0); // CMR: no request
        const std::vector<uint8_t> frame = encoder.encode(pcm.data() + k * n);
        p.payload.insert(p.payload.end(), frame.begin(), frame.end());
        p.seq = uint16_t(seq0 + k);
        p.ts = ts0 + uint32_t(k * n);
        p.pt = 96;
        p.sendMs = double(k) * 20.0 * (1.0 + skew);
        out.push_back(std::move(p));
    }
    return out;
}

std::vector<Arrival> makeTrace(const std::vector<SentPacket>& sent, const TraceConfig& c, std::vector<bool>* lost)
{
    std::mt19937 rng(c.seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    // A gamma distribution's mean is shape times scale, so shape 2 with half the mean as scale
    // averages jitterMeanMs. The 1.0 only keeps the scale positive when jitter is off and nothing
    // is drawn.
    std::gamma_distribution<double> jitter(2.0, c.jitterMeanMs > 0 ? c.jitterMeanMs / 2.0 : 1.0);
    std::vector<Arrival> out;
    if (lost)
        lost->assign(sent.size(), false);
    int burstLeft = 0;
    for (size_t i = 0; i < sent.size(); ++i) {
        bool drop = false;
        // A running burst drops packets without drawing a random number. With burstLength 3, the
        // packet that starts the burst leaves burstLeft at 2, and the next two go as well.
        if (burstLeft > 0) {
            --burstLeft;
            drop = true;
        } else if (c.burstStart > 0 && u(rng) < c.burstStart) {
            burstLeft = c.burstLength - 1;
            drop = true;
        } else if (c.lossIid > 0 && u(rng) < c.lossIid) {
            drop = true;
        }
        if (drop) {
            if (lost)
                (*lost)[i] = true;
            continue;
        }
        double at = sent[i].sendMs + c.delayMs;
        if (c.jitterMeanMs > 0)
            at += jitter(rng);
        if (c.reorder > 0 && u(rng) < c.reorder)
            at += 25.0;
        if (c.lateFraction > 0 && u(rng) < c.lateFraction)
            at += 150.0;
        // This replaces the arrival time, discarding jitter and other delays. With a spike at 1000
        // and a delay of 40, a packet sent at 1100 arrives at 1241; the 0.01 slope keeps the
        // packets in send order.
        if (c.spikeAtMs >= 0 && sent[i].sendMs >= c.spikeAtMs && sent[i].sendMs < c.spikeAtMs + 200.0)
            at = c.spikeAtMs + 200.0 + c.delayMs + (sent[i].sendMs - c.spikeAtMs) * 0.01;
        out.push_back({i, at});
        if (c.duplicate > 0 && u(rng) < c.duplicate)
            out.push_back({i, at + 3.0});
    }
    // replay walks the arrivals with a single cursor, so they must ascend in time; the stable sort
    // keeps ties in the order they were generated.
    std::stable_sort(out.begin(), out.end(), [](const Arrival& a, const Arrival& b) { return a.atMs < b.atMs; });
    return out;
}

ReplayResult replay(Instance& instance, const std::vector<SentPacket>& sent, const std::vector<Arrival>& arrivals,
                    double durationMs, float gain, bool keepLatencySamples)
{
    ReplayResult r;
    JBC_GlobVars_t& jbc = instance.jbc();
    const uint32_t base = 100000;
    size_t next = 0;
    double lastSum = 0, stepSum = 0;
    int32_t lastCount = 0, stepCount = 0;
    const int steps = int(durationMs / 10.0);
    for (int k = 0; k < steps; ++k) {
        const double t = k * 10.0;
        // Everything that has arrived by t is filed before the step at t, each packet under its
        // own arrival time: one arriving at 25 ms is filed just before the step at 30.
        for (; next < arrivals.size() && arrivals[next].atMs <= t; ++next) {
            const SentPacket& s = sent[arrivals[next].packet];
            g_nowMs = base + uint32_t(arrivals[next].atMs);
            JBC_ProcessRTPPacket(jbc, packet(s.payload, s.seq, s.ts, s.pt), instance.info, instance.channel,
                                 g_nowMs);
            r.maxPacketCount = std::max(r.maxPacketCount, jbc.packetCount);
        }
        g_nowMs = base + uint32_t(t);
        const size_t before = r.output.size();
        if (step(jbc, r.output, gain) == 1 && r.firstStartedStep < 0)
            r.firstStartedStep = k;
        r.stepCounts.push_back(int(r.output.size() - before));
        r.maxBlockCount = std::max(r.maxBlockCount, jbc.blockCount);
        if (keepLatencySamples) {
            // Only the sum and count are visible, so samples added within one step each get that
            // step's mean: a sum grown by 90 over 3 samples gives three entries of 30.
            for (int32_t i = stepCount; i < jbc.latencyCount; ++i)
                r.latencySamples.push_back((jbc.latencySum - stepSum) / (jbc.latencyCount - stepCount));
            stepSum = jbc.latencySum;
            stepCount = jbc.latencyCount;
        }
        r.maxBuffered = std::max(r.maxBuffered, jbc.buffered);
        // Closes a second after steps 99, 199 and so on; a partial last second is not reported,
        // and one without new samples gives 0.
        if ((k + 1) % 100 == 0) {
            const int32_t n = jbc.latencyCount - lastCount;
            r.latencyPerSecond.push_back(n > 0 ? (jbc.latencySum - lastSum) / n : 0.0);
            lastSum = jbc.latencySum;
            lastCount = jbc.latencyCount;
        }
    }
    r.counts = jbc.counts;
    return r;
}

Pcm sine(double frequency, int rate, size_t count, double peak)
{
    Pcm out(count);
    // The peak must fit 16 bits, as the cast does not clamp.
    for (size_t i = 0; i < count; ++i)
        out[i] = int16_t(std::lround(peak * std::sin(2.0 * M_PI * frequency * double(i) / rate)));
    return out;
}

} // namespace jbc_test
