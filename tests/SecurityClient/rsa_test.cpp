// RSA through the containers: key generation, the lengths each encoding
// takes, shortest outputs, CRT decryption, the signature encodings and the
// refusals of unknown schemes and broken blocks.
#include "NdrmBnUtil.h"
#include "NdrmPkTestUtil.h"
#include "base/NDRM_PKCS1.h"
#include "base/NDRM_RSA.h"

#include <gtest/gtest.h>

using namespace ndrmtest;

namespace {

constexpr uint32_t Raw = NDRM_PADDING_NONE;

// For example, encoding 1132 with hash 1022 gives 1022 * 65536 + 1132 = 66978924. Without a hash
// the value is the encoding itself.
uint32_t scheme(uint32_t encoding, uint32_t hash = 0) { return hash << 16 | encoding; }

// Valid for RSA containers only, since nothing checks the cast. It gives the live context, so
// tests can read its state and also change it.
NDRM_RSA_CTX* rsaOf(const Container& c) { return static_cast<NDRM_RSA_CTX*>(*c.get()->ctx_cell); }

struct Key {
    Bytes n, e, d;
};

// One generated 1024-bit key shared by the tests (generation is slow).
const Key& key1024()
{
    // Generated on first use and then kept. The lambda returns a value, so its check has to be a
    // non-fatal EXPECT.
    static const Key k = [] {
        Container c = make(ID_RSA1024);
        Key key{Bytes(128), Bytes(128), Bytes(128)};
        EXPECT_EQ(c->rsa_generate_key(c.get(), scheme(Raw), key.n.data(), nullptr, key.e.data(), nullptr,
                                      key.d.data(), nullptr),
                  0);
        return key;
    }();
    return k;
}

// Returns a new container on each call, so tests can use one key under several schemes without
// disturbing each other. The modulus length is fixed at 128, so other keys passed in must have
// that size.
Container loaded(uint32_t sch, const Key& k = key1024())
{
    Container c = make(ID_RSA1024);
    EXPECT_EQ(c->rsa_set_ned(c.get(), sch, k.n.data(), 128, k.e.data(), uint32_t(k.e.size()), k.d.data(),
                             uint32_t(k.d.size())),
              0);
    return c;
}

Bytes encrypt(const Container& c, const Bytes& m, int32_t* rc = nullptr)
{
    // One modulus length is enough for any ciphertext. On failure the result is empty, and rc is
    // filled only when the caller asks for it.
    Bytes out(rsaOf(c)->mod_len);
    uint32_t len = 0;
    const int32_t r = c->pk_encrypt(c.get(), m.data(), uint32_t(m.size()), out.data(), &len);
    if (rc != nullptr)
        *rc = r;
    out.resize(r == 0 ? len : 0);
    return out;
}

Bytes decrypt(const Container& c, const Bytes& ct, int32_t* rc = nullptr, bool crt = false)
{
    Bytes out(rsaOf(c)->mod_len);
    uint32_t len = 0;
    // Both slots have the same signature, so the flag only picks which one is called. The CRT slot
    // needs a container loaded with the primes.
    const int32_t r = (crt ? c->pk_decrypt_crt : c->pk_decrypt)(c.get(), ct.data(), uint32_t(ct.size()), out.data(),
                                                               &len);
    if (rc != nullptr)
        *rc = r;
    out.resize(r == 0 ? len : 0);
    return out;
}

} // namespace

