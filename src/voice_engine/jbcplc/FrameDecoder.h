// Decoding of dequeued frames through the codec adapters into 10 ms PCM
// blocks queued for playout.
#pragma once

#include "voice_engine/jbcplc/JitterBufferTypes.h"

void DecodePkt(PktInfo_t& current, PktInfo_t& next, int16_t lostBefore, JBC_GlobVars_t& jbc);
// Dequeues and decodes at once; lowers budget by each packet taken; returns 0, 1 or 2.
int DecodeSequentialPkt(JBC_GlobVars_t& jbc, uint32_t& budget);
void PushFrame(const int16_t* samples, int16_t count, int16_t frameNumber, int16_t fromRedundancy,
               int16_t concealed, int16_t dtx, JBC_GlobVars_t& jbc);
InPcm_t* PCM_memalloc(InPcm_t* slots);
