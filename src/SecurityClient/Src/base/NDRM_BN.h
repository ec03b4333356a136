// Arbitrary-precision integers: the NDRM_BN record layer (conversions,
// arithmetic, modular arithmetic, Montgomery, exponentiation, primality) and
// the word-array routines beneath it, least significant 32-bit word first.
#pragma once

#include "NDRM_Types.h"

#include <cstddef>

struct NDRM_BN {
    uint32_t sign;    // 0 non-negative, 1 negative
    uint32_t length;  // words in use
    uint32_t size;    // capacity in words
    uint32_t* digits; // magnitude, least significant word first
};

struct NDRM_MONT {
    uint32_t ri;  // 32 * modulus words
    NDRM_BN* RR;  // 2^(2 ri + 64) mod N
    NDRM_BN* N;   // the modulus, a zero word above its top
    uint32_t n0;  // -N^-1 mod 2^32
};

extern const NDRM_BN BN_Zero;
extern const NDRM_BN BN_One;

// ---- allocation, copying, printing ----
// One zero-filled block holding the record and n words; release with free().
NDRM_BN* NDRM_BN_Init(uint32_t n);
// The same layout inside caller memory of NDRM_BN_Bytes(n) bytes.
NDRM_BN* NDRM_BN_Alloc(void* memory, uint32_t n);
constexpr uint32_t NDRM_BN_Bytes(uint32_t n) { return uint32_t(sizeof(NDRM_BN) + 4 * std::size_t(n)); }
int32_t NDRM_BN_Clr(NDRM_BN* a);
int32_t NDRM_BN_Copy(NDRM_BN* dst, const NDRM_BN* src);
// Prints the label and the word count only: a number may be key material.
int32_t NDRM_PrintBN(const char* label, const NDRM_BN* a);

// ---- conversions (big-endian bytes) ----
int32_t NDRM_OS2BN(const uint8_t* bytes, uint32_t count, NDRM_BN* a);
int32_t NDRM_I2OSP(NDRM_BN* a, uint32_t count, uint8_t* out);
int32_t NDRM_BN2OS(NDRM_BN* a, uint32_t count, uint8_t* out);

// ---- comparison and bits ----
int32_t NDRM_BN_Cmp(const NDRM_BN* a, const NDRM_BN* b);      // magnitudes
int32_t NDRM_BN_Cmp_sign(const NDRM_BN* a, const NDRM_BN* b); // signed values
int32_t NDRM_BN_num_bits(const NDRM_BN* a);
int32_t NDRM_UINT32_num_bits(const uint32_t* w);
int32_t NDRM_INT_num_bits(int32_t v);
uint32_t NDRM_DIGIT_Gcd(uint32_t a, uint32_t b);

// ---- shifts and arithmetic ----
// Results are normalised; -3015 whenever a result does not fit its record.
int32_t NDRM_BN_SHL(NDRM_BN* r, const NDRM_BN* a, uint32_t bits);
int32_t NDRM_BN_SHR(NDRM_BN* r, const NDRM_BN* a, uint32_t bits);
int32_t NDRM_BN_Add(NDRM_BN* r, const NDRM_BN* a, const NDRM_BN* b);
int32_t NDRM_BN_Sub(NDRM_BN* r, const NDRM_BN* a, const NDRM_BN* b);
int32_t NDRM_BN_Mul(NDRM_BN* r, const NDRM_BN* a, const NDRM_BN* b);
// q (may be null) = |a| / |b| with sign a.sign ^ b.sign; rem (may be null) =
// |a| mod |b| with a's sign. A zero divisor: -3003.
int32_t NDRM_BN_Div(NDRM_BN* q, NDRM_BN* rem, const NDRM_BN* a, const NDRM_BN* b);

// ---- modular arithmetic (positive modulus, non-negative operands) ----
int32_t NDRM_BN_ModRed(NDRM_BN* r, const NDRM_BN* a, const NDRM_BN* m);
int32_t NDRM_BN_ModAdd(NDRM_BN* r, const NDRM_BN* a, const NDRM_BN* b, const NDRM_BN* m);
int32_t NDRM_BN_ModSub(NDRM_BN* r, const NDRM_BN* a, const NDRM_BN* b, const NDRM_BN* m);
int32_t NDRM_BN_ModMul(NDRM_BN* r, const NDRM_BN* a, const NDRM_BN* b, const NDRM_BN* m);
int32_t NDRM_BN_ModInv(NDRM_BN* r, const NDRM_BN* a, const NDRM_BN* m);
int32_t NDRM_BN_CheckRelativelyPrime(const NDRM_BN* a, const NDRM_BN* b);

// ---- Montgomery context and exponentiation ----
NDRM_MONT* NDRM_MONT_Init(uint32_t n);
int32_t NDRM_MONT_Set(NDRM_MONT* ctx, const NDRM_BN* N);
int32_t NDRM_MONT_Mul(NDRM_BN* r, const NDRM_BN* a, const NDRM_BN* b, const NDRM_MONT* ctx);
int32_t NDRM_MONT_Rzn2zn(NDRM_BN* r, const NDRM_BN* a, const NDRM_MONT* ctx);
void NDRM_MONT_Free(NDRM_MONT* ctx);
// r = g^e mod m, square-and-multiply over the record layer; m odd.
int32_t NDRM_BN_ModExp(NDRM_BN* r, const NDRM_BN* g, const NDRM_BN* e, const NDRM_BN* m);
// r = g^e mod m through the windowed word-array engine; m odd (-3012 when
// even, -3003 when zero).
int32_t NDRM_BN_ModExp2(NDRM_BN* r, const NDRM_BN* g, const NDRM_BN* e, const NDRM_BN* m);

