// The way in: frame numbering from RTP timestamps, ordered filing across
// the 16-bit wrap, duplicates and overflow, frame cutting per payload type,
// and the playout-delay estimator's spike and factor rules.
#include "JbcTestSupport.h"

#include "voice_engine/jbcplc/JitterBufferInput.h"
#include "voice_engine/jbcplc/JitterEstimator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>

using namespace jbc_test;

namespace {

mult_pkt_t frameNumbered(uint16_t number)
{
    mult_pkt_t m{};
    m.frameCount = 1;
    m.frameLength[0] = 80;
    m.frameNumber[0] = number;
    return m;
}

std::vector<uint16_t> listed(const JBC_GlobVars_t& jbc)
{
    std::vector<uint16_t> out;
    for (const InPkt_t* p = jbc.packetHead; p; p = p->next)
        out.push_back(p->frameNumber);
    return out;
}

void file(JBC_GlobVars_t& jbc, uint16_t number)
{
    mult_pkt_t m = frameNumbered(number);
    std::lock_guard<std::mutex> lock(buffJBCMutex);
    enqueue(jbc, m, 0);
}

} // namespace

TEST(JitterBufferInput, FramesAreListedInOrderAcrossTheWrap)
{
    struct Case {
        std::vector<uint16_t> arriving, listedAs;
    };
    const Case cases[] = {
        {{65534, 65535, 0, 1}, {65534, 65535, 0, 1}},
        // A late number from before the wrap sorts after the numbers past it.
        {{65534, 0, 65535, 1}, {65534, 0, 65535, 1}},
        {{3, 1, 2}, {1, 2, 3}},
        {{10, 10, 9}, {9, 10}},
    };
    for (const Case& c : cases) {
        Instance inst(codec("PCMU", 0, 8000, 64000));
        inst.jbc().startPending = 0; // a running stream
        for (uint16_t n : c.arriving)
            file(inst.jbc(), n);
        EXPECT_EQ(listed(inst.jbc()), c.listedAs);
        EXPECT_EQ(inst.jbc().packetCount, int16_t(c.listedAs.size()));
    }
}

TEST(JitterBufferInput, TheFiveHundredAndFirstFrameIsDropped)
{
    Instance inst(codec("PCMU", 0, 8000, 64000));
    for (int i = 0; i < kJbcPacketSlots; ++i)
        file(inst.jbc(), uint16_t(i));
    EXPECT_EQ(inst.jbc().packetCount, kJbcPacketSlots);
    file(inst.jbc(), 600);
    EXPECT_EQ(inst.jbc().packetCount, kJbcPacketSlots);
    EXPECT_EQ(inst.jbc().counts.overflow, 1u);
    EXPECT_EQ(listed(inst.jbc()).back(), 499);
}

