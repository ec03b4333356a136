// Skips a test whose outside program is missing, saying how CI gets it.
#pragma once

#include "InteropSupport.h"

#include <gtest/gtest.h>

#define VQ_REQUIRE_PROGRAM(var, name)                                                                                \
    const std::string var = voice_interop::findProgram(name);                                                        \
    if (var.empty()) {                                                                                               \
        GTEST_SKIP() << name << " is not installed; CI installs it through scripts/deps/voice.list";                 \
    }                                                                                                                \
    static_assert(true)
