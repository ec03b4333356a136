// A driver that is never started, with a receive ring the test fills: the
// codec, the dataset and value readers and the response reader run on it.
#pragma once

#include "kernel/qxmtp/driver/QXMTPDriver.h"

#include <gtest/gtest.h>

#include <vector>

namespace qxmtp::test {

class RingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        driver = QXMTPDriver::create(QXMTPConfig{0x3F7C, {0x4100}});
        ASSERT_TRUE(AllocateRingBuffer(&driver->fRxQueue));
        driver->setSleeper([this](std::chrono::milliseconds duration) { slept.push_back(duration.count()); });
    }

    void feed(const std::vector<std::uint8_t>& bytes)
    {
        ASSERT_EQ(AddToQueue(&driver->fRxQueue, bytes.data(), bytes.size()), bytes.size());
    }
    std::size_t left() const { return UsedSpaceInQueue(&driver->fRxQueue); }

    std::shared_ptr<QXMTPDriver> driver;
    std::vector<long long> slept;
};

// UTF-16 text with its terminator.
inline std::vector<std::uint16_t> utf16(const char* text)
{
    std::vector<std::uint16_t> out;
    while (*text)
        out.push_back(std::uint16_t(*text++));
    out.push_back(0);
    return out;
}

} // namespace qxmtp::test
