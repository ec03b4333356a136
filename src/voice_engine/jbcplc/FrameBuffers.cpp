// The two 10 ms frame buffers the playout step works on, the classifier's
// look-ahead delay line, the output history ring and each tick's hand-over.
#include "voice_engine/jbcplc/FrameBuffers.h"

#include "voice_engine/jbcplc/JitterBufferInstances.h"
#include "voice_engine/jbcplc/PacketQueue.h"
#include "voice_engine/jbcplc/SampleOps.h"

#include <algorithm>
#include <cstring>
#include <mutex>

// The slot goes back to the pool PCM_memalloc searches, so the next PushFrame may overwrite its
// samples; take what is needed from the block first. An empty queue is left as it is.
void JBC_DropHeadBlock(JBC_GlobVars_t& jbc)
{
    InPcm_t* head = jbc.pcmHead;
    if (!head)
        return;
    jbc.pcmHead = head->next;
    // PushFrame appends through the tail whenever it is set, so a stale tail would link new blocks
    // behind a freed slot while the head stays null.
    if (!jbc.pcmHead)
        jbc.pcmTail = nullptr;
    head->next = nullptr;
    head->free = 1;
    --jbc.blockCount;
}

// The result is kept in the block and needsClass cleared, so repeated calls run the stateful
// classifier over its samples once. DTX blocks get class 0 without reaching it.
int16_t JBC_ClassOf(InPcm_t& block, JBC_GlobVars_t& jbc)
{
    if (block.needsClass) {
        if (block.dtx) {
            block.cls = 0;
        } else {
            Classify_Signal(block.samples, jbc.classifier);
            block.cls = int16_t(jbc.classifier.cls == 2 ? 6 : jbc.classifier.cls);
        }
        block.needsClass = 0;
    }
    return block.cls;
}

// Delays the signal by d samples. With b = 80 and d = 40, the last 40 samples move to the front,
// the new block fills 40 to 119, and 0 to 79 go out. Each block must pass through once, in order.
void update_buffer(const int16_t* block, PcmInfo_t& frame, JBC_GlobVars_t& jbc)
{
    const int b = jbc.block, d = jbc.delayLength;
    JBC_CHECK(b + d <= kJbcDelayLineMax);
    std::memmove(jbc.delayLine, jbc.delayLine + b, size_t(d) * sizeof(int16_t));
    std::memcpy(jbc.delayLine + d, block, size_t(b) * sizeof(int16_t));
    std::memcpy(frame.delayed, jbc.delayLine, size_t(b) * sizeof(int16_t));
}

void GetFrame(PcmInfo_t& frame, JBC_GlobVars_t& jbc)
{
    InPcm_t* head = jbc.pcmHead;
    if (!head)
        return;
    frame.blockNumber = head->blockNumber;
    frame.timestamp = uint32_t(head->timestamp);
    frame.dtx = head->dtx;
    // The cast lets block 0 follow 65535 without counting as a loss.
    if (!head->dtx && head->blockNumber != uint16_t(jbc.lastPlayedBlock + 1))
        Packet_Loss(jbc.classifier);
    std::memcpy(frame.current, head->samples, size_t(jbc.block) * sizeof(int16_t));
    frame.cls = JBC_ClassOf(*head, jbc);
    update_buffer(frame.current, frame, jbc);
    frame.empty = 0;
    // Concealed blocks leave the number alone, so the first real block after them still shows the
    // gap to the classifier.
    if (!head->concealed)
        jbc.lastPlayedBlock = head->blockNumber;
    JBC_DropHeadBlock(jbc);
}

namespace {

int headDistance(const PcmInfo_t& current, const JBC_GlobVars_t& jbc, bool dtxIsOne)
{
    if (!jbc.pcmHead)
        return -1;
    if (jbc.pcmHead->dtx)
        return dtxIsOne ? 1 : 0;
    const int a = jbcDiff16(jbc.pcmHead->blockNumber, current.blockNumber);
    // With current empty, a head numbered behind it counts as distance 0 and can fill it: head 8
    // against current 10 gives -2, then 0.
    return a < 0 && current.empty ? 0 : a;
}

} // namespace

