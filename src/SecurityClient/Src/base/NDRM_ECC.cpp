// Point and curve records, the signed window recoding, and the scalar
// multiplications k P and k1 P1 + k2 P2 over the Montgomery field engine.
#include "NDRM_ECC.h"
#include "NDRM_BN_Internal.h"
#include "NDRM_ECC_Field.h"
#include "NDRM_PK_Internal.h"

#include <algorithm>
#include <initializer_list>

using namespace ndrm_ecc;
using ndrm_pk::OwnedBN;

namespace {

constexpr size_t NumberBytes = ndrm_bn::alignedBytes(NDRM_ECC_WORDS);
constexpr size_t PointHead = (sizeof(NDRM_EC_POINT) + 7) & ~size_t(7);
constexpr size_t PointBytes = PointHead + 5 * NumberBytes;
constexpr size_t CurveHead = (sizeof(NDRM_ECC_CTX) + 7) & ~size_t(7);
// Window digits are odd and at most 2^4 - 1 = 15 in size. The recoding and the table must use the
// same width, or addDigit would index past the table.
constexpr uint32_t Width = 4;
constexpr uint32_t TableSize = 1u << (Width - 1); // 1P, 3P, ..., 15P

// The block must have PointBytes bytes. It is either an allocation of its own or a slice of the
// curve block, so whether the point can be freed depends on where it came from.
NDRM_EC_POINT* layPoint(uint8_t* block)
{
    auto* P = reinterpret_cast<NDRM_EC_POINT*>(block);
    NDRM_BN** fields[] = {&P->x, &P->y, &P->z, &P->z2, &P->z3};
    for (size_t i = 0; i < 5; ++i)
        *fields[i] = NDRM_BN_Alloc(block + PointHead + i * NumberBytes, NDRM_ECC_WORDS);
    return P;
}

// A zero that carries a sign still counts as zero.
bool negative(const NDRM_BN* a) { return a->sign != 0 && !ndrm_pk::isZero(a); }

// The field must be initialised with p first, since the range checks and the conversions use that
// modulus. Coefficients of p or more are refused, not reduced.
int32_t setupCurve(const NDRM_ECC_CTX* ctx, Curve& c)
{
    int32_t rc = c.f.init(ctx->p);
    if (rc != NDRM_SUCCESS)
        return rc;
    if (!c.f.below(ctx->a) || !c.f.below(ctx->b))
        return NDRM_ERR_INVALID;
    c.f.toMont(c.a, ctx->a);
    c.f.toMont(c.b, ctx->b);
    return NDRM_SUCCESS;
}

// The affine point as a Jacobian one with Z = 1, in Montgomery form.
int32_t loadPoint(const Curve& c, JPoint& J, const NDRM_EC_POINT* P)
{
    if (!c.f.below(P->x) || !c.f.below(P->y))
        return NDRM_ERR_INVALID;
    c.f.toMont(J.X, P->x);
    c.f.toMont(J.Y, P->y);
    // With Z = 1 the stored powers Z^2 and Z^3 are 1 as well.
    J.Z = J.Z2 = J.Z3 = c.f.one();
    J.inf = P->inf != 0;
    return NDRM_SUCCESS;
}

// Entry i holds (2i + 1) P, each made from the one before by adding 2P, so entry 7 is 15P.
void buildTable(const Curve& c, JPoint* table, const JPoint& P)
{
    JPoint twice;
    table[0] = P;
    NDRM_CTX_EC_Double_Jc(c, twice, P);
    for (uint32_t i = 1; i < TableSize; ++i)
        NDRM_CTX_EC_Add_Jc(c, table[i], table[i - 1], twice);
}

// R (modified Jacobian) += d P from the table of P's odd multiples.
void addDigit(const Curve& c, JPoint& R, const JPoint* table, int8_t d)
{
    // Halving the odd size gives the index: 5 and -5 both give 2, the entry 5P. T is a copy, so
    // negating its Y for a negative digit leaves the table intact.
    JPoint T = table[(d < 0 ? -d : d) / 2];
    if (d < 0)
        c.f.neg(T.Y, T.Y);
    // Additions work on the Jacobian form and doublings on the modified one, so the accumulator is
    // converted for the addition and back.
    NDRM_Mont_Jm2Jc(c, R);
    NDRM_CTX_EC_Add_Jc(c, R, R, T);
    NDRM_Mont_Jc2Jm(c, R);
}

// The modified Jacobian R to affine: x = X / Z^2, y = 2Y / (2 Z^3).
int32_t toAffine(const Curve& c, const NDRM_ECC_CTX* ctx, NDRM_EC_POINT* out, const JPoint& R)
{
    const Field& f = c.f;
    for (NDRM_BN* a : {out->z, out->z2, out->z3})
        NDRM_BN_Clr(a);
    // Infinity is reported through the return code as well as the point. NDRM_CTX_EC_CheckPoint
    // relies on that code, so it is an answer there and not a failure.
    if (R.inf || f.isZero(R.Z)) {
        out->inf = 1;
        NDRM_BN_Clr(out->x);
        NDRM_BN_Clr(out->y);
        return NDRM_ERR_INFINITY;
    }
    Fe zz, t, inv;
    f.sqr(zz, R.Z);
    f.mul(t, zz, R.Z);
    f.add(t, t, t); // 2 Z^3
    OwnedBN plain(NDRM_ECC_WORDS), inverse(NDRM_ECC_WORDS);
    if (!plain || !inverse)
        return NDRM_ERR_MEMORY;
    // NDRM_BN_ModInv works on ordinary numbers, so the value leaves Montgomery form for the
    // inversion and returns to it after.
    f.fromMont(plain.get(), t);
    int32_t rc = NDRM_BN_ModInv(inverse.get(), plain.get(), ctx->p);
    if (rc != NDRM_SUCCESS)
        return rc == NDRM_ERR_NO_INVERSE ? NDRM_ERR_ARITHMETIC : rc;
    f.toMont(inv, inverse.get());
    Fe x, y;
    // One inversion serves both coordinates. inv is 1 / (2 Z^3), so Z * inv = 1 / (2 Z^2), and
    // doubling it gives 1 / Z^2. R.Y holds 2Y in this form, so the factor 2 cancels when it is
    // multiplied by inv.
    f.mul(t, R.Z, inv);
    f.add(t, t, t); // 1 / Z^2
    f.mul(x, R.X, t);
    f.mul(y, R.Y, inv);
    f.fromMont(out->x, x);
    f.fromMont(out->y, y);
    out->inf = 0;
    return NDRM_SUCCESS;
}

// The scalar as a list of steps, most significant first: 0 means double, an odd value d means add
// d P. Only the first count entries are set; doublings is the number of zeros among them.
struct Recoding {
    int8_t chain[NDRM_ECC_CHAIN_MAX];
    uint32_t count = 0;
    uint32_t doublings = 0;
};

} // namespace