// ---- primality and random numbers ----
int32_t NDRM_BN_MILLER_RABIN(const NDRM_BN* candidate, uint32_t rounds);
// r = a random number below 2^bits from the library's random source (-3000 if
// that source fails).
int32_t NDRM_BN_Rand(NDRM_BN* r, uint32_t bits);

// ---- word arrays serving the record layer ----
int32_t NDRM_DWD_Cmp(const uint32_t* a, uint32_t alen, const uint32_t* b, uint32_t blen);
uint32_t NDRM_DWD_Add(uint32_t* r, const uint32_t* a, uint32_t alen, const uint32_t* b, uint32_t blen);
int32_t NDRM_DWD_Sub(uint32_t* r, const uint32_t* a, uint32_t alen, const uint32_t* b, uint32_t blen);
uint32_t NDRM_DWD_SHL(uint32_t* r, const uint32_t* a, uint32_t len, uint32_t s);
void NDRM_DWD_SHR(uint32_t* r, const uint32_t* a, uint32_t len, uint32_t s);
uint32_t NDRM_DWD_MulSub(uint32_t* a, uint32_t alen, const uint32_t* b, uint32_t blen, uint32_t w);
void NDRM_DWD_Mul(uint32_t* r, const uint32_t* a, uint32_t alen, const uint32_t* b, uint32_t blen);
// q gets alen - blen + 1 words, rem (may be null) blen words; 1 when the
// remainder is non-zero, 0 when exact, -3001 without memory.
int32_t NDRM_DWD_Div(uint32_t* q, uint32_t* rem, const uint32_t* a, uint32_t alen, const uint32_t* b, uint32_t blen);
// t = t mod b in t's low blen words (the words above are cleared); 0 or -3001.
int32_t NDRM_DWD_Classical_REDC(uint32_t* t, uint32_t tlen, const uint32_t* b, uint32_t blen);

// ---- word arrays of the exponentiation engine ----
int32_t NDRM_ll_Cmp(const uint32_t* a, const uint32_t* b, uint32_t len);
void NDRM_ll_Copy(uint32_t* dst, const uint32_t* src, uint32_t len);
void NDRM_ll_bit_RShift(uint32_t* a, uint32_t len, uint32_t s);
void NDRM_ll_bit_LShift(uint32_t* a, uint32_t len, uint32_t s);
int32_t NDRM_ll_getMSW(const uint32_t* a, uint32_t len);
int32_t NDRM_ll_getMSB(uint32_t w);
uint32_t NDRM_ll_bit_getBitValue(const uint32_t* a, uint32_t i);
uint32_t NDRM_ll_bit_getBitsValue(const uint32_t* a, uint32_t i, uint32_t w);
uint32_t NDRM_ll_Add(const uint32_t* a, const uint32_t* b, uint32_t len, uint32_t* r);
uint32_t NDRM_ll_Sub(const uint32_t* a, const uint32_t* b, uint32_t len, uint32_t* r);
uint32_t NDRM_ll_AddCarry(uint32_t w, uint32_t* a, uint32_t len);
uint32_t NDRM_ll_Mul1(uint32_t w, const uint32_t* a, uint32_t len, uint32_t* r);
uint32_t NDRM_ll_MulAdd1(uint32_t w, const uint32_t* a, uint32_t len, uint32_t* r);
void NDRM_ll_MulAdd(const uint32_t* a, uint32_t alen, const uint32_t* b, uint32_t blen, uint32_t* r);
void NDRM_ll_Mul(const uint32_t* a, uint32_t alen, const uint32_t* b, uint32_t blen, uint32_t* r);
void NDRM_ll_Square(const uint32_t* a, uint32_t len, uint32_t* r);
// r (m's significant word count) = a mod m; -3001 without memory.
int32_t NDRM_ll_Rem(const uint32_t* a, uint32_t abytes, const uint32_t* m, uint32_t mbytes, uint32_t* r);
int32_t NDRM_ll_mont_Inverse(uint32_t* r, uint32_t w);
// t has 2 len words (+1 scratch word); the result lands in t[len .. 2 len).
void NDRM_ll_mont_Rem(uint32_t* t, const uint32_t* m, uint32_t len, uint32_t n0);
void NDRM_ll_mont_Square(uint32_t* a, const uint32_t* m, uint32_t len, uint32_t n0, uint32_t* scratch);
int32_t NDRM_ll_mont_Mul(const uint32_t* a, const uint32_t* b, const uint32_t* m, uint32_t bytes, uint32_t n0,
                         uint32_t* r);
// r (mbytes / 4 words) = g^e mod m with g < m.
int32_t NDRM_ll_ExpMod(const uint32_t* g, uint32_t gbytes, const uint32_t* e, uint32_t ebytes, const uint32_t* m,
                       uint32_t mbytes, uint32_t* r);
