// ITU-T G.711 mu-law expansion to 16-bit samples, as the outside decoders do it.
#pragma once

#include <cstdint>

namespace voice_interop {

inline int16_t ulawExpand(uint8_t code)
{
    const uint8_t u = uint8_t(~code);
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return int16_t((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

} // namespace voice_interop
