// The codes are the OpenAL enum values 0 and 0xA001..0xA005; the two
// families name the same values differently.
#include "voice_engine/dal/ALErrorText.h"

#include "voice_engine/dal/ZTrace.h"

#include <cstdio>

namespace {

const char* lookup(const char* const (&texts)[6], const char* other, int32_t code, char* scratch,
                   unsigned scratchSize)
{
    if (code == 0)
        return texts[0];
    if (code >= 0xA001 && code <= 0xA005)
        return texts[code - 0xA000];
    std::snprintf(scratch, scratchSize, other, unsigned(code));
    return scratch;
}

constexpr const char* kALTexts[6] = {
    "OpenAL no error!\n",
    "OpenAL error: AL_INVALID_NAME\n",
    "OpenAL error: AL_INVALID_ENUM\n",
    "OpenAL error: AL_INVALID_VALUE\n",
    "OpenAL error: AL_INVALID_OPERATION\n",
    "OpenAL error: AL_OUT_OF_MEMORY\n",
};

constexpr const char* kALCTexts[6] = {
    "OpenAL context no error!\n",
    "OpenAL context error: invalid device\n",
    "OpenAL context error: invalid context\n",
    "OpenAL context error: invalid enum\n",
    "OpenAL context error: invalid value\n",
    "OpenAL context error: out of memory\n",
};

} // namespace

const char* DAL_ALErrorText(int32_t code, char* scratch, unsigned scratchSize)
{
    return lookup(kALTexts, "OpenAL error: 0x%04X\n", code, scratch, scratchSize);
}

const char* DAL_ALCErrorText(int32_t code, char* scratch, unsigned scratchSize)
{
    return lookup(kALCTexts, "OpenAL context error: 0x%04X\n", code, scratch, scratchSize);
}

void DisplayALError(const char* prefix, int32_t code)
{
    char scratch[64];
    _ZTrace("%s\t\t\t", prefix);
    _ZTrace("%s", DAL_ALErrorText(code, scratch, sizeof scratch));
}

void DisplayALCError(const char* prefix, int32_t code)
{
    char scratch[64];
    _ZTrace("%s\t\t\t", prefix);
    _ZTrace("%s", DAL_ALCErrorText(code, scratch, sizeof scratch));
}
