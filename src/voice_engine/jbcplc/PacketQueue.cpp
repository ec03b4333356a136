// The playout side's view of an instance's packet list: queries and the
// dequeue of one or two frames.
#include "voice_engine/jbcplc/PacketQueue.h"

#include "voice_engine/jbcplc/JitterBufferInstances.h"

#include <cstring>
#include <mutex>

// Answers what waits at the head of the packet list and moves one or two frames out of it for the
// playout. Frame numbers become block numbers when multiplied by blocksPerFrame, and differences
// are cut to 16 bits so that they hold across a wrap. A bit history of decoded frames, bit 0 being
// the last one, tells a repeated frame from one that was skipped.
void JBC_NoteDecodedFrame(JBC_GlobVars_t& jbc, uint16_t frame)
{
    const int ahead = jbcDiff16(frame, jbc.lastDecodedFrame);
    // A step of 3 shifts the history by 3 and sets bit 0, so bits 1 and 2 stay clear for the two
    // skipped frames; a step of 64 or more, or one backwards, starts the history afresh.
    if (ahead > 0)
        jbc.decodedFrames = ahead < 64 ? jbc.decodedFrames << ahead | 1 : 1;
    else
        jbc.decodedFrames = ahead == 0 ? jbc.decodedFrames | 1 : 1;
    jbc.lastDecodedFrame = frame;
}

bool JBC_WasPassedOver(const JBC_GlobVars_t& jbc, uint16_t frame)
{
    const int behind = jbcDiff16(jbc.lastDecodedFrame, frame);
    return behind >= 0 && behind < 64 && !(jbc.decodedFrames >> behind & 1);
}

uint16_t Get_PktSeqnum(const JBC_GlobVars_t& jbc) { return jbc.packetHead ? jbc.packetHead->frameNumber : 0; }

int Cnt_Sequential_Pkt(const JBC_GlobVars_t& jbc, uint16_t n)
{
    int count = 0;
    for (const InPkt_t* p = jbc.packetHead; p && p->frameNumber == uint16_t(n + 1); p = p->next) {
        ++count;
        n = p->frameNumber;
    }
    return count;
}

uint16_t Get_Last_Packet_Seqnum(const JBC_GlobVars_t& jbc, uint16_t n)
{
    return jbc.packetTail && jbc.packetHead ? jbc.packetTail->frameNumber : n;
}

int IsPkt_Sequential(JBC_GlobVars_t& jbc, uint16_t block)
{
    if (!jbc.packetHead)
        return 0;
    // The query also ends the pending start, so the head counts as sequential once, whatever its
    // number.
    if (jbc.startPending) {
        jbcPublish(jbc.startPending, int16_t(0));
        return 1;
    }
    return uint16_t(jbc.packetHead->frameNumber * jbc.blocksPerFrame) == uint16_t(block + 1);
}

int16_t GetDiffSeqnum_Frame2Pkt(const JBC_GlobVars_t& jbc, uint16_t block)
{
    if (!jbc.packetHead)
        return -1;
    if (jbc.startPending)
        return 1;
    return int16_t(uint16_t(jbc.packetHead->frameNumber * jbc.blocksPerFrame) - block);
}

int16_t GetDiffSeqnum_Frame2Next(const JBC_GlobVars_t& jbc, uint16_t block)
{
    if (jbc.pcmHead)
        return int16_t(jbc.pcmHead->blockNumber - block);
    return GetDiffSeqnum_Frame2Pkt(jbc, block);
}

void JBC_DropHeadPacket(JBC_GlobVars_t& jbc)
{
    InPkt_t* head = jbc.packetHead;
    if (!head)
        return;
    jbc.packetHead = head->next;
    if (!jbc.packetHead)
        jbc.packetTail = nullptr;
    head->next = nullptr;
    head->free = 1;
    --jbc.packetCount;
}

namespace {

void take(PktInfo_t& to, JBC_GlobVars_t& jbc)
{
    const InPkt_t* head = jbc.packetHead;
    std::memcpy(to.payload, head->payload, size_t(head->length));
    to.length = head->length;
    to.comfortNoise = head->comfortNoise;
    to.arrival = head->arrival;
    to.frameNumber = head->frameNumber;
    to.timestamp = head->timestamp;
    to.empty = 0;
    // Dropping marks the slot free for reuse, so it comes after the last read of head.
    JBC_DropHeadPacket(jbc);
}

} // namespace

int dequeueLocked(PktInfo_t& current, PktInfo_t& next, JBC_GlobVars_t& jbc)
{
    current.empty = 1;
    next.empty = 1;
    if (!jbc.packetHead)
        return 0;
    take(current, jbc);
    // The second frame is taken only if it follows directly; the cut to 16 bits lets 65535 pair
    // with 0.
    if (jbc.packetHead && jbc.packetHead->frameNumber == uint16_t(current.frameNumber + 1)) {
        take(next, jbc);
        return 1;
    }
    return 0;
}

int dequeue(PktInfo_t& current, PktInfo_t& next, JBC_GlobVars_t& jbc)
{
    std::lock_guard<std::mutex> lock(buffJBCMutex);
    return dequeueLocked(current, next, jbc);
}
