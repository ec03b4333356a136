// Time-scale modification: playing a real block (a splice of two frames
// when the buffer holds too much, a pitch-synchronous return after a
// concealment) and merging concealed signal back into real speech.
#pragma once

#include "voice_engine/jbcplc/JitterBufferTypes.h"

// Room a step's sample buffers need: the longest merge or overlap carry.
inline constexpr int kJbcStepBuffer = kJbcCarryMax;

// Play mode of scalePacket; block holds the current frame's delayed half.
int JBC_PlayBlock(PcmInfo_t& current, PcmInfo_t& next, const int16_t* block, float* out, JBC_GlobVars_t& jbc,
                  int wanted);
// Modes 0, 1 and 2; block (kJbcStepBuffer samples of room) holds the delayed
// half of the frame being joined and receives the 16-bit result.
int merge(PcmInfo_t& current, PcmInfo_t& next, int16_t* block, int16_t wanted, int16_t mode, JBC_GlobVars_t& jbc);
// Best offset of the T-sample template in the region (longest lag + T
// samples), stored as the match offset; returns its squared error.
float findvector_overlap(const float* templ, const float* region, JBC_GlobVars_t& jbc);
// The lag j < count with the least squared difference over T samples.
int FindVector_PSM(const float* signal, const float* lagged, int count, const JBC_GlobVars_t& jbc);
