// The playout step: silence before the start, the receive gain, resync
// after a long concealment, comfort noise during DTX and dropping silence
// when too much is in hand.
#include "ReplayHarness.h"

#include "voice_engine/jbcplc/JitterBufferInput.h"
#include "voice_engine/jbcplc/PlayoutStep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

using namespace jbc_test;

namespace {

const _stNAE_CodecInfo kPcmu = codec("PCMU", 0, 8000, 64000);

void deliver(Instance& inst, const SentPacket& s, uint32_t at)
{
    g_nowMs = at;
    JBC_ProcessRTPPacket(inst.jbc(), packet(s.payload, s.seq, s.ts, s.pt), inst.info, inst.channel, at);
}

} // namespace

TEST(JitterBufferPlayout, BeforeTheFirstPacketEachStepIsOneBlockOfZeros)
{
    Instance inst(kPcmu);
    Pcm out;
    for (int k = 0; k < 5; ++k) {
        g_nowMs = 1000 + 10u * k;
        EXPECT_EQ(step(inst.jbc(), out), 0);
    }
    EXPECT_EQ(out, Pcm(5 * 80, 0));
    EXPECT_EQ(JBC_ProcessPacket(inst.jbc(), 1.0f), 0);
}

TEST(JitterBufferPlayout, ReceiveGainRoundsAndClipsAndUnityIsBitExact)
{
    const Pcm tone = sine(500, 8000, 8000 * 2, 24000);
    const auto sent = pcmuPackets(tone);
    TraceConfig c;
    const auto arrivals = makeTrace(sent, c);
    Instance a(kPcmu);
    const auto unity = replay(a, sent, arrivals, 2000);
    Instance b(kPcmu);
    const auto doubled = replay(b, sent, arrivals, 2000, 2.0f);
    ASSERT_EQ(unity.output.size(), doubled.output.size());
    int clipped = 0;
    for (size_t i = 0; i < unity.output.size(); ++i) {
        const float v = float(unity.output[i]) * 2.0f + 0.5f;
        const int16_t want = v >= 32767.0f ? 32767 : v <= -32768.0f ? -32768 : int16_t(v);
        ASSERT_EQ(doubled.output[i], want) << i;
        clipped += want == 32767 || want == -32768;
    }
    EXPECT_GT(clipped, 0);
}

TEST(JitterBufferPlayout, APacketBehindThePositionResynchronisesAfterALongConcealment)
{
    const Pcm tone = sine(400, 8000, 8000 * 4, 8000);
    const auto sent = pcmuPackets(tone);
    Instance inst(kPcmu);
    Pcm out;
    uint32_t t = 1000;
    // 10 packets in time, then 130 steps with nothing, then the stream
    // goes on from where it stopped: behind the playout position.
    for (size_t k = 0; k < 10; ++k) {
        deliver(inst, sent[k], t);
        for (int s = 0; s < 2; ++s, t += 10) {
            g_nowMs = t;
            step(inst.jbc(), out);
        }
    }
    for (int s = 0; s < 130; ++s, t += 10) {
        g_nowMs = t;
        step(inst.jbc(), out);
    }
    EXPECT_GT(inst.jbc().concealedCount, 100);
    const uint32_t decodedBefore = inst.jbc().counts.decodedFrames;
    for (size_t k = 10; k < 30; ++k) {
        deliver(inst, sent[k], t);
        for (int s = 0; s < 2; ++s, t += 10) {
            g_nowMs = t;
            step(inst.jbc(), out);
        }
    }
    EXPECT_EQ(inst.jbc().counts.stale, 0u);
    EXPECT_GE(inst.jbc().counts.decodedFrames - decodedBefore, 30u);
    EXPECT_LT(inst.jbc().concealedCount, 100);
}

