// Time scaling in play mode: a whole block dropped by a pitch-synchronous
// splice (or not at all when the best splice lies in the first block), and
// real speech rejoining a concealment at a pitch-period boundary.
#include "JbcTestSupport.h"

#include "voice_engine/jbcplc/FrameBuffers.h"
#include "voice_engine/jbcplc/LossConcealment.h"
#include "voice_engine/jbcplc/TimeScale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace jbc_test;

namespace {

int16_t periodic(int n, int period) { return int16_t(std::lround(6000.0 * std::sin(2.0 * M_PI * n / period))); }

// History up to the current block, the current and the next frame of one
// periodic signal at 8 kHz (block 80).
void fill(JBC_GlobVars_t& jbc, int period)
{
    const int b = jbc.block, h = jbc.historyLength;
    for (int i = 0; i < h; ++i)
        jbc.history[i] = periodic(i - h, period);
    PcmInfo_t& cur = jbc.frameA;
    PcmInfo_t& next = jbc.frameB;
    for (int i = 0; i < b; ++i) {
        cur.delayed[i] = periodic(i, period);
        next.delayed[i] = periodic(b + i, period);
    }
    cur.empty = next.empty = 0;
    cur.blockNumber = 10;
    next.blockNumber = 11;
}

} // namespace

TEST(JitterBufferTimeScale, AWholeBlockIsDroppedOnlyWhereTheSpliceAllows)
{
    struct Case {
        int period;
        int produced; // o samples for two frames, or both frames unchanged
    };
    // Period 100: the best splice lies at 60, inside the first block.
    // Period 50: the later of the equal matches, 110, turns 20 ms into 110 samples.
    for (const Case& c : {Case{100, 160}, Case{50, 110}}) {
        SCOPED_TRACE(c.period);
        Instance inst(codec("PCMU", 0, 8000, 64000));
        JBC_GlobVars_t& jbc = inst.jbc();
        fill(jbc, c.period);
        float out[kJbcStepBuffer];
        const int n = scalePacket(jbc.frameA, jbc.frameB, jbc.frameA.delayed, out, jbc, 0, kScalePlay);
        EXPECT_EQ(n, c.produced);
        EXPECT_EQ(jbc.frameA.empty, 1);
        EXPECT_EQ(jbc.frameB.empty, 1);
        EXPECT_EQ(jbc.frameB.blockNumber, 12);
        // The splice keeps the signal continuous: the output is the same
        // periodic signal throughout (the cross-fade's windows sum to one
        // within pi / (2n - 1)).
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(out[i], periodic(i, c.period), 6000.0f * float(M_PI / 99.0)) << i;
    }
}

TEST(JitterBufferTimeScale, RealSpeechRejoinsAtAPitchPeriodBoundaryAfterConcealment)
{
    Instance inst(codec("PCMU", 0, 8000, 64000));
    JBC_GlobVars_t& jbc = inst.jbc();
    fill(jbc, 57);
    for (int i = 0; i < jbc.block + jbc.delayLength; ++i)
        jbc.delayLine[i] = periodic(i, 57);
    jbc.currentClass = 6;
    jbc.frameA.empty = 1;
    jbc.frameB.empty = 1;
    float out[kJbcStepBuffer];
    ASSERT_EQ(scalePacket(jbc.frameA, jbc.frameB, jbc.frameA.delayed, out, jbc, 80, kScaleConceal), 80);
    jbc.concealedCount = 1;
    const int p = jbc.lp.pitch, phase = jbc.lp.phase;
    EXPECT_GE(p, jbc.minLag);
    EXPECT_LT(p, jbc.maxLag);
    int owed = phase > 0 ? p - phase : -phase;
    while (owed < jbc.delayLength)
        owed += p;

    jbc.frameA.empty = 0;
    for (int i = 0; i < jbc.block; ++i)
        jbc.frameA.delayed[i] = int16_t(1000 + i);
    const int n = scalePacket(jbc.frameA, jbc.frameB, jbc.frameA.delayed, out, jbc, 80, kScalePlay);
    EXPECT_EQ(n, owed + jbc.block - jbc.delayLength);
    EXPECT_EQ(jbc.frameA.empty, 1);
    // The real block follows from its sample D, scaled by the fading-in gain.
    for (int i = 0; i < jbc.block - jbc.delayLength; ++i)
        ASSERT_NEAR(out[owed + i], 1000.0f + float(jbc.delayLength + i), 30.0f) << i;
}

TEST(JitterBufferTimeScale, ABridgeLeavesACarryThatFadesIntoTheFollowingOutput)
{
    Instance inst(codec("PCMU", 0, 8000, 64000));
    JBC_GlobVars_t& jbc = inst.jbc();
    fill(jbc, 57);
    for (int i = 0; i < jbc.block + jbc.delayLength; ++i)
        jbc.delayLine[i] = periodic(i, 57);
    jbc.currentClass = 6;
    jbc.frameA.empty = 1; // the current frame is missing, the next one is further on
    float out[kJbcStepBuffer];
    scalePacket(jbc.frameA, jbc.frameB, jbc.frameA.delayed, out, jbc, 80, kScaleConceal);
    jbc.concealedCount = 3;

    const int b = jbc.block, d = jbc.delayLength;
    int16_t block[kJbcStepBuffer];
    std::copy(jbc.frameB.delayed, jbc.frameB.delayed + b, block);
    EXPECT_EQ(merge(jbc.frameA, jbc.frameB, block, 80, 1, jbc), 80);
    EXPECT_EQ(jbc.carryLength, d + jbc.matchOffset + 2 * b);

    // The carry fades out over its whole length under what follows.
    const int length = jbc.carryLength;
    std::fill(jbc.carry, jbc.carry + length, 0.0f);
    int16_t next[80];
    std::fill(next, next + 80, int16_t(10000));
    jbc.mergedThisStep = 0;
    Store2pcmbuff(next, 80, jbc.frameA, jbc);
    EXPECT_EQ(jbc.carryLength, length - 80);
    EXPECT_LT(next[0], 100);
    for (int i = 1; i < 80; ++i)
        ASSERT_GE(next[i], next[i - 1]) << i;
    EXPECT_LT(next[79], 10000 * (0.5 - 0.5 * std::cos(2 * M_PI * 81 / (2 * length - 1))) + 2);

    // The next merge (mode 2) hands out the carry up to the end of its
    // cross-fade into the real block and keeps the rest fading.
    jbc.frameA.empty = 1;
    const int before = jbc.carryLength;
    std::copy(jbc.frameB.delayed, jbc.frameB.delayed + b, block);
    const int n = merge(jbc.frameA, jbc.frameB, block, 80, 2, jbc);
    EXPECT_GT(n, b - d);
    EXPECT_EQ(jbc.carryLength, before - n);
}
