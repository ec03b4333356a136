// AES in the 32-bit table-driven form: four forward and four inverse round
// tables, derived from the S-box at compile time so no constant can be mistyped.
#include "NDRM_AES.h"
#include "NDRM_Internal.h"

#include <array>

using namespace ndrm_internal;

namespace {

// Turns a raw key into a schedule of 32-bit words and runs one 16-byte block through it in either
// direction. The S-box is computed from field arithmetic, its inverse from it, and both feed
// tables that merge substitution and column mix into one lookup per byte. A schedule must come
// from the key setup that matches the direction, along with the round count that setup returns.
// The raw-key functions do both steps and then wipe the schedule.
constexpr uint8_t xtime(uint8_t x) { return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1b : 0)); }

// Shift-and-add product in the AES field: each set bit of b adds a, which doubles on every pass.
// gmul(0x57, 3) is 0x57 ^ 0xae = 0xf9.
constexpr uint8_t gmul(uint8_t a, uint8_t b)
{
    uint8_t r = 0;
    while (b != 0) {
        if (b & 1)
            r ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return r;
}

constexpr std::array<uint8_t, 256> makeSbox()
{
    // Inverses through powers of the generator 3: x^-1 = 3^(255 - log3 x).
    std::array<uint8_t, 256> power{}, log{};
    uint8_t p = 1;
    for (int i = 0; i < 255; ++i) {
        power[i] = p;
        log[p] = uint8_t(i);
        // p ^ xtime(p) is p times 3, whose powers visit all 255 nonzero bytes, so log gets an
        // entry for each of them.
        p = uint8_t(p ^ xtime(p));
    }
    std::array<uint8_t, 256> s{};
    for (int x = 0; x < 256; ++x) {
        // Zero has no inverse and maps to 0. For x = 1 the log is 0, and the modulo turns index
        // 255, which is never filled, into 0, giving 1.
        const uint8_t b = x == 0 ? 0 : power[(255 - log[x]) % 255];
        uint8_t r = b;
        // XORs b with its four left rotations. For x = 1 that makes 0x1f, and the final 0x63 turns
        // it into 0x7c.
        for (int i = 1; i <= 4; ++i)
            r ^= uint8_t((b << i) | (b >> (8 - i)));
        s[x] = uint8_t(r ^ 0x63);
    }
    return s;
}

constexpr std::array<uint8_t, 256> Sbox = makeSbox();

// Swaps index and value, which fills every slot because Sbox is a permutation: Sbox[0] is 0x63, so
// entry 0x63 is 0.
constexpr std::array<uint8_t, 256> makeInvSbox()
{
    std::array<uint8_t, 256> s{};
    for (int x = 0; x < 256; ++x)
        s[Sbox[x]] = uint8_t(x);
    return s;
}

constexpr std::array<uint8_t, 256> InvSbox = makeInvSbox();

// n must be 1 to 3: with 0 the left shift would be by 32, which is undefined, so makeTables
// handles k = 0 itself.
constexpr uint32_t ror8(uint32_t v, int n) { return (v >> (8 * n)) | (v << (32 - 8 * n)); }

struct Tables {
    uint32_t Te[4][256];
    uint32_t Td[4][256];
};

constexpr Tables makeTables()
{
    Tables t{};
    for (int x = 0; x < 256; ++x) {
        const uint8_t s = Sbox[x];
        // The MixColumns factors 2, 1, 1, 3 times the substituted byte. For x = 0, s is 0x63 and
        // te is 0xc66363a5; table 1 holds it rotated to 0xa5c66363.
        const uint32_t te = (uint32_t(gmul(s, 2)) << 24) | (uint32_t(s) << 16) | (uint32_t(s) << 8) | gmul(s, 3);
        const uint8_t si = InvSbox[x];
        const uint32_t td = (uint32_t(gmul(si, 14)) << 24) | (uint32_t(gmul(si, 9)) << 16)
            | (uint32_t(gmul(si, 13)) << 8) | gmul(si, 11);
        for (int k = 0; k < 4; ++k) {
            t.Te[k][x] = k == 0 ? te : ror8(te, k);
            t.Td[k][x] = k == 0 ? td : ror8(td, k);
        }
    }
    return t;
}

constexpr Tables T = makeTables();

// Powers of two in the field, in the top byte: doubling 0x80 wraps to 0x1b. Ten suffice, since a
// 128-bit key's last index is 40 / 4 - 1 = 9.
constexpr uint32_t Rcon[10] = {0x01000000, 0x02000000, 0x04000000, 0x08000000, 0x10000000,
                               0x20000000, 0x40000000, 0x80000000, 0x1b000000, 0x36000000};

uint32_t subWord(uint32_t w)
{
    return (uint32_t(Sbox[w >> 24]) << 24) | (uint32_t(Sbox[(w >> 16) & 0xff]) << 16)
        | (uint32_t(Sbox[(w >> 8) & 0xff]) << 8) | Sbox[w & 0xff];
}

// InvMixColumns of one round-key word: Td[k][S[x]] is the inverse mix of x.
uint32_t invMixWord(uint32_t w)
{
    return T.Td[0][Sbox[w >> 24]] ^ T.Td[1][Sbox[(w >> 16) & 0xff]] ^ T.Td[2][Sbox[(w >> 8) & 0xff]]
        ^ T.Td[3][Sbox[w & 0xff]];
}

int32_t rawEncrypt(uint8_t* output, const uint8_t* input, const uint8_t* key, int bits)
{
    if (output == nullptr || input == nullptr || key == nullptr)
        return NDRM_ERR_NULL;
    uint32_t rk[NDRM_AES_MAX_SCHEDULE_WORDS];
    const int rounds = NDRM_rijndaelKeySetupEnc(rk, key, bits);
    NDRM_rijndaelEncrypt(rk, rounds, input, output);
    wipe(rk, sizeof rk);
    return NDRM_SUCCESS;
}

int32_t rawDecrypt(uint8_t* output, const uint8_t* input, const uint8_t* key, int bits)
{
    if (output == nullptr || input == nullptr || key == nullptr)
        return NDRM_ERR_NULL;
    uint32_t rk[NDRM_AES_MAX_SCHEDULE_WORDS];
    const int rounds = NDRM_rijndaelKeySetupDec(rk, key, bits);
    NDRM_rijndaelDecrypt(rk, rounds, input, output);
    wipe(rk, sizeof rk);
    return NDRM_SUCCESS;
}

} // namespace

