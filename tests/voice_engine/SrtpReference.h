// SRTP and SRTCP (RFC 3711) redone on OpenSSL: key derivation, AES counter
// mode and HMAC-SHA1, to check what libsrtp puts on the wire for us.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace srtp_reference {

using Bytes = std::vector<uint8_t>;

// Section 4.3.1 with a key derivation rate of 0: label 0..2 for SRTP,
// 3..5 for SRTCP (cipher key, authentication key, salt).
Bytes deriveKey(const Bytes& masterKey, const Bytes& masterSalt, uint8_t label, size_t length);
// AES-128 in counter mode from a 16-octet initial counter.
Bytes keystream(const Bytes& key, const Bytes& counter, size_t length);

struct Profile {
    bool encrypt;
    size_t tagLength;
};

// An RTP packet with a 12-octet header, rollover counter 0.
Bytes protectRtp(const Bytes& master30, const Bytes& packet, Profile profile);
// An RTCP packet with the SRTCP index that libsrtp chose (31 bits).
Bytes protectRtcp(const Bytes& master30, const Bytes& packet, uint32_t index, Profile profile);

} // namespace srtp_reference
