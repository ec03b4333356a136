// The frames cut from one received packet, on the receive thread's stack
// between the de-payloaders or frame splitter and the jitter buffer's queue.
#pragma once

#include <cstdint>

inline constexpr int MULT_PKT_FRAMES = 3;
inline constexpr int MULT_PKT_FRAME_BYTES = 1440;

struct mult_pkt_t {
    // An AMR frame is stored as CMR octet, ToC octet, speech octets.
    uint8_t frame[MULT_PKT_FRAMES][MULT_PKT_FRAME_BYTES];
    int16_t frameLength[MULT_PKT_FRAMES];
    uint16_t frameNumber[MULT_PKT_FRAMES];
    int16_t readIndex;
    int16_t frameCount;
    uint32_t frameTimestamp[MULT_PKT_FRAMES];
};
