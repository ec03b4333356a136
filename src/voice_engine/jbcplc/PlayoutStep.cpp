// The jitter buffer's playout step, once per 10 ms tick and stream: when to
// take packets, keeping the buffered amount near its target, and whether a
// frame is played, shortened, concealed or merged back.
#include "voice_engine/jbcplc/PlayoutStep.h"

#include "voice_engine/dal/ZTrace.h"
#include "voice_engine/jbcplc/FrameBuffers.h"
#include "voice_engine/jbcplc/FrameDecoder.h"
#include "voice_engine/jbcplc/JitterBufferInstances.h"
#include "voice_engine/jbcplc/LossConcealment.h"
#include "voice_engine/jbcplc/PacketQueue.h"
#include "voice_engine/jbcplc/SampleOps.h"
#include "voice_engine/jbcplc/TimeScale.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Makes one tick of sound per stream. Ctrl_Dequeue decides under the packet lock whether packets
// leave the list; they are decoded with the lock released, and the state of the current and next
// frames then selects playing, merging, bridging a gap or concealing. The two frame slots swap
// roles through a toggle, so next becomes current without a copy. The result goes into a ring
// whose fill decides whether a tick has to produce anything, and FifoControl asks for less when
// the queue stands too high.
bool isSilk(const JBC_GlobVars_t& jbc) { return std::strcmp(jbc.codecName, "SILK") == 0; }

PcmInfo_t& currentFrame(JBC_GlobVars_t& jbc) { return jbc.bufferToggle ? jbc.frameB : jbc.frameA; }
PcmInfo_t& nextFrame(JBC_GlobVars_t& jbc) { return jbc.bufferToggle ? jbc.frameA : jbc.frameB; }
void flip(JBC_GlobVars_t& jbc) { jbc.bufferToggle = int16_t(!jbc.bufferToggle); }

// 480 samples at 48000 give 10 ms; the floor of 1 keeps a rate of zero out of the division.
int bufferedMs(const JBC_GlobVars_t& jbc) { return jbc.buffered * 1000 / std::max<int>(jbc.sampleRate, 1); }

// How long the frame waited from its arrival until its samples are played out.
void latencySample(JBC_GlobVars_t& jbc, uint32_t frameTimestamp)
{
    // The unsigned difference is read as signed, so it survives a wrap of the clock: at 1000 with
    // 20 ms buffered, a frame stamped 940 counts as 80.
    jbc.latencySum += double(int32_t(jbc.now + uint32_t(bufferedMs(jbc)) - frameTimestamp));
    ++jbc.latencyCount;
}

int16_t gapToNextFrame(const PcmInfo_t& current, const PcmInfo_t& next, JBC_GlobVars_t& jbc)
{
    if (next.empty)
        return kJbcNoGap;
    // A merge left in mode 1 is only half done; a gap of 0 lets any concealed step select bridge
    // again, which completes it.
    if (jbc.mergeMode == 1)
        return 0;
    std::lock_guard<std::mutex> lock(buffJBCMutex);
    const int16_t g = GetDiffSeqnum_Frame2Next(jbc, current.blockNumber);
    return g < 0 ? kJbcNoGap : g;
}

// Concealment of n samples (at least T + E + 1) into out as 16-bit samples.
int conceal(PcmInfo_t& current, PcmInfo_t& next, int16_t* out, int wanted, int extra, JBC_GlobVars_t& jbc)
{
    if (wanted <= jbc.tolerance + extra)
        wanted = jbc.tolerance + extra + 1;
    // Background concealment can add up to 39 samples to a request of at most a block, so the cap
    // leaves room for them in the buffer.
    wanted = std::min(wanted, kJbcStepBuffer / 2);
    float f[kJbcStepBuffer];
    const int n = scalePacket(current, next, current.delayed, f, jbc, int16_t(wanted), kScaleConceal);
    convertfs(f, out, n);
    ++jbc.concealedCount;
    ++jbc.counts.concealed;
    return n;
}

