// Published vectors for the public-key algorithms, read from the files of
// Debian's python3-cryptography-vectors: the PKCS#1 v2.1 OAEP and PSS
// examples (RSA Laboratories' pkcs-1v2-1d2-vec) reproduced with their seeds
// and salts, the PKCS#1 v1.5 encryption and signature examples, FIPS 186-2
// DSA PQGGen and SigVer, FIPS 186-3 ECDSA SigVer and PKV, and the CAVS
// KAS ECC and FFC ZZ-only agreement files.
#include "NdrmBnUtil.h"
#include "NdrmPkTestUtil.h"
#include "base/NDRM_DSA.h"
#include "base/NDRM_PKCS1.h"

#include <gtest/gtest.h>

using namespace ndrmtest;

namespace {

// An empty list is what REQUIRE_VECTORS takes to mean that the package is absent.
std::vector<Pkcs1Key> pkcs1File(const std::string& name)
{
    return readPkcs1File(VectorDir + "RSA/" + name);
}

// Most callers read files whose records carry a Result; the PQGGen caller names H instead.
std::vector<Record> responseFile(const std::string& name, const std::string& last = "Result")
{
    return readResponseFile(VectorDir + name, last);
}

// GTEST_SKIP returns from the enclosing function, so this belongs directly in a test body. The
// caller's semicolon ends the statement.
#define REQUIRE_VECTORS(v)                                                                                            \
    if ((v).empty())                                                                                                  \
    GTEST_SKIP() << "python3-cryptography-vectors is not installed"

// Any size other than 128 maps to the 2048-bit container, so keys have to pass usable() first.
uint32_t rsaIdFor(size_t modulusBytes) { return modulusBytes == 128 ? ID_RSA1024 : ID_RSA2048; }

// A container with every value of the example key loaded.
Container rsaKey(const Pkcs1Key& key, uint32_t scheme)
{
    const auto& f = key.fields;
    // A field the file does not give becomes an empty string and is passed on with length 0.
    auto get = [&](const char* name) { return f.count(name) != 0 ? f.at(name) : Bytes(); };
    const Bytes n = get("Public key/Modulus"), e = get("Public key/Exponent"), d = get("Private key/Exponent"),
                p = get("Private key/Prime 1"), q = get("Private key/Prime 2"),
                dP = get("Private key/Prime exponent 1"), dQ = get("Private key/Prime exponent 2"),
                qInv = get("Private key/Coefficient");
    Container c = make(rsaIdFor(n.size()));
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. A failed load is reported and the container still goes back to the caller.
    EXPECT_EQ(c->rsa_set_nedpq(c.get(), scheme, n.data(), uint32_t(n.size()), e.data(), uint32_t(e.size()), d.data(),
                               uint32_t(d.size()), p.data(), uint32_t(p.size()), q.data(), uint32_t(q.size()),
                               dP.data(), uint32_t(dP.size()), dQ.data(), uint32_t(dQ.size()), qInv.data(),
                               uint32_t(qInv.size())),
              0);
    return c;
}

// Keys whose modulus fills a container exactly (1024 and 2048 bits).
bool usable(const Pkcs1Key& key)
{
    const Bytes& n = key.fields.at("Public key/Modulus");
    // A 1025-bit modulus takes 129 bytes and is skipped; so is a 128-byte one starting with 0x7f,
    // which has only 1023 bits.
    return (n.size() == 128 || n.size() == 256) && (n[0] & 0x80) != 0;
}

// Runs one encryption or decryption slot. The 256-byte buffer fits the largest modulus usable()
// lets through. A failure gives an empty result, so a comparison with a real value fails too, and
// rc tells why.
Bytes run(NDRM_PkCryptFn fn, CryptoCoreContainer* c, const Bytes& in, int32_t* rc)
{
    Bytes out(256);
    uint32_t len = 0;
    *rc = fn(c, in.data(), uint32_t(in.size()), out.data(), &len);
    out.resize(*rc == 0 ? len : 0);
    return out;
}

const Domain* curveNamed(const std::string& text)
{
    static const std::vector<Domain> curves = testCurves();
    for (const char* name : {"P-192", "P-224", "P-256"}) {
        // The index relies on testCurves() starting with P-192, P-224 and P-256 in that order. The
        // third character '1' gives 0; "22" as third and fourth gives 1; "25" gives 2.
        if (text.find(name) != std::string::npos)
            return &curves[name[2] == '1' ? 0 : name[2] == '2' && name[3] == '2' ? 1 : 2];
    }
    // Sections for other curves give null, which callers treat as a reason to skip the record.
    return nullptr;
}

} // namespace

