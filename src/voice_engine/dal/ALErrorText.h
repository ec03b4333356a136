// Traces OpenAL and OpenAL-context error codes by name.
#pragma once

#include <cstdint>

void DisplayALError(const char* prefix, int32_t code);
void DisplayALCError(const char* prefix, int32_t code);

// The texts traced after the prefix (exposed for the tests).
const char* DAL_ALErrorText(int32_t code, char* scratch, unsigned scratchSize);
const char* DAL_ALCErrorText(int32_t code, char* scratch, unsigned scratchSize);