NDRM_EC_POINT* NDRM_ECC_Init()
{
    auto* block = static_cast<uint8_t*>(CCMalloc(int32_t(PointBytes)));
    return block != nullptr ? layPoint(block) : nullptr;
}

// The record, five numbers and two points. NDRM_CURVE_Init lays out exactly this, so a field added
// there has to be counted here.
uint32_t NDRM_CURVE_ContextBytes() { return uint32_t(CurveHead + 5 * NumberBytes + 2 * PointBytes); }

NDRM_ECC_CTX* NDRM_CURVE_Init()
{
    auto* block = static_cast<uint8_t*>(CCMalloc(int32_t(NDRM_CURVE_ContextBytes())));
    if (block == nullptr)
        return nullptr;
    auto* ctx = reinterpret_cast<NDRM_ECC_CTX*>(block);
    uint8_t* at = block + CurveHead;
    // The list order fixes each number's place; at ends just past the fifth, where the two points
    // begin.
    for (NDRM_BN** field : {&ctx->p, &ctx->a, &ctx->b, &ctx->n, &ctx->d}) {
        *field = NDRM_BN_Alloc(at, NDRM_ECC_WORDS);
        at += NumberBytes;
    }
    ctx->G = layPoint(at);
    ctx->Q = layPoint(at + PointBytes);
    return ctx;
}