TEST(RsaKeys, GeneratesA512BitKeyWithRandomOddExponent)
{
    Container c = make(ID_RSA512);
    Bytes n(64), e(64), d(64);
    uint32_t nl = 0, el = 0, dl = 0;
    ASSERT_EQ(c->rsa_generate_key(c.get(), scheme(Raw), n.data(), &nl, e.data(), &el, d.data(), &dl), 0);
    EXPECT_EQ(nl, 64u);
    EXPECT_EQ(el, 64u);
    EXPECT_EQ(dl, 64u);
    Bn N = bnHex(toHex(n)), E = bnHex(toHex(e));
    EXPECT_GE(NDRM_BN_num_bits(N.get()), 511);
    // 504 bits are 63 bytes, so the first of the 64 bytes of e is zero. The reported length is
    // still 64: generated keys are written at full width, unlike encryption outputs.
    EXPECT_LE(NDRM_BN_num_bits(E.get()), 504);
    // phi is even, so an even exponent would have no inverse and no d could exist.
    EXPECT_EQ(e[63] & 1, 1);
    // e d = 1 mod phi shows as a raw round trip of random messages.
    std::mt19937_64 rng(3);
    for (int i = 0; i < 5; ++i) {
        // 63 bytes are at most 504 bits, which keeps the message below a modulus of at least 511
        // bits.
        Bytes m = randomBytes(rng, 63);
        // A non-zero first byte is needed for the comparison, since decryption drops leading
        // zeros.
        m[0] |= 1;
        int32_t rc = 0;
        const Bytes ct = encrypt(c, m, &rc);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(decrypt(c, ct), m);
    }
}

TEST(RsaKeys, GeneratesForAGivenExponentAndFromGivenPrimes)
{
    Container c = make(ID_RSA512);
    const Bytes e = hex("010001");
    Bytes n(64), d(64);
    ASSERT_EQ(c->rsa_generate_nd(c.get(), scheme(Raw), e.data(), 3, n.data(), nullptr, d.data(), nullptr), 0);
    EXPECT_EQ(rsaOf(c)->e->digits[0], 0x10001u);
    // An even or unit exponent can never work: refused instead of searched for ever.
    for (const Bytes& bad : {hex("010000"), hex("01"), hex("00")})
        EXPECT_EQ(c->rsa_generate_nd(c.get(), scheme(Raw), bad.data(), uint32_t(bad.size()), n.data(), nullptr,
                                     d.data(), nullptr),
                  NDRM_ERR_INVALID);
    // The primes of the first published PKCS#1 example key give back its modulus.
    const auto keys = readPkcs1File(VectorDir + "RSA/pkcs-1v2-1d2-vec/oaep-vect.txt");
    // Only the rest of the test needs the file; the checks above have already run.
    if (keys.empty())
        GTEST_SKIP() << "vector files missing";
    const Bytes P = keys[0].fields.at("Private key/Prime 1"), Q = keys[0].fields.at("Private key/Prime 2");
    Container pq = make(ID_RSA1024);
    Bytes n2(128), d2(128);
    // d is not given, so it has to be computed from the primes and e.
    ASSERT_EQ(pq->rsa_generate_d_with_pqe(pq.get(), scheme(Raw), e.data(), 3, P.data(), uint32_t(P.size()), Q.data(),
                                          uint32_t(Q.size()), n2.data(), nullptr, d2.data(), nullptr),
              0);
    EXPECT_EQ(n2, keys[0].fields.at("Public key/Modulus"));
    // 0 marks a key without CRT values, even though the primes were given. A full rsa_set_nedpq
    // gives 1 and a fresh container holds -1.
    EXPECT_EQ(rsaOf(pq)->crt, 0);
    // The same prime twice, or a composite, is refused.
    Bytes composite = P;
    // Flipping bit 1 moves the prime by 2 and keeps it odd, so the refusal cannot come from a mere
    // evenness check.
    composite.back() ^= 2;
    for (const Bytes& other : {P, composite})
        EXPECT_EQ(pq->rsa_generate_d_with_pqe(pq.get(), scheme(Raw), e.data(), 3, P.data(), uint32_t(P.size()),
                                              other.data(), uint32_t(other.size()), n2.data(), nullptr, d2.data(),
                                              nullptr),
                  NDRM_ERR_INVALID);
}

