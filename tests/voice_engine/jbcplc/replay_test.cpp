// Replays of encoded tones through seeded network traces: what the playout
// step hands out, step by step, and the instance's counts.
#include "ReplayHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace jbc_test;

namespace {

const _stNAE_CodecInfo kPcmu = codec("PCMU", 0, 8000, 64000);

Pcm expandAll(const std::vector<SentPacket>& sent)
{
    Pcm out;
    for (const SentPacket& p : sent)
        for (uint8_t c : p.payload)
            out.push_back(p.pt == 8 ? alawExpandOne(c) : ulawExpandOne(c));
    return out;
}

// The offset at which `part` of the output equals the reference, or -1.
long alignment(const Pcm& output, const Pcm& reference, size_t from, size_t length)
{
    for (size_t k = 0; k + from + length <= output.size() && k < 4000; ++k)
        if (std::equal(reference.begin() + long(from), reference.begin() + long(from + length),
                       output.begin() + long(k + from)))
            return long(k);
    return -1;
}

// Two tones whose sum repeats only once a second, so an alignment found
// within a second is the only one.
Pcm steadyTone(size_t count)
{
    const Pcm a = sine(400, 8000, count, 9000), b = sine(97, 8000, count, 4000);
    Pcm out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = int16_t(a[i] + b[i]);
    return out;
}

int largestStep(const Pcm& x, size_t from, size_t to)
{
    int m = 0;
    for (size_t i = from + 1; i < std::min(to, x.size()); ++i)
        m = std::max(m, std::abs(int(x[i]) - int(x[i - 1])));
    return m;
}

// Once started, every step hands out one block.
void expectOneBlockPerStep(const ReplayResult& r, int block)
{
    ASSERT_GE(r.firstStartedStep, 0);
    for (size_t k = size_t(r.firstStartedStep); k < r.stepCounts.size(); ++k)
        ASSERT_EQ(r.stepCounts[k], block) << "step " << k;
}

} // namespace

TEST(JitterBufferReplay, ConstantDelayToneIsTheG711ExpansionBitExact)
{
    for (bool alaw : {false, true}) {
        SCOPED_TRACE(alaw ? "PCMA" : "PCMU");
        Instance inst(alaw ? codec("PCMA", 8, 8000, 64000) : kPcmu);
        const Pcm tone = steadyTone(8000 * 10);
        const auto sent = alaw ? pcmaPackets(tone) : pcmuPackets(tone);
        TraceConfig c;
        c.delayMs = 40;
        // Stepping stops with the last packet, so nothing after it is concealed.
        const auto r = replay(inst, sent, makeTrace(sent, c), 10000 + c.delayMs);

        const Pcm expected = expandAll(sent);
        const long k = alignment(r.output, expected, 8000, 8000 * 8);
        EXPECT_GE(k, 0) << "the output is not the G.711 expansion at a constant delay";
        EXPECT_EQ(alignment(r.output, expected, 800, 800), k);
        EXPECT_EQ(r.counts.concealed, 0u);
        EXPECT_EQ(r.counts.merged, 0u);
        EXPECT_EQ(r.counts.droppedFifo + r.counts.droppedSilence, 0u);
        expectOneBlockPerStep(r, 80);
    }
}

TEST(JitterBufferReplay, SequenceAndTimestampWrapsPassUnnoticed)
{
    Instance inst(kPcmu);
    const Pcm tone = steadyTone(8000 * 4);
    // Both wrap about a second in.
    const auto sent = pcmuPackets(tone, 0, uint16_t(65536 - 50), uint32_t(0u - 50u * 160u));
    TraceConfig c;
    const auto r = replay(inst, sent, makeTrace(sent, c), 4000 + c.delayMs);
    EXPECT_EQ(r.counts.concealed, 0u);
    EXPECT_EQ(r.counts.stale, 0u);
    const Pcm expected = expandAll(sent);
    const long before = alignment(r.output, expected, 1600, 4000);
    EXPECT_GE(before, 0);
    EXPECT_EQ(alignment(r.output, expected, 8000 * 2, 8000), before);
    expectOneBlockPerStep(r, 80);
}

TEST(JitterBufferReplay, LossWithoutJitterDropsNoReceivedBlockAndJoinsSmoothly)
{
    struct Case {
        const char* name;
        double iid;
        double burst;
    };
    for (const Case& cs : {Case{"5 % i.i.d.", 0.05, 0}, Case{"2-frame bursts", 0, 0.025}}) {
        SCOPED_TRACE(cs.name);
        Instance inst(kPcmu);
        const Pcm tone = sine(400, 8000, 8000 * 20, 12000);
        const auto sent = pcmuPackets(tone);
        TraceConfig c;
        c.seed = 7;
        c.lossIid = cs.iid;
        c.burstStart = cs.burst;
        std::vector<bool> lost;
        const auto r = replay(inst, sent, makeTrace(sent, c, &lost), 20500);
        EXPECT_GT(r.counts.concealed, 0u);
        EXPECT_EQ(r.counts.stale, 0u);
        EXPECT_EQ(r.counts.droppedFifo + r.counts.droppedSilence, 0u);
        const int sineStep = largestStep(expandAll(sent), 0, 8000 * 20);
        EXPECT_LE(largestStep(r.output, 1600, r.output.size()), 2 * sineStep);
        expectOneBlockPerStep(r, 80);
    }
}

TEST(JitterBufferReplay, EveryTraceHandsOutOneBlockPerStepWithoutOverflow)
{
    const Pcm tone = sine(300, 8000, 8000 * 20, 9000);
    const auto sent = pcmuPackets(tone);
    std::vector<TraceConfig> traces(5);
    traces[0].jitterMeanMs = 20;
    traces[1].jitterMeanMs = 20, traces[1].lossIid = 0.01, traces[1].lateFraction = 0.005;
    traces[2].reorder = 0.05, traces[2].duplicate = 0.05;
    traces[3].spikeAtMs = 5000;
    traces[4].jitterMeanMs = 30, traces[4].burstStart = 0.02, traces[4].burstLength = 4, traces[4].reorder = 0.02;
    for (size_t i = 0; i < traces.size(); ++i) {
        SCOPED_TRACE(i);
        traces[i].seed = uint32_t(100 + i);
        Instance inst(kPcmu);
        const auto r = replay(inst, sent, makeTrace(sent, traces[i]), 20500);
        expectOneBlockPerStep(r, 80);
        EXPECT_EQ(r.counts.overflow, 0u);
        EXPECT_LT(r.maxBlockCount, kJbcPcmSlots);
        EXPECT_LT(r.maxBuffered, kJbcRing);
    }
}

// Repeats that reach the buffer (no SRTP in front of it) are dropped and
// change nothing that is played; only a packet of a frame the playout passed
// over counts as late, so repeats never make the buffer wait.
TEST(JitterBufferReplay, RepeatsChangeNothingPlayed)
{
    const Pcm tone = sine(300, 8000, 8000 * 10, 9000);
    const auto sent = pcmuPackets(tone);
    TraceConfig plain;
    plain.seed = 11;
    TraceConfig repeated = plain;
    repeated.duplicate = 0.2;
    Instance a(kPcmu);
    const auto once = replay(a, sent, makeTrace(sent, plain), 10500);
    Instance b(kPcmu);
    const auto twice = replay(b, sent, makeTrace(sent, repeated), 10500);
    EXPECT_GT(twice.counts.stale + twice.counts.duplicates, 50u);
    EXPECT_EQ(twice.counts.late, 0u);
    EXPECT_EQ(twice.output, once.output);
}