int32_t NDRM_CHECK_EC_POINT_ZERO(const NDRM_EC_POINT* P)
{
    return P != nullptr && (ndrm_pk::isZero(P->x) || ndrm_pk::isZero(P->y)) ? 1 : 0;
}

// Cuts k from the top into windows of up to w bits. A run of ones is rounded up to the next power
// of two and taken back later by a negative digit, which saves additions. With w = 4, k = 23
// becomes 3, 0, 0, 0, -1, that is 3 * 8 - 1. chain must have room for the whole result, as nothing
// here checks its size.
int32_t NDRM_CTX_EC_Chain(int8_t* chain, uint32_t* count, uint32_t* doublings, const NDRM_BN* k, uint32_t w)
{
    if (chain == nullptr || count == nullptr || doublings == nullptr || k == nullptr)
        return NDRM_ERR_NULL;
    if (negative(k) || w < 2 || w > 6)
        return NDRM_ERR_INVALID;
    const int32_t bits = NDRM_BN_num_bits(k);
    if (bits > int32_t(32 * NDRM_ECC_WORDS))
        return NDRM_ERR_INVALID;
    auto bit = [k](int32_t i) { return (k->digits[i / 32] >> (i % 32)) & 1u; };
    uint32_t n = 0, zeros = 0;
    auto push = [&](int32_t v) {
        chain[n++] = int8_t(v);
        zeros += v == 0 ? 1 : 0;
    };
    // States: 0 plain, 1 complemented, 10 plain with negative digits, 11
    // complemented with negative digits.
    uint32_t s = 0;
    int32_t b = bits - 1;
    while (b >= 0) {
        // c is 1 while the part above has been rounded up. The bits are then read inverted and the
        // digit comes out negative, because the rest has to be subtracted.
        const uint32_t c = (s == 1 || s == 11) ? 1 : 0;
        const int32_t m = std::min<int32_t>(int32_t(w), b + 1);
        const int32_t e = b - m;
        uint32_t v = 0;
        for (int32_t i = b; i > e; --i)
            v = (v << 1) | (bit(i) ^ c);
        uint32_t g, marker, run = 0, next;
        bool runToBottom = false; // a run of k's own bits that reaches bit 0
        // The window reaches bit 0, so no bit below decides the rounding. In the complemented
        // state, adding 1 completes the two's complement of the rest.
        if (e < 0) {
            g = v + c;
            marker = c;
            b = -1;
            next = c != 0 ? 10 : 0;
        } else {
            // The bit under the window decides the rounding: if it differs from the current state,
            // the digit goes up by one and the next window uses the other state.
            const uint32_t t = bit(e);
            g = v + (t ^ c);
            marker = t;
            next = t == 0 ? (c != 0 ? 10 : 0) : (c != 0 ? 11 : 1);
            int32_t j = e;
            // Skips all bits equal to t, each costing just one doubling. The next window therefore
            // starts with a bit that reads as 1 in its state, so its value always fills the
            // window.
            while (j >= 0 && bit(j) == t) {
                ++run;
                --j;
            }
            b = j;
            runToBottom = j < 0;
        }
        // h is 1 only if rounding carried g to 2^m, for example 15 + 1 = 16 with m = 4. The
        // halving below then turns g into 1 and moves all m doublings behind the digit.
        const uint32_t h = g >> m;
        while (g != 0 && (g & 1) == 0) {
            g >>= 1;
            ++run;
        }
        if (n > 0) {
            // Doublings that make room for the digit, one per bit left in g; those for its removed
            // trailing zeros follow in run, so a window always costs m in total. With w = 4, k =
            // 183 gives 11, 0, 0, 0, 0, 7: one zero from the skipped bit and three for the digit
            // 7, so 11 * 16 + 7. Before the first digit there is nothing to double.
            for (uint32_t l = g; l > h; l >>= 1)
                push(0);
        }
        push((next == 10 || next == 11) ? -int32_t(g) : int32_t(g));
        for (uint32_t i = 0; i < run; ++i)
            push(0);
        // The ones down to bit 0 were rounded up and no window is left to correct that, so the 1
        // is taken off here.
        if (runToBottom && marker == 1)
            push(-1);
        s = next;
    }
    *count = n;
    *doublings = zeros;
    return NDRM_SUCCESS;
}