TEST(RsaEncryption, LengthLimitsOfEachEncoding)
{
    // The limits lie one byte below the usual ones. For 128 bytes v1.5 normally allows 128 - 11 =
    // 117, and OAEP 128 - 2 * 20 - 2 = 86 with SHA-1 and 62 with SHA-256; here they are 116, 85
    // and 61. With SHA-512 the overhead of 130 exceeds the block.
    const struct {
        uint32_t sch;
        size_t fits;
    } cases[] = {
        {scheme(ID_RSAES_PKCS15), 116},
        {scheme(ID_RSAES_OAEP, ID_SHA1), 85},
        {scheme(ID_RSAES_OAEP, ID_SHA256), 61},
        {scheme(ID_RSAES_OAEP, ID_SHA512), 0},
    };
    for (const auto& t : cases) {
        Container c = loaded(t.sch);
        int32_t rc = 1;
        // Where nothing fits, only the refusal of a single byte is tested.
        if (t.fits > 0) {
            const Bytes m(t.fits, 0x41);
            const Bytes ct = encrypt(c, m, &rc);
            EXPECT_EQ(rc, 0) << t.sch;
            EXPECT_EQ(decrypt(c, ct), m) << t.sch;
            EXPECT_EQ(decrypt(c, ct, nullptr, false), m);
        }
        // One byte past the limit must be refused, which makes each limit exact.
        encrypt(c, Bytes(t.fits + 1, 0x41), &rc);
        EXPECT_EQ(rc, NDRM_ERR_INPUT_TOO_LONG) << t.sch;
    }
    Container raw = loaded(scheme(Raw));
    int32_t rc = 0;
    encrypt(raw, Bytes(129, 1), &rc);
    EXPECT_EQ(rc, NDRM_ERR_INPUT_TOO_LONG);
    // A raw message at or above n would come back reduced: refused.
    encrypt(raw, key1024().n, &rc);
    // n itself is 128 bytes long, so it passes the length check and is refused for its value.
    EXPECT_EQ(rc, NDRM_ERR_INPUT_TOO_LONG);
}

TEST(RsaEncryption, LeadingZerosAreNotReproducedAndOutputsAreShortest)
{
    Container c = loaded(scheme(ID_RSAES_PKCS15));
    // The message is handled as a number, so the two leading zero bytes are lost on the way back.
    EXPECT_EQ(decrypt(c, encrypt(c, hex("000041"))), hex("41"));
    // A raw ciphertext below 2^(8(k-1)) comes out shorter than k: 1^e = 1.
    Container raw = loaded(scheme(Raw));
    EXPECT_EQ(encrypt(raw, hex("0001")), hex("01"));
    EXPECT_EQ(decrypt(raw, hex("01")), hex("01"));
}

TEST(RsaEncryption, CrtDecryptionMatchesPlainAlsoWhenQExceedsP)
{
    // The first published PKCS#1 example key, with its primes swapped so q > p.
    const auto keys = readPkcs1File(VectorDir + "RSA/pkcs-1v2-1d2-vec/oaep-vect.txt");
    if (keys.empty())
        GTEST_SKIP() << "vector files missing";
    const auto& f = keys[0].fields;
    const Bytes n = f.at("Public key/Modulus"), e = f.at("Public key/Exponent"), d = f.at("Private key/Exponent");
    const Bytes p = f.at("Private key/Prime 1"), q = f.at("Private key/Prime 2");
    const Bytes dP = f.at("Private key/Prime exponent 1"), dQ = f.at("Private key/Prime exponent 2");
    // qInv for the swapped order: p^-1 mod q.
    Bn pInvQ = bn(80);
    // With the primes swapped, the coefficient has to be the inverse of the new second prime, p,
    // modulo the new first one, q. The file only has the inverse for its own order.
    NDRM_BN_ModInv(pInvQ.get(), bnHex(toHex(p)).get(), bnHex(toHex(q)).get());
    Bytes swappedInv(64);
    // Written at a fixed 64 bytes, the size of a prime of this key.
    NDRM_I2OSP(pInvQ.get(), 64, swappedInv.data());
    for (bool swap : {false, true}) {
        Container c = make(ID_RSA1024);
        // Swapping the primes means swapping their exponents as well: each dP or dQ belongs to its
        // own prime.
        const Bytes& P = swap ? q : p;
        const Bytes& Q = swap ? p : q;
        const Bytes& DP = swap ? dQ : dP;
        const Bytes& DQ = swap ? dP : dQ;
        const Bytes qInv = swap ? swappedInv : f.at("Private key/Coefficient");
        ASSERT_EQ(c->rsa_set_nedpq(c.get(), scheme(ID_RSAES_OAEP, ID_SHA1), n.data(), 128, e.data(), 3, d.data(), 128,
                                   P.data(), uint32_t(P.size()), Q.data(), uint32_t(Q.size()), DP.data(),
                                   uint32_t(DP.size()), DQ.data(), uint32_t(DQ.size()), qInv.data(),
                                   uint32_t(qInv.size())),
                  0);
        EXPECT_EQ(rsaOf(c)->crt, 1);
        std::mt19937_64 rng(swap ? 2 : 1);
        for (int i = 0; i < 10; ++i) {
            // Lengths run from 1 to 80, inside the 85 bytes OAEP with SHA-1 takes in this key.
            Bytes m = randomBytes(rng, 1 + rng() % 80);
            // Keeps the first byte non-zero, so the decrypted message has its full length.
            m[0] |= 0x80;
            const Bytes ct = encrypt(c, m);
            EXPECT_EQ(decrypt(c, ct, nullptr, true), m);
            EXPECT_EQ(decrypt(c, ct, nullptr, false), m);
        }
    }
    // Without the CRT values the CRT slot refuses.
    Container plain = loaded(scheme(ID_RSAES_OAEP, ID_SHA1));
    int32_t rc = 0;
    decrypt(plain, Bytes(128, 1), &rc, true);
    // loaded() sets only n, e and d, so there are no primes to work with, and the slot does not
    // fall back to the plain path.
    EXPECT_EQ(rc, NDRM_ERR_INVALID);
}

