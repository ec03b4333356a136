// A started driver on the simulated phone, published so that connections find
// it, with helpers that call selectors the way the caller's wrapper does:
// structures above 4096 bytes travel as the caller's own memory.
#pragma once

#include "DriverFixture.h"
#include "kernel/qxmtp/driver/QXMTPMatcher.h"
#include "kernel/qxmtp/driver/QXMTPServiceRegistry.h"
#include "kernel/qxmtp/driver/QXMTPUserClient.h"

#include <array>

namespace qxmtp::test {

struct Counts {
    std::uint32_t scalarIn, structureIn, scalarOut, structureOut;
};

constexpr std::uint32_t kAny = 0xFFFFFFFFu;

// The interface callers rely on: every selector's four counts.
inline Counts expectedCounts(std::uint32_t selector)
{
    switch (selector) {
    case 1: case 73: return {0, 0, 0, 0};
    case 3: return {0, 0, 1, 0};
    case 72: return {0, 24, 0, 0};
    case 75: return {0, 32, 0, 0};
    case 76: return {10, 4096, 10, 0};
    case 77: return {10, 0, 10, 4096};
    case 78: return {0, 0, 0, 32};
    case 6: case 9: case 12: case 15: case 18: case 21: case 24: case 34: case 37: case 43: case 54: case 60: case 63:
        return {10, 0, 10, kAny};
    case 27: case 31: case 40: case 47: case 51: case 57: case 67:
        return {10, kAny, 10, 0};
    default: return {10, 0, 10, 0};
    }
}

struct CallResult {
    IOReturn ret = kIOReturnSuccess;
    std::array<std::uint64_t, 10> out{};
    std::vector<std::uint8_t> bytes;
};

// One call with the selector's own scalar counts (or those given).
inline CallResult call(QXMTPUserClient& client, std::uint32_t selector, std::vector<std::uint64_t> in = {},
                       const std::vector<std::uint8_t>& input = {}, std::size_t outputSize = 0,
                       std::optional<std::uint32_t> scalarInCount = std::nullopt)
{
    const Counts counts = expectedCounts(selector < 84 ? selector : 0);
    const std::uint32_t inCount = scalarInCount.value_or(counts.scalarIn);
    in.resize(std::max<std::size_t>(in.size(), 10), 0);
    CallResult result;
    result.bytes.assign(outputSize, 0xCD);
    ExternalMethodArguments args;
    args.selector = selector;
    args.scalarInput = in.data();
    args.scalarInputCount = inCount;
    if (input.size() > kQXInlineStructureLimit) {
        args.structureInputDescriptor = std::span<const std::uint8_t>(input);
    } else if (!input.empty()) {
        args.structureInput = input.data();
        args.structureInputSize = std::uint32_t(input.size());
    }
    args.scalarOutput = result.out.data();
    args.scalarOutputCount = counts.scalarOut;
    if (outputSize > kQXInlineStructureLimit) {
        args.structureOutputDescriptor = std::span<std::uint8_t>(result.bytes);
    } else if (outputSize != 0) {
        args.structureOutput = result.bytes.data();
        args.structureOutputSize = std::uint32_t(outputSize);
    }
    result.ret = client.externalMethod(selector, &args);
    return result;
}

// A call of a phased operation: scalar input 0 repeats the selector.
inline CallResult phase(QXMTPUserClient& client, std::uint32_t selector, std::vector<std::uint64_t> rest = {},
                        const std::vector<std::uint8_t>& input = {}, std::size_t outputSize = 0)
{
    rest.insert(rest.begin(), selector);
    return call(client, selector, std::move(rest), input, outputSize);
}

inline std::vector<std::uint8_t> le32(std::uint32_t value)
{
    return {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16), std::uint8_t(value >> 24)};
}

inline std::vector<std::uint8_t> units(const std::string& text)
{
    std::vector<std::uint8_t> out;
    for (char c : text) {
        out.push_back(std::uint8_t(c));
        out.push_back(0);
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

class UserClientTest : public DriverTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(startDriver());
        driver->setNoDataLimit(std::chrono::milliseconds(20000));
        driver->setSleeper([](std::chrono::milliseconds) {});
        QXMTPServiceRegistry::sharedInstance().publish(driver);
        client = openConnection(location);
        ASSERT_TRUE(client);
    }

    void TearDown() override
    {
        client.reset();
        unplug();
        DriverTest::TearDown();
    }

    // The matcher's removal of the driver and its clients.
    void unplug()
    {
        if (!driver || unplugged)
            return;
        unplugged = true;
        QXMTPMatcher::remove(*driver);
    }

    void openAndStartSession(QXMTPUserClient& c)
    {
        ASSERT_EQ(call(c, kMTPOpenUserClient).ret, kIOReturnSuccess);
        const CallResult session = call(c, kMTPOpenSession, {1});
        ASSERT_EQ(session.ret, kIOReturnSuccess);
        ASSERT_EQ(session.out[0], 0x2001u);
    }

    std::shared_ptr<QXMTPUserClient> client;
    bool unplugged = false;
};

} // namespace qxmtp::test
