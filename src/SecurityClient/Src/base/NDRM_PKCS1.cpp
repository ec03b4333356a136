// PKCS#1 v2.1 encodings over the library's hashes. Decryption decoding and
// digest comparisons run in constant time over the whole block.
#include "NDRM_PKCS1.h"
#include "NDRM_Hash.h"
#include "NDRM_PK_Internal.h"
#include "NDRM_Random.h"
#include "NDRM_X931.h"

#include <initializer_list>

using namespace ndrm_pk;

// Turns messages and digests into the blocks RSA works on, and checks or unpacks such blocks. The
// padding entry points check pointers, sizes and direction, then use the encoders and decoders
// above them, which fill a Block buffer and convert it to or from a number. OAEP and PSS draw
// their masks from NDRM_MGF1, which hashes through hashPieces as they do. NDRM_EncodingHashLength
// decides which hash ids are accepted, and its callers test for 0 before they hash, so the results
// of hashPieces go unchecked.
const uint8_t NDRM_DER_MD5[18] = {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                  0x86, 0xf7, 0x0d, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};
const uint8_t NDRM_DER_SHA1[15] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                                   0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
const uint8_t NDRM_DER_SHA256[19] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                     0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
const uint8_t NDRM_DER_SHA384[19] = {0x30, 0x41, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                     0x65, 0x03, 0x04, 0x02, 0x02, 0x05, 0x00, 0x04, 0x30};
const uint8_t NDRM_DER_SHA512[19] = {0x30, 0x51, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                     0x65, 0x03, 0x04, 0x02, 0x03, 0x05, 0x00, 0x04, 0x40};

