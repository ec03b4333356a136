// G.711 conversions sample by sample; the segment search follows the G.191
// reference so that our bytes equal those of other conforming codecs.
#include "voice_engine/codec/G711.h"

namespace g711 {

uint8_t alawFromLinear(int16_t sample)
{
    // One's complement for negative values keeps -1 and 0 in the same step.
    int ix = sample < 0 ? (~sample) >> 4 : sample >> 4;
    if (ix > 15) {
        int exponent = 1;
        while (ix > 16 + 15) {
            ix >>= 1;
            ++exponent;
        }
        ix -= 16;
        ix += exponent << 4;
    }
    if (sample >= 0)
        ix |= 0x80;
    return uint8_t(ix ^ 0x55);
}

uint8_t ulawFromLinear(int16_t sample)
{
    int magnitude = (sample < 0 ? (~sample) >> 2 : sample >> 2) + 33;
    if (magnitude > 0x1FFF)
        magnitude = 0x1FFF;
    int segment = 1;
    for (int i = magnitude >> 6; i != 0; i >>= 1)
        ++segment;
    const int high = 8 - segment;
    const int low = 0x0F - ((magnitude >> segment) & 0x0F);
    int code = (high << 4) | low;
    if (sample >= 0)
        code |= 0x80;
    return uint8_t(code);
}

int16_t linearFromAlaw(uint8_t code)
{
    const int ix = (code ^ 0x55) & 0x7F;
    const int exponent = ix >> 4;
    int mantissa = ix & 0x0F;
    if (exponent > 0)
        mantissa += 16;
    mantissa = (mantissa << 4) + 8;
    if (exponent > 1)
        mantissa <<= exponent - 1;
    return int16_t(code > 127 ? mantissa : -mantissa);
}

int16_t linearFromUlaw(uint8_t code)
{
    const int inverted = uint8_t(~code);
    const int exponent = (inverted >> 4) & 0x07;
    const int mantissa = inverted & 0x0F;
    const int step = 4 << (exponent + 1);
    const int magnitude = (0x80 << exponent) + step * mantissa + step / 2 - 4 * 33;
    return int16_t(code < 0x80 ? -magnitude : magnitude);
}

} // namespace g711

int alaw_compress(const G711Param& p)
{
    if (p.count < 1)
        return 0;
    for (int i = 0; i < p.count; ++i)
        p.code[i] = g711::alawFromLinear(p.linear[i]);
    return p.count;
}

int ulaw_compress(const G711Param& p)
{
    if (p.count < 1)
        return 0;
    for (int i = 0; i < p.count; ++i)
        p.code[i] = g711::ulawFromLinear(p.linear[i]);
    return p.count;
}

void alaw_expand(const G711Param& p)
{
    for (int i = 0; i < p.count; ++i)
        p.linear[i] = g711::linearFromAlaw(p.code[i]);
}

void ulaw_expand(const G711Param& p)
{
    for (int i = 0; i < p.count; ++i)
        p.linear[i] = g711::linearFromUlaw(p.code[i]);
}