TEST(PublishedVectors, OaepEncryptionReproducedWithTheGivenSeeds)
{
    const auto keys = pkcs1File("pkcs-1v2-1d2-vec/oaep-vect.txt");
    REQUIRE_VECTORS(keys);
    int checked = 0;
    for (const Pkcs1Key& key : keys) {
        if (!usable(key))
            continue;
        // The upper half of the scheme names the hash, the lower half the encoding.
        Container c = rsaKey(key, ID_SHA1 << 16 | ID_RSAES_OAEP);
        for (const Pkcs1Case& t : key.cases) {
            if (t.fields.count("Encryption") == 0)
                continue;
            const Bytes& m = t.fields.at("Message");
            // The container writes the shortest form of a number, so leading zeros in the
            // published ciphertext have to go before comparing.
            const Bytes expected = stripZeros(t.fields.at("Encryption"));
            int32_t rc = 0;
            if (m[0] != 0) { // the message travels as a number: a leading zero is not reproduced
                // The vector's random bytes are the big-endian form of a number our
                // generator hands out little-endian.
                FixedRandom seed(reversed(t.fields.at("Seed")));
                // The fixed source lives only in this block, so the seed serves this one
                // encryption and the decryptions below run after it is gone.
                EXPECT_EQ(run(c->pk_encrypt, c.get(), m, &rc), expected);
                EXPECT_EQ(rc, 0);
            }
            // The plain and the CRT path must both accept the shortened ciphertext and return the
            // same message, again without leading zeros.
            EXPECT_EQ(run(c->pk_decrypt, c.get(), expected, &rc), stripZeros(m));
            EXPECT_EQ(run(c->pk_decrypt_crt, c.get(), expected, &rc), stripZeros(m));
            ++checked;
        }
    }
    // An exact count, so that a reader or filter that starts dropping keys or cases fails the test
    // instead of passing with less work.
    EXPECT_EQ(checked, 12);
}

TEST(PublishedVectors, PssSignaturesReproducedWithTheGivenSalts)
{
    const auto keys = pkcs1File("pkcs-1v2-1d2-vec/pss-vect.txt");
    REQUIRE_VECTORS(keys);
    int checked = 0;
    for (const Pkcs1Key& key : keys) {
        if (!usable(key))
            continue;
        Container c = rsaKey(key, ID_SHA1 << 16 | ID_RSASSA_PSS);
        for (const Pkcs1Case& t : key.cases) {
            if (t.fields.count("Signature") == 0)
                continue;
            const Bytes digest = digestOf(ID_SHA1, t.fields.at("Message to be signed"));
            const Bytes expected = t.fields.at("Signature");
            {
                // Reversed for the same reason as the OAEP seed. The inner braces end the fixed
                // source before the verification.
                FixedRandom salt(reversed(t.fields.at("Salt")));
                Bytes sig(256);
                uint32_t len = 0;
                ASSERT_EQ(c->ds_sign(c.get(), digest.data(), 20, sig.data(), &len), 0);
                sig.resize(len);
                // The produced signature is in shortest form, while the verification below gets
                // the published one at its full length; both forms have to work.
                EXPECT_EQ(sig, stripZeros(expected));
            }
            // Starts non-zero, so a verification that never writes its verdict cannot look like a
            // success.
            int32_t result = 1;
            EXPECT_EQ(c->ds_verify(c.get(), digest.data(), 20, expected.data(), uint32_t(expected.size()), &result), 0);
            EXPECT_EQ(result, 0);
            ++checked;
        }
    }
    EXPECT_EQ(checked, 12);
}