// A merge mode 1 or 2 towards a real frame gap blocks ahead.
int bridge(PcmInfo_t& current, PcmInfo_t& next, int16_t* out, int16_t gap, int extra, JBC_GlobVars_t& jbc)
{
    // A bridge takes two calls: the first runs in mode 1, the second in mode 2. The concealment
    // count is cleared only after the second, because it must exceed the gap for that call to be
    // selected.
    jbc.mergeMode = int16_t(jbc.mergeMode == 1 ? 2 : 1);
    const int wanted = std::max(jbc.block + extra - jbc.buffered, int(jbc.halfBlock));
    std::memcpy(out, next.delayed, size_t(jbc.block) * sizeof(int16_t));
    const int n = merge(current, next, out, int16_t(wanted), jbc.mergeMode, jbc);
    current.empty = 1;
    next.empty = 1;
    jbc.mergedThisStep = 1;
    jbc.resync = 0;
    if (jbc.mergeMode == 1) {
        // With current at block 100 and a gap of 3 the slot gets 102, one short of where the gap
        // ends; the flip then makes it the current one.
        next.blockNumber = uint16_t(current.blockNumber + gap - 1);
    } else {
        jbc.concealedCount = 0;
        jbc.fadePosition = 0;
    }
    flip(jbc);
    ++jbc.counts.merged;
    ++jbc.counts.bridged;
    latencySample(jbc, next.timestamp);
    return n;
}

// Whether this stream's packets have lately come out of order or too late.
bool packetsComeLate(const JBC_GlobVars_t& jbc)
{
    const uint32_t at = jbcObserve(jbc.lateArrivalMs);
    // The receive thread stamps by its own reading of the clock, which may be a little ahead.
    return at && int32_t(jbc.now - at) <= int32_t(kJbcLateMemoryMs);
}

// On a stream whose packets come late, the frames of one missing packet just
// before a head that came less than half a packet time ago are waited for: a
// late packet then takes its place after the concealment instead of being
// passed over, and the buffer is that much deeper for the next one. A wait
// that ends without the frames (they were lost) ends the waiting until a
// packet comes late again.
bool waitsForLatePacket(JBC_GlobVars_t& jbc)
{
    if (!packetsComeLate(jbc))
        return false;
    const InPkt_t& head = *jbc.packetHead;
    // With frame 10 decoded last, a head of 13 and 20 ms frames, two frames are missing, which is
    // 40 ms.
    const int missingMs = (jbcDiff16(head.frameNumber, jbc.lastDecodedFrame) - 1) * jbc.frameDuration;
    if (missingMs <= 0 || missingMs > kJbcPacketMs)
        return false;
    if (int32_t(jbc.now - head.arrival) < kJbcPacketMs / 2)
        return true;
    // Clearing the stamp also takes the extra depth back out of FifoControl, which asks
    // packetsComeLate too.
    jbcPublish(jbc.lateArrivalMs, uint32_t(0));
    return false;
}

} // namespace

double JBC_AverageLatencyMs(const JBC_GlobVars_t& jbc)
{
    if (jbc.latencyCount == 0)
        return 0.0;
    // The samples held back by the delay line are not part of the single measurements, so their
    // time is added to the average here.
    return jbc.latencySum / jbc.latencyCount + double(jbc.delayLength) * 1000.0 / std::max<int>(jbc.sampleRate, 1);
}

