// The simulated phone's own MTP container encoder and decoder, written apart
// from the driver's so that a shared misreading of the layout cannot go unseen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace phonesim::mtp {

enum MtpContainerType : std::uint16_t { kMtpCommand = 1, kMtpData = 2, kMtpResponse = 3, kMtpEvent = 4 };

struct MtpContainer {
    std::uint32_t length = 0; // as the header states it
    std::uint16_t type = 0;
    std::uint16_t code = 0;
    std::uint32_t transactionId = 0;
    std::vector<std::uint32_t> params; // command and response containers
    std::vector<std::uint8_t> payload; // data containers
};

// Little-endian writers.
void putU16(std::vector<std::uint8_t>& out, std::uint16_t value);
void putU32(std::vector<std::uint8_t>& out, std::uint32_t value);
void putU64(std::vector<std::uint8_t>& out, std::uint64_t value);
// A dataset string: count of UTF-16 units with the terminator, then the units.
void putString(std::vector<std::uint8_t>& out, const std::string& text);
void putU16Array(std::vector<std::uint8_t>& out, const std::vector<std::uint16_t>& values);
void putU32Array(std::vector<std::uint8_t>& out, const std::vector<std::uint32_t>& values);

std::vector<std::uint8_t> encodeHeader(std::uint32_t length, std::uint16_t type, std::uint16_t code,
                                       std::uint32_t transactionId);
std::vector<std::uint8_t> encodeParams(std::uint16_t type, std::uint16_t code, std::uint32_t transactionId,
                                       const std::vector<std::uint32_t>& params);
std::vector<std::uint8_t> encodeData(std::uint16_t code, std::uint32_t transactionId,
                                     const std::vector<std::uint8_t>& payload);
// The 24-byte record of an interrupt event (length 12 + 4 per parameter given).
std::vector<std::uint8_t> encodeEvent(std::uint16_t code, std::uint32_t transactionId,
                                      const std::vector<std::uint32_t>& params);

// A whole command, response or data container; empty when the bytes are not one.
std::optional<MtpContainer> decodeContainer(const std::vector<std::uint8_t>& bytes);

} // namespace phonesim::mtp