TEST(JitterBufferInput, FramesAreCutAndNumberedFromTimestamps)
{
    struct Case {
        const char* name;
        uint8_t pt;
        size_t octets;
        int groups;
        std::vector<int16_t> lengths; // of the last group
    };
    const Case cases[] = {
        {"G.711 160", 0, 160, 1, {80, 80}},
        {"G.711 100", 0, 100, 0, {}},
        {"G.711 240", 8, 240, 1, {80, 80, 80}},
        {"G.711 480", 0, 480, 2, {80, 80, 80}},
        {"comfort noise", 13, 11, 1, {11}},
        {"type 9", 9, 160, 0, {}},
        {"type 18", 18, 20, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Instance inst(codec("PCMU", 0, 8000, 64000));
        inst.jbc().startPending = 0;
        inst.jbc().numbered = 1;
        const std::vector<uint8_t> payload(c.octets, 0xFF);
        mult_pkt_t groups[kJbcMaxGroups];
        const int n = Get_MultFrame(packet(payload, 1, 8000, c.pt), groups, kJbcMaxGroups, inst.jbc(), inst.info,
                                    inst.channel);
        ASSERT_EQ(n, c.groups);
        if (n == 0)
            continue;
        const mult_pkt_t& last = groups[n - 1];
        EXPECT_EQ(std::vector<int16_t>(last.frameLength, last.frameLength + last.frameCount), c.lengths);
        // The last frame carries the packet's timestamp; numbers run on
        // from the reference (0 at timestamp 0) by 80 samples a frame.
        EXPECT_EQ(last.frameTimestamp[last.frameCount - 1], 8000u);
        EXPECT_EQ(last.frameNumber[last.frameCount - 1], 100);
    }
    {
        SCOPED_TRACE("480 octets: two groups of three, the first stamped with its last frame");
        Instance inst(codec("PCMU", 0, 8000, 64000));
        inst.jbc().startPending = 0;
        inst.jbc().numbered = 1;
        const std::vector<uint8_t> payload(480, 0xFF);
        mult_pkt_t g[kJbcMaxGroups];
        ASSERT_EQ(Get_MultFrame(packet(payload, 1, 8000, 0), g, kJbcMaxGroups, inst.jbc(), inst.info, inst.channel), 2);
        EXPECT_EQ(g[0].frameNumber[0], 95);
        EXPECT_EQ(g[0].frameNumber[2], 97);
        EXPECT_EQ(g[0].frameTimestamp[2], 8000u - 3 * 80);
        EXPECT_EQ(g[1].frameNumber[0], 98);
    }
}

TEST(JitterBufferInput, TwoFrameAmrPacketContinuesTheNumbering)
{
    Instance inst(codec("AMR-NB", 96, 8000, 12200));
    JBC_GlobVars_t& jbc = inst.jbc();
    jbc.startPending = 0;
    jbc.numbered = 1;
    jbc.lastFrameNumber = 40;
    jbc.lastFrameTimestamp = 32000 - 2 * 160;
    // Octet-aligned: CMR, two ToC octets (F set on the first), two 12.2 frames.
    std::vector<uint8_t> payload = {0xF0, 0x80 | (7 << 3) | 0x04, (7 << 3) | 0x04};
    payload.resize(3 + 2 * 31, 0x11);
    mult_pkt_t g[kJbcMaxGroups];
    ASSERT_EQ(Get_MultFrame(packet(payload, 9, 32000, 96), g, kJbcMaxGroups, jbc, inst.info, inst.channel), 1);
    ASSERT_EQ(g[0].frameCount, 2);
    EXPECT_EQ(g[0].frameNumber[0], 41);
    EXPECT_EQ(g[0].frameNumber[1], 42);
    EXPECT_EQ(jbc.lastFrameNumber, 42);
}

// Before playout starts, packets are numbered from the first one received,
// in whatever order they come: one sent before it (here across the 16-bit
// wrap) is listed in front of it, where playout will start, and only a
// true duplicate is dropped. 20 ms G.711 packets, two frames each.
TEST(JitterBufferInput, PacketsBeforeTheStartKeepTheSendersOrder)
{
    Instance inst(codec("PCMU", 0, 8000, 64000));
    const std::vector<uint8_t> payload(160, 0xFF);
    auto arrive = [&](uint16_t sequence, uint32_t timestamp) {
        JBC_ProcessRTPPacket(inst.jbc(), packet(payload, sequence, timestamp, 0), inst.info, inst.channel,
                             1000 + 20 * sequence);
    };
    arrive(2, 160); // frames 65535 and 0
    arrive(1, 0);   // sent first, arriving second
    arrive(3, 320);
    arrive(2, 160); // again
    EXPECT_EQ(listed(inst.jbc()), (std::vector<uint16_t>{65533, 65534, 65535, 0, 1, 2}));
    EXPECT_EQ(inst.jbc().counts.duplicates, 2u);
}

// Once playout has started, a packet that repeats the timestamp last decoded
// is dropped before it is cut; the comparison has a 16-bit wrap window, so a
// timestamp 65536 ahead counts as the same one.
TEST(JitterBufferInput, ARepeatOfTheDecodedTimestampIsDroppedWithinTheWrapWindow)
{
    Instance inst(codec("PCMU", 0, 8000, 64000));
    JBC_GlobVars_t& jbc = inst.jbc();
    const std::vector<uint8_t> payload(160, 0xFF);
    jbc.startPending = 0;
    jbc.decodeTimestamp = 1000;
    const struct {
        uint32_t timestamp;
        bool dropped;
    } cases[] = {{1000, true}, {1000 + 65536, true}, {1000 + 65435, false}, {1160, false}};
    uint16_t sequence = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timestamp);
        const auto stale = jbc.counts.stale;
        const auto listedBefore = jbc.packetCount;
        JBC_ProcessRTPPacket(jbc, packet(payload, sequence, c.timestamp, 0), inst.info, inst.channel,
                             1000 + 20 * sequence);
        ++sequence;
        EXPECT_EQ(jbc.counts.stale - stale, c.dropped ? 1u : 0u);
        EXPECT_EQ(jbc.packetCount - listedBefore, c.dropped ? 0 : 2);
    }
}

