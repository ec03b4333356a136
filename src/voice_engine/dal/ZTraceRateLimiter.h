// Keeps one trace format from flooding the system log: a burst of lines per
// window passes, the rest are counted and reported as one "suppressed" line
// when the format next speaks in a later window.
#pragma once

#include <cstddef>
#include <cstdint>

class ZTraceRateLimiter {
public:
    static constexpr uint32_t kBurst = 20;
    static constexpr uint64_t kWindowMs = 1000;

    // Whether a line of this format may be written now. suppressed receives
    // the count of lines dropped in the format's last window when that window
    // has just closed (0 otherwise), to be reported before this line.
    bool admit(const char* format, uint64_t nowMs, uint32_t& suppressed);

private:
    struct Slot {
        const char* format = nullptr;
        uint64_t windowStart = 0;
        uint32_t passed = 0;
        uint32_t dropped = 0;
    };
    static constexpr size_t kSlots = 64;
    Slot& slotFor(const char* format, uint64_t nowMs);

    Slot slots_[kSlots];
};
