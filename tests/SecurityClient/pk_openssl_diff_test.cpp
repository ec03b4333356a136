// The public-key algorithms against OpenSSL on the other end, both ways, on
// random inputs: RSA v1.5 and OAEP encryption, v1.5 and PSS signatures, keys
// made on either side; DH agreement; DSA signatures; ECDSA and ECDH on
// P-192, P-224, P-256, brainpoolP256r1 and brainpoolP160r1.
#include "NdrmBnUtil.h"
#include "NdrmPkTestUtil.h"
#include "base/NDRM_DSA.h"
#include "base/NDRM_PKCS1.h"
#include "base/NDRM_RSA.h"

#include <openssl/dsa.h>
#include <openssl/ecdsa.h>
#include <openssl/rsa.h>

#include <gtest/gtest.h>

using namespace ndrmtest;

namespace {

// Anything not listed falls to SHA-512, including the 0 left by a scheme with no hash in its upper
// half, as in v1.5 encryption, whose padding branch does not use the digest.
const EVP_MD* mdOf(uint32_t hash)
{
    switch (hash) {
    case ID_SHA1: return EVP_sha1();
    case ID_SHA224: return EVP_sha224();
    case ID_SHA256: return EVP_sha256();
    case ID_SHA384: return EVP_sha384();
    default: return EVP_sha512();
    }
}

// ---- RSA key material on both sides ----

struct RsaMaterial {
    Bytes n, e, d, p, q, dP, dQ, qInv; // p .. qInv empty for a key made by us
};

RsaMaterial opensslRsaKey(unsigned bits)
{
    Pctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY_keygen_init(ctx.get());
    EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), int(bits));
    EVP_PKEY* raw = nullptr;
    EVP_PKEY_generate(ctx.get(), &raw);
    Pkey key(raw);
    // Values are read at fixed widths: k bytes for n and d, half of that for the five CRT parts,
    // so 128 and 64 for a 1024-bit key. Three bytes hold OpenSSL's default exponent 65537. The
    // order must follow the fields of RsaMaterial.
    const size_t k = bits / 8;
    return {osslParam(raw, OSSL_PKEY_PARAM_RSA_N, k),         osslParam(raw, OSSL_PKEY_PARAM_RSA_E, 3),
            osslParam(raw, OSSL_PKEY_PARAM_RSA_D, k),         osslParam(raw, OSSL_PKEY_PARAM_RSA_FACTOR1, k / 2),
            osslParam(raw, OSSL_PKEY_PARAM_RSA_FACTOR2, k / 2), osslParam(raw, OSSL_PKEY_PARAM_RSA_EXPONENT1, k / 2),
            osslParam(raw, OSSL_PKEY_PARAM_RSA_EXPONENT2, k / 2),
            osslParam(raw, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, k / 2)};
}

RsaMaterial ourRsaKey(uint32_t id, size_t k)
{
    Container c = make(id);
    // All three numbers get k-byte buffers and the length pointers are null, so e is passed on at
    // full modulus width too. The five CRT parts stay empty, which the other helpers read as a key
    // without primes.
    RsaMaterial m{Bytes(k), Bytes(k), Bytes(k), {}, {}, {}, {}, {}};
    EXPECT_EQ(c->rsa_generate_key(c.get(), 0, m.n.data(), nullptr, m.e.data(), nullptr, m.d.data(), nullptr), 0);
    return m;
}

Container ourRsa(const RsaMaterial& m, uint32_t scheme)
{
    const size_t k = m.n.size();
    // The container is chosen by modulus length in bytes. Any length other than 64, 128 or 256 is
    // treated as 3072 bits, so a new key size needs its own case.
    Container c = make(k == 64 ? ID_RSA512 : k == 128 ? ID_RSA1024 : k == 256 ? ID_RSA2048 : ID_RSA3072);
    auto arg = [](const Bytes& b) { return b.empty() ? nullptr : b.data(); };
    EXPECT_EQ(c->rsa_set_nedpq(c.get(), scheme, m.n.data(), uint32_t(m.n.size()), m.e.data(), uint32_t(m.e.size()),
                               m.d.data(), uint32_t(m.d.size()), arg(m.p), uint32_t(m.p.size()), arg(m.q),
                               uint32_t(m.q.size()), arg(m.dP), uint32_t(m.dP.size()), arg(m.dQ),
                               uint32_t(m.dQ.size()), arg(m.qInv), uint32_t(m.qInv.size())),
              0);
    return c;
}

