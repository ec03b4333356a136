// Helpers for the key agreement's tests: the steps of the key schedule redone
// with OpenSSL, so that a test can build or check a peer's message without the
// library's own crypto, and a byte-string concatenation for layouts.
#pragma once

#include "NdrmTestUtil.h"

#include "NAKEPConfig.h"
#include "NAKEP_Client.h"
#include "NAKEP_Server.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <initializer_list>

namespace nakeptest {

using ndrmtest::Bytes;

// Joins the parts in list order with nothing between them, so a caller adds its own length fields.
// An empty list gives an empty string.
inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes sha1(const Bytes& data)
{
    Bytes d(SHA_DIGEST_LENGTH);
    SHA1(data.data(), data.size(), d.data());
    return d;
}

inline Bytes hmacSha1(const Bytes& key, const Bytes& data)
{
    // Twenty bytes is the full SHA-1 tag, which HMAC writes whole, so the length it reports in n
    // is not needed.
    Bytes tag(20);
    unsigned int n = 0;
    HMAC(EVP_sha1(), key.data(), int(key.size()), data.data(), data.size(), tag.data(), &n);
    return tag;
}

// AES-128 in ECB or CBC (zero IV), with PKCS#7 padding or none.
inline Bytes aes(const EVP_CIPHER* cipher, const Bytes& key, const Bytes& in, bool encrypt, bool pad)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // CBC starts from this block of zeros, while ECB takes no IV and ignores it.
    const uint8_t iv[16] = {};
    EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), iv, encrypt ? 1 : 0);
    // OpenSSL pads by default, so the unpadded case has to be switched off after the init call and
    // before the first data. Without padding, input that is not a multiple of 16 bytes makes the
    // final step fail.
    EVP_CIPHER_CTX_set_padding(ctx, pad ? 1 : 0);
    // Padding adds up to one block: 16 bytes in become 32 out. The 32 spare bytes cover that, and
    // the resize below cuts the result to what was written.
    Bytes out(in.size() + 32);
    int n = 0, m = 0;
    const bool ok = EVP_CipherUpdate(ctx, out.data(), &n, in.data(), int(in.size())) == 1
        && EVP_CipherFinal_ex(ctx, out.data() + n, &m) == 1;
    EVP_CIPHER_CTX_free(ctx);
    // A bad length or bad padding shows up as an empty result. Decrypting a lone block of padding
    // is empty as well, so an empty answer alone does not prove a failure.
    if (!ok)
        return {};
    out.resize(size_t(n + m));
    return out;
}

// Left-pads with zeros to 128 bytes, so a value with leading zero bytes keeps the field width: 5
// becomes 127 zero bytes and then 05. The value has to fit in 1024 bits.
inline Bytes bnBytes(const BIGNUM* v)
{
    Bytes out(128);
    BN_bn2binpad(v, out.data(), 128);
    return out;
}

// base^exponent mod modulus, 128-byte big-endian strings.
inline Bytes modexp(const Bytes& base, const Bytes& exponent, const Bytes& modulus)
{
    // Inputs may be shorter than 128 bytes, as with the one-byte exponent in x931PrivateValue;
    // only the result has a fixed width. It is copied out of r before the numbers are freed.
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* b = BN_bin2bn(base.data(), int(base.size()), nullptr);
    BIGNUM* e = BN_bin2bn(exponent.data(), int(exponent.size()), nullptr);
    BIGNUM* m = BN_bin2bn(modulus.data(), int(modulus.size()), nullptr);
    BIGNUM* r = BN_new();
    BN_mod_exp(r, b, e, m, ctx);
    Bytes out = bnBytes(r);
    BN_free(b);
    BN_free(e);
    BN_free(m);
    BN_free(r);
    BN_CTX_free(ctx);
    return out;
}

// The two ends of the range come from separate calls, so this relies on both giving the same
// address. The copy is 128 bytes, the width bnBytes produces.
inline Bytes prime() { return Bytes(NAKEP_DefaultConfig().prime, NAKEP_DefaultConfig().prime + 128); }
inline Bytes generator() { return Bytes(NAKEP_DefaultConfig().generator, NAKEP_DefaultConfig().generator + 128); }
inline Bytes whiteBoxKey() { return Bytes(NAKEP_DefaultWhiteBoxKey, NAKEP_DefaultWhiteBoxKey + 16); }

// The AES-128 key is the first 16 of the 20 bytes in the password's SHA-1 digest.
inline Bytes passwordKey(const Bytes& password)
{
    Bytes k = sha1(password);
    k.resize(16);
    return k;
}

// A public value as it goes on the wire (W) under the default settings.
inline Bytes encodePublic(const Bytes& password, const Bytes& value)
{
    // The password layer (CBC) goes on first and the white-box layer (ECB) over it. Neither pads,
    // so the 128-byte value, eight blocks, stays 128 bytes, and a value that is not a multiple of
    // 16 bytes comes back empty.
    const Bytes e = aes(EVP_aes_128_cbc(), passwordKey(password), value, true, false);
    return aes(EVP_aes_128_ecb(), whiteBoxKey(), e, true, false);
}