// Returns nonzero when packets should be taken now, and expects buffJBCMutex held. It is more than
// a query: stale heads are dropped, and the block and frame positions may be moved to fit the
// head.
int Ctrl_Dequeue(PcmInfo_t& current, PcmInfo_t& next, JBC_GlobVars_t& jbc)
{
    if (!jbc.packetHead)
        return 0;
    const int bpf = jbc.blocksPerFrame;
    auto headBlock = [&] { return uint16_t(jbc.packetHead->frameNumber * bpf); };
    if (jbc.startPending) {
        // Acts as if the frame before the head had just been played: with 2 blocks per frame and a
        // head of 50, both block numbers become 99.
        jbc.lastDecodedFrame = uint16_t(jbc.packetHead->frameNumber - 1);
        jbc.decodedFrames = 0;
        jbc.lastPlayedBlock = uint16_t(headBlock() - 1);
        current.blockNumber = uint16_t(headBlock() - 1);
    } else {
        while (jbc.packetHead && !jbcAfter(jbc.packetHead->frameNumber, jbc.lastDecodedFrame)) {
            const int away = std::abs(jbcDiff16(current.blockNumber, uint16_t(jbc.lastDecodedFrame * bpf + 1)));
            // A head not after the last decoded frame is normally stale. With the position more
            // than 100 blocks off, or over 100 losses in a row, the numbering is taken to have
            // restarted; otherwise every packet of the new numbering could be dropped as old.
            if (away > 100 || jbc.lostSilkFrames > 100 || jbc.concealedCount > 100) {
                jbc.lastDecodedFrame = uint16_t(jbc.packetHead->frameNumber - 1);
                jbc.decodedFrames = 0;
                current.blockNumber = uint16_t(headBlock() - 1);
                break;
            }
            // A repeat of a decoded frame is only dropped; a frame that was
            // passed over shows that this stream's packets can come late.
            if (JBC_WasPassedOver(jbc, jbc.packetHead->frameNumber)) {
                // Zero stands for no late packet, so the lowest bit is set to keep a clock reading
                // of 0 from being lost.
                jbcPublish(jbc.lateArrivalMs, jbc.now | 1);
                ++jbc.counts.late;
            }
            JBC_DropHeadPacket(jbc);
            ++jbc.counts.stale;
        }
        if (!jbc.packetHead)
            return 0;
        if (waitsForLatePacket(jbc))
            return 0;
    }
    const uint16_t h = headBlock();
    if (!next.empty) {
        const int16_t a = int16_t(h - next.blockNumber);
        // While next is still filled, the head is taken only if it starts at next's block or the
        // one after; a head further on stays in the list.
        return a == 0 || a == 1;
    }
    const int16_t a = GetDiffSeqnum_Frame2Pkt(jbc, current.blockNumber);
    const bool concealing = jbc.concealedCount != 0 || jbc.lostSilkFrames != 0;
    if (a == 0 || a == 1)
        return 1;
    if (a < 0) {
        // The head lies behind current's number but was never played, so an empty current is moved
        // back to it instead of the frame being lost.
        if (current.empty && jbcAfter(h, jbc.lastPlayedBlock)) {
            current.blockNumber = h;
            // Nothing is missing between the last played block and this one, so plc_add_to_history
            // may play it plainly instead of merging.
            if (concealing && h == uint16_t(jbc.lastPlayedBlock + 1))
                jbc.resync = 1;
            return 1;
        }
        return 0;
    }
    // During concealment a head further ahead is taken once the time since arrivalCurrent exceeds
    // the estimate by more than 1 ms, so a lost frame cannot hold up those behind it.
    if (float(int32_t(jbc.now - uint32_t(jbc.arrivalCurrent))) > jbcObserve(jbc.delayEstimate) + 1.0f && concealing &&
        current.empty) {
        current.blockNumber = h;
        return 1;
    }
    return isSilk(jbc) && a == 2 && current.empty ? 1 : 0;
}