Pkey opensslRsa(const RsaMaterial& m)
{
    std::vector<std::pair<const char*, Bytes>> v = {
        {OSSL_PKEY_PARAM_RSA_N, m.n}, {OSSL_PKEY_PARAM_RSA_E, m.e}, {OSSL_PKEY_PARAM_RSA_D, m.d}};
    // p stands for all five CRT parts, since they are filled together or not at all. OpenSSL takes
    // a private key of n, e and d alone.
    if (!m.p.empty()) {
        v.insert(v.end(), {{OSSL_PKEY_PARAM_RSA_FACTOR1, m.p},
                           {OSSL_PKEY_PARAM_RSA_FACTOR2, m.q},
                           {OSSL_PKEY_PARAM_RSA_EXPONENT1, m.dP},
                           {OSSL_PKEY_PARAM_RSA_EXPONENT2, m.dQ},
                           {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, m.qInv}});
    }
    return osslKey("RSA", v, true);
}

// Padding settings of one OpenSSL operation.
void setRsaPadding(EVP_PKEY_CTX* ctx, uint32_t scheme, bool signing)
{
    // A scheme packs the hash id in the upper 16 bits and the encoding in the lower 16. The
    // padding mode is set before the salt length, because OpenSSL refuses a PSS salt setting while
    // another padding is active.
    const uint32_t enc = scheme & 0xffff;
    const EVP_MD* md = mdOf(scheme >> 16);
    if (enc == ID_RSAES_OAEP) {
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING);
        EVP_PKEY_CTX_set_rsa_oaep_md(ctx, md);
        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, md);
    } else if (enc == ID_RSAES_PKCS15 || enc == ID_RSASSA_PKCS15) {
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    } else {
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PSS_PADDING);
        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, md);
        // Signing: the longest salt; verifying: whatever salt the block holds.
        EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, signing ? RSA_PSS_SALTLEN_MAX : RSA_PSS_SALTLEN_AUTO);
    }
    // Needed for signatures alone: v1.5 writes the hash's identifier into the block, and PSS
    // hashes with it.
    if (enc == ID_RSASSA_PKCS15 || enc == ID_RSASSA_PSS)
        EVP_PKEY_CTX_set_signature_md(ctx, md);
}

Bytes opensslRsaOp(EVP_PKEY* key, uint32_t scheme, bool encrypt, const Bytes& in)
{
    Pctx ctx(EVP_PKEY_CTX_new(key, nullptr));
    encrypt ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get());
    setRsaPadding(ctx.get(), scheme, false);
    // 512 bytes hold the output for a modulus of up to 4096 bits; the largest key here gives 384.
    // A failed call returns an empty result, which cannot equal a test message, as those have at
    // least one byte.
    size_t len = 512;
    Bytes out(len);
    const int ok = encrypt ? EVP_PKEY_encrypt(ctx.get(), out.data(), &len, in.data(), in.size())
                           : EVP_PKEY_decrypt(ctx.get(), out.data(), &len, in.data(), in.size());
    out.resize(ok == 1 ? len : 0);
    return out;
}

Bytes opensslSign(EVP_PKEY* key, uint32_t scheme, const Bytes& digest)
{
    Pctx ctx(EVP_PKEY_CTX_new(key, nullptr));
    EVP_PKEY_sign_init(ctx.get());
    // Scheme 0 stands for DSA and ECDSA, which have no RSA padding to set. Their signatures come
    // out in DER, so callers convert them with rawSignature.
    if (scheme != 0)
        setRsaPadding(ctx.get(), scheme, true);
    size_t len = 600;
    Bytes out(len);
    const int ok = EVP_PKEY_sign(ctx.get(), out.data(), &len, digest.data(), digest.size());
    out.resize(ok == 1 ? len : 0);
    return out;
}

bool opensslVerify(EVP_PKEY* key, uint32_t scheme, const Bytes& digest, const Bytes& sig)
{
    Pctx ctx(EVP_PKEY_CTX_new(key, nullptr));
    EVP_PKEY_verify_init(ctx.get());
    if (scheme != 0)
        setRsaPadding(ctx.get(), scheme, false);
    return EVP_PKEY_verify(ctx.get(), sig.data(), sig.size(), digest.data(), digest.size()) == 1;
}