TEST(RsaEncryption, MalformedBlocksAllDecodeToTheSameRefusal)
{
    // Raw-encrypt hand-made blocks, then decrypt them under each encoding.
    Container raw = loaded(scheme(Raw));
    // A valid v1.5 block: 00 02, 98 filler bytes at 2 to 99, a zero separator at 100 and the
    // message in 101 to 127, which is 27 bytes.
    Bytes good(128, 0x11);
    good[0] = 0;
    good[1] = 2;
    good[100] = 0;
    // The same frame with no zero after the type byte, so the end of the padding cannot be found.
    Bytes noSeparator(128, 0x11);
    noSeparator[0] = 0;
    noSeparator[1] = 2;
    Bytes wrongType = good;
    wrongType[1] = 1;
    for (const Bytes& block : {noSeparator, wrongType}) {
        Container v15 = loaded(scheme(ID_RSAES_PKCS15));
        int32_t rc = 0;
        // Raw encryption wraps the block without adding an encoding, so the decoder sees exactly
        // these bytes. The leading zero keeps the block below n.
        decrypt(v15, encrypt(raw, block), &rc);
        EXPECT_EQ(rc, NDRM_ERR_INVALID);
    }
    Container v15 = loaded(scheme(ID_RSAES_PKCS15));
    EXPECT_EQ(decrypt(v15, encrypt(raw, good)), Bytes(27, 0x11));
    Container oaep = loaded(scheme(ID_RSAES_OAEP, ID_SHA1));
    int32_t rc = 0;
    // The same block that v1.5 accepts has no valid OAEP structure, and it gives the same code.
    decrypt(oaep, encrypt(raw, good), &rc);
    EXPECT_EQ(rc, NDRM_ERR_INVALID);
    // A correct OAEP ciphertext with one bit of the block flipped.
    const Bytes ct = encrypt(oaep, ascii("secret"));
    Container opener = loaded(scheme(Raw));
    // Raw decryption exposes the OAEP block, but its leading zero byte is dropped. Padding to 128
    // puts every byte back in its place.
    Bytes block = padLeft(decrypt(opener, ct), 128);
    // With SHA-1 these hit the leading zero byte, the masked seed (1 to 20) and the masked data
    // (21 to 127) twice. A flip in the data changes the recovered seed, and with it the whole
    // unmasked part, so even the last byte matters.
    for (size_t at : {size_t(0), size_t(5), size_t(40), size_t(127)}) {
        Bytes bad = block;
        bad[at] ^= 0x01;
        decrypt(oaep, encrypt(raw, bad), &rc);
        EXPECT_EQ(rc, NDRM_ERR_INVALID) << at;
    }
}