// Replaces current and next with the first two listed blocks when at least four silent ones lead
// the list, and returns 1 if it did. With fewer, it decodes more first, but only if latency is
// high enough: with an estimate of 40 ms and 2 silent blocks it must exceed 100 ms.
int OmitSilencePCMFrame(PcmInfo_t& current, PcmInfo_t& next, uint32_t packetsInSequence, uint32_t averageLatencyMs,
                        JBC_GlobVars_t& jbc)
{
    int silent = 0;
    bool allSilent = true;
    InPcm_t* walked = nullptr;
    for (InPcm_t* p = jbc.pcmHead; p; p = p->next) {
        walked = p;
        if (JBC_ClassOf(*p, jbc) != 0) {
            allSilent = false;
            break;
        }
        ++silent;
    }
    if (silent >= 4) {
        current.empty = next.empty = 1;
        GetFrame(current, jbc);
        GetFrame(next, jbc);
        jbc.counts.droppedSilence += 2;
        return 1;
    }
    if (!allSilent || double(averageLatencyMs) - 2.0 * jbcObserve(jbc.delayEstimate) <= 10.0 * silent)
        return 0;
    uint32_t budget = packetsInSequence;
    while (silent < 4 && budget > 0 && allSilent) {
        if (DecodeSequentialPkt(jbc, budget) == 0)
            break;
        // walked is the last block already examined, so each pass counts only what was newly
        // decoded.
        InPcm_t* p = walked ? walked->next : jbc.pcmHead;
        for (; p; p = p->next) {
            walked = p;
            if (JBC_ClassOf(*p, jbc) != 0) {
                allSilent = false;
                break;
            }
            ++silent;
        }
    }
    if (silent < 4)
        return 0;
    int16_t kept[kJbcFrameMax];
    // GetFrame overwrites these samples, so they are kept and then overlapped with the block that
    // replaces them, which smooths the cut.
    std::memcpy(kept, current.delayed, size_t(jbc.block) * sizeof(int16_t));
    current.empty = 1;
    GetFrame(current, jbc);
    float a[kJbcFrameMax], b[kJbcFrameMax];
    copysf(kept, a, jbc.block);
    copysf(current.delayed, b, jbc.block);
    overlapadd_f(a, b, b, jbc.block);
    convertfs(b, current.delayed, jbc.block);
    next.empty = 1;
    GetFrame(next, jbc);
    jbc.counts.droppedSilence += 2;
    return 1;
}

// Sets fifoAdjustment to minus one block when too much is queued, otherwise to 0; Tw_Jbc adds it
// to the block length to get the samples it asks for.
void FifoControl(PcmInfo_t& current, PcmInfo_t& next, JBC_GlobVars_t& jbc)
{
    // While packets come late, the depth that takes them in is kept as well.
    const float estimate = jbcObserve(jbc.delayEstimate) + (packetsComeLate(jbc) ? float(kJbcPacketMs) : 0.0f);
    const int target = int(estimate);
    // While a concealment is open the classes keep the values it ran with, since currentClass
    // selects between synthesis and repeated history.
    if (jbc.concealedCount == 0 || jbc.resync) {
        jbc.previousClass = jbc.currentClass;
        jbc.currentClass = current.cls;
        jbc.nextClass = next.cls;
    }
    int s = 0;
    {
        std::lock_guard<std::mutex> lock(buffJBCMutex);
        s = Cnt_Sequential_Pkt(jbc, jbc.lastDecodedFrame);
    }
    // The level is in blocks: a blockCount of 3, 2 sequential packets of 2 blocks and a filled
    // next make 3 + 4 + 1 = 8.
    const int level = jbc.blockCount + s * jbc.blocksPerFrame + (next.empty ? 0 : 1);
    jbc.queueLevel = uint32_t(level);
    jbc.silenceTime = current.cls == 0 ? jbc.silenceTime + 10 : 0;

    const int16_t* f = jbc.fifoFactor;
    // silenceTime grows by 10 per silent block, so it first passes 30 at the fourth; level times
    // 10 is the queued time in ms.
    if (!current.empty && !next.empty && current.cls == 0 && next.cls == 0 && jbc.silenceTime > 30 &&
        (target + f[1]) * f[0] < level * 10)
        OmitSilencePCMFrame(current, next, uint32_t(s), uint32_t(std::max(JBC_AverageLatencyMs(jbc), 0.0)), jbc);

    const int b = jbc.block;
    if (jbc.estimator && jbcObserve(jbc.estimator->variation) > 5.0f && target > 15)
        jbc.fifoAdjustment = float(level) >= (estimate + f[3]) * f[2] / 10.0f ? int16_t(-b) : int16_t(0);
    else
        jbc.fifoAdjustment = jbc.smoothedTarget > 10 && level > 6 ? int16_t(-b) : int16_t(0);
    // Shortening is confined to settled background. It is also called off on a sudden rise, such
    // as from 4 to 9 blocks, and right after a merge.
    if ((level > 2 * jbc.previousLevel && jbc.currentClass == 0) || jbc.currentClass != 0 ||
        (level != 0 && jbc.previousClass != 0) || jbc.mergedLastStep)
        jbc.fifoAdjustment = 0;
    // Both values are stored after their use above, so the tests see the previous call. A smoothed
    // target of 40 with a new target of 20 goes to 30, then 25.
    jbc.previousLevel = int16_t(level);
    jbc.smoothedTarget = int16_t((jbc.smoothedTarget + target) / 2);
}