// fn is one of the container's own function pointers, so one helper serves pk_encrypt, pk_decrypt
// and pk_decrypt_crt. Failure comes back as an empty result.
Bytes ourOp(NDRM_PkCryptFn fn, const Container& c, const Bytes& in)
{
    Bytes out(512);
    uint32_t len = 0;
    const int32_t rc = fn(c.get(), in.data(), uint32_t(in.size()), out.data(), &len);
    out.resize(rc == 0 ? len : 0);
    return out;
}

Bytes ourSign(const Container& c, const Bytes& digest, size_t max)
{
    // ds_sign is not told the buffer size, so max must cover the longest signature: the modulus
    // length for RSA, 40 for DSA, twice the coordinate length for ECDSA.
    Bytes out(max);
    uint32_t len = 0;
    const int32_t rc = c->ds_sign(c.get(), digest.data(), uint32_t(digest.size()), out.data(), &len);
    out.resize(rc == 0 ? len : 0);
    return out;
}

int32_t ourVerify(const Container& c, const Bytes& digest, const Bytes& sig)
{
    // A call can fail through its return code or through result; the return code wins. Starting at
    // 99 means a call that succeeds without writing a verdict is not taken for a match.
    int32_t result = 99;
    const int32_t rc = c->ds_verify(c.get(), digest.data(), uint32_t(digest.size()), sig.data(), uint32_t(sig.size()),
                                    &result);
    return rc != 0 ? rc : result;
}

// DER Dss-Sig-Value / ECDSA-Sig-Value from r || s and back.
Bytes derSignature(const Bytes& rs)
{
    const size_t half = rs.size() / 2;
    ECDSA_SIG* sig = ECDSA_SIG_new();
    // set0 hands both BIGNUMs to sig, so ECDSA_SIG_free releases them. DSA signatures go through
    // here as well, because both DER forms are a sequence of two integers.
    ECDSA_SIG_set0(sig, BN_bin2bn(rs.data(), int(half), nullptr), BN_bin2bn(rs.data() + half, int(half), nullptr));
    unsigned char* der = nullptr;
    const int len = i2d_ECDSA_SIG(sig, &der);
    Bytes out(der, der + len);
    OPENSSL_free(der);
    ECDSA_SIG_free(sig);
    return out;
}

Bytes rawSignature(const Bytes& der, size_t half)
{
    const unsigned char* p = der.data();
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, long(der.size()));
    // DER integers drop leading zeros, so r and s are widened to half bytes each. They are
    // borrowed from sig and must be copied before it is freed.
    Bytes out = concat(bnBytes(ECDSA_SIG_get0_r(sig), half), bnBytes(ECDSA_SIG_get0_s(sig), half));
    ECDSA_SIG_free(sig);
    return out;
}

} // namespace

