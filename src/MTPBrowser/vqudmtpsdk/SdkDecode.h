// Decoding of what the driver hands up, kept apart from the calls so that it
// can be tested and fuzzed alone: texts, the vendor descriptor, event records
// and the containers of a vendor exchange.
#pragma once

#include "MTPBrowser/vqudmtpsdk/vqudmtpsdk.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vqudmtp {

// Longest text the SDK keeps: a dataset string's 255 units less its NUL.
constexpr std::size_t kMaxTextUnits = 254;
// Most a vendor data-in phase may carry.
constexpr std::uint64_t kMaxVendorDataBytes = 1024 * 1024;

// UTF-16LE units cut at the first NUL, at `statedUnits` and at kMaxTextUnits.
std::u16string decodeText(std::span<const std::uint8_t> bytes, std::uint64_t statedUnits);
// The same for units already in memory (a caller's buffer).
std::u16string textFromUnits(const std::uint16_t* units, std::uint64_t count);

// The descriptor from DeviceInfo's extension id, version and description bytes.
MTP_DEVICE_INFO_VENDOR_EXT vendorExtFrom(std::uint32_t id, std::uint16_t version,
                                         std::span<const std::uint8_t> description, std::uint64_t statedUnits);

// A 24-byte event record of the client's queue; none when it is too short.
struct EventRecord {
    std::uint16_t code = 0;
    std::uint32_t transactionId = 0;
    std::uint32_t params[3] = {0, 0, 0};
};
std::optional<EventRecord> decodeEventRecord(std::span<const std::uint8_t> bytes);

// The header of a container read off the bulk-in pipe.
struct ContainerHeader {
    std::uint32_t length = 0;
    std::uint16_t type = 0;
    std::uint16_t code = 0;
    std::uint32_t transactionId = 0;
};
std::optional<ContainerHeader> decodeHeader(std::span<const std::uint8_t> bytes);
// A response container: its code and up to five parameters (as many as its length holds).
struct Response {
    std::uint16_t code = 0;
    MTP_PARAMETER params{};
};
std::optional<Response> decodeResponse(std::span<const std::uint8_t> bytes);

// The 32-byte command image of a raw transaction.
void encodeCommand(std::uint8_t (&image)[32], std::uint16_t code, std::uint32_t transactionId,
                   const std::uint32_t* params, std::uint32_t count);

} // namespace vqudmtp