// Expects current's block in out and returns the samples written over it. An open concealment ends
// by plain playing on a resync, or by a merge when next is filled; otherwise the gap is weighed
// against the concealed steps. With none open, the block is played.
int plc_add_to_history(int16_t* out, int16_t wanted, PcmInfo_t& current, PcmInfo_t& next, int16_t extra,
                       JBC_GlobVars_t& jbc)
{
    const int b = jbc.block;
    float f[kJbcStepBuffer];
    // With a block of 160, no extra, 40 buffered and 80 produced, 40 samples are still owed.
    auto owed = [&](int produced) { return b + extra - jbc.buffered - produced; };
    // What a step still owes after its real block: the next frame played, or concealment.
    auto rest = [&](int n) {
        const int r = owed(n);
        if (r <= 0)
            return n;
        if (next.empty)
            return n + conceal(current, next, out + n, r, extra, jbc);
        // The two frames change places in this call because next is the one being played.
        const int m = scalePacket(next, current, next.delayed, f, jbc, int16_t(b), kScalePlay);
        convertfs(f, out + n, m);
        next.blockNumber = uint16_t(next.blockNumber + 1);
        return n + m;
    };

    if (jbc.concealedCount != 0) {
        if (jbc.resync && !jbc.mergedLastStep) {
            int n = scalePacket(current, next, out, f, jbc, int16_t(b), kScalePlay);
            convertfs(f, out, n);
            // scalePacket starts a new analysis only at a count of 0, so a tail concealed by rest
            // must not inherit the old count.
            jbc.concealedCount = 0;
            n = rest(n);
            // rest may have concealed and counted a tail; clearing again keeps the next step from
            // seeing an open concealment.
            jbc.concealedCount = 0;
            jbc.fadePosition = 0;
            jbc.resync = 0;
            flip(jbc);
            latencySample(jbc, current.timestamp);
            return n;
        }
        if (!next.empty) {
            // Mode 2 completes a merge begun in mode 1, while mode 0 is used when none was begun.
            jbc.mergeMode = int16_t(jbc.mergeMode == 1 ? 2 : 0);
            const int w = std::max(b + extra - jbc.buffered, int(jbc.halfBlock));
            const int n = merge(current, next, out, int16_t(w), jbc.mergeMode, jbc);
            if (jbc.mergeMode != 2) {
                current.empty = 1;
                flip(jbc);
            }
            jbc.mergedThisStep = 1;
            jbc.fadePosition = 0;
            jbc.resync = 0;
            jbc.concealedCount = 0;
            jbc.gapToNext = 0;
            ++jbc.counts.merged;
            latencySample(jbc, current.timestamp);
            return n;
        }
        const int16_t gap = gapToNextFrame(current, next, jbc);
        if (gap < jbc.concealedCount)
            return bridge(current, next, out, gap, extra, jbc);
        return conceal(current, next, out, owed(0), extra, jbc);
    }

    const int16_t adjustment = jbc.fifoAdjustment;
    int n = scalePacket(current, next, out, f, jbc, wanted, kScalePlay);
    convertfs(f, out, n);
    if (n > b)
        ++jbc.counts.droppedFifo;
    // Cleared before rest but not after it: a tail concealed there stays counted, so the next step
    // knows it has to join back to real signal.
    jbc.concealedCount = 0;
    n = rest(n);
    flip(jbc);
    jbc.resync = 0;
    latencySample(jbc, current.timestamp);
    if (adjustment < -jbc.tolerance && !next.empty) {
        // 160 samples at 16000 are 10 ms, which makes the two constants cancel and leaves now plus
        // the buffered time minus next's timestamp.
        const int produced = n * 1000 / std::max<int>(jbc.sampleRate, 1);
        jbc.latencySum += double(int32_t(jbc.now + 10u - uint32_t(20 - produced) + uint32_t(bufferedMs(jbc)) -
                                         next.timestamp));
        ++jbc.latencyCount;
    }
    return n;
}

