// Rejection sampling keeps every symbol at exactly 1/36.
#include "CallForwarding/SrtpKey.h"

#include <sys/random.h>

#include <cerrno>
#include <random>

namespace SrtpKey {

namespace {

// The array also holds the literal's closing zero, so the symbol count is stated separately as 36
// and index 36 must never be drawn.
constexpr char kSymbols[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr unsigned kSymbolCount = 36;
// 256 % 36 is 4, so the limit is 252 = 7 * 36 and each symbol is reached by exactly seven byte
// values.
constexpr unsigned kAcceptBelow = 256 - 256 % kSymbolCount; // 252

void systemBytes(uint8_t* bytes, std::size_t count)
{
    std::size_t filled = 0;
    while (filled < count) {
        // A call may deliver fewer bytes than asked, so the loop continues behind those already
        // filled; an interrupted call is simply repeated.
        const ssize_t n = getrandom(bytes + filled, count - filled, 0);
        if (n > 0) {
            filled += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            // Without getrandom the kernel's pool is still reached through the device.
            std::random_device device("/dev/urandom");
            for (; filled < count; ++filled)
                bytes[filled] = static_cast<uint8_t>(device());
        }
    }
}

} // namespace

char symbolForByte(uint8_t byte)
{
    return byte < kAcceptBelow ? kSymbols[byte % kSymbolCount] : '\0';
}

void makeRandomKey(Buffer& key, const ByteSource& source)
{
    key.fill('\0');
    std::size_t written = 0;
    uint8_t pool[64];
    while (written < kLength) {
        if (source)
            source(pool, sizeof pool);
        else
            systemBytes(pool, sizeof pool);
        // The whole pool is walked even once the key is full, and surplus symbols are dropped.
        // Only the first 30 places are written, so the last keeps its zero.
        for (uint8_t byte : pool) {
            const char symbol = symbolForByte(byte);
            if (symbol && written < kLength)
                key[written++] = symbol;
        }
    }
    std::fill(std::begin(pool), std::end(pool), 0);
}

} // namespace SrtpKey
