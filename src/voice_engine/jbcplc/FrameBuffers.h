// The two 10 ms frame buffers the playout step works on, the classifier's
// look-ahead delay line, the output history ring and each tick's hand-over.
#pragma once

#include "voice_engine/jbcplc/JitterBufferTypes.h"

void GetFrame(PcmInfo_t& frame, JBC_GlobVars_t& jbc);
// 0, or 1 when a head decoded from redundancy ended the choice untouched.
int Get_NextFrame(PcmInfo_t& current, PcmInfo_t& next, JBC_GlobVars_t& jbc);
int IsFrame_Sequential(const PcmInfo_t& current, const PcmInfo_t& next, JBC_GlobVars_t& jbc);
void update_buffer(const int16_t* block, PcmInfo_t& frame, JBC_GlobVars_t& jbc);
void Store2pcmbuff(int16_t* samples, int16_t count, PcmInfo_t& current, JBC_GlobVars_t& jbc);
int16_t Play2waveout(JBC_GlobVars_t& jbc, int16_t extra);
// Unlinks and frees the head block.
void JBC_DropHeadBlock(JBC_GlobVars_t& jbc);
// The head block's class, classifying it now when it was not yet.
int16_t JBC_ClassOf(InPcm_t& block, JBC_GlobVars_t& jbc);