namespace {

constexpr uint32_t K = NDRM_RSA_MAX_BYTES;

struct Piece {
    const uint8_t* data;
    uint32_t length;
};

// The hash of the concatenated pieces; false for a hash outside the table.
bool hashPieces(uint32_t hash, std::initializer_list<Piece> pieces, uint8_t* out)
{
    switch (hash) {
    // A scheme word whose upper half is 0 ends up here, so 0 stands for SHA-1 just as in derPrefix
    // and NDRM_EncodingHashLength.
    case 0:
    case ID_SHA1: {
        SHA1Context c;
        NDRM_SHA1_Init(&c);
        for (const Piece& p : pieces)
            NDRM_SHA1_Update(&c, p.data, int32_t(p.length));
        NDRM_SHA1_Final(&c, out);
        return true;
    }
    case ID_MD5: {
        MD5Context c;
        NDRM_MD5_Init(&c);
        for (const Piece& p : pieces)
            NDRM_MD5_Update(&c, p.data, p.length);
        NDRM_MD5_Final(&c, out);
        return true;
    }
    case ID_SHA256: {
        SHA256Context c;
        NDRM_SHA256_Init(&c);
        for (const Piece& p : pieces)
            NDRM_SHA256_Update(&c, p.data, p.length);
        NDRM_SHA256_Final(&c, out);
        return true;
    }
    case ID_SHA384:
    case ID_SHA512: {
        SHA512Context c;
        hash == ID_SHA384 ? NDRM_SHA384_Init(&c) : NDRM_SHA512_Init(&c);
        for (const Piece& p : pieces)
            hash == ID_SHA384 ? NDRM_SHA384_Update(&c, p.data, p.length) : NDRM_SHA512_Update(&c, p.data, p.length);
        hash == ID_SHA384 ? NDRM_SHA384_Final(&c, out) : NDRM_SHA512_Final(&c, out);
        return true;
    }
    default: return false;
    }
}

// Accepts the same ids as NDRM_EncodingHashLength; a new hash has to be added to both and to
// hashPieces, or a length is found with no prefix or no digest behind it.
const uint8_t* derPrefix(uint32_t hash, uint32_t* length)
{
    switch (hash) {
    case 0:
    case ID_SHA1: *length = sizeof NDRM_DER_SHA1; return NDRM_DER_SHA1;
    case ID_MD5: *length = sizeof NDRM_DER_MD5; return NDRM_DER_MD5;
    case ID_SHA256: *length = sizeof NDRM_DER_SHA256; return NDRM_DER_SHA256;
    case ID_SHA384: *length = sizeof NDRM_DER_SHA384; return NDRM_DER_SHA384;
    case ID_SHA512: *length = sizeof NDRM_DER_SHA512; return NDRM_DER_SHA512;
    default: *length = 0; return nullptr;
    }
}

// Constant-time selectors over bytes: all ones when the condition holds.
inline uint32_t maskIfZero(uint32_t v) { return uint32_t(0) - uint32_t((uint64_t(v) - 1) >> 63); }
// Equal values give a ^ b = 0, and 0 - 1 wraps in 64 bits, so bit 63 is 1 and the mask is
// 0xffffffff. For 2 and 3 the XOR is 1, 1 - 1 has bit 63 clear, and the mask is 0.
inline uint32_t maskEq(uint32_t a, uint32_t b) { return maskIfZero(a ^ b); }

// The block's bytes wiped when the call ends.
struct Block {
    uint8_t bytes[K];
    ~Block() { ndrm_internal::wipe(bytes, sizeof bytes); }
};

// Builds 00 02, nonzero random padding, 00, message. The message length is taken from the number's
// magnitude, so bytes 00 41 arrive as 41 with mLen 1.
int32_t pkcs15Encode(NDRM_BN* out, const NDRM_BN* in, uint32_t k)
{
    const uint32_t mLen = byteLength(in);
    // k < 12 is tested first because k - 11 would wrap below zero. With k = 128 the longest
    // message is 116 bytes, which leaves psLen = 128 - 116 - 3 = 9 padding bytes.
    if (k < 12 || mLen >= k - 11)
        return NDRM_ERR_INPUT_TOO_LONG;
    Block em;
    em.bytes[0] = 0x00;
    em.bytes[1] = 0x02;
    const uint32_t psLen = k - mLen - 3;
    uint8_t V[16];
    int32_t rc = freshState(V);
    if (rc == NDRM_SUCCESS)
        rc = NDRM_RNG_X931(V, 8 * psLen, em.bytes + 2);
    // Zero padding bytes would end the padding early: draw them again.
    for (uint32_t i = 0; rc == NDRM_SUCCESS && i < psLen; ++i) {
        while (rc == NDRM_SUCCESS && em.bytes[2 + i] == 0)
            rc = NDRM_RNG_X931(V, 8, em.bytes + 2 + i);
    }
    ndrm_internal::wipe(V, sizeof V);
    if (rc != NDRM_SUCCESS)
        return rc;
    // The decoder takes the first zero byte from index 2 on as this separator, which is why the
    // padding may not hold one.
    em.bytes[2 + psLen] = 0x00;
    NDRM_BN tmp = *in;
    NDRM_I2OSP(&tmp, mLen, em.bytes + 3 + psLen);
    return NDRM_OS2BN(em.bytes, k, out);
}

// Finds the separator without leaving the loop early: found turns to all ones at the first zero
// byte, and from then on isSep stays 0, so index keeps that one position.
int32_t pkcs15Decode(NDRM_BN* out, const NDRM_BN* in, uint32_t k)
{
    Block em;
    NDRM_BN tmp = *in;
    if (byteLength(in) > k)
        return NDRM_ERR_INVALID;
    NDRM_I2OSP(&tmp, k, em.bytes);
    uint32_t good = maskEq(em.bytes[0], 0) & maskEq(em.bytes[1], 2);
    uint32_t found = 0;
    uint32_t index = 0;
    for (uint32_t i = 2; i < k; ++i) {
        const uint32_t isSep = maskEq(em.bytes[i], 0) & ~found;
        index |= isSep & i;
        found |= isSep;
    }
    good &= found;
    if (good == 0)
        return NDRM_ERR_INVALID;
    return NDRM_OS2BN(em.bytes + index + 1, k - index - 1, out);
}

int32_t oaepEncode(NDRM_BN* out, const NDRM_BN* in, uint32_t hash, uint32_t k)
{
    const uint32_t hLen = NDRM_EncodingHashLength(hash);
    if (hLen == 0)
        return NDRM_ERR_INVALID;
    const uint32_t mLen = byteLength(in);
    // The first test keeps k - 2 * hLen - 2 from wrapping. For k = 128 and SHA-1 that value is 86,
    // so 85 bytes is the longest message.
    if (k < 2 * hLen + 3 || mLen >= k - 2 * hLen - 2)
        return NDRM_ERR_INPUT_TOO_LONG;
    Block em, mask;
    uint8_t* seed = em.bytes + 1;
    uint8_t* db = seed + hLen;
    const uint32_t dbLen = k - hLen - 1;
    ndrm_pk::OwnedBN seedNumber(hLen / 4 + 1);
    if (!seedNumber)
        return NDRM_ERR_MEMORY;
    int32_t rc = NDRM_BN_Rand(seedNumber.get(), 8 * hLen);
    if (rc != NDRM_SUCCESS)
        return rc;
    em.bytes[0] = 0;
    NDRM_I2OSP(seedNumber.get(), hLen, seed);
    hashPieces(hash, {}, db); // lHash of the empty label
    std::memset(db + hLen, 0, dbLen - hLen - mLen - 1);
    // For k = 128, SHA-1 and a 20-byte message, dbLen is 107: lHash fills 0 to 19, zeros 20 to 85,
    // this byte is 86 and the message starts at 87.
    db[dbLen - mLen - 1] = 0x01;
    NDRM_BN tmp = *in;
    NDRM_I2OSP(&tmp, mLen, db + dbLen - mLen);
    // db is masked from the clear seed, and the seed afterwards from the masked db. The decoder
    // undoes the two in reverse, so neither order can change alone.
    NDRM_MGF1(hash, mask.bytes, seed, hLen, dbLen);
    ndrm_internal::xorBlock(db, db, mask.bytes, dbLen);
    NDRM_MGF1(hash, mask.bytes, db, dbLen, hLen);
    ndrm_internal::xorBlock(seed, seed, mask.bytes, hLen);
    return NDRM_OS2BN(em.bytes, k, out);
}

int32_t oaepDecode(NDRM_BN* out, const NDRM_BN* in, uint32_t hash, uint32_t k)
{
    const uint32_t hLen = NDRM_EncodingHashLength(hash);
    if (hLen == 0)
        return NDRM_ERR_INVALID;
    if (k < 2 * hLen + 2 || byteLength(in) > k)
        return NDRM_ERR_INVALID;
    Block em, mask;
    NDRM_BN tmp = *in;
    NDRM_I2OSP(&tmp, k, em.bytes);
    uint8_t* seed = em.bytes + 1;
    uint8_t* db = seed + hLen;
    const uint32_t dbLen = k - hLen - 1;
    // db is still masked here, as it was when the encoder masked the seed; only with the seed
    // restored can the db mask be rebuilt.
    NDRM_MGF1(hash, mask.bytes, db, dbLen, hLen);
    ndrm_internal::xorBlock(seed, seed, mask.bytes, hLen);
    NDRM_MGF1(hash, mask.bytes, seed, hLen, dbLen);
    ndrm_internal::xorBlock(db, db, mask.bytes, dbLen);
    uint8_t lHash[NDRM_MAX_DIGEST];
    hashPieces(hash, {}, lHash);
    uint32_t good = maskEq(em.bytes[0], 0) & (equalCT(db, lHash, hLen) ? 0xffffffffu : 0);
    // After lHash: zero bytes, then 0x01; anything else before the 0x01 is bad.
    uint32_t found = 0;
    uint32_t index = 0;
    uint32_t bad = 0;
    for (uint32_t i = hLen; i < dbLen; ++i) {
        const uint32_t isOne = maskEq(db[i], 1) & ~found;
        const uint32_t isZeroByte = maskEq(db[i], 0);
        bad |= ~found & ~isOne & ~isZeroByte;
        // Set once, at the first 0x01. For a tail of 00 00 01 01 05, index is hLen + 2 and the
        // message is 01 05, since later bytes no longer touch bad or index.
        index |= isOne & i;
        found |= isOne;
    }
    good &= found & ~bad;
    if (good == 0)
        return NDRM_ERR_INVALID;
    return NDRM_OS2BN(db + index + 1, dbLen - index - 1, out);
}

// EM = 00 01 FF..FF 00 || prefix || digest in k bytes.
int32_t pkcs15SignatureBlock(uint8_t* em, const uint8_t* digest, uint32_t hash, uint32_t k)
{
    uint32_t prefixLen = 0;
    const uint8_t* prefix = derPrefix(hash, &prefixLen);
    if (prefix == nullptr)
        return NDRM_ERR_INVALID;
    const uint32_t hLen = NDRM_EncodingHashLength(hash);
    const uint32_t tLen = prefixLen + hLen;
    // Leaves at least eight FF bytes. SHA-256 gives tLen = 19 + 32 = 51, so k must be 62 or more,
    // and at k = 256 the run is 202 bytes long.
    if (k < tLen + 11)
        return NDRM_ERR_INPUT_TOO_LONG;
    em[0] = 0x00;
    em[1] = 0x01;
    std::memset(em + 2, 0xff, k - tLen - 3);
    em[k - tLen - 1] = 0x00;
    std::memcpy(em + k - tLen, prefix, prefixLen);
    std::memcpy(em + k - hLen, digest, hLen);
    return NDRM_SUCCESS;
}

int32_t pssEncode(NDRM_BN* out, const uint8_t* digest, uint32_t modBits, uint32_t hash)
{
    const uint32_t hLen = NDRM_EncodingHashLength(hash);
    if (hLen == 0 || modBits < 2)
        return NDRM_ERR_INVALID;
    // One bit less than the modulus keeps the encoded number below it. 1024 bits give emLen = 128,
    // but 1025 bits also give 128, one byte less than that modulus.
    const uint32_t emBits = modBits - 1;
    const uint32_t emLen = (emBits + 7) / 8;
    if (emLen > K)
        return NDRM_ERR_INVALID;
    if (emLen < hLen + NDRM_PSS_SALT_LEN + 2)
        return NDRM_ERR_INPUT_TOO_LONG;
    ndrm_pk::OwnedBN saltNumber(NDRM_PSS_SALT_LEN / 4 + 1);
    if (!saltNumber)
        return NDRM_ERR_MEMORY;
    int32_t rc = NDRM_BN_Rand(saltNumber.get(), 8 * NDRM_PSS_SALT_LEN);
    if (rc != NDRM_SUCCESS)
        return rc;
    uint8_t salt[NDRM_PSS_SALT_LEN];
    NDRM_I2OSP(saltNumber.get(), sizeof salt, salt);
    static const uint8_t zeros[8] = {};
    Block em, mask;
    const uint32_t dbLen = emLen - hLen - 1;
    uint8_t* H = em.bytes + dbLen;
    // H covers eight zero bytes, the digest and the salt, and is written straight to its place
    // behind db. It has to be there before the mask is drawn from it.
    hashPieces(hash, {{zeros, 8}, {digest, hLen}, {salt, sizeof salt}}, H);
    std::memset(em.bytes, 0, dbLen - NDRM_PSS_SALT_LEN - 1);
    em.bytes[dbLen - NDRM_PSS_SALT_LEN - 1] = 0x01;
    std::memcpy(em.bytes + dbLen - NDRM_PSS_SALT_LEN, salt, sizeof salt);
    NDRM_MGF1(hash, mask.bytes, H, hLen, dbLen);
    ndrm_internal::xorBlock(em.bytes, em.bytes, mask.bytes, dbLen);
    // Clears the bits above emBits: for 1023 bits in 128 bytes the shift is 1 and the mask is
    // 0x7f.
    em.bytes[0] &= uint8_t(0xff >> (8 * emLen - emBits));
    em.bytes[emLen - 1] = 0xbc;
    return NDRM_OS2BN(em.bytes, emLen, out);
}

int32_t pssVerify(const NDRM_BN* in, const uint8_t* digest, uint32_t modBits, uint32_t hash)
{
    const uint32_t hLen = NDRM_EncodingHashLength(hash);
    if (hLen == 0 || modBits < 2)
        return NDRM_ERR_INVALID;
    const uint32_t emBits = modBits - 1;
    const uint32_t emLen = (emBits + 7) / 8;
    if (emLen > K)
        return NDRM_ERR_INVALID;
    // The bit count test stands in for checking that the bits above emBits are zero; the length
    // test makes dbLen at least 1.
    if (emLen < hLen + 2 || uint32_t(NDRM_BN_num_bits(in)) > emBits)
        return NDRM_ERR_VERIFY;
    Block em, mask;
    NDRM_BN tmp = *in;
    NDRM_I2OSP(&tmp, emLen, em.bytes);
    if (em.bytes[emLen - 1] != 0xbc)
        return NDRM_ERR_VERIFY;
    const uint32_t dbLen = emLen - hLen - 1;
    const uint8_t* H = em.bytes + dbLen;
    NDRM_MGF1(hash, mask.bytes, H, hLen, dbLen);
    ndrm_internal::xorBlock(em.bytes, em.bytes, mask.bytes, dbLen);
    // The encoder cleared these bits after masking, so unmasking fills them with mask bits that
    // have to be dropped before the zero scan.
    em.bytes[0] &= uint8_t(0xff >> (8 * emLen - emBits));
    uint32_t i = 0;
    while (i < dbLen && em.bytes[i] == 0)
        ++i;
    if (i == dbLen || em.bytes[i] != 0x01)
        return NDRM_ERR_VERIFY;
    // The salt is whatever follows 0x01, so its length comes from the block, and may be 0, instead
    // of from NDRM_PSS_SALT_LEN.
    const uint8_t* salt = em.bytes + i + 1;
    const uint32_t saltLen = dbLen - i - 1;
    static const uint8_t zeros[8] = {};
    uint8_t H2[NDRM_MAX_DIGEST];
    hashPieces(hash, {{zeros, 8}, {digest, hLen}, {salt, saltLen}}, H2);
    return equalCT(H, H2, hLen) ? NDRM_SUCCESS : NDRM_ERR_VERIFY;
}

} // namespace