TEST(JitterBufferInput, ADelaySpikeIsKeptOutOfTheStatistics)
{
    Instance inst(codec("AMR-NB", 96, 8000, 12200));
    JBC_GlobVars_t& jbc = inst.jbc();
    NetMon_t& nm = *jbc.estimator;
    uint32_t t = 1000;
    uint16_t seq = 1;
    auto arrive = [&](uint16_t s, uint32_t at) { EstimateJitter(jbc, at, s, uint32_t(s) * 160); };
    for (; seq <= 50; ++seq, t += 20)
        arrive(seq, t + (seq % 3)); // a little jitter
    float window[10];
    std::copy(nm.deviations, nm.deviations + 10, window);
    const float mean = nm.mean, variation = nm.variation;
    // An in-order packet 200 ms after its predecessor in 20 ms traffic
    // starts a spike with a limit of (200 + 20) / 20 packets.
    t = nm.lastArrival + 200;
    arrive(seq, t);
    EXPECT_EQ(nm.mode, 2);
    EXPECT_FLOAT_EQ(nm.spikeLimit, 11.0f);
    EXPECT_EQ(nm.spikeRemaining, 0);
    // Nothing is missing: the next packet ends it, and mean and variation
    // continue from their values before the spike.
    const float n = 20.0f - 20.0f;
    arrive(uint16_t(seq + 1), t + 20);
    EXPECT_EQ(nm.mode, 1);
    const float expectedMean = n > 0 ? 0.75f * mean + 0.25f * n : 0.9375f * mean + 0.0625f * n;
    EXPECT_FLOAT_EQ(nm.mean, expectedMean);
    EXPECT_FLOAT_EQ(nm.variation, 0.9375f * variation + 0.0625f * float(int(std::fabs(expectedMean - n))));
    // The deviation window has not seen it.
    EXPECT_TRUE(std::equal(window, window + 10, nm.deviations));
}

TEST(JitterBufferInput, SpikeEndsAfterMoreThanItsLimitOfInOrderPackets)
{
    Instance inst(codec("AMR-NB", 96, 8000, 12200));
    JBC_GlobVars_t& jbc = inst.jbc();
    NetMon_t& nm = *jbc.estimator;
    for (uint16_t s = 1; s <= 20; ++s)
        EstimateJitter(jbc, 1000 + s * 20u, s, s * 160u);
    const float mean = nm.mean, variation = nm.variation;
    // 21 never comes; 22 is 180 ms late: (180 + 2 x 20) / 20 = 11.
    uint32_t t = 1000 + 20 * 20 + 180;
    EstimateJitter(jbc, t, 22, 22 * 160);
    ASSERT_FLOAT_EQ(nm.spikeLimit, 11.0f);
    ASSERT_EQ(nm.mode, 2);
    int packets = 0;
    for (uint16_t s = 23; nm.mode == 2 && s < 60; ++s, ++packets)
        EstimateJitter(jbc, t += 20, s, s * 160u);
    EXPECT_EQ(packets, 12); // more than 11
    // Restored to the values from before the spike, then one update.
    EXPECT_NEAR(nm.mean, 0.9375f * mean + 0.0625f * 0.0f, 1e-3);
    (void)variation;
}

TEST(JitterBufferInput, SmallMeanAndVariationTakeTheLargestDeviationPlusFive)
{
    Instance inst(codec("AMR-NB", 96, 8000, 12200));
    JBC_GlobVars_t& jbc = inst.jbc();
    for (uint16_t s = 1; s <= 30; ++s)
        EstimateJitter(jbc, 1000 + s * 20u, s, s * 160u);
    const NetMon_t& nm = *jbc.estimator;
    ASSERT_LT(std::fabs(nm.mean) + std::fabs(nm.variation), 1.0f);
    EXPECT_FLOAT_EQ(nm.estimate, nm.mean + (nm.largestDeviation + 5.0f) * nm.variation);
    // Steady 40 ms changes: the factor is 2.0.
    for (uint16_t s = 31; s <= 80; ++s)
        EstimateJitter(jbc, 1000 + s * 20u + (s % 2) * 40u, s, s * 160u);
    EXPECT_FLOAT_EQ(nm.estimate, nm.mean + 2.0f * nm.variation);
}