// On entry count holds the extra samples wanted beyond a block, on return the number handed out.
// The result is 0 only while the start is pending, when the output is silence.
int Tw_Jbc(int16_t& count, float gain, JBC_GlobVars_t& jbc)
{
    const int extra = std::clamp<int>(count, 0, kJbcWaveoutMax - jbc.block);
    const int b = jbc.block;
    jbc.now = JBC_NowMs();
    ++jbc.counts.steps;
    PcmInfo_t& current = currentFrame(jbc);
    PcmInfo_t& next = nextFrame(jbc);

    // The decision and the dequeue share one lock so that the head judged is the head taken;
    // decoding runs outside it.
    std::unique_lock<std::mutex> lock(buffJBCMutex);
    if (Ctrl_Dequeue(current, next, jbc)) {
        dequeueLocked(jbc.currentPacket, jbc.nextPacket, jbc);
        lock.unlock();
        if (!jbc.currentPacket.empty) {
            // A break in the frame numbers passes 1 to DecodePkt, unless dtx was set: then the
            // break ends a pause and is passed as 0.
            if (!jbc.dtx && jbcDiff16(jbc.currentPacket.frameNumber, jbc.lastDecodedFrame) != 1) {
                DecodePkt(jbc.currentPacket, jbc.nextPacket, 1, jbc);
            } else {
                jbc.dtx = 0;
                DecodePkt(jbc.currentPacket, jbc.nextPacket, 0, jbc);
            }
            if (jbc.dtx)
                jbc.DTX_op = 0;
        }
    } else if (jbc.dtx && !jbc.packetHead) {
        lock.unlock();
        if (jbc.DTX_op && !jbc.telephoneEvent) {
            // The decoder keeps making comfort noise from the last SID frame.
            if (!jbc.nextPacket.empty && jbc.nextPacket.frameNumber == jbc.lastDecodedFrame)
                jbc.currentPacket = jbc.nextPacket;
            jbc.nextPacket.empty = 1;
            jbc.currentPacket.empty = 0;
            jbc.currentPacket.frameNumber = jbc.lastDecodedFrame;
            DecodePkt(jbc.currentPacket, jbc.nextPacket, 0, jbc);
        }
        // The flag alternates, so comfort noise is decoded on every second such tick; a packet
        // that sets dtx restarts it at 0, and the first tick after that makes none.
        jbc.DTX_op = int16_t(1 - jbc.DTX_op);
    } else {
        lock.unlock();
        if (jbc.startPending) {
            const int n = b + extra;
            std::memset(jbc.outputFrame, 0, size_t(n) * sizeof(int16_t));
            count = int16_t(n);
            return 0;
        }
    }

    // This runs before Get_NextFrame, so a block it yields can still be used in this tick.
    if (isSilk(jbc) && current.empty && !jbc.pcmHead) {
        PktInfo_t none{};
        none.empty = 1;
        PktInfo_t none2 = none;
        DecodePkt(none, none2, 1, jbc);
    }

    Get_NextFrame(current, next, jbc);
    jbc.nextFollows = int16_t(IsFrame_Sequential(current, next, jbc));

    int16_t out[kJbcStepBuffer];
    int n = -1;
    // If the ring already holds the whole tick, n stays at -1 and nothing is stored.
    if (jbc.buffered < b + extra) {
        if (!current.empty) {
            FifoControl(current, next, jbc);
            // The adjustment is 0 or minus a block, so this asks for a whole block or for nothing.
            const int wanted = std::max(b + jbc.fifoAdjustment, 0);
            std::memcpy(out, current.delayed, size_t(b) * sizeof(int16_t));
            n = plc_add_to_history(out, int16_t(wanted), current, next, int16_t(extra), jbc);
        } else if (jbc.nextFollows) {
            jbc.nextClass = next.cls;
            const int wanted = std::max(b + extra - jbc.buffered, int(jbc.halfBlock));
            std::memcpy(out, next.delayed, size_t(b) * sizeof(int16_t));
            if (jbc.mergeMode == 1) {
                n = merge(current, next, out, int16_t(wanted), 2, jbc);
                jbc.mergeMode = 2;
                jbc.resync = 0;
            } else {
                n = merge(current, next, out, int16_t(wanted), 0, jbc);
                jbc.mergeMode = 0;
            }
            next.empty = 1;
            // The block is used up, and after the flip this slot is the current one: empty and
            // numbered one further on.
            next.blockNumber = uint16_t(next.blockNumber + 1);
            jbc.mergedThisStep = 1;
            jbc.fadePosition = 0;
            jbc.concealedCount = 0;
            jbc.gapToNext = 0;
            jbc.resync = 0;
            flip(jbc);
            ++jbc.counts.merged;
            latencySample(jbc, next.timestamp);
        } else {
            jbc.gapToNext = gapToNextFrame(current, next, jbc);
            // Bridging waits until more steps were concealed than the gap is long: with a gap of
            // 3, until four are counted.
            if (jbc.gapToNext < kJbcNoGap && jbc.concealedCount > jbc.gapToNext) {
                n = bridge(current, next, out, jbc.gapToNext, int16_t(extra), jbc);
            } else {
                n = conceal(current, next, out, b + extra - jbc.buffered, extra, jbc);
                // A filled next keeps its place until its turn; a flip would make it current too
                // early.
                if (next.empty)
                    flip(jbc);
            }
            jbc.resync = 0;
        }
    }
    if (n >= 0)
        Store2pcmbuff(out, int16_t(std::min(n, kJbcStepBuffer)), current, jbc);

    if (gain != 1.0f) {
        JbcStorage& s = *jbc.storage;
        // Only the samples due in this tick are scaled in the ring; later ones wait for the gain
        // of their own tick.
        const int m = std::min<int>(b + extra, jbc.buffered);
        for (int i = 0, r = s.outRead; i < m; ++i, r = (r + 1) % kJbcRing) {
            const float v = float(s.OutPcm[r]) * gain + 0.5f;
            // The limits are tested before the conversion because an out-of-range float has no
            // defined 16-bit value; 30000 at gain 2 becomes 32767.
            s.OutPcm[r] = v >= 32767.0f ? int16_t(32767) : v <= -32768.0f ? int16_t(-32768) : int16_t(v);
        }
    }
    count = Play2waveout(jbc, int16_t(extra));
    return 1;
}

int JBC_ProcessPacket(JBC_GlobVars_t& jbc, float rxGain)
{
    int16_t count = 0;
    if (Tw_Jbc(count, rxGain, jbc) == 0) {
        _ZTrace("## Tw_Jbc return 0");
        return 0;
    }
    return count;
}
