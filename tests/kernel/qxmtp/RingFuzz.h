// A driver that is never started, kept for the whole fuzz process, whose
// receive ring each input fills; its sleeps return at once.
#pragma once

#include "kernel/qxmtp/driver/QXMTPDriver.h"

namespace qxmtp::fuzz {

// The driver object outlives every input: created once and never freed.
inline QXMTPDriver& ringDriverWith(const std::uint8_t* data, std::size_t size)
{
    static std::shared_ptr<QXMTPDriver> keep = [] {
        setLogWriter([](int, std::string_view) {});
        setLogLevel(7);
        auto driver = QXMTPDriver::create(QXMTPConfig{0x3F7C, {0x4100}});
        if (!AllocateRingBuffer(&driver->fRxQueue))
            __builtin_trap();
        driver->setSleeper([](std::chrono::milliseconds) {});
        return driver;
    }();
    ClearQueue(&keep->fRxQueue);
    keep->savedHeaderPending = 0;
    AddToQueue(&keep->fRxQueue, data, size);
    return *keep;
}

// How many of the `given` bytes the input put in the ring a reader took.
inline std::uint32_t ringBytesTaken(QXMTPDriver& driver, std::size_t given)
{
    return std::uint32_t(given - UsedSpaceInQueue(&driver.fRxQueue));
}

} // namespace qxmtp::fuzz
