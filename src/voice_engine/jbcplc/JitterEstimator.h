// The playout-delay estimator: follows the change in transit delay packet by
// packet, with a spike mode that keeps a late burst out of its statistics.
#pragma once

#include "voice_engine/jbcplc/JitterBufferTypes.h"

void EstimateJitter(JBC_GlobVars_t& jbc, uint32_t arrivalMs, uint32_t sequence, uint32_t timestamp);