int32_t NDRM_CTX_EC_kP(NDRM_ECC_CTX* curve, NDRM_EC_POINT* R, const NDRM_EC_POINT* P, const NDRM_BN* k)
{
    if (curve == nullptr || R == nullptr || P == nullptr || k == nullptr)
        return NDRM_ERR_NULL;
    if (negative(k) || negative(P->x) || negative(P->y))
        return NDRM_ERR_INVALID;
    Curve c;
    int32_t rc = setupCurve(curve, c);
    JPoint base;
    if (rc == NDRM_SUCCESS)
        rc = loadPoint(c, base, P);
    if (rc != NDRM_SUCCESS)
        return rc;
    Recoding rec;
    if (NDRM_CTX_EC_Chain(rec.chain, &rec.count, &rec.doublings, k, Width) != NDRM_SUCCESS)
        return NDRM_ERR_ARITHMETIC;
    JPoint table[TableSize];
    buildTable(c, table, base);
    // The sum starts at infinity, the neutral element, so the first digit simply loads its table
    // entry.
    JPoint acc{};
    acc.inf = true;
    for (uint32_t i = 0; i < rec.count; ++i) {
        if (rec.chain[i] == 0)
            NDRM_CTX_EC_Double_Jm(c, acc, acc);
        else
            addDigit(c, acc, table, rec.chain[i]);
    }
    rc = toAffine(c, curve, R, acc);
    // The chain spells out the scalar and the accumulator depends on it, so both are wiped whether
    // or not the conversion worked.
    ndrm_internal::wipe(&rec, sizeof rec);
    ndrm_internal::wipe(&acc, sizeof acc);
    return rc;
}

int32_t NDRM_CTX_EC_2kP(NDRM_ECC_CTX* curve, NDRM_EC_POINT* R, const NDRM_BN* k1, const NDRM_EC_POINT* P1,
                        const NDRM_BN* k2, const NDRM_EC_POINT* P2)
{
    if (curve == nullptr || R == nullptr || k1 == nullptr || P1 == nullptr || k2 == nullptr || P2 == nullptr)
        return NDRM_ERR_NULL;
    if (negative(k1) || negative(k2) || negative(P1->x) || negative(P1->y) || negative(P2->x) || negative(P2->y))
        return NDRM_ERR_ARITHMETIC;
    Curve c;
    int32_t rc = setupCurve(curve, c);
    JPoint base1, base2;
    if (rc == NDRM_SUCCESS)
        rc = loadPoint(c, base1, P1);
    if (rc == NDRM_SUCCESS)
        rc = loadPoint(c, base2, P2);
    if (rc != NDRM_SUCCESS)
        return rc;
    Recoding r1, r2;
    if (NDRM_CTX_EC_Chain(r1.chain, &r1.count, &r1.doublings, k1, Width) != NDRM_SUCCESS
        || NDRM_CTX_EC_Chain(r2.chain, &r2.count, &r2.doublings, k2, Width) != NDRM_SUCCESS)
        return NDRM_ERR_ARITHMETIC;
    JPoint t1[TableSize], t2[TableSize];
    buildTable(c, t1, base1);
    buildTable(c, t2, base2);
    JPoint acc{};
    acc.inf = true;
    uint32_t i1 = 0, i2 = 0;
    // Chains are aligned at their low end: steps with the same number of doublings ahead carry the
    // same power of two. For chains 3, 0, 0, 0, -1 and 7, the first runs alone until its three
    // doublings are done, then -P1 and 7 P2 are added, giving 23 P1 + 7 P2.
    uint32_t left1 = r1.doublings, left2 = r2.doublings; // doublings still ahead
    // One chain alone while it has more doublings ahead; then both together,
    // each adding its digits and sharing every doubling.
    auto step = [&](const Recoding& r, const JPoint* table, uint32_t& i, uint32_t& left) {
        if (r.chain[i] == 0) {
            NDRM_CTX_EC_Double_Jm(c, acc, acc);
            --left;
        } else {
            addDigit(c, acc, table, r.chain[i]);
        }
        ++i;
    };
    while (i1 < r1.count || i2 < r2.count) {
        // More doublings ahead than the other chain means at least one zero remains, so step
        // cannot read past the end.
        if (left1 > left2) {
            step(r1, t1, i1, left1);
        } else if (left2 > left1) {
            step(r2, t2, i2, left2);
        } else {
            while (i1 < r1.count && r1.chain[i1] != 0)
                addDigit(c, acc, t1, r1.chain[i1++]);
            while (i2 < r2.count && r2.chain[i2] != 0)
                addDigit(c, acc, t2, r2.chain[i2++]);
            // After the digits are used up, each chain stands at a zero or at its end. Equal
            // counts mean both are in the same position, so this is false only when both are
            // finished and the loop ends.
            if (i1 < r1.count && i2 < r2.count) {
                NDRM_CTX_EC_Double_Jm(c, acc, acc);
                ++i1;
                ++i2;
                --left1;
                --left2;
            }
        }
    }
    return toAffine(c, curve, R, acc);
}

