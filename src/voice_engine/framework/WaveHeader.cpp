// Little-endian RIFF parsing; every read is checked, so a short or
// malformed file is refused rather than read past.
#include "voice_engine/framework/WaveHeader.h"

#include <cstring>

namespace {

// Reads a WAVE header from the start of the file and leaves in WaveInfo the format fields and the
// byte range of the sample data. ReadWaveHeader takes the fields in file order, skips chunks until
// it meets "data", and returns 0, or 5, 6 or 47 depending on how far it got.
bool read16(std::FILE* f, uint16_t& v)
{
    uint8_t b[2];
    if (std::fread(b, 1, 2, f) != 2)
        return false;
    v = uint16_t(b[0] | b[1] << 8);
    return true;
}

bool read32(std::FILE* f, uint32_t& v)
{
    uint8_t b[4];
    if (std::fread(b, 1, 4, f) != 4)
        return false;
    v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

bool readTag(std::FILE* f, char (&tag)[4])
{
    return std::fread(tag, 1, 4, f) == 4;
}

} // namespace

int ReadWaveHeader(std::FILE* f, WaveInfo& info)
{
    info = WaveInfo{};
    std::rewind(f);
    char tag[4];
    uint32_t riffSize = 0;
    if (!readTag(f, tag) || std::memcmp(tag, "RIFF", 4) != 0 || !read32(f, riffSize))
        return 5;
    char wave[8];
    if (std::fread(wave, 1, 8, f) != 8 || std::memcmp(wave, "WAVEfmt ", 8) != 0)
        return 6;
    uint32_t fmtSize = 0;
    if (!read32(f, fmtSize) || !read16(f, info.formatTag) || !read16(f, info.channels) ||
        !read32(f, info.sampleRate) || !read32(f, info.byteRate) || !read16(f, info.blockAlign) ||
        !read16(f, info.bitsPerSample))
        return 47;
    // The rest of a longer format chunk.
    if (fmtSize > 16 && std::fseek(f, long(fmtSize - 16), SEEK_CUR) != 0)
        return 47;
    // Seeking past the end of a file can succeed, but the next tag read then fails, so a file with
    // no data chunk ends with 47 rather than looping.
    for (;;) {
        uint32_t size = 0;
        if (!readTag(f, tag) || !read32(f, size))
            return 47;
        if (std::memcmp(tag, "data", 4) == 0) {
            info.dataBytes = size;
            // A block size of 0 would divide by zero, so it yields no blocks instead.
            info.blocks = info.blockAlign ? size / info.blockAlign : 0;
            info.dataStart = std::ftell(f);
            info.dataEnd = info.dataStart + long(size);
            return 0;
        }
        // Chunks are padded to an even size.
        if (std::fseek(f, long(size) + long(size & 1), SEEK_CUR) != 0)
            return 47;
    }
}
