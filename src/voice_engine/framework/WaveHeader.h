// The RIFF/WAVE header of a file to play: its format and where its data
// chunk lies.
#pragma once

#include <cstdint>
#include <cstdio>

struct WaveInfo {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t byteRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint32_t dataBytes = 0;
    uint32_t blocks = 0;
    long dataStart = 0;
    long dataEnd = 0;
};

// Reads the header from the file's start: 0, 5 (not RIFF), 6 (not
// "WAVEfmt ") or 47 (no data chunk, or the header is cut short).
int ReadWaveHeader(std::FILE* file, WaveInfo& info);