TEST(PublishedVectors, Pkcs15DecryptionAndSignatures)
{
    const auto crypt = pkcs1File("pkcs1v15crypt-vectors.txt");
    const auto sign = pkcs1File("pkcs1v15sign-vectors.txt");
    REQUIRE_VECTORS(crypt);
    int decrypted = 0, signedCount = 0;
    for (const Pkcs1Key& key : crypt) {
        if (!usable(key))
            continue;
        Container c = rsaKey(key, ID_RSAES_PKCS15);
        for (const Pkcs1Case& t : key.cases) {
            if (t.fields.count("Encryption") == 0)
                continue;
            int32_t rc = 0;
            // v1.5 encryption pads with random bytes, so the published ciphertext is only
            // decrypted here and not reproduced.
            EXPECT_EQ(run(c->pk_decrypt, c.get(), t.fields.at("Encryption"), &rc), stripZeros(t.fields.at("Message")));
            EXPECT_EQ(rc, 0);
            ++decrypted;
        }
    }
    // v1.5 signatures use no randomness, so they can be compared byte for byte without a fixed
    // source.
    for (const Pkcs1Key& key : sign) {
        if (!usable(key))
            continue;
        Container c = rsaKey(key, ID_SHA1 << 16 | ID_RSASSA_PKCS15);
        for (const Pkcs1Case& t : key.cases) {
            if (t.fields.count("Signature") == 0)
                continue;
            const Bytes digest = digestOf(ID_SHA1, t.fields.at("Message to be signed"));
            Bytes sig(256);
            uint32_t len = 0;
            ASSERT_EQ(c->ds_sign(c.get(), digest.data(), 20, sig.data(), &len), 0);
            sig.resize(len);
            EXPECT_EQ(sig, stripZeros(t.fields.at("Signature")));
            int32_t result = 1;
            // Checks the signature just produced, at its shortened length, so a leading zero byte
            // lost in signing must not matter.
            c->ds_verify(c.get(), digest.data(), 20, sig.data(), len, &result);
            EXPECT_EQ(result, 0);
            ++signedCount;
        }
    }
    // Lower bounds only, but enough to notice when the filters let almost nothing through.
    EXPECT_GE(decrypted, 20);
    EXPECT_GE(signedCount, 20);
}

TEST(PublishedVectors, Fips1862DsaDomainsFromTheirSeeds)
{
    const auto records = responseFile("DSA/FIPS_186-2/PQGGen.rsp", "H");
    REQUIRE_VECTORS(records);
    int checked = 0;
    for (const Record& r : records) {
        const Bytes seed = r["Seed"];
        // A seed starting with 0x7f or ending in an even byte is passed over, as the generator
        // sets both of those outer bits.
        if ((seed[0] & 0x80) == 0 || (seed.back() & 1) == 0)
            continue; // only seeds our generator could have drawn
        Container c = make(ID_DSA);
        Bytes p(128), q(20), g(132);
        uint32_t gl = 0;
        {
            // The seed goes in as the file has it, not reversed as the OAEP seeds and PSS salts
            // are.
            FixedRandom source(seed);
            ASSERT_EQ(c->dsa_generate_param(c.get(), 8, p.data(), nullptr, q.data(), nullptr, g.data(), &gl), 0);
        }
        // p and q follow from the seed alone. g also depends on the chosen h, so it is not
        // compared.
        EXPECT_EQ(p, r["P"]);
        EXPECT_EQ(q, r["Q"]);
        ++checked;
    }
    EXPECT_EQ(checked, 3);
}

TEST(PublishedVectors, Fips1862DsaSignatureVerification)
{
    const auto records = responseFile("DSA/FIPS_186-2/SigVer.rsp");
    REQUIRE_VECTORS(records);
    int checked = 0;
    for (const Record& r : records) {
        Container c = make(ID_DSA);
        const Bytes p = r["P"], q = r["Q"], g = r["G"], y = r["Y"];
        ASSERT_EQ(c->dsa_set_param(c.get(), p.data(), uint32_t(p.size()), q.data(), uint32_t(q.size()), g.data(),
                                   uint32_t(g.size())),
                  0);
        // Verification needs only y, so the private value is left out.
        ASSERT_EQ(c->dsa_set_keypair(c.get(), y.data(), uint32_t(y.size()), nullptr, 0), 0);
        const Bytes digest = digestOf(ID_SHA1, r["Msg"]);
        // The signature is r and s at 20 bytes each. Without the padding a short r would pull s
        // out of its place.
        const Bytes sig = concat(padLeft(r["R"], 20), padLeft(r["S"], 20));
        int32_t result = 1;
        const int32_t rc = c->ds_verify(c.get(), digest.data(), 20, sig.data(), 40, &result);
        // A bad signature may be turned down by the return code or by the verdict, so a pass
        // requires both to be 0.
        EXPECT_EQ(rc == 0 && result == 0, r.passes()) << r.values.at("Result");
        ++checked;
    }
    EXPECT_GE(checked, 15);
}