int NDRM_rijndaelKeySetupEnc(uint32_t* rk, const uint8_t* key, int keyBits)
{
    int nk = 0;
    int rounds = 0;
    switch (keyBits) {
    case 128: nk = 4; rounds = 10; break;
    case 192: nk = 6; rounds = 12; break;
    case 256: nk = 8; rounds = 14; break;
    default: return 0;
    }
    for (int i = 0; i < nk; ++i)
        rk[i] = load32be(key + 4 * i);
    // 44, 52 or 60 words: one four-word round key for the start and one per round.
    const int total = 4 * (rounds + 1);
    for (int i = nk; i < total; ++i) {
        uint32_t temp = rk[i - 1];
        // The first word of each nk-word group is rotated, substituted and given a round constant;
        // 256-bit keys also substitute the group's fifth word.
        if (i % nk == 0)
            temp = subWord(rotl32(temp, 8)) ^ Rcon[i / nk - 1];
        else if (nk > 6 && i % nk == 4)
            temp = subWord(temp);
        rk[i] = rk[i - nk] ^ temp;
    }
    return rounds;
}

int NDRM_rijndaelKeySetupDec(uint32_t* rk, const uint8_t* key, int keyBits)
{
    const int rounds = NDRM_rijndaelKeySetupEnc(rk, key, keyBits);
    if (rounds == 0)
        return 0;
    // Reverses the order of the round keys but not the words inside one. With 10 rounds, words 0-3
    // trade with 40-43, and the middle key at 20 stays.
    for (int i = 0, j = 4 * rounds; i < j; i += 4, j -= 4) {
        for (int k = 0; k < 4; ++k) {
            const uint32_t t = rk[i + k];
            rk[i + k] = rk[j + k];
            rk[j + k] = t;
        }
    }
    // The first and last round keys stay unmixed, because the steps that use them have no column
    // mix.
    for (int i = 4; i < 4 * rounds; ++i)
        rk[i] = invMixWord(rk[i]);
    return rounds;
}

void NDRM_rijndaelEncrypt(const uint32_t* rk, int rounds, const uint8_t* in, uint8_t* out)
{
    uint32_t s0 = load32be(in) ^ rk[0];
    uint32_t s1 = load32be(in + 4) ^ rk[1];
    uint32_t s2 = load32be(in + 8) ^ rk[2];
    uint32_t s3 = load32be(in + 12) ^ rk[3];
    const auto& Te = T.Te;
    for (int r = 1; r < rounds; ++r) {
        rk += 4;
        // Taking the bytes from s0, s1, s2 and s3 performs the row shift. New columns go to t0..t3
        // since each needs all four old ones.
        const uint32_t t0 = Te[0][s0 >> 24] ^ Te[1][(s1 >> 16) & 0xff] ^ Te[2][(s2 >> 8) & 0xff] ^ Te[3][s3 & 0xff] ^ rk[0];
        const uint32_t t1 = Te[0][s1 >> 24] ^ Te[1][(s2 >> 16) & 0xff] ^ Te[2][(s3 >> 8) & 0xff] ^ Te[3][s0 & 0xff] ^ rk[1];
        const uint32_t t2 = Te[0][s2 >> 24] ^ Te[1][(s3 >> 16) & 0xff] ^ Te[2][(s0 >> 8) & 0xff] ^ Te[3][s1 & 0xff] ^ rk[2];
        const uint32_t t3 = Te[0][s3 >> 24] ^ Te[1][(s0 >> 16) & 0xff] ^ Te[2][(s1 >> 8) & 0xff] ^ Te[3][s2 & 0xff] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    auto last = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
        return ((uint32_t(Sbox[a >> 24]) << 24) | (uint32_t(Sbox[(b >> 16) & 0xff]) << 16)
                | (uint32_t(Sbox[(c >> 8) & 0xff]) << 8) | Sbox[d & 0xff]) ^ k;
    };
    store32be(out, last(s0, s1, s2, s3, rk[0]));
    store32be(out + 4, last(s1, s2, s3, s0, rk[1]));
    store32be(out + 8, last(s2, s3, s0, s1, rk[2]));
    store32be(out + 12, last(s3, s0, s1, s2, rk[3]));
}

