// Where the library's secret randomness comes from: the kernel's random source,
// or a deterministic source that known-answer tests inject.
#pragma once

#include "NDRM_Types.h"

// Fills length bytes; returns 0, or a non-zero value when it cannot.
using NDRM_RandomSourceFn = int32_t (*)(void* context, uint8_t* out, uint32_t length);

// Replaces the source for the whole process; a null function restores the
// kernel's. Meant for tests: set it before any other thread draws.
void NDRM_SetRandomSource(NDRM_RandomSourceFn source, void* context);

// length bytes from the current source; 0, or -3000 (and out cleared) when the
// source fails.
int32_t NDRM_RandomBytes(uint8_t* out, uint32_t length);