TEST(PublishedVectors, Fips1863EcdsaSignatureVerification)
{
    const auto records = responseFile("ECDSA/FIPS_186-3/SigVer.rsp");
    REQUIRE_VECTORS(records);
    const std::map<std::string, uint32_t> hashes = {
        {"SHA-1", ID_SHA1}, {"SHA-224", ID_SHA224}, {"SHA-256", ID_SHA256}, {"SHA-384", ID_SHA384}, {"SHA-512", ID_SHA512}};
    int checked = 0;
    for (const Record& r : records) {
        const Domain* d = curveNamed(r.section);
        if (d == nullptr)
            continue;
        // Takes the name between the comma and the closing bracket. In "[P-224,SHA-1]" the comma
        // is at 6 and the size is 13, so 13 - 6 - 2 = 5 characters from position 7 give "SHA-1".
        const std::string hashName = r.section.substr(r.section.find(',') + 1, r.section.size() - r.section.find(',') - 2);
        const uint32_t hash = hashes.at(hashName);
        const Bytes digest = digestOf(hash, r["Msg"]);
        // On P-224 the limit is 28 bytes: a SHA-224 digest stays and a SHA-256 digest is skipped.
        if (digest.size() > d->bits / 8)
            continue; // the whole digest is the number: only digests no longer than n
        Container c = make(ID_ECDSA);
        ASSERT_EQ(loadCurve(c.get(), *d), 0);
        const size_t len = d->bits / 8;
        const Bytes qx = padLeft(r["Qx"], len), qy = padLeft(r["Qy"], len);
        // Only the public point is loaded; the private value is absent.
        ASSERT_EQ(c->ec_set_keypair(c.get(), nullptr, 0, qx.data(), uint32_t(len), qy.data(), uint32_t(len)), 0);
        const Bytes sig = concat(padLeft(r["R"], len), padLeft(r["S"], len));
        int32_t result = 1;
        c->ds_verify(c.get(), digest.data(), uint32_t(digest.size()), sig.data(), uint32_t(sig.size()), &result);
        EXPECT_EQ(result == 0, r.passes()) << r.section << " " << r.values.at("Result");
        ++checked;
    }
    // Six curve and hash pairs survive the length filter, with 15 records each: P-192 with SHA-1,
    // P-224 with SHA-1 and SHA-224, and P-256 with those two and SHA-256.
    EXPECT_EQ(checked, 6 * 15);
}

TEST(PublishedVectors, Fips1863EcdsaPublicKeyValidation)
{
    const auto records = responseFile("ECDSA/FIPS_186-3/PKV.rsp");
    REQUIRE_VECTORS(records);
    int checked = 0;
    for (const Record& r : records) {
        const Domain* d = curveNamed(r.section);
        if (d == nullptr)
            continue;
        Container c = make(ID_ECDH);
        ASSERT_EQ(loadCurve(c.get(), *d), 0);
        // The cast holds because the container was made as ID_ECDH; the curve has to be loaded
        // before the context is used for the check.
        auto* curve = static_cast<NDRM_ECC_CTX*>(*c->ctx_cell);
        std::unique_ptr<NDRM_EC_POINT, decltype(&std::free)> P(NDRM_ECC_Init(), &std::free);
        const Bytes qx = r["Qx"], qy = r["Qy"];
        // The coordinates are converted at the length the file gives, so values too large for the
        // curve reach the check as they are.
        NDRM_OS2BN(qx.data(), uint32_t(qx.size()), P->x);
        NDRM_OS2BN(qy.data(), uint32_t(qy.size()), P->y);
        EXPECT_EQ(NDRM_CTX_EC_CheckPoint(curve, P.get()) == 0, r.passes()) << r.section << " " << r.values.at("Result");
        // Through the agreement slot, where the coordinates fit its byte strings.
        const size_t len = d->bits / 8;
        // A P-256 coordinate that needs 33 bytes cannot be written into a 32-byte half, so such a
        // record is checked only by the direct call above.
        if (stripZeros(qx).size() <= len && stripZeros(qy).size() <= len) {
            const Bytes peer = concat(padLeft(qx, len), padLeft(qy, len));
            Bytes dkey(len, 0), secret(len);
            // The private value 3, big-endian. It is small and valid, which leaves the peer point
            // as the only reason to refuse.
            dkey[len - 1] = 3;
            const int32_t rc = c->ecdh_key(c.get(), dkey.data(), peer.data(), secret.data());
            EXPECT_EQ(rc == 0, r.passes()) << r.section;
        }
        ++checked;
    }
    EXPECT_EQ(checked, 36);
}

