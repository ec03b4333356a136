// The per-call SRTP key text: 30 symbols from "a".."z" and "0".."9", each
// drawn uniformly from a cryptographically secure source, then a zero byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace SrtpKey {

constexpr std::size_t kLength = 30;
using Buffer = std::array<char, kLength + 1>;
// Fills the span with random bytes; the default reads getrandom.
using ByteSource = std::function<void(uint8_t* bytes, std::size_t count)>;

// The symbol of one accepted byte, or 0 when the byte must be drawn again
// (bytes from 252 up would make the first symbols more likely).
char symbolForByte(uint8_t byte);

void makeRandomKey(Buffer& key, const ByteSource& source = {});

} // namespace SrtpKey
