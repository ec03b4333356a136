// Helpers for the public-key tests: byte strings, curve domains taken from
// OpenSSL's named curves, OpenSSL keys built from our byte strings, and
// readers for the published vector files (NIST response files and the
// PKCS#1 example files).
#pragma once

#include "NdrmTestUtil.h"
#include "base/NDRM_ECC.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace ndrmtest {

// If a file is not installed here, readLines returns no lines and the readers below return empty
// lists without reporting an error.
inline const std::string VectorDir = "/usr/lib/python3/dist-packages/cryptography_vectors/asymmetric/";

// An all-zero string becomes empty, so zero has no bytes in this form.
inline Bytes stripZeros(const Bytes& b)
{
    size_t i = 0;
    while (i < b.size() && b[i] == 0)
        ++i;
    return Bytes(b.begin() + long(i), b.end());
}

// Strips before padding, so a longer string with leading zeros can still shrink to fit: 00 00 05
// with n = 2 gives 00 05. A value with more than n significant bytes is returned whole, not cut.
inline Bytes padLeft(const Bytes& b, size_t n)
{
    const Bytes s = stripZeros(b);
    Bytes out(n > s.size() ? n - s.size() : 0, 0);
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

inline Bytes reversed(Bytes b)
{
    std::reverse(b.begin(), b.end());
    return b;
}

inline Bytes concat(const Bytes& a, const Bytes& b)
{
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Our digest of the data through a hash container.
inline Bytes digestOf(uint32_t hashId, const Bytes& data)
{
    Container h = make(hashId);
    // 64 bytes hold the longest digest listed, and the resize trims to the length for the
    // identifier. An identifier not named there counts as 64.
    Bytes out(64);
    h->hash_digest(h.get(), data.data(), uint32_t(data.size()), out.data());
    out.resize(hashId == ID_MD5 ? 16 : hashId == ID_SHA1 ? 20 : hashId == ID_SHA224 ? 28 : hashId == ID_SHA256 ? 32
               : hashId == ID_SHA384 ? 48 : 64);
    return out;
}

// ---- OpenSSL values ----

struct BnDel {
    // Wipes the number before freeing it, since these handles also carry private values.
    void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
using OsslBn = std::unique_ptr<BIGNUM, BnDel>;
struct PkeyDel {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDel>;
struct PctxDel {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using Pctx = std::unique_ptr<EVP_PKEY_CTX, PctxDel>;

inline OsslBn osslBn(const Bytes& b) { return OsslBn(BN_bin2bn(b.data(), int(b.size()), nullptr)); }

inline Bytes bnBytes(const BIGNUM* b, size_t n)
{
    Bytes out(n);
    BN_bn2binpad(b, out.data(), int(n));
    return out;
}

// A key of the given type from named big-number parameters.
inline Pkey osslKey(const char* type, const std::vector<std::pair<const char*, Bytes>>& numbers, bool privateKey,
                    const char* group = nullptr, const Bytes& encodedPoint = {})
{
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    // The builder keeps only pointers to the numbers until it is turned into parameters, so they
    // have to stay alive that long. Growth of the vector moves the owning handles but not the
    // numbers themselves.
    std::vector<OsslBn> keep;
    for (const auto& [name, value] : numbers) {
        keep.push_back(osslBn(value));
        OSSL_PARAM_BLD_push_BN(bld, name, keep.back().get());
    }
    // The curve name and the encoded point are for elliptic-curve keys; types given by numbers
    // alone leave both at their defaults.
    if (group != nullptr)
        OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, group, 0);
    if (!encodedPoint.empty())
        OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, encodedPoint.data(), encodedPoint.size());
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    Pctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
    EVP_PKEY* key = nullptr;
    EVP_PKEY_fromdata_init(ctx.get());
    // The selection must match the numbers supplied: a key pair when private values are included,
    // otherwise the public part only. If OpenSSL refuses them, key stays null and the caller gets
    // an empty handle.
    EVP_PKEY_fromdata(ctx.get(), &key, privateKey ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    return Pkey(key);
}

inline Bytes osslParam(const EVP_PKEY* key, const char* name, size_t n)
{
    // Starting from null makes OpenSSL allocate the number, which is then ours to free. A
    // parameter the key lacks leaves it null and gives an empty result.
    BIGNUM* b = nullptr;
    EVP_PKEY_get_bn_param(key, name, &b);
    Bytes out = b != nullptr ? bnBytes(b, n) : Bytes();
    BN_clear_free(b);
    return out;
}

// ---- curve domains ----

struct Domain {
    std::string name; // OpenSSL's group name
    uint32_t bits;
    // Big-endian strings of bits / 8 bytes each, leading zeros kept.
    Bytes p, a, b, gx, gy, n;
};

inline Domain domainOf(const char* name, int nid, uint32_t bits)
{
    EC_GROUP* g = EC_GROUP_new_by_curve_name(nid);
    BIGNUM *p = BN_new(), *a = BN_new(), *b = BN_new(), *x = BN_new(), *y = BN_new();
    EC_GROUP_get_curve(g, p, a, b, nullptr);
    EC_POINT_get_affine_coordinates(g, EC_GROUP_get0_generator(g), x, y, nullptr);
    // 192, 224 and 256 bits give 24, 28 and 32 bytes. The order n gets the same width as p, which
    // fits the curves used here.
    const size_t len = bits / 8;
    // The order belongs to the group, so it is copied into the domain before the group is freed.
    Domain d{name, bits, bnBytes(p, len), bnBytes(a, len), bnBytes(b, len), bnBytes(x, len), bnBytes(y, len),
             bnBytes(EC_GROUP_get0_order(g), len)};
    for (BIGNUM* v : {p, a, b, x, y})
        BN_free(v);
    EC_GROUP_free(g);
    return d;
}

inline const Domain& p256()
{
    // Built on first use and shared from then on, so callers may keep the reference.
    static const Domain d = domainOf("prime256v1", NID_X9_62_prime256v1, 256);
    return d;
}

inline std::vector<Domain> testCurves()
{
    // The first three curves have a = p - 3, while brainpoolP256r1 has a general a. Together they
    // exercise point arithmetic both with and without that special case.
    return {domainOf("prime192v1", NID_X9_62_prime192v1, 192), domainOf("secp224r1", NID_secp224r1, 224), p256(),
            domainOf("brainpoolP256r1", NID_brainpoolP256r1, 256)};
}

inline int32_t loadCurve(CryptoCoreContainer* c, const Domain& d)
{
    // Each number goes with its own length, in the order p, a, b, generator x and y, then n.
    return c->ec_set_ctx(c, d.bits, d.p.data(), uint32_t(d.p.size()), d.a.data(), uint32_t(d.a.size()), d.b.data(),
                         uint32_t(d.b.size()), d.gx.data(), uint32_t(d.gx.size()), d.gy.data(),
                         uint32_t(d.gy.size()), d.n.data(), uint32_t(d.n.size()));
}

// ---- vector files ----

inline std::vector<std::string> readLines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        // Removes the carriage returns of CRLF files and trailing spaces, because the readers test
        // a line's last character. Blank lines stay in the list as empty strings.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// One record of a NIST response file: its "key = value" lines and the
// bracketed section it sits in (the section's own "key = value" lines
// included, as for P, Q and G).
struct Record {
    std::string section;
    std::map<std::string, std::string> values;
    Bytes operator[](const std::string& k) const
    {
        // A missing key gives an empty string, the same as a value without hex digits; has() tells
        // the two apart.
        auto it = values.find(k);
        return it != values.end() ? hex(it->second) : Bytes();
    }
    bool has(const std::string& k) const { return values.count(k) != 0; }
    // Only the first letter of the result counts, so text after it does not matter. A record
    // without a result does not pass.
    bool passes() const { auto it = values.find("Result"); return it != values.end() && it->second[0] == 'P'; }
};

// Records end with the line holding `last`.
inline std::vector<Record> readResponseFile(const std::string& path, const std::string& last)
{
    std::vector<Record> out;
    std::string section;
    // shared holds the domain numbers that apply to all records of a section, and current collects
    // the record being read.
    std::map<std::string, std::string> shared, current;
    bool inRecord = false;
    for (const std::string& line : readLines(path)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            // A bracketed line without "=", or one starting with "[mod", opens a section and drops
            // the shared numbers. Other bracketed settings are passed over and leave both as they
            // are.
            if (line.find('=') == std::string::npos || line.rfind("[mod", 0) == 0) {
                section = line;
                shared.clear();
            }
            continue;
        }
        // Skips free text. It also skips a key with nothing after the sign, since readLines has
        // removed the trailing space; has() then reports that key as absent.
        const size_t eq = line.find(" = ");
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 3);
        // P, Q and G are shared only when they come between records. Once another key has opened a
        // record, the same names belong to that record, as with a public point named Q.
        if (!inRecord && (key == "P" || key == "Q" || key == "G") && current.empty()) {
            shared[key] = value;
            continue;
        }
        inRecord = true;
        current[key] = value;
        // The record starts from the shared numbers and its own values then replace those of the
        // same name. A record still lacking its last key when the file ends is not returned.
        if (key == last) {
            Record r{section, shared};
            for (const auto& [k, v] : current)
                r.values[k] = v;
            out.push_back(std::move(r));
            current.clear();
            inRecord = false;
        }
    }
    return out;
}

// The PKCS#1 example files: keys ("# Example N") with their cases ("# ...
// Example N.M"), every "# Label:" followed by hex lines.
struct Pkcs1Case {
    std::map<std::string, Bytes> fields;
};
struct Pkcs1Key {
    // Names carry the heading because both parts of a key can use the same label, such as the
    // modulus.
    std::map<std::string, Bytes> fields; // "Public key/Modulus", "Private key/Exponent", ...
    std::vector<Pkcs1Case> cases;
};

inline std::vector<Pkcs1Key> readPkcs1File(const std::string& path)
{
    std::vector<Pkcs1Key> keys;
    std::string part;
    // Points at the value now being filled, or is null when hex lines are to be ignored.
    Bytes* target = nullptr;
    for (const std::string& line : readLines(path)) {
        // Only a line that starts with the word itself opens a key. Case headers have other text
        // first, as in "# ... Example 1.1", and fall through to the next branch.
        if (line.rfind("# Example ", 0) == 0 || line.rfind("# Example", 0) == 0) {
            keys.emplace_back();
            part.clear();
            // Dropped so that hex before the next label is not added to the previous key's value.
            target = nullptr;
        } else if (line.rfind("# ", 0) == 0 && !keys.empty()) {
            // Never empty: readLines strips trailing spaces, so a bare "# " arrives as "#" and
            // does not get here. That makes the calls to back() below valid.
            const std::string text = line.substr(2);
            const bool caseHeader = text.find("Example ") != std::string::npos && text.find('.') != std::string::npos;
            // Some files leave out the first case's header after "... of N random messages".
            if ((caseHeader || text.find("random messages") != std::string::npos) && text.back() != ':') {
                keys.back().cases.emplace_back();
                target = nullptr;
            } else if (text == "Public key" || text == "Private key") {
                part = text;
            } else if (!text.empty() && text.back() == ':') {
                const std::string label = text.substr(0, text.size() - 1);
                // Until the key has a case, labels belong to the key and get the heading as
                // prefix, as in "Public key/Modulus". After that they go to the newest case under
                // the bare label.
                target = keys.back().cases.empty() ? &keys.back().fields[part + "/" + label]
                                                   : &keys.back().cases.back().fields[label];
                // A repeated label within the same key or case starts its value afresh.
                target->clear();
            } else if (text.find_first_not_of('-') == std::string::npos || text.find("----") == 0) {
                // underline
            } else {
                // Any other remark ends the current value, so later hex lines are not appended to
                // it.
                target = nullptr;
            }
        } else if (!line.empty() && line[0] != '#' && line[0] != '=' && target != nullptr) {
            const Bytes b = hex(line);
            target->insert(target->end(), b.begin(), b.end());
        }
    }
    return keys;
}

} // namespace ndrmtest
