// The jitter buffer's playout step, once per 10 ms tick and stream: when to
// take packets, keeping the buffered amount near its target, and whether a
// frame is played, shortened, concealed or merged back.
#pragma once

#include "voice_engine/jbcplc/JitterBufferTypes.h"

// On entry count holds the extra samples wanted (0 in this engine); on
// return the samples placed in the instance's output frame. Returns 0 while
// the instance has not started and had nothing to take (one block of
// zeros), else 1. Gain is the receive gain, 1.0 to 2.0.
int Tw_Jbc(int16_t& count, float gain, JBC_GlobVars_t& jbc);

// One tick of a receive stream: Tw_Jbc with no extra samples; the samples
// left in the instance's output frame, 0 when nothing was produced.
int JBC_ProcessPacket(JBC_GlobVars_t& jbc, float rxGain);

// Called with buffJBCMutex held.
int Ctrl_Dequeue(PcmInfo_t& current, PcmInfo_t& next, JBC_GlobVars_t& jbc);
void FifoControl(PcmInfo_t& current, PcmInfo_t& next, JBC_GlobVars_t& jbc);
int OmitSilencePCMFrame(PcmInfo_t& current, PcmInfo_t& next, uint32_t packetsInSequence, uint32_t averageLatencyMs,
                        JBC_GlobVars_t& jbc);
int plc_add_to_history(int16_t* out, int16_t wanted, PcmInfo_t& current, PcmInfo_t& next, int16_t extra,
                       JBC_GlobVars_t& jbc);
// The measured playout latency: the average of the samples plus the delay line, ms.
double JBC_AverageLatencyMs(const JBC_GlobVars_t& jbc);