int32_t NDRM_CTX_EC_CheckPoint(NDRM_ECC_CTX* curve, const NDRM_EC_POINT* P)
{
    if (curve == nullptr || P == nullptr)
        return NDRM_ERR_NULL;
    if (P->inf != 0 || negative(P->x) || negative(P->y))
        return NDRM_ERR_INVALID;
    Curve c;
    JPoint J;
    if (setupCurve(curve, c) != NDRM_SUCCESS || loadPoint(c, J, P) != NDRM_SUCCESS)
        return NDRM_ERR_INVALID;
    // The curve equation y^2 = (x^2 + a) x + b, compared in Montgomery form, since both sides
    // carry the same factor.
    Fe lhs, rhs;
    c.f.sqr(lhs, J.Y);
    c.f.sqr(rhs, J.X);
    c.f.add(rhs, rhs, c.a);
    c.f.mul(rhs, rhs, J.X);
    c.f.add(rhs, rhs, c.b);
    if (!c.f.equal(lhs, rhs))
        return NDRM_ERR_INVALID;
    NDRM_EC_POINT* R = NDRM_ECC_Init();
    if (R == nullptr)
        return NDRM_ERR_MEMORY;
    // Being on the curve is not enough: n P must be infinity, which holds only if the order of P
    // divides n. Any finite result or other failure makes the point invalid, except for lack of
    // memory, which is handed on.
    const int32_t rc = NDRM_CTX_EC_kP(curve, R, P, curve->n);
    std::free(R);
    if (rc == NDRM_ERR_MEMORY)
        return rc;
    return rc == NDRM_ERR_INFINITY ? NDRM_SUCCESS : NDRM_ERR_INVALID;
}