void NDRM_rijndaelDecrypt(const uint32_t* rk, int rounds, const uint8_t* in, uint8_t* out)
{
    uint32_t s0 = load32be(in) ^ rk[0];
    uint32_t s1 = load32be(in + 4) ^ rk[1];
    uint32_t s2 = load32be(in + 8) ^ rk[2];
    uint32_t s3 = load32be(in + 12) ^ rk[3];
    const auto& Td = T.Td;
    for (int r = 1; r < rounds; ++r) {
        rk += 4;
        // Bytes come from s0, s3, s2, s1: the row shift runs the opposite way to encryption.
        const uint32_t t0 = Td[0][s0 >> 24] ^ Td[1][(s3 >> 16) & 0xff] ^ Td[2][(s2 >> 8) & 0xff] ^ Td[3][s1 & 0xff] ^ rk[0];
        const uint32_t t1 = Td[0][s1 >> 24] ^ Td[1][(s0 >> 16) & 0xff] ^ Td[2][(s3 >> 8) & 0xff] ^ Td[3][s2 & 0xff] ^ rk[1];
        const uint32_t t2 = Td[0][s2 >> 24] ^ Td[1][(s1 >> 16) & 0xff] ^ Td[2][(s0 >> 8) & 0xff] ^ Td[3][s3 & 0xff] ^ rk[2];
        const uint32_t t3 = Td[0][s3 >> 24] ^ Td[1][(s2 >> 16) & 0xff] ^ Td[2][(s1 >> 8) & 0xff] ^ Td[3][s0 & 0xff] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    auto last = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
        return ((uint32_t(InvSbox[a >> 24]) << 24) | (uint32_t(InvSbox[(b >> 16) & 0xff]) << 16)
                | (uint32_t(InvSbox[(c >> 8) & 0xff]) << 8) | InvSbox[d & 0xff]) ^ k;
    };
    store32be(out, last(s0, s3, s2, s1, rk[0]));
    store32be(out + 4, last(s1, s0, s3, s2, rk[1]));
    store32be(out + 8, last(s2, s1, s0, s3, rk[2]));
    store32be(out + 12, last(s3, s2, s1, s0, rk[3]));
}

int32_t NDRM_AES128_Encryption(uint8_t* o, const uint8_t* i, const uint8_t* k) { return rawEncrypt(o, i, k, 128); }
int32_t NDRM_AES192_Encryption(uint8_t* o, const uint8_t* i, const uint8_t* k) { return rawEncrypt(o, i, k, 192); }
int32_t NDRM_AES256_Encryption(uint8_t* o, const uint8_t* i, const uint8_t* k) { return rawEncrypt(o, i, k, 256); }
int32_t NDRM_AES128_Decryption(uint8_t* o, const uint8_t* i, const uint8_t* k) { return rawDecrypt(o, i, k, 128); }
int32_t NDRM_AES192_Decryption(uint8_t* o, const uint8_t* i, const uint8_t* k) { return rawDecrypt(o, i, k, 192); }
int32_t NDRM_AES256_Decryption(uint8_t* o, const uint8_t* i, const uint8_t* k) { return rawDecrypt(o, i, k, 256); }

// The constexpr table again as a plain array; ROW writes eight consecutive entries, and 32 rows
// make 256.
const uint8_t NDRM_AesSbox[256] = {
#define ROW(i) Sbox[i], Sbox[i + 1], Sbox[i + 2], Sbox[i + 3], Sbox[i + 4], Sbox[i + 5], Sbox[i + 6], Sbox[i + 7]
    ROW(0), ROW(8), ROW(16), ROW(24), ROW(32), ROW(40), ROW(48), ROW(56),
    ROW(64), ROW(72), ROW(80), ROW(88), ROW(96), ROW(104), ROW(112), ROW(120),
    ROW(128), ROW(136), ROW(144), ROW(152), ROW(160), ROW(168), ROW(176), ROW(184),
    ROW(192), ROW(200), ROW(208), ROW(216), ROW(224), ROW(232), ROW(240), ROW(248),
#undef ROW
};
