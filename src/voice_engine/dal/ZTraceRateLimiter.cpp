// Per-format windows keyed by the format's address (formats are literals).
#include "voice_engine/dal/ZTraceRateLimiter.h"

ZTraceRateLimiter::Slot& ZTraceRateLimiter::slotFor(const char* format, uint64_t nowMs)
{
    const size_t home = (reinterpret_cast<uintptr_t>(format) >> 3) % kSlots;
    Slot* oldest = &slots_[home];
    for (size_t probe = 0; probe < kSlots; ++probe) {
        Slot& slot = slots_[(home + probe) % kSlots];
        if (slot.format == format)
            return slot;
        if (!slot.format) {
            slot = Slot{format, nowMs, 0, 0};
            return slot;
        }
        if (slot.windowStart < oldest->windowStart)
            oldest = &slot;
    }
    // Table full: the quietest format gives up its slot (and its count).
    *oldest = Slot{format, nowMs, 0, 0};
    return *oldest;
}

bool ZTraceRateLimiter::admit(const char* format, uint64_t nowMs, uint32_t& suppressed)
{
    suppressed = 0;
    Slot& slot = slotFor(format, nowMs);
    if (nowMs - slot.windowStart >= kWindowMs) {
        suppressed = slot.dropped;
        slot.windowStart = nowMs;
        slot.passed = 0;
        slot.dropped = 0;
    }
    if (slot.passed < kBurst) {
        ++slot.passed;
        return true;
    }
    ++slot.dropped;
    return false;
}
