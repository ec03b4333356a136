// The replay harness: encoded 20 ms packets sent on a sender clock, a
// seeded network trace (delay, gamma jitter, i.i.d. and burst loss,
// reordering, duplicates, a delay spike, late packets), and a run that
// files arrivals in the receive thread's order and steps every 10 ms of
// virtual time, recording the output and the instance's counts.
#pragma once

#include "JbcTestSupport.h"

#include <cstdint>
#include <vector>

namespace jbc_test {

struct SentPacket {
    std::vector<uint8_t> payload;
    uint16_t seq = 0;
    uint32_t ts = 0;
    uint8_t pt = 0;
    double sendMs = 0;
};

// 20 ms packets of the signal; skew stretches the sender's clock (0.005 is
// +0.5 %). Sequence numbers and timestamps start where given, so a test
// can cross the 16-bit wrap.
std::vector<SentPacket> pcmuPackets(const Pcm& pcm, double skew = 0, uint16_t seq0 = 1, uint32_t ts0 = 0);
std::vector<SentPacket> pcmaPackets(const Pcm& pcm);
std::vector<SentPacket> amrPackets(const Pcm& pcm, bool wideband, double skew = 0, uint16_t seq0 = 1,
                                   uint32_t ts0 = 0);

struct TraceConfig {
    uint32_t seed = 1;
    double delayMs = 40;
    double jitterMeanMs = 0;  // gamma-distributed extra delay (shape 2)
    double lossIid = 0;
    double burstStart = 0;    // chance that a burst of burstLength losses starts
    int burstLength = 2;
    double reorder = 0;       // chance that a packet is held back one packet time
    double duplicate = 0;
    double spikeAtMs = -1;    // packets sent in the 200 ms after this arrive together
    double lateFraction = 0;  // chance of being 150 ms late
};

struct Arrival {
    size_t packet;
    double atMs;
};

std::vector<Arrival> makeTrace(const std::vector<SentPacket>& sent, const TraceConfig& config,
                               std::vector<bool>* lost = nullptr);

struct ReplayResult {
    Pcm output;
    std::vector<int> stepCounts;   // samples handed out per step
    int firstStartedStep = -1;     // first step that returned 1
    std::vector<double> latencyPerSecond; // mean measured latency of each second's samples
    std::vector<double> latencySamples;   // each step's new samples, ms (when asked for)
    JBC_GlobVars_t::Counts counts{};
    int16_t maxBlockCount = 0;
    int16_t maxPacketCount = 0;
    int16_t maxBuffered = 0;
};

ReplayResult replay(Instance& instance, const std::vector<SentPacket>& sent, const std::vector<Arrival>& arrivals,
                    double durationMs, float gain = 1.0f, bool keepLatencySamples = false);

// Sine of the frequency at rate, of the given peak.
Pcm sine(double frequency, int rate, size_t count, double peak);

} // namespace jbc_test