uint32_t NDRM_EncodingHashLength(uint32_t hash)
{
    switch (hash) {
    case 0:
    case ID_SHA1: return NDRM_SHA1_DIGEST;
    case ID_MD5: return NDRM_MD5_DIGEST;
    case ID_SHA256: return NDRM_SHA256_DIGEST;
    case ID_SHA384: return NDRM_SHA384_DIGEST;
    case ID_SHA512: return NDRM_SHA512_DIGEST;
    default: return 0;
    }
}

// Hashes the seed followed by a 4-byte big-endian counter and strings the digests together. The
// seed is read again in each round, so mask must not overlap it.
int32_t NDRM_MGF1(uint32_t hash, uint8_t* mask, const uint8_t* seed, uint32_t seedLength, uint32_t maskLength)
{
    const uint32_t hLen = NDRM_EncodingHashLength(hash);
    if (hLen == 0)
        return NDRM_ERR_INVALID;
    if ((mask == nullptr && maskLength != 0) || (seed == nullptr && seedLength != 0))
        return NDRM_ERR_NULL;
    uint8_t block[NDRM_MAX_DIGEST];
    for (uint32_t done = 0, counter = 0; done < maskLength; done += hLen, ++counter) {
        uint8_t c[4];
        ndrm_internal::store32be(c, counter);
        hashPieces(hash, {{seed, seedLength}, {c, 4}}, block);
        // The last digest is cut to what is left: 107 bytes with SHA-1 take six rounds, the last
        // giving 7.
        const uint32_t take = maskLength - done < hLen ? maskLength - done : hLen;
        std::memcpy(mask + done, block, take);
    }
    ndrm_internal::wipe(block, sizeof block);
    return NDRM_SUCCESS;
}

