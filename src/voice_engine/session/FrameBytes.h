// Bytes of one 20 ms frame of 16-bit mono samples at the engine's rates.
#pragma once

#include <cstdint>

namespace voice {

// -1 for a rate the engine does not run at.
inline int frameBytesAtRate(int32_t rate)
{
    switch (rate) {
    case 8000:
        return 320;
    case 16000:
        return 640;
    case 24000:
        return 960;
    default:
        return -1;
    }
}

} // namespace voice
