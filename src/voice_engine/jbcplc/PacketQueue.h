// The playout side's view of an instance's packet list: queries and the
// dequeue of one or two frames. Every call here expects buffJBCMutex held,
// except dequeue, which takes it.
#pragma once

#include "voice_engine/jbcplc/JitterBufferTypes.h"

uint16_t Get_PktSeqnum(const JBC_GlobVars_t& jbc);
int Cnt_Sequential_Pkt(const JBC_GlobVars_t& jbc, uint16_t n);
uint16_t Get_Last_Packet_Seqnum(const JBC_GlobVars_t& jbc, uint16_t n);
int IsPkt_Sequential(JBC_GlobVars_t& jbc, uint16_t block);
int16_t GetDiffSeqnum_Frame2Pkt(const JBC_GlobVars_t& jbc, uint16_t block);
int16_t GetDiffSeqnum_Frame2Next(const JBC_GlobVars_t& jbc, uint16_t block);
// The playout decoded frame from its own packet (no lock needed: playout side only).
void JBC_NoteDecodedFrame(JBC_GlobVars_t& jbc, uint16_t frame);
// Whether a frame not after the last decoded one was passed over rather than
// decoded: a packet of it came after the playout had gone past its place.
bool JBC_WasPassedOver(const JBC_GlobVars_t& jbc, uint16_t frame);
// Unlinks and frees the head slot.
void JBC_DropHeadPacket(JBC_GlobVars_t& jbc);
// 1 when two packets were taken.
int dequeue(PktInfo_t& current, PktInfo_t& next, JBC_GlobVars_t& jbc);
// The same with buffJBCMutex already held.
int dequeueLocked(PktInfo_t& current, PktInfo_t& next, JBC_GlobVars_t& jbc);
