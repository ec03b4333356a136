// Calls on the user client with each selector's own argument counts:
// structures above the inline limit travel as spans over the caller's memory.
#pragma once

#include "kernel/qxmtp/driver/QXMTPUserClient.h"

#include <array>
#include <initializer_list>
#include <span>

namespace vqudmtp {

// What the driver's cancel learns of the running transaction, set before it
// starts: data the phone was sending is drained after a cancel.
constexpr std::uint64_t kTransactionFromPhone = 2;
constexpr std::uint64_t kTransactionToPhone = 4;

struct CallResult {
    qxmtp::IOReturn ret = qxmtp::kIOReturnSuccess;
    std::array<std::uint64_t, 10> out{};
    bool ok() const { return ret == qxmtp::kIOReturnSuccess; }
};

CallResult call(qxmtp::QXMTPUserClient& client, std::uint32_t selector, std::initializer_list<std::uint64_t> in,
                std::span<const std::uint8_t> input = {}, std::span<std::uint8_t> output = {});

// A phased operation's call: its first scalar repeats the selector.
CallResult phase(qxmtp::QXMTPUserClient& client, std::uint32_t selector, std::initializer_list<std::uint64_t> rest,
                 std::span<const std::uint8_t> input = {}, std::span<std::uint8_t> output = {});

// The same with the output always passed as the caller's memory, whatever its size.
CallResult phaseIntoMemory(qxmtp::QXMTPUserClient& client, std::uint32_t selector,
                           std::initializer_list<std::uint64_t> rest, std::span<std::uint8_t> output);

} // namespace vqudmtp