// Takes the layers off in reverse order, ECB first. With no padding to check, a wrong password
// gives a different 128-byte value and not an error.
inline Bytes decodePublic(const Bytes& password, const Bytes& w)
{
    const Bytes e = aes(EVP_aes_128_ecb(), whiteBoxKey(), w, false, false);
    return aes(EVP_aes_128_cbc(), passwordKey(password), e, false, false);
}

// Derives separate keys from one master value by hashing it with a single label byte appended.
// foreignRecord uses label 0x00 for the cipher key and 0xff for the HMAC key.
inline Bytes labelled(const Bytes& master, uint8_t label) { return sha1(cat({master, {label}})); }

// Most significant byte first: 20 becomes 00 00 00 14.
inline Bytes u32be(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// Takes a length, not an end position: offset 4 and length 2 give bytes 4 and 5. The range has to
// lie inside b.
inline Bytes slice(const Bytes& b, size_t offset, size_t length)
{
    return Bytes(b.begin() + long(offset), b.begin() + long(offset + length));
}

// The X9.31 generator as the library runs it for a key pair (AES-128
// decryption as the block function, an all-zero state, one DT for the call),
// and the private value it yields: 1024 bits reduced modulo p.
inline Bytes x931PrivateValue(const Bytes& key, const Bytes& dt)
{
    // The block function gets exactly one 16-byte block at a time, so ECB without padding is the
    // bare AES decryption.
    const auto d = [&](const Bytes& in) { return aes(EVP_aes_128_ecb(), key, in, false, false); };
    const auto x = [](const Bytes& a, const Bytes& b) {
        Bytes r(16);
        for (size_t i = 0; i < 16; ++i)
            r[i] = uint8_t(a[i] ^ b[i]);
        return r;
    };
    const Bytes I = d(dt);
    Bytes V(16, 0);
    Bytes bits;
    // Eight rounds of 16 bytes make the 128 bytes (1024 bits). The order matters: R is made from
    // the old V, and the new V is made from that R, so swapping the two lines would change the
    // whole output.
    for (int block = 0; block < 8; ++block) {
        const Bytes R = d(x(I, V));
        V = d(x(R, I));
        bits.insert(bits.end(), R.begin(), R.end());
    }
    // An exponent of one turns modexp into a plain reduction, and also gives the fixed 128-byte
    // width.
    return modexp(bits, {1}, prime());
}

// Both engines use these by default, so a test passes its own password or user id only where the
// two sides are meant to differ.
inline const Bytes kPassword = ndrmtest::ascii("a1b2c3");
inline const Bytes kUserId = ndrmtest::ascii("314159");

// A client and a server engine with their contexts, both at the initial
// state, and the messages of one exchange as they pass.
struct EnginePair {
    Handle_CTX clientCtx{};
    Handle_CTX serverCtx{};
    NS_NPC_CLIENT::ClientNAkepApi client;
    NS_NPC_SERVER::NAkepApi server;
    // The names tell the receiver: the client engine builds ServerHello and ServerAck, and the
    // server engine builds ClientHello and ClientAck. Each step reads the stored message of the
    // step before, so a test can alter one in between.
    Bytes serverHelloMsg, clientHelloMsg, serverAckMsg, clientAckMsg;

    EnginePair()
    {
        clientCtx.eState = NAKEP_STATE_INITIAL;
        serverCtx.eState = NAKEP_STATE_INITIAL;
    }

    int buildServerHello(const Bytes& password = kPassword, const Bytes& userId = kUserId)
    {
        // The engine is not told the buffer's size, so the room has to be enough beforehand. n
        // starts at 0, so a failure that leaves it untouched stores an empty message.
        Bytes out(userId.size() + 148);
        uint32_t n = 0;
        const int rc = client.GeneratorServerHello(&clientCtx, password.data(), uint32_t(password.size()),
                                                   userId.data(), uint32_t(userId.size()), out.data(), &n);
        out.resize(n);
        serverHelloMsg = out;
        return rc;
    }

    // Parses the ServerHello at the server and builds its ClientHello.
    int buildClientHello(const Bytes& password = kPassword, const Bytes& userId = kUserId)
    {
        int rc = server.ParseServerHello(&serverCtx, serverHelloMsg.data(), uint32_t(serverHelloMsg.size()));
        // When the parse is refused, its code is returned at once and clientHelloMsg keeps its
        // earlier content.
        if (rc != 0)
            return rc;
        Bytes out(userId.size() + 168);
        uint32_t n = 0;
        rc = server.GeneratorClientHello(&serverCtx, password.data(), uint32_t(password.size()), userId.data(),
                                         uint32_t(userId.size()), out.data(), &n);
        out.resize(n);
        clientHelloMsg = out;
        return rc;
    }

    // The client needs the password again here, but not the user id. The result is only a return
    // code and whatever changes in clientCtx.
    int parseClientHello(const Bytes& password = kPassword)
    {
        return client.ParseClientHello(&clientCtx, password.data(), uint32_t(password.size()),
                                       clientHelloMsg.data(), uint32_t(clientHelloMsg.size()));
    }

    int buildServerAck()
    {
        Bytes out(36);
        uint32_t n = 0;
        const int rc = client.GeneratorServerAck(&clientCtx, out.data(), &n);
        out.resize(n);
        serverAckMsg = out;
        return rc;
    }

    // Parses the ServerAck and answers it in one step, so a nonzero code can come from either
    // half. If the parse fails, clientAckMsg is left as it was.
    int buildClientAck()
    {
        int rc = server.ParseServerAck(&serverCtx, serverAckMsg.data(), uint32_t(serverAckMsg.size()));
        if (rc != 0)
            return rc;
        Bytes out(36);
        uint32_t n = 0;
        rc = server.GeneratorClientAck(&serverCtx, out.data(), &n);
        out.resize(n);
        clientAckMsg = out;
        return rc;
    }

    // The whole exchange; each step must succeed.
    void handshake()
    {
        // A failed ASSERT leaves only this function, and the calling test goes on unless it checks
        // for a fatal failure. The order is fixed, as each call uses the message or context left
        // by the one before.
        ASSERT_EQ(buildServerHello(), 0);
        ASSERT_EQ(buildClientHello(), 0);
        ASSERT_EQ(parseClientHello(), 0);
        ASSERT_EQ(buildServerAck(), 0);
        ASSERT_EQ(buildClientAck(), 0);
        ASSERT_EQ(client.ParserClientAck(&clientCtx, clientAckMsg.data(), uint32_t(clientAckMsg.size())), 0);
    }

    Bytes clientRecord(const Bytes& plain)
    {
        // The 52 spare bytes match the layout in foreignRecord: 36 bytes of framing and tag (7 + 4
        // + 1 + 4 + 20) and up to 16 of padding. A 16-byte plaintext encrypts to 32 bytes and
        // makes a record of 68.
        Bytes out(plain.size() + 52);
        uint32_t n = 0;
        // EXPECT is used because ASSERT needs a function that returns void. After a failure the
        // test goes on with whatever length n holds.
        EXPECT_EQ(client.GeneratorRecordMsg(&clientCtx, plain.data(), uint32_t(plain.size()), out.data(), &n), 0);
        out.resize(n);
        return out;
    }

    Bytes serverRecord(const Bytes& plain)
    {
        Bytes out(plain.size() + 52);
        uint32_t n = 0;
        EXPECT_EQ(server.GeneratorRecordMsg(&serverCtx, plain.data(), uint32_t(plain.size()), out.data(), &n), 0);
        out.resize(n);
        return out;
    }

    // The capacity is both the real buffer size and the limit given to the engine, so a small
    // value lets a test see how a short buffer is handled. plain may be null when only the code
    // matters.
    int openAtClient(const Bytes& record, Bytes* plain, uint32_t capacity = 1450)
    {
        Bytes out(capacity);
        uint32_t n = 0;
        const int rc =
            client.ParseRecordMsg(&clientCtx, record.data(), uint32_t(record.size()), out.data(), capacity, &n);
        // On failure the output is emptied whatever n says, so no partly written plaintext reaches
        // the test.
        out.resize(rc == 0 ? n : 0);
        if (plain != nullptr)
            *plain = out;
        return rc;
    }

    // The server's counterpart of openAtClient, with the same rules for capacity, failure and a
    // null plain.
    int openAtServer(const Bytes& record, Bytes* plain, uint32_t capacity = 1450)
    {
        Bytes out(capacity);
        uint32_t n = 0;
        const int rc =
            server.ParseRecordMsg(&serverCtx, record.data(), uint32_t(record.size()), out.data(), capacity, &n);
        out.resize(rc == 0 ? n : 0);
        if (plain != nullptr)
            *plain = out;
        return rc;
    }

    Bytes clientPublic() const
    {
        Bytes v(128);
        client.GetPublicKeyY(v.data());
        return v;
    }

    Bytes clientPrivate() const
    {
        Bytes v(128);
        client.GetPrivatekeyY(v.data());
        return v;
    }

    // Copies the 20 bytes from the client's context; the server holds its own in serverCtx.
    Bytes master() const { return Bytes(clientCtx.pSKPrime, clientCtx.pSKPrime + 20); }
};

// A record as a peer holding the master value would build it, with OpenSSL.
inline Bytes foreignRecord(const Bytes& master, uint8_t type, const Bytes& plain)
{
    // The 20-byte digest is cut to 16 for AES-128, while the HMAC key below keeps all 20 bytes.
    Bytes key = labelled(master, 0x00);
    key.resize(16);
    // With padding, even an empty plaintext yields one 16-byte block.
    const Bytes cipher = aes(EVP_aes_128_ecb(), key, plain, true, true);
    // The tag covers the ciphertext only, not the header or the type byte. Five plaintext bytes
    // give 16 of ciphertext and a record of 7 + 4 + 16 + 1 + 4 + 20 = 52 bytes.
    return cat({{0x01, type, 0, 0, 0, 0, 0x01}, u32be(uint32_t(cipher.size())), cipher, {0x01}, u32be(20),
                hmacSha1(labelled(master, 0xff), cipher)});
}

} // namespace nakeptest
