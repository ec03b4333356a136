// ITU-T G.711 A-law and mu-law conversion between 16-bit linear samples and
// code bytes, with the rounding of the ITU-T G.191 reference conversion.
#pragma once

#include <cstdint>

struct G711Param {
    int count = 0;             // samples (or code bytes) to convert
    int16_t* linear = nullptr; // 16-bit linear samples
    uint8_t* code = nullptr;   // one code byte per sample
};

// Linear to code: A-law from the 13 most significant bits, mu-law from the
// 14 most significant bits. Return the count, 0 when it is below 1.
int alaw_compress(const G711Param& p);
int ulaw_compress(const G711Param& p);
// Code to linear; nothing for a count below 1.
void alaw_expand(const G711Param& p);
void ulaw_expand(const G711Param& p);

namespace g711 {
uint8_t alawFromLinear(int16_t sample);
uint8_t ulawFromLinear(int16_t sample);
int16_t linearFromAlaw(uint8_t code);
int16_t linearFromUlaw(uint8_t code);
} // namespace g711