// Two streams in DTX stepped one after the other: each keeps its own toggle.
TEST(JitterBufferPlayout, DuringDtxTheSidIsDecodedAgainEverySecondStep)
{
    const _stNAE_CodecInfo amr = codec("AMR-NB", 96, 8000, 12200);
    Instance a(amr), b(amr);
    AmrDecoders decodersA, decodersB;
    a.jbc().decoder = &decodersA;
    b.jbc().decoder = &decodersB;
    const Pcm tone = sine(300, 8000, 160 * 6, 6000);
    auto sent = amrPackets(tone, false);
    SentPacket sid;
    sid.payload = {0xF0, (8 << 3) | 0x04, 1, 2, 3, 4, 5}; // CMR, ToC of a SID, its octets
    sid.seq = uint16_t(sent.size() + 1);
    sid.ts = uint32_t(sent.size() * 160);
    sid.pt = 96;
    sent.push_back(sid);
    Pcm out;
    uint32_t t = 1000;
    for (const SentPacket& s : sent) {
        deliver(a, s, t);
        deliver(b, s, t);
        for (int k = 0; k < 2; ++k, t += 10) {
            g_nowMs = t;
            step(a.jbc(), out);
            step(b.jbc(), out);
        }
    }
    ASSERT_EQ(a.jbc().dtx, 1);
    ASSERT_EQ(b.jbc().dtx, 1);
    std::vector<uint32_t> decodedA, decodedB;
    for (int k = 0; k < 8; ++k, t += 10) {
        g_nowMs = t;
        EXPECT_EQ(step(a.jbc(), out), 1);
        EXPECT_EQ(step(b.jbc(), out), 1);
        decodedA.push_back(a.jbc().counts.decodedFrames);
        decodedB.push_back(b.jbc().counts.decodedFrames);
    }
    for (size_t k = 2; k < decodedA.size(); ++k) {
        EXPECT_EQ(decodedA[k] - decodedA[k - 2], 1u) << k;
        EXPECT_EQ(decodedB[k] - decodedB[k - 2], 1u) << k;
    }
    // A speech frame in sequence ends DTX before it is decoded.
    const Pcm more = sine(300, 8000, 160, 6000);
    auto speech = amrPackets(more, false, 0, uint16_t(sent.size() + 1), uint32_t(sent.size() * 160));
    deliver(a, speech[0], t);
    g_nowMs = t;
    step(a.jbc(), out);
    EXPECT_EQ(a.jbc().dtx, 0);
}

TEST(JitterBufferPlayout, SilenceIsDroppedWhenMoreThanThreeTimesTheTargetIsInHand)
{
    struct Case {
        const char* name;
        double peak;
        bool dropped;
    };
    for (const Case& c : {Case{"silence", 0, true}, Case{"tone", 8000, false}}) {
        SCOPED_TRACE(c.name);
        const Pcm signal = sine(300, 8000, 8000 * 6, c.peak);
        const auto sent = pcmuPackets(signal);
        Instance inst(kPcmu);
        // After the start the sender pushes 600 ms ahead at once, then
        // goes on in time.
        std::vector<Arrival> arrivals;
        for (size_t i = 0; i < sent.size(); ++i)
            arrivals.push_back({i, i < 5 ? 40.0 + 20.0 * double(i) : i < 35 ? 140.0 : 140.0 + 20.0 * double(i - 34)});
        const auto r = replay(inst, sent, arrivals, 5000);
        EXPECT_EQ(r.counts.droppedSilence + r.counts.droppedFifo > 0, c.dropped);
        const double target = 3.0 * (inst.jbc().delayEstimate + 5.0);
        if (c.dropped)
            EXPECT_LE(double(inst.jbc().queueLevel) * 10.0, target + 60.0);
        else
            EXPECT_GE(inst.jbc().queueLevel, 50u);
    }
}

namespace {

std::atomic<uint32_t> g_sharedClock{1000};
uint32_t sharedClock() { return g_sharedClock.load(); }

} // namespace

// The receive thread files packets while the worker steps: every packet-list
// access on both sides is under the one lock (run it under TSan to see).
TEST(JitterBufferPlayout, ReceiveThreadAndWorkerShareThePacketListUnderTheLock)
{
    Instance inst(kPcmu);
    JBC_SetClock(sharedClock);
    const Pcm tone = sine(400, 8000, 8000 * 4, 8000);
    const auto sent = pcmuPackets(tone);
    std::atomic<size_t> filed{0};
    std::thread receiver([&] {
        for (const SentPacket& s : sent) {
            JBC_ProcessRTPPacket(inst.jbc(), packet(s.payload, s.seq, s.ts, s.pt), inst.info, inst.channel,
                                 g_sharedClock.load());
            filed.fetch_add(1);
            std::this_thread::yield();
        }
    });
    auto listed = [&] {
        std::lock_guard<std::mutex> lock(buffJBCMutex);
        return inst.jbc().packetCount;
    };
    size_t handedOut = 0;
    // Bounded by a generous deadline, ending once everything was filed and played.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((filed.load() < sent.size() || listed() > 0) && std::chrono::steady_clock::now() < deadline) {
        g_sharedClock.fetch_add(10);
        handedOut += size_t(JBC_ProcessPacket(inst.jbc(), 1.0f));
        std::this_thread::yield();
    }
    receiver.join();
    JBC_SetClock(virtualClock);
    EXPECT_EQ(filed.load(), sent.size());
    EXPECT_GT(handedOut, 0u);
    EXPECT_EQ(inst.jbc().counts.overflow, 0u);
}