// Affine addition with ordinary modular numbers, apart from the Montgomery engine. Here the point
// at infinity is written as x = y = 0 with inf clear, and NDRM_CHECK_EC_POINT_ZERO recognises that
// form when the result is passed in again.
int32_t NDRM_CTX_EC_Add(NDRM_ECC_CTX* curve, NDRM_EC_POINT* R, const NDRM_EC_POINT* P, const NDRM_EC_POINT* Q)
{
    if (curve == nullptr || R == nullptr || P == nullptr || Q == nullptr)
        return NDRM_ERR_NULL;
    const NDRM_BN* p = curve->p;
    auto copy = [R](const NDRM_EC_POINT* from) {
        NDRM_BN_Copy(R->x, from->x);
        NDRM_BN_Copy(R->y, from->y);
        R->inf = 0;
        return NDRM_SUCCESS;
    };
    if (NDRM_CHECK_EC_POINT_ZERO(P) != 0)
        return copy(Q);
    if (NDRM_CHECK_EC_POINT_ZERO(Q) != 0)
        return copy(P);
    OwnedBN lambda(NDRM_ECC_WORDS), num(NDRM_ECC_WORDS), den(NDRM_ECC_WORDS), x3(NDRM_ECC_WORDS),
        y3(NDRM_ECC_WORDS);
    if (!lambda || !num || !den || !x3 || !y3)
        return NDRM_ERR_MEMORY;
    int32_t rc;
    // Compares the stored numbers, so coordinates must already be reduced below p. Equal x leaves
    // two cases, Q = -P or Q = P, and the slope through two points would divide by zero in both.
    if (NDRM_BN_Cmp(P->x, Q->x) == 0) {
        NDRM_BN_ModAdd(num.get(), P->y, Q->y, p);
        if (ndrm_pk::isZero(num.get())) { // P = -Q
            NDRM_BN_Clr(R->x);
            NDRM_BN_Clr(R->y);
            R->inf = 0;
            return NDRM_SUCCESS;
        }
        // P = Q: lambda = (3 x^2 + a) / (2 y).
        rc = NDRM_BN_ModMul(num.get(), P->x, P->x, p);
        if (rc == NDRM_SUCCESS) {
            // den serves briefly as 2 x^2 to build 3 x^2 in num, and only then takes the real
            // denominator 2y.
            NDRM_BN_ModAdd(den.get(), num.get(), num.get(), p);
            NDRM_BN_ModAdd(num.get(), num.get(), den.get(), p);
            NDRM_BN_ModAdd(num.get(), num.get(), curve->a, p);
            rc = NDRM_BN_ModAdd(den.get(), P->y, P->y, p);
        }
    } else {
        // The slope is (yQ - yP) / (xQ - xP). For a = b = 1, p = 23, P = (3, 10) and Q = (9, 7),
        // it is -3 / 6 = 11; then x3 = 121 - 12 = 17 and y3 = 11 * (3 - 17) - 10 = 20 mod 23.
        rc = NDRM_BN_ModSub(num.get(), Q->y, P->y, p);
        if (rc == NDRM_SUCCESS)
            rc = NDRM_BN_ModSub(den.get(), Q->x, P->x, p);
    }
    if (rc == NDRM_SUCCESS)
        rc = NDRM_BN_ModInv(den.get(), den.get(), p);
    if (rc == NDRM_SUCCESS)
        rc = NDRM_BN_ModMul(lambda.get(), num.get(), den.get(), p);
    if (rc == NDRM_SUCCESS)
        rc = NDRM_BN_ModMul(x3.get(), lambda.get(), lambda.get(), p);
    if (rc == NDRM_SUCCESS)
        rc = NDRM_BN_ModSub(x3.get(), x3.get(), P->x, p);
    if (rc == NDRM_SUCCESS)
        rc = NDRM_BN_ModSub(x3.get(), x3.get(), Q->x, p);
    if (rc == NDRM_SUCCESS)
        rc = NDRM_BN_ModSub(y3.get(), P->x, x3.get(), p);
    if (rc == NDRM_SUCCESS)
        rc = NDRM_BN_ModMul(y3.get(), y3.get(), lambda.get(), p);
    if (rc == NDRM_SUCCESS)
        rc = NDRM_BN_ModSub(y3.get(), y3.get(), P->y, p);
    if (rc != NDRM_SUCCESS)
        return rc == NDRM_ERR_MEMORY ? rc : NDRM_ERR_ARITHMETIC;
    // The result stays in x3 and y3 until here because P->x and P->y are read up to the last step;
    // R may therefore be the same point as P or Q.
    NDRM_BN_Copy(R->x, x3.get());
    NDRM_BN_Copy(R->y, y3.get());
    R->inf = 0;
    return NDRM_SUCCESS;
}
