// AMR-NB (opencore-amrnb) and AMR-WB (opencore-amrwb decoder, vo-amrwbenc
// encoder) behind one calling pattern. Frames are in the RFC 4867 storage
// format: a header byte (0, frame type, Q, 00) and the speech bits.
#pragma once

#include <cstdint>

struct AmrEncParam {
    const int16_t* speech = nullptr; // 160 samples (NB) or 320 (WB)
    uint8_t* out = nullptr;          // room for one storage frame (32 or 61 bytes)
    int16_t mode = 7;                // 0..7 (NB), 0..8 (WB)
    int16_t dtx = 0;
};

struct AmrDecParam {
    const uint8_t* frame = nullptr; // one storage frame from its header byte
    int16_t* out = nullptr;         // 160 samples (NB) or 320 (WB)
    int16_t bfi = 0;                // bad-frame indication
};

inline constexpr int kAmrNbFrameSamples = 160;
inline constexpr int kAmrWbFrameSamples = 320;
// The longest storage frames: header byte and 12.2 or 23.85 kbit/s speech.
inline constexpr int kAmrNbMaxFrameBytes = 32;
inline constexpr int kAmrWbMaxFrameBytes = 61;

void* sAMR_NBCreateEnc(const AmrEncParam& p);
void sAMR_NBDeleteEnc(void* state);
int sAMR_NBEncFrame(void* state, const AmrEncParam& p);
void* sAMR_NBCreateDec(const AmrDecParam& p);
void sAMR_NBDeleteDec(void* state);
// Decodes only a header byte with F 0, Q 1 and zero padding; -1 otherwise
// (nothing is written).
int sAMR_NBDecFrame(void* state, const AmrDecParam& p);

void* sAMRWBCreateEnc(const AmrEncParam& p);
int sAMRWBDeleteEnc(void* state);
int sAMRWBEncFrame(void* state, const AmrEncParam& p);
void* sAMRWBCreateDec(const AmrDecParam& p);
int sAMRWBDeleteDec(void* state);
int sAMRWBDecFrame(void* state, const AmrDecParam& p);