int32_t NDRM_Padding_Rsaes_pkcs15(NDRM_BN* out, const NDRM_BN* in, uint32_t direction, uint32_t k)
{
    if (out == nullptr || in == nullptr)
        return NDRM_ERR_NULL;
    if (k > K)
        return NDRM_ERR_INVALID;
    if (direction == NDRM_ENCODE)
        return pkcs15Encode(out, in, k);
    if (direction == NDRM_DECODE)
        return pkcs15Decode(out, in, k);
    return NDRM_ERR_INVALID;
}

int32_t NDRM_Padding_Rsaes_oaep(NDRM_BN* out, const NDRM_BN* in, uint32_t direction, uint32_t hash, uint32_t k)
{
    if (out == nullptr || in == nullptr)
        return NDRM_ERR_NULL;
    if (k > K)
        return NDRM_ERR_INVALID;
    if (direction == NDRM_ENCODE)
        return oaepEncode(out, in, hash, k);
    if (direction == NDRM_DECODE)
        return oaepDecode(out, in, hash, k);
    return NDRM_ERR_INVALID;
}

int32_t NDRM_Padding_Rsassa_pkcs15(NDRM_BN* out, const NDRM_BN* in, const uint8_t* digest, uint32_t direction,
                                   uint32_t hash, uint32_t k)
{
    if (digest == nullptr || (direction == NDRM_ENCODE ? out == nullptr : in == nullptr))
        return NDRM_ERR_NULL;
    if (k > K || (direction != NDRM_ENCODE && direction != NDRM_DECODE))
        return NDRM_ERR_INVALID;
    Block expected;
    const int32_t rc = pkcs15SignatureBlock(expected.bytes, digest, hash, k);
    // No valid signature fits a k this short, so verification reports a mismatch instead of an
    // input error.
    if (rc != NDRM_SUCCESS)
        return direction == NDRM_DECODE && rc == NDRM_ERR_INPUT_TOO_LONG ? NDRM_ERR_VERIFY : rc;
    if (direction == NDRM_ENCODE)
        return NDRM_OS2BN(expected.bytes, k, out);
    if (byteLength(in) > k)
        return NDRM_ERR_VERIFY;
    Block em;
    NDRM_BN tmp = *in;
    NDRM_I2OSP(&tmp, k, em.bytes);
    // The whole block is rebuilt and compared instead of being parsed, so a signature passes on
    // equality of all k bytes alone.
    if (equalCT(em.bytes, expected.bytes, k))
        return NDRM_SUCCESS;
    // Tell a broken padding frame from a wrong digest.
    if (em.bytes[0] != 0x00 || em.bytes[1] != 0x01)
        return NDRM_ERR_INVALID;
    uint32_t i = 2;
    while (i < k && em.bytes[i] == 0xff)
        ++i;
    return i < k && em.bytes[i] == 0x00 ? NDRM_ERR_VERIFY : NDRM_ERR_INVALID;
}

int32_t NDRM_Padding_Rsassa_pss(NDRM_BN* out, const NDRM_BN* in, const uint8_t* digest, uint32_t modulusBits,
                                uint32_t direction, uint32_t hash)
{
    if (digest == nullptr || (direction == NDRM_ENCODE ? out == nullptr : in == nullptr))
        return NDRM_ERR_NULL;
    if (direction == NDRM_ENCODE)
        return pssEncode(out, digest, modulusBits, hash);
    if (direction == NDRM_DECODE)
        return pssVerify(in, digest, modulusBits, hash);
    return NDRM_ERR_INVALID;
}