TEST(PublishedVectors, KasEccZzOnly)
{
    const auto records = responseFile("ECDH/KASValidityTest_ECCStaticUnified_NOKC_ZZOnly_init.fax");
    REQUIRE_VECTORS(records);
    // The first three characters of a section name the parameter set, and the value is the index
    // into testCurves(): "[EB" picks P-224.
    const std::map<std::string, int> sets = {{"[EA", 0}, {"[EB", 1}, {"[EC", 2}};
    static const std::vector<Domain> curves = testCurves();
    int equal = 0, refused = 0, differ = 0;
    for (const Record& r : records) {
        auto it = sets.find(r.section.substr(0, 3));
        if (it == sets.end())
            continue;
        const Domain& d = curves[size_t(it->second)];
        const size_t len = d.bits / 8;
        const std::string& result = r.values.at("Result");
        Container c = make(ID_ECDH);
        ASSERT_EQ(loadCurve(c.get(), d), 0);
        // The slot takes no lengths, so every value is brought to the full field size.
        const Bytes dIut = padLeft(r["dsIUT"], len);
        const Bytes peer = concat(padLeft(r["QsCAVSx"], len), padLeft(r["QsCAVSy"], len));
        Bytes z(len);
        const int32_t rc = c->ecdh_key(c.get(), dIut.data(), peer.data(), z.data());
        // Tested first: here the peer's key itself is bad, so the agreement must refuse it and
        // there is no secret to compare.
        if (result.find("CAVS's Static public key") != std::string::npos) {
            EXPECT_EQ(rc, NDRM_ERR_INVALID) << result;
            ++refused;
        } else if (r.passes()) {
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(z, padLeft(r["Z"], len)) << r.section;
            ++equal;
        } else if (result.find("Z changed") != std::string::npos) {
            // In these records the published Z was altered, not the keys, so a correct secret has
            // to differ from it.
            EXPECT_NE(z, padLeft(r["Z"], len));
            ++differ;
        }
    }
    // Failures for any other reason are not counted, so these totals fix how many records took
    // each branch.
    EXPECT_EQ(equal, 54);
    EXPECT_EQ(refused, 12);
    EXPECT_EQ(differ, 6);
}

TEST(PublishedVectors, KasFfcZzOnly)
{
    const auto records = responseFile("DH/KASValidityTest_FFCStatic_NOKC_ZZOnly_init.fax");
    REQUIRE_VECTORS(records);
    int equal = 0, differ = 0;
    for (const Record& r : records) {
        const Bytes p = r["P"], g = r["G"];
        // All values take the length of p, because dh_shared_secret is given none.
        const size_t len = p.size();
        Container c = make(ID_DH);
        ASSERT_EQ(c->dh_set_param(c.get(), p.data(), uint32_t(len), g.data(), uint32_t(g.size())), 0);
        const Bytes x = padLeft(r["XstatIUT"], len), y = padLeft(r["YstatCAVS"], len);
        Bytes z(len);
        const int32_t rc = c->dh_shared_secret(c.get(), x.data(), y.data(), z.data());
        if (r.passes()) {
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(z, padLeft(r["Z"], len));
            ++equal;
        } else if (r.values.at("Result").find("Z changed") != std::string::npos) {
            // As in the elliptic-curve test, the file's Z is the altered part, so a match would be
            // the error.
            EXPECT_NE(z, padLeft(r["Z"], len));
            ++differ;
        }
    }
    // Exact totals again, so records that match neither branch cannot replace the expected ones
    // unnoticed.
    EXPECT_EQ(equal, 48);
    EXPECT_EQ(differ, 6);
}
