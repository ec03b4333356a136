// DES in the table-driven form: the eight S-boxes folded with the P
// permutation into eight 64-entry word tables at compile time, the initial and
// final permutations as bit-group swaps, the key schedule through PC-1 and PC-2.
#include "NDRM_DES.h"
#include "NDRM_Internal.h"

#include <array>

using namespace ndrm_internal;

namespace {

// Each box is four rows of sixteen 4-bit outputs, addressed as row * 16 + column.
constexpr uint8_t S[8][64] = {
    {14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7,
     0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8,
     4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0,
     15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13},
    {15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10,
     3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5,
     0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15,
     13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9},
    {10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8,
     13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1,
     13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7,
     1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12},
    {7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15,
     13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9,
     10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4,
     3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14},
    {2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9,
     14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6,
     4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14,
     11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3},
    {12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11,
     10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8,
     9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6,
     4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13},
    {4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1,
     13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6,
     1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2,
     6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12},
    {13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7,
     1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2,
     7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8,
     2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11},
};

// Entry j names the input bit, counted from 1 at the top, that lands in output bit j + 1.
constexpr uint8_t P[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1, 15, 23, 26, 5, 18, 31, 10,
                           2, 8, 24, 14, 32, 27, 3, 9, 19, 13, 30, 6, 22, 11, 4, 25};

// The first 28 entries fill c and the other 28 fill d. Bits 8, 16 and so on up to 64 are not
// listed, so the parity bits of the key have no effect.
constexpr uint8_t PC1[56] = {57, 49, 41, 33, 25, 17, 9, 1, 58, 50, 42, 34, 26, 18,
                             10, 2, 59, 51, 43, 35, 27, 19, 11, 3, 60, 52, 44, 36,
                             63, 55, 47, 39, 31, 23, 15, 7, 62, 54, 46, 38, 30, 22,
                             14, 6, 61, 53, 45, 37, 29, 21, 13, 5, 28, 20, 12, 4};

// Picks 48 of the 56 bits of c and d. The first 24 entries are all at most 28 and so come from c,
// the rest from d.
constexpr uint8_t PC2[48] = {14, 17, 11, 24, 1, 5, 3, 28, 15, 6, 21, 10,
                             23, 19, 12, 4, 26, 8, 16, 7, 27, 20, 13, 2,
                             41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
                             44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// The amounts add up to 28, so c and d are back at their starting position after round 16.
constexpr uint8_t Shifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// Every row must contain each value 0 to 15 once, which fills all 16 bits of seen. This catches a
// mistyped entry that repeats a value at compile time, though not two entries swapped within a
// row.
constexpr bool sboxRowsArePermutations()
{
    for (const auto& box : S) {
        for (int row = 0; row < 4; ++row) {
            unsigned seen = 0;
            for (int col = 0; col < 16; ++col)
                seen |= 1u << box[row * 16 + col];
            if (seen != 0xffff)
                return false;
        }
    }
    return true;
}
static_assert(sboxRowsArePermutations());

// SP[i][v]: S-box i's output for the 6-bit input v, through P.
constexpr std::array<std::array<uint32_t, 64>, 8> makeSP()
{
    std::array<std::array<uint32_t, 64>, 8> sp{};
    for (int i = 0; i < 8; ++i) {
        for (int v = 0; v < 64; ++v) {
            // The outer two bits of v choose the row and the middle four the column. For v = 37
            // (100101) that is row 3, column 2; box 0 holds 8 there, which sets bit 1 of nibble. P
            // sends bit 1 to position 9, so the entry is 0x00800000.
            const int row = ((v >> 4) & 2) | (v & 1);
            const int col = (v >> 1) & 15;
            const uint32_t nibble = uint32_t(S[i][row * 16 + col]) << (28 - 4 * i);
            uint32_t out = 0;
            for (int j = 0; j < 32; ++j) {
                if (nibble & (0x80000000u >> (P[j] - 1)))
                    out |= 0x80000000u >> j;
            }
            sp[i][v] = out;
        }
    }
    return sp;
}

constexpr auto SP = makeSP();

// Bit n (1 = most significant) of a value of the given width.
constexpr uint64_t bitOf(uint64_t v, int n, int width) { return (v >> (width - n)) & 1; }

// Each line exchanges the masked bits of one half with the shifted bits of the other through t.
// Such a swap undoes itself when repeated, which finalPermutation relies on.
void initialPermutation(uint32_t& l, uint32_t& r)
{
    uint32_t t;
    t = ((l >> 4) ^ r) & 0x0f0f0f0f; r ^= t; l ^= t << 4;
    t = ((l >> 16) ^ r) & 0x0000ffff; r ^= t; l ^= t << 16;
    t = ((r >> 2) ^ l) & 0x33333333; l ^= t; r ^= t << 2;
    t = ((r >> 8) ^ l) & 0x00ff00ff; l ^= t; r ^= t << 8;
    t = ((l >> 1) ^ r) & 0x55555555; r ^= t; l ^= t << 1;
}

// The same five swaps in reverse order. Changing a step in one function requires the matching
// change in the other, or the two no longer cancel.
void finalPermutation(uint32_t& l, uint32_t& r)
{
    uint32_t t;
    t = ((l >> 1) ^ r) & 0x55555555; r ^= t; l ^= t << 1;
    t = ((r >> 8) ^ l) & 0x00ff00ff; l ^= t; r ^= t << 8;
    t = ((r >> 2) ^ l) & 0x33333333; l ^= t; r ^= t << 2;
    t = ((l >> 16) ^ r) & 0x0000ffff; r ^= t; l ^= t << 16;
    t = ((l >> 4) ^ r) & 0x0f0f0f0f; r ^= t; l ^= t << 4;
}

// The round function: the expansion E read straight from rotations of r,
// each 6-bit group keyed by its byte of the subkey pair.
inline uint32_t feistel(uint32_t r, const uint32_t* k)
{
    // Rotating right by one puts bit 32 in front of bits 1 to 5, the first group of E; each later
    // group starts four bits further on. The last group, bits 28 to 32 and then 1, wraps around
    // and is read from z instead.
    const uint32_t y = rotr32(r, 1);
    const uint32_t z = rotl32(r, 1);
    return SP[0][((y >> 26) ^ (k[0] >> 24)) & 0x3f] ^ SP[1][((y >> 22) ^ (k[0] >> 16)) & 0x3f]
        ^ SP[2][((y >> 18) ^ (k[0] >> 8)) & 0x3f] ^ SP[3][((y >> 14) ^ k[0]) & 0x3f]
        ^ SP[4][((y >> 10) ^ (k[1] >> 24)) & 0x3f] ^ SP[5][((y >> 6) ^ (k[1] >> 16)) & 0x3f]
        ^ SP[6][((y >> 2) ^ (k[1] >> 8)) & 0x3f] ^ SP[7][(z ^ k[1]) & 0x3f];
}

} // namespace

// Round n's subkey goes to slot first + n * step. With 0 and 1 the slots run in encryption order;
// with 15 and -1 they are reversed, which is all that decryption needs, since NDRM_DES_Encryption
// walks the slots upwards.
int32_t NDRM_DES_KeySched(uint32_t* schedule, const uint8_t* key, int first, int step)
{
    if (schedule == nullptr || key == nullptr)
        return NDRM_ERR_NULL;
    const uint64_t k = (uint64_t(load32be(key)) << 32) | load32be(key + 4);
    uint32_t c = 0;
    uint32_t d = 0;
    for (int i = 0; i < 28; ++i) {
        c = (c << 1) | uint32_t(bitOf(k, PC1[i], 64));
        d = (d << 1) | uint32_t(bitOf(k, PC1[28 + i], 64));
    }
    for (int round = 0; round < 16; ++round) {
        for (int s = 0; s < Shifts[round]; ++s) {
            c = ((c << 1) | (c >> 27)) & 0x0fffffff;
            d = ((d << 1) | (d >> 27)) & 0x0fffffff;
        }
        const uint64_t cd = (uint64_t(c) << 28) | d;
        uint32_t groups[8] = {};
        // Collects the subkey as eight 6-bit groups. Each then gets a byte of its own, in the
        // order in which feistel takes the bytes apart.
        for (int j = 0; j < 48; ++j)
            groups[j / 6] = (groups[j / 6] << 1) | uint32_t(bitOf(cd, PC2[j], 56));
        uint32_t* sub = schedule + 2 * (first + round * step);
        sub[0] = (groups[0] << 24) | (groups[1] << 16) | (groups[2] << 8) | groups[3];
        sub[1] = (groups[4] << 24) | (groups[5] << 16) | (groups[6] << 8) | groups[7];
    }
    c = d = 0;
    return NDRM_SUCCESS;
}

int32_t NDRM_DES_Encryption(const uint32_t* schedule, const uint8_t* input, uint8_t* output)
{
    if (schedule == nullptr || input == nullptr || output == nullptr)
        return NDRM_ERR_NULL;
    uint32_t l = load32be(input);
    uint32_t r = load32be(input + 4);
    initialPermutation(l, r);
    // Two rounds per pass, with the halves changing roles instead of being swapped. Both input
    // words were read beforehand, so input and output may be the same buffer.
    for (int round = 0; round < 16; round += 2) {
        l ^= feistel(r, schedule + 2 * round);
        r ^= feistel(l, schedule + 2 * round + 2);
    }
    // DES ends with the halves exchanged, hence r goes first here and in the output.
    finalPermutation(r, l);
    store32be(output, r);
    store32be(output + 4, l);
    return NDRM_SUCCESS;
}

int32_t NDRM_DES64_Encryption(uint8_t* output, const uint8_t* input, const uint8_t* key)
{
    uint32_t ks[NDRM_DES_SCHEDULE_WORDS];
    int32_t rc = NDRM_DES_KeySched(ks, key, 0, 1);
    if (rc == NDRM_SUCCESS)
        rc = NDRM_DES_Encryption(ks, input, output);
    // Runs on failure as well, so the subkeys do not stay on the stack.
    wipe(ks, sizeof ks);
    return rc;
}

int32_t NDRM_DES64_Decryption(uint8_t* output, const uint8_t* input, const uint8_t* key)
{
    uint32_t ks[NDRM_DES_SCHEDULE_WORDS];
    int32_t rc = NDRM_DES_KeySched(ks, key, 15, -1);
    if (rc == NDRM_SUCCESS)
        rc = NDRM_DES_Encryption(ks, input, output);
    wipe(ks, sizeof ks);
    return rc;
}

// Lays out three single-DES schedules so that NDRM_TDES_Encryption can run them in storage order
// for either direction. A direction of 1 prepares encryption and any other value decryption.
int32_t NDRM_TDES_KeySched(uint32_t* ks, const uint8_t* key, uint32_t keyLength, int direction)
{
    if (ks == nullptr || key == nullptr)
        return NDRM_ERR_NULL;
    if (keyLength != 16 && keyLength != 24)
        return NDRM_ERR_INVALID;
    const uint8_t* k1 = key;
    const uint8_t* k2 = key + 8;
    // A 16-byte key uses its first half again as the third key.
    const uint8_t* k3 = keyLength == 24 ? key + 16 : key;
    uint32_t* first = ks;
    uint32_t* second = ks + NDRM_DES_SCHEDULE_WORDS;
    uint32_t* third = ks + 2 * NDRM_DES_SCHEDULE_WORDS;
    // Encryption is encrypt with k1, decrypt with k2, encrypt with k3. If k1 equals k2, the first
    // two stages cancel and single DES under k3 remains.
    if (direction == 1) {
        NDRM_DES_KeySched(first, k1, 0, 1);
        NDRM_DES_KeySched(second, k2, 15, -1);
        NDRM_DES_KeySched(third, k3, 0, 1);
    } else {
        // Decryption undoes the stages from the last to the first, so k3's reversed schedule is
        // stored first and k1's last.
        NDRM_DES_KeySched(third, k1, 15, -1);
        NDRM_DES_KeySched(second, k2, 0, 1);
        NDRM_DES_KeySched(first, k3, 15, -1);
    }
    return NDRM_SUCCESS;
}

int32_t NDRM_TDES_Encryption(const uint32_t* ks, const uint8_t* input, uint8_t* output)
{
    if (ks == nullptr || input == nullptr || output == nullptr)
        return NDRM_ERR_NULL;
    // The values between stages stay in this local block and are wiped; output receives only the
    // final result.
    uint8_t block[NDRM_DES_BLOCK];
    NDRM_DES_Encryption(ks, input, block);
    NDRM_DES_Encryption(ks + NDRM_DES_SCHEDULE_WORDS, block, block);
    NDRM_DES_Encryption(ks + 2 * NDRM_DES_SCHEDULE_WORDS, block, output);
    wipe(block, sizeof block);
    return NDRM_SUCCESS;
}

// Takes a 16-byte key, so k1 also serves as the third key; the 24-byte form is not available
// through this call.
int32_t NDRM_TDES64_Encryption(uint8_t* output, const uint8_t* input, const uint8_t* key)
{
    uint32_t ks[NDRM_TDES_SCHEDULE_WORDS];
    int32_t rc = NDRM_TDES_KeySched(ks, key, 16, 1);
    if (rc == NDRM_SUCCESS)
        rc = NDRM_TDES_Encryption(ks, input, output);
    wipe(ks, sizeof ks);
    return rc;
}

int32_t NDRM_TDES64_Decryption(uint8_t* output, const uint8_t* input, const uint8_t* key)
{
    uint32_t ks[NDRM_TDES_SCHEDULE_WORDS];
    // Direction 0 builds the inverse order, after which the same three-stage routine decrypts.
    int32_t rc = NDRM_TDES_KeySched(ks, key, 16, 0);
    if (rc == NDRM_SUCCESS)
        rc = NDRM_TDES_Encryption(ks, input, output);
    wipe(ks, sizeof ks);
    return rc;
}
