// The process-wide round-trip window: the last five samples and their
// average. The RTCP receive thread adds samples while the statistics call and
// new RTP instances read and reset it, so it has a lock of its own.
#pragma once

#include <cstdint>

// Clears the samples and raises the reset flag (every new RTP instance).
void RTT_ResetWindow();
// Files one sample in ms and returns the new average.
int32_t RTT_AddSample(int32_t sampleMs);
int32_t RTT_Average();
