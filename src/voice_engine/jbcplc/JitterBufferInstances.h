// The 20 jitter-buffer instances: creation, reset and release, the lock
// around their packet lists and the millisecond clock the buffer reads.
#pragma once

#include "voice_engine/jbcplc/JbcCodec.h"
#include "voice_engine/jbcplc/JitterBufferTypes.h"

#include <mutex>

extern JBC_GlobVars_t JBControl[kJbcInstances];
extern JBC_GlobVars_t* pJBC_CH[kJbcInstances];
extern NetMon_t NetState[kJbcInstances];
// Guards every instance's packet list, packet slots and packet count
// between the receive thread and the jitter-buffer worker.
extern std::mutex buffJBCMutex;

// Wall-clock milliseconds (seconds x 1000 + microseconds / 1000, modulo
// 2^32); a test replaces it with a virtual clock. nullptr restores it.
using JbcClock = uint32_t (*)();
void JBC_SetClock(JbcClock clock);
uint32_t JBC_NowMs();

// Clears every instance; one still in use is released first.
void Init_JBC_Buffer_All();
// 0..19, or kJbcFull when every instance is in use.
int Create_JBC_Buffer_CH(const _stNAE_CodecInfo& codec, int32_t channel);
void Reset_JBC_Buffer_CH(JBC_GlobVars_t& jbc);
void Terminate_Tw_JBC_CH(JBC_GlobVars_t*& slot);
// Releases every instance still published in pJBC_CH.
void Terminate_Tw_JBC_ALL();
// Reseeds the instance's silence-extension generator.
void JBC_SeedRandom(JBC_GlobVars_t& jbc, uint32_t seed);