TEST(RsaSignature, EncodingsSignAndVerify)
{
    for (uint32_t hash : {ID_MD5, ID_SHA1, ID_SHA256, ID_SHA384, ID_SHA512}) {
        for (uint32_t enc : {uint32_t(ID_RSASSA_PKCS15), uint32_t(ID_RSASSA_PSS)}) {
            // PSS with SHA-512 is the tight case: 128 - 64 - 2 leaves at most 62 bytes for the
            // salt, less than the digest length.
            Container c = loaded(scheme(enc, hash));
            const Bytes digest = digestOf(hash, ascii("to be signed"));
            Bytes sig(128);
            uint32_t len = 0;
            ASSERT_EQ(c->ds_sign(c.get(), digest.data(), uint32_t(digest.size()), sig.data(), &len), 0);
            sig.resize(len);
            int32_t result = 1;
            EXPECT_EQ(c->ds_verify(c.get(), digest.data(), uint32_t(digest.size()), sig.data(), len, &result), 0);
            EXPECT_EQ(result, 0) << hash << " " << enc;
            Bytes other = digest;
            // One changed digest bit must give the mismatch code in result, where the matching
            // digest left 0.
            other[0] ^= 1;
            c->ds_verify(c.get(), other.data(), uint32_t(other.size()), sig.data(), len, &result);
            EXPECT_EQ(result, NDRM_ERR_VERIFY) << hash << " " << enc;
        }
    }
    // A 512-bit key cannot hold either encoding of a SHA-512 digest.
    Container small = make(ID_RSA512);
    ASSERT_EQ(small->rsa_generate_key(small.get(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    const Bytes digest(64, 1);
    Bytes sig(64);
    for (uint32_t enc : {uint32_t(ID_RSASSA_PKCS15), uint32_t(ID_RSASSA_PSS)}) {
        // Changes the scheme in the context directly, so one generated key serves both encodings
        // without reloading.
        rsaOf(small)->scheme = scheme(enc, ID_SHA512);
        // The digest alone fills the 64-byte block, which leaves no room for any framing.
        EXPECT_EQ(small->ds_sign(small.get(), digest.data(), 64, sig.data(), nullptr), NDRM_ERR_INPUT_TOO_LONG);
    }
}

TEST(RsaSignature, Pkcs15BlockWithExtraByteFailsWithVerifyCode)
{
    // 00 01, one 0xFF fewer than the encoding has, 00, T and one extra byte,
    // signed raw, verified under the v1.5 scheme.
    const Bytes digest = digestOf(ID_SHA256, ascii("abc"));
    // T is the 19-byte prefix followed by the 32-byte digest, 51 bytes in all.
    const Bytes T = concat(Bytes(NDRM_DER_SHA256, NDRM_DER_SHA256 + 19), digest);
    Bytes block = {0x00, 0x01};
    // 128 - 51 - 3 - 1 = 73 filler bytes, where the correct encoding has 74. The byte saved here
    // makes room for the extra one at the end.
    block.insert(block.end(), 128 - T.size() - 3 - 1, 0xff);
    block.push_back(0x00);
    block.insert(block.end(), T.begin(), T.end());
    block.push_back(0x42);
    ASSERT_EQ(block.size(), 128u);
    Container raw = loaded(scheme(Raw));
    Bytes sig(128);
    uint32_t len = 0;
    // A raw signature is the private operation on the block as it stands, so verification recovers
    // exactly these bytes.
    ASSERT_EQ(raw->ds_sign(raw.get(), block.data(), 128, sig.data(), &len), 0);
    Container v15 = loaded(scheme(ID_RSASSA_PKCS15, ID_SHA256));
    int32_t result = 0;
    // The call itself succeeds; the rejection is reported only through result. Callers have to
    // look at both.
    EXPECT_EQ(v15->ds_verify(v15.get(), digest.data(), 32, sig.data(), len, &result), 0);
    EXPECT_EQ(result, NDRM_ERR_VERIFY);
    // A broken frame (block type 02) reads -3003.
    block[1] = 0x02;
    ASSERT_EQ(raw->ds_sign(raw.get(), block.data(), 128, sig.data(), &len), 0);
    EXPECT_EQ(v15->ds_verify(v15.get(), digest.data(), 32, sig.data(), len, &result), 0);
    // Damage to the frame gives a different code from a readable frame with the wrong content,
    // while the return value is still 0.
    EXPECT_EQ(result, NDRM_ERR_INVALID);
}

TEST(RsaSignature, PssBlockHasItsTopBitClear)
{
    Container c = loaded(scheme(ID_RSASSA_PSS, ID_SHA1));
    const Bytes digest = digestOf(ID_SHA1, ascii("pss"));
    Bytes sig(128);
    uint32_t len = 0;
    ASSERT_EQ(c->ds_sign(c.get(), digest.data(), 20, sig.data(), &len), 0);
    sig.resize(len);
    Container raw = loaded(scheme(Raw));
    Bytes em(128);
    uint32_t emLen = 0;
    const Bytes& e = key1024().e;
    // s^e mod n through a raw encryption with the public exponent.
    Container pub = make(ID_RSA1024);
    // Loads only the public half: d is null with length 0, which is enough for the public
    // operation.
    ASSERT_EQ(pub->rsa_set_ned(pub.get(), scheme(Raw), key1024().n.data(), 128, e.data(), 128, nullptr, 0), 0);
    ASSERT_EQ(pub->pk_encrypt(pub.get(), sig.data(), len, em.data(), &emLen), 0);
    em.resize(emLen);
    // The output is in shortest form, so it is padded before single byte positions are checked.
    const Bytes full = padLeft(em, 128);
    // The encoding is one bit shorter than the modulus, which keeps it below n. The last byte is
    // the fixed PSS trailer 0xbc.
    EXPECT_EQ(full[0] & 0x80, 0);
    EXPECT_EQ(full.back(), 0xbc);
}

TEST(RsaContainer, UnknownSchemesAndMissingKeys)
{
    // Loading accepts an unknown scheme; only the four operations below refuse it.
    Container c = loaded(scheme(1135));
    Bytes buf(128, 1);
    uint32_t len = 0;
    int32_t result = 0;
    EXPECT_EQ(c->pk_encrypt(c.get(), buf.data(), 10, buf.data(), &len), NDRM_ERR_INVALID);
    EXPECT_EQ(c->pk_decrypt(c.get(), buf.data(), 10, buf.data(), &len), NDRM_ERR_INVALID);
    EXPECT_EQ(c->ds_sign(c.get(), buf.data(), 10, buf.data(), &len), NDRM_ERR_INVALID);
    EXPECT_EQ(c->ds_verify(c.get(), buf.data(), 10, buf.data(), 10, &result), NDRM_ERR_INVALID);
    // The encoding is known, but the RSA code does not take SHA-224 with it, and that too shows
    // only on use.
    Container hashless = loaded(scheme(ID_RSAES_OAEP, ID_SHA224));
    EXPECT_EQ(hashless->pk_encrypt(hashless.get(), buf.data(), 10, buf.data(), &len), NDRM_ERR_INVALID);
    Container fresh = make(ID_RSA1024);
    // -1 means no key has been loaded, so encryption is refused before any arithmetic on empty
    // values.
    EXPECT_EQ(rsaOf(fresh)->crt, -1);
    EXPECT_EQ(fresh->pk_encrypt(fresh.get(), buf.data(), 10, buf.data(), &len), NDRM_ERR_INVALID);
    EXPECT_EQ(fresh->rsa_set_ned(fresh.get(), 0, nullptr, 0, nullptr, 0, nullptr, 0), NDRM_ERR_NULL);
    // A modulus shorter than the container's k is refused.
    const Bytes shortN(127, 0xc5);
    // 127 bytes against the 128 of this container; the missing byte is not filled up with a zero.
    EXPECT_EQ(fresh->rsa_set_ned(fresh.get(), 0, shortN.data(), 127, nullptr, 0, nullptr, 0), NDRM_ERR_INVALID);
    // The slot comes from a live container, but it is given null as its own object and has to
    // check that first.
    EXPECT_EQ(fresh->pk_encrypt(nullptr, buf.data(), 10, buf.data(), &len), NDRM_ERR_NULL);
}