int Get_NextFrame(PcmInfo_t& current, PcmInfo_t& next, JBC_GlobVars_t& jbc)
{
    if (jbc.pcmHead && jbc.startPending) {
        GetFrame(current, jbc);
        jbcPublish(jbc.startPending, int16_t(0));
    }
    // A DTX head counts as 0 here, so it fills an empty current first; the second measurement
    // counts it as 1, making it a candidate for next.
    int a = headDistance(current, jbc, false);
    if (a == 0) {
        if (current.empty) {
            GetFrame(current, jbc);
        } else if (jbc.pcmHead->fromRedundancy) {
            return 1;
        } else if (!jbc.pcmHead->dtx) {
            // Current already holds this block number, so the head is a duplicate.
            JBC_DropHeadBlock(jbc);
        }
        a = headDistance(current, jbc, true);
    }
    if (a == 1) {
        if (next.empty)
            GetFrame(next, jbc);
        else if (!jbc.pcmHead->dtx)
            JBC_DropHeadBlock(jbc);
    }
    if (next.empty) {
        next.blockNumber = uint16_t(current.blockNumber + 1);
        next.cls = 0;
    }
    return 0;
}

int IsFrame_Sequential(const PcmInfo_t& current, const PcmInfo_t& next, JBC_GlobVars_t& jbc)
{
    if (!current.empty && !next.empty)
        return next.blockNumber == uint16_t(current.blockNumber + 1);
    if (current.empty && !next.empty) {
        // With only next filled, the question is whether its successor is at hand, first among
        // decoded blocks, then in the packet queue, which needs the lock.
        if (jbc.pcmHead)
            return jbc.pcmHead->blockNumber == uint16_t(next.blockNumber + 1);
        std::lock_guard<std::mutex> lock(buffJBCMutex);
        return IsPkt_Sequential(jbc, next.blockNumber);
    }
    return 0;
}

void Store2pcmbuff(int16_t* samples, int16_t count, PcmInfo_t& current, JBC_GlobVars_t& jbc)
{
    (void)current;
    JbcStorage& s = *jbc.storage;
    count = std::clamp<int16_t>(count, 0, kJbcCarryMax);
    // The carry is blended into the first samples, in place. A carry of 30 against 20 new samples
    // blends 20 and moves the remaining 10 to the front for the next call.
    if (!jbc.mergedThisStep && jbc.carryLength > 0) {
        const int n = std::min<int>(count, jbc.carryLength);
        float in[kJbcCarryMax], out[kJbcCarryMax];
        copysf(samples, in, n);
        overlapadd_stretch(jbc.carry, in, out, n, 0, jbc);
        convertfs(out, samples, n);
        JBC_CHECK(jbc.carryLength <= kJbcCarryMax);
        std::memmove(jbc.carry, jbc.carry + n, size_t(jbc.carryLength - n) * sizeof(float));
        jbc.carryLength = int16_t(jbc.carryLength - n);
    }
    jbc.mergedLastStep = jbc.mergedThisStep;
    jbc.mergedThisStep = 0;
    for (int i = 0; i < count; ++i) {
        JBC_CHECK(s.outWrite >= 0 && s.outWrite < kJbcRing);
        s.OutPcm[s.outWrite] = samples[i];
        s.outWrite = int16_t((s.outWrite + 1) % kJbcRing);
    }
    // The ring never holds more than it can: the oldest unplayed samples go.
    jbc.buffered = int16_t(std::min(jbc.buffered + count, kJbcRing - 1));
    // One slot stays unused when full, so the oldest kept sample lies just past the write
    // position.
    if (jbc.buffered == kJbcRing - 1)
        s.outRead = int16_t((s.outWrite + 1) % kJbcRing);
}

int16_t Play2waveout(JBC_GlobVars_t& jbc, int16_t extra)
{
    JbcStorage& s = *jbc.storage;
    int n = std::clamp(jbc.block + extra, 0, int(kJbcWaveoutMax));
    // When fewer samples are buffered than asked for, only those are handed over: 50 buffered
    // against 80 wanted returns 50, so callers must use the returned count.
    if (jbc.buffered - n < 0) {
        n = jbc.buffered;
        jbc.buffered = 0;
    } else {
        jbc.buffered = int16_t(jbc.buffered - n);
    }
    for (int i = 0; i < n; ++i) {
        JBC_CHECK(s.outRead >= 0 && s.outRead < kJbcRing);
        s.waveout[i] = s.OutPcm[s.outRead];
        s.outRead = int16_t((s.outRead + 1) % kJbcRing);
    }
    return int16_t(n);
}