TEST(OpenSslPublicKey, RsaEncryptionBothWays)
{
    std::mt19937_64 rng(41);
    const RsaMaterial keys[] = {opensslRsaKey(1024), opensslRsaKey(2048), opensslRsaKey(3072),
                                ourRsaKey(ID_RSA1024, 128), ourRsaKey(ID_RSA512, 64)};
    const uint32_t schemes[] = {ID_RSAES_PKCS15, ID_SHA1 << 16 | ID_RSAES_OAEP, ID_SHA256 << 16 | ID_RSAES_OAEP,
                                ID_SHA512 << 16 | ID_RSAES_OAEP};
    for (const RsaMaterial& m : keys) {
        Pkey theirs = opensslRsa(m);
        ASSERT_NE(theirs, nullptr);
        const size_t k = m.n.size();
        for (uint32_t scheme : schemes) {
            const uint32_t hLen = NDRM_EncodingHashLength(scheme >> 16);
            // This also keeps room at 1 or more, so the modulo below cannot divide by zero.
            // SHA-512 needs 2 * 64 + 4 = 132 bytes, more than 128. On the 64-byte key SHA-256
            // needs 68 and is skipped too, while SHA-1 needs 44 and runs.
            if (k < 2 * hLen + 4)
                continue; // SHA-512 OAEP leaves no room in a 1024-bit block
            // One byte less than the standard allows, which is k - 11 for v1.5 and k - 2 * hLen -
            // 2 for OAEP. A 1024-bit key gives 116 for v1.5 and 128 - 40 - 3 = 85 for SHA-1 OAEP.
            const size_t room = (scheme & 0xffff) == ID_RSAES_PKCS15 ? k - 12 : k - 2 * hLen - 3;
            Container ours = ourRsa(m, scheme);
            for (int i = 0; i < 4; ++i) {
                Bytes msg = randomBytes(rng, 1 + rng() % room);
                msg[0] |= 1; // a leading zero would not come back
                const Bytes byUs = ourOp(ours->pk_encrypt, ours, msg);
                ASSERT_FALSE(byUs.empty());
                // OpenSSL expects a ciphertext of exactly k bytes, so a shorter one from us is
                // filled with leading zeros first.
                EXPECT_EQ(opensslRsaOp(theirs.get(), scheme, false, padLeft(byUs, k)), msg) << scheme;
                const Bytes byThem = opensslRsaOp(theirs.get(), scheme, true, msg);
                ASSERT_FALSE(byThem.empty());
                EXPECT_EQ(ourOp(ours->pk_decrypt, ours, byThem), msg) << scheme;
                if (!m.p.empty()) {
                    EXPECT_EQ(ourOp(ours->pk_decrypt_crt, ours, byThem), msg) << scheme;
                }
            }
        }
    }
}

TEST(OpenSslPublicKey, RsaSignaturesBothWays)
{
    std::mt19937_64 rng(43);
    const RsaMaterial keys[] = {opensslRsaKey(2048), ourRsaKey(ID_RSA1024, 128)};
    for (const RsaMaterial& m : keys) {
        Pkey theirs = opensslRsa(m);
        for (uint32_t hash : {ID_SHA1, ID_SHA256, ID_SHA512}) {
            for (uint32_t enc : {uint32_t(ID_RSASSA_PKCS15), uint32_t(ID_RSASSA_PSS)}) {
                const uint32_t scheme = hash << 16 | enc;
                Container ours = ourRsa(m, scheme);
                for (int i = 0; i < 3; ++i) {
                    const Bytes digest = digestOf(hash, randomBytes(rng, 50));
                    const Bytes byUs = ourSign(ours, digest, m.n.size());
                    ASSERT_FALSE(byUs.empty());
                    EXPECT_TRUE(opensslVerify(theirs.get(), scheme, digest, padLeft(byUs, m.n.size())))
                        << hash << " " << enc;
                    // OpenSSL signs PSS with the longest salt that fits: 256 - 20 - 2 = 234 bytes
                    // for SHA-1 with the 2048-bit key, 128 - 64 - 2 = 62 for SHA-512 with the
                    // 1024-bit one. Our verifier is not told the length and must cope with both.
                    const Bytes byThem = opensslSign(theirs.get(), scheme, digest);
                    ASSERT_FALSE(byThem.empty());
                    EXPECT_EQ(ourVerify(ours, digest, byThem), 0) << hash << " " << enc;
                    Bytes tampered = byThem;
                    // One flipped bit in the middle must be rejected. The exact code is left open,
                    // since the damage may show up as a failed call or as a mismatch.
                    tampered[tampered.size() / 2] ^= 0x04;
                    EXPECT_NE(ourVerify(ours, digest, tampered), 0);
                }
            }
        }
    }
}

