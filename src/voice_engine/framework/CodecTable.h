// The engine's codec table, the records a channel's send codec points into,
// and the dB-to-gain table of the volume settings.
#pragma once

#include "voice_engine/jbcplc/JbcCodec.h"

#include <cstdint>
#include <mutex>

inline constexpr int kCodecTableSize = 12;

extern _stNAE_CodecInfo g_stCodecInfo[kCodecTableSize];
extern int32_t g_nCodeclistnr;
// A record is shared by every channel of its codec: choosing a channel's send
// codec or switching its DTX changes the record, and the channel's send
// settings, while the media and network threads of streaming channels read
// them. Both sides hold this lock.
extern std::mutex g_codecTableMutex;

// Clears all records and fills the six the engine offers.
void NAE_BuildCodecList();

// Q11 gain (2048 = 0 dB) for db: below -25 dB counts as -25, from +24 up
// the last entry.
int16_t VolumeTableGain(int db);

static_assert(sizeof(_stNAE_CodecInfo) == 47, "the codec record crosses the C interface as 47 bytes");
