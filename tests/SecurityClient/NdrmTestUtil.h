// Helpers for the crypto library's tests: hex conversion, an owning container
// handle, and a deterministic random source for known-answer tests.
#pragma once

#include "CryptoCoreContainer.h"
#include "base/NDRM_Random.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace ndrmtest {

using Bytes = std::vector<uint8_t>;

inline Bytes hex(std::string_view text)
{
    Bytes out;
    // Holds the high half of a byte until its partner arrives, with -1 for none. Separators may
    // fall anywhere, even inside a byte, and a lone last digit is dropped: "ab c" gives only ab.
    int hi = -1;
    for (char ch : text) {
        int v;
        if (ch >= '0' && ch <= '9')
            v = ch - '0';
        else if (ch >= 'a' && ch <= 'f')
            v = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
            v = ch - 'A' + 10;
        else
            continue; // spaces and separators
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(uint8_t(hi << 4 | v));
            hi = -1;
        }
    }
    return out;
}

inline std::string toHex(const uint8_t* p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

inline std::string toHex(const Bytes& b) { return toHex(b.data(), b.size()); }

inline Bytes ascii(std::string_view s) { return Bytes(s.begin(), s.end()); }

struct ContainerDeleter {
    void operator()(CryptoCoreContainer* c) const { destroy_CryptoCoreContainer(c); }
};
using Container = std::unique_ptr<CryptoCoreContainer, ContainerDeleter>;

inline Container make(uint32_t id) { return Container(create_CryptoCoreContainer(id)); }

// Uses the low byte of one generator step per output byte, so a fixed seed repeats the same data.
inline Bytes randomBytes(std::mt19937_64& rng, size_t n)
{
    Bytes b(n);
    for (auto& x : b)
        x = uint8_t(rng());
    return b;
}

// Replays a fixed byte string (cycling) as the library's random source while
// in scope.
class FixedRandom {
public:
    // The library is given this object's address, which is why copying is disabled. The byte
    // string must not be empty, as draw() takes a remainder by its size.
    explicit FixedRandom(Bytes bytes) : m_bytes(std::move(bytes)) { NDRM_SetRandomSource(&draw, this); }
    // Clears the source instead of restoring an earlier one, so two of these should not be nested.
    ~FixedRandom() { NDRM_SetRandomSource(nullptr, nullptr); }
    FixedRandom(const FixedRandom&) = delete;
    FixedRandom& operator=(const FixedRandom&) = delete;
    // Counts all bytes handed out and does not wrap with the string.
    size_t drawn() const { return m_pos; }

private:
    static int32_t draw(void* self, uint8_t* out, uint32_t length)
    {
        auto* f = static_cast<FixedRandom*>(self);
        // The position carries over between calls: with bytes 1 2 3, a draw of four gives 1 2 3 1
        // and the next begins at 2.
        for (uint32_t i = 0; i < length; ++i)
            out[i] = f->m_bytes[(f->m_pos++) % f->m_bytes.size()];
        return 0;
    }
    Bytes m_bytes;
    size_t m_pos = 0;
};

} // namespace ndrmtest
