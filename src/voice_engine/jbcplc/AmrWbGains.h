// The joint gain indices of AMR-WB speech frames: read from a storage frame,
// and rewritten so that a repeated frame plays at the level of the frame it
// repeats instead of applying that frame's rise once more.
#pragma once

#include <cstdint>

inline constexpr int kAmrWbSubframes = 4;

// The four subframes' gain indices of a storage frame (ToC octet first) of
// the modes 12.65 to 23.85 kbit/s, whose gains take 7 bits each; false for
// other frame types or a frame too short for its type.
bool AmrWb_ReadGains(const uint8_t* fromToc, int length, uint8_t (&indices)[kAmrWbSubframes]);

// Writes the four gain indices into such a storage frame.
void AmrWb_WriteGains(uint8_t* fromToc, int length, const uint8_t (&indices)[kAmrWbSubframes]);

// Gain indices for a copy of the last frame given to the decoder in place of
// a lost one. `previous` and `last` are the indices of the two frames the
// decoder took before the loss, in order; `copies` those of copies already
// given for this loss (0 or more, in order). Each subframe keeps, 3 dB
// lower, the fixed-codebook gain the last frame's subframe had: the decoder
// predicts that gain from the gains of the four subframes before it, so the
// same index applied after the last frame's own rise would raise it again.
// The pitch gain is lowered by `rise` (the amplitude ratio of the last frame
// to the one before, at least 1), as the copy's adaptive codebook already
// holds the risen excitation.
void AmrWb_HeldGains(const uint8_t (&previous)[kAmrWbSubframes], const uint8_t (&last)[kAmrWbSubframes],
                     const uint8_t (*copies)[kAmrWbSubframes], int copyCount, float rise,
                     uint8_t (&held)[kAmrWbSubframes]);

// The decoder's view of one index: pitch gain and the fixed-codebook gain's
// correction factor in dB against its prediction.
float AmrWb_PitchGain(uint8_t index);
float AmrWb_CorrectionDb(uint8_t index);