TEST(OpenSslPublicKey, DiffieHellmanAgreement)
{
    // RFC 3526 group 14 and g = 2, the same numbers on both sides.
    const Bytes p = hex(
        "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DD"
        "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
        "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE45B3DC2007CB8A163BF0598DA48361C55D39A69163FA8FD24CF5F"
        "83655D23DCA3AD961C62F356208552BB9ED529077096966D670C354E4ABC9804F1746C08CA18217C32905E462E36CE3B"
        "E39E772C180E86039B2783A2EC07A28FB5C55DF06F4C52C9DE2BCBF6955817183995497CEA956AE515D2261898FA0510"
        "15728E5A8AACAA68FFFFFFFFFFFFFFFF");
    const Bytes g = {2};
    for (int i = 0; i < 3; ++i) {
        Container ours = make(ID_DH);
        ASSERT_EQ(ours->dh_set_param(ours.get(), p.data(), 256, g.data(), 1), 0);
        Bytes x(256), y(256), secret(256);
        ASSERT_EQ(ours->dh_generate_private(ours.get(), x.data(), y.data()), 0);
        // OpenSSL's key pair on the same group.
        Pkey params = osslKey("DH", {{OSSL_PKEY_PARAM_FFC_P, p}, {OSSL_PKEY_PARAM_FFC_G, g}}, false);
        Pctx gen(EVP_PKEY_CTX_new(params.get(), nullptr));
        EVP_PKEY_keygen_init(gen.get());
        EVP_PKEY* rawTheirs = nullptr;
        ASSERT_EQ(EVP_PKEY_generate(gen.get(), &rawTheirs), 1);
        Pkey theirs(rawTheirs);
        const Bytes theirPub = osslParam(theirs.get(), OSSL_PKEY_PARAM_PUB_KEY, 256);
        ASSERT_EQ(ours->dh_shared_secret(ours.get(), x.data(), theirPub.data(), secret.data()), 0);
        Pkey ourPub = osslKey("DH", {{OSSL_PKEY_PARAM_FFC_P, p}, {OSSL_PKEY_PARAM_FFC_G, g}, {OSSL_PKEY_PARAM_PUB_KEY, y}},
                              false);
        Pctx derive(EVP_PKEY_CTX_new(theirs.get(), nullptr));
        EVP_PKEY_derive_init(derive.get());
        // Without padding OpenSSL strips leading zero bytes, which about one secret in 256 has,
        // while ours is compared at the full 256 bytes.
        EVP_PKEY_CTX_set_dh_pad(derive.get(), 1);
        ASSERT_EQ(EVP_PKEY_derive_set_peer(derive.get(), ourPub.get()), 1);
        size_t len = 256;
        Bytes theirSecret(len);
        ASSERT_EQ(EVP_PKEY_derive(derive.get(), theirSecret.data(), &len), 1);
        EXPECT_EQ(padLeft(Bytes(theirSecret.begin(), theirSecret.begin() + long(len)), 256), secret);
    }
}

TEST(OpenSslPublicKey, DsaSignaturesBothWays)
{
    Container ours = make(ID_DSA);
    // p and q have fixed widths of 128 and 20 bytes, hence the null length pointers below. g, y
    // and x report their lengths and are cut to them before OpenSSL reads them, or the unused tail
    // would count as part of the numbers.
    Bytes p(128), q(20), g(132), y(132), x(132);
    uint32_t gl = 0, yl = 0, xl = 0;
    ASSERT_EQ(ours->dsa_generate_param(ours.get(), 8, p.data(), nullptr, q.data(), nullptr, g.data(), &gl), 0);
    // The key pair belongs to the parameters the call above made in the same container, so the
    // order matters.
    ASSERT_EQ(ours->dsa_generate_keypair(ours.get(), y.data(), &yl, x.data(), &xl), 0);
    g.resize(gl);
    y.resize(yl);
    x.resize(xl);
    Pkey theirs = osslKey("DSA",
                          {{OSSL_PKEY_PARAM_FFC_P, p},
                           {OSSL_PKEY_PARAM_FFC_Q, q},
                           {OSSL_PKEY_PARAM_FFC_G, g},
                           {OSSL_PKEY_PARAM_PUB_KEY, y},
                           {OSSL_PKEY_PARAM_PRIV_KEY, x}},
                          true);
    ASSERT_NE(theirs, nullptr);
    std::mt19937_64 rng(47);
    for (int i = 0; i < 5; ++i) {
        const Bytes digest = digestOf(ID_SHA1, randomBytes(rng, 33));
        const Bytes byUs = ourSign(ours, digest, 40);
        ASSERT_EQ(byUs.size(), 40u);
        EXPECT_TRUE(opensslVerify(theirs.get(), 0, digest, derSignature(byUs)));
        const Bytes byThem = rawSignature(opensslSign(theirs.get(), 0, digest), 20);
        EXPECT_EQ(ourVerify(ours, digest, byThem), 0);
        Bytes other = digest;
        // The digest is changed instead of the signature, so r and s stay well formed and the
        // exact mismatch code can be demanded.
        other[3] ^= 0x80;
        EXPECT_EQ(ourVerify(ours, other, byThem), NDRM_ERR_VERIFY);
    }
}

