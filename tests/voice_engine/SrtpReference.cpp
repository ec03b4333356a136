// The OpenSSL reference for SRTP: nothing here is shared with the engine.
#include "SrtpReference.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <stdexcept>

namespace srtp_reference {

namespace {

Bytes hmacSha1(const Bytes& key, const Bytes& data, size_t tagLength)
{
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), key.data(), int(key.size()), data.data(), data.size(), mac, &length);
    return Bytes(mac, mac + tagLength);
}

// IV = (salt * 2^16) XOR (SSRC * 2^64) XOR (index * 2^16).
Bytes counterFor(const Bytes& salt, uint32_t ssrc, uint64_t index)
{
    Bytes iv(16, 0);
    for (size_t i = 0; i < 14; ++i)
        iv[i] = salt[i];
    for (int i = 0; i < 4; ++i)
        iv[4 + i] ^= uint8_t(ssrc >> (24 - 8 * i));
    for (int i = 0; i < 6; ++i)
        iv[8 + i] ^= uint8_t(index >> (40 - 8 * i));
    return iv;
}

void xorInto(Bytes& data, size_t from, const Bytes& stream)
{
    for (size_t i = from; i < data.size(); ++i)
        data[i] ^= stream[i - from];
}

uint32_t ssrcOf(const Bytes& packet, size_t at)
{
    return uint32_t(packet[at]) << 24 | uint32_t(packet[at + 1]) << 16 | uint32_t(packet[at + 2]) << 8 | packet[at + 3];
}

} // namespace

Bytes keystream(const Bytes& key, const Bytes& counter, size_t length)
{
    Bytes out(length, 0);
    Bytes zeros(length, 0);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int written = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx, EVP_aes_128_ctr(), nullptr, key.data(), counter.data()) != 1
        || EVP_EncryptUpdate(ctx, out.data(), &written, zeros.data(), int(length)) != 1) {
        EVP_CIPHER_CTX_free(ctx);
        throw std::runtime_error("AES-CTR failed");
    }
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

Bytes deriveKey(const Bytes& masterKey, const Bytes& masterSalt, uint8_t label, size_t length)
{
    // x = key_id XOR master_salt, key_id = label || 48 zero bits, right-aligned.
    Bytes x = masterSalt;
    x[7] ^= label;
    x.resize(16, 0);
    return keystream(masterKey, x, length);
}

Bytes protectRtp(const Bytes& master30, const Bytes& packet, Profile profile)
{
    const Bytes key(master30.begin(), master30.begin() + 16);
    const Bytes salt(master30.begin() + 16, master30.end());
    Bytes out = packet;
    const uint64_t index = uint64_t(packet[2]) << 8 | packet[3];
    if (profile.encrypt) {
        const Bytes counter = counterFor(deriveKey(key, salt, 2, 14), ssrcOf(packet, 8), index);
        xorInto(out, 12, keystream(deriveKey(key, salt, 0, 16), counter, packet.size() - 12));
    }
    Bytes authenticated = out;
    authenticated.insert(authenticated.end(), 4, 0); // rollover counter 0
    const Bytes tag = hmacSha1(deriveKey(key, salt, 1, 20), authenticated, profile.tagLength);
    out.insert(out.end(), tag.begin(), tag.end());
    return out;
}

Bytes protectRtcp(const Bytes& master30, const Bytes& packet, uint32_t index, Profile profile)
{
    const Bytes key(master30.begin(), master30.begin() + 16);
    const Bytes salt(master30.begin() + 16, master30.end());
    Bytes out = packet;
    if (profile.encrypt) {
        const Bytes counter = counterFor(deriveKey(key, salt, 5, 14), ssrcOf(packet, 4), index);
        xorInto(out, 8, keystream(deriveKey(key, salt, 3, 16), counter, packet.size() - 8));
    }
    const uint32_t word = (profile.encrypt ? 0x80000000u : 0u) | (index & 0x7FFFFFFFu);
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(word >> (24 - 8 * i)));
    const Bytes tag = hmacSha1(deriveKey(key, salt, 4, 20), out, profile.tagLength);
    out.insert(out.end(), tag.begin(), tag.end());
    return out;
}

} // namespace srtp_reference