TEST(OpenSslPublicKey, EcdsaAndEcdhOnFiveCurves)
{
    std::mt19937_64 rng(53);
    std::vector<Domain> curves = testCurves();
    // The smallest size the curve code takes: five words, three limbs.
    curves.push_back(domainOf("brainpoolP160r1", NID_brainpoolP160r1, 160));
    for (const Domain& d : curves) {
        const size_t len = d.bits / 8;
        // The digest is no longer than the curve's order, so none is truncated: 20 bytes of SHA-1
        // for 160 and 192 bits, 28 for 224 and 32 for 256.
        const uint32_t hash = d.bits <= 192 ? ID_SHA1 : d.bits == 224 ? ID_SHA224 : ID_SHA256;
        // Our key pair, also loaded into OpenSSL.
        Container ours = make(ID_ECDSA);
        ASSERT_EQ(loadCurve(ours.get(), d), 0);
        Bytes dk(len), qx(len), qy(len);
        ASSERT_EQ(ours->ec_generate_keypair(ours.get(), dk.data(), nullptr, qx.data(), nullptr, qy.data(), nullptr), 0);
        // 0x04 marks an uncompressed point, followed by x and y. The container works with bare
        // coordinates, so the byte is added for OpenSSL here and skipped when OpenSSL's point goes
        // to ecdh_key.
        const Bytes point = concat(concat({0x04}, qx), qy);
        Pkey theirs = osslKey("EC", {{OSSL_PKEY_PARAM_PRIV_KEY, dk}}, true, d.name.c_str(), point);
        ASSERT_NE(theirs, nullptr) << d.name;
        for (int i = 0; i < 4; ++i) {
            const Bytes digest = digestOf(hash, randomBytes(rng, 40));
            const Bytes byUs = ourSign(ours, digest, 2 * len);
            ASSERT_EQ(byUs.size(), 2 * len);
            EXPECT_TRUE(opensslVerify(theirs.get(), 0, digest, derSignature(byUs))) << d.name;
            const Bytes byThem = rawSignature(opensslSign(theirs.get(), 0, digest), len);
            EXPECT_EQ(ourVerify(ours, digest, byThem), 0) << d.name;
        }

        // ECDH: each side's private key with the other's public key.
        Container agree = make(ID_ECDH);
        ASSERT_EQ(loadCurve(agree.get(), d), 0);
        for (int i = 0; i < 3; ++i) {
            Bytes priv(len), pub(2 * len), secret(len);
            ASSERT_EQ(agree->ecdh_first_phase_key(agree.get(), priv.data(), pub.data()), 0);
            Pkey peer = osslKey("EC", {}, false, d.name.c_str(), concat({0x04}, pub));
            Pctx gen(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
            EVP_PKEY_keygen_init(gen.get());
            // The curve must be named after keygen init and before generate, because the context
            // was made for EC in general.
            EVP_PKEY_CTX_set_group_name(gen.get(), d.name.c_str());
            EVP_PKEY* rawKey = nullptr;
            ASSERT_EQ(EVP_PKEY_generate(gen.get(), &rawKey), 1);
            Pkey mine(rawKey);
            Bytes theirPub(2 * len + 1);
            size_t pubLen = theirPub.size();
            EVP_PKEY_get_octet_string_param(mine.get(), OSSL_PKEY_PARAM_PUB_KEY, theirPub.data(), pubLen, &pubLen);
            ASSERT_EQ(pubLen, 2 * len + 1);
            ASSERT_EQ(agree->ecdh_key(agree.get(), priv.data(), theirPub.data() + 1, secret.data()), 0);
            Pctx derive(EVP_PKEY_CTX_new(mine.get(), nullptr));
            EVP_PKEY_derive_init(derive.get());
            ASSERT_EQ(EVP_PKEY_derive_set_peer(derive.get(), peer.get()), 1);
            size_t zLen = len;
            Bytes z(len);
            ASSERT_EQ(EVP_PKEY_derive(derive.get(), z.data(), &zLen), 1);
            // The shared secret is the x coordinate at full width, so leading zeros are kept and
            // both sides compare without padding.
            EXPECT_EQ(z, secret) << d.name;
        }
    }
}
