// Field and point arithmetic of the curve code on 64-bit limbs.
#include "NDRM_ECC_Field.h"
#include "NDRM_BN_Kernel.h"
#include "NDRM_PK_Internal.h"

#include <initializer_list>

namespace k = ndrm_kernel;

namespace ndrm_ecc {

namespace {

// Modular arithmetic on 64-bit limbs and the point formulas built on it. Field::init fixes the
// modulus and its Montgomery constants and must succeed before other calls; toMont then carries
// numbers in and fromMont carries them out, and the values between are residues below p times R.
// Points move through runs of doublings in the modified form and through additions in the plain
// Jacobian form, with the two converters switching at the boundary. Both forms share one record,
// so the caller has to know which form a point is in.
void limbsFromBN(uint64_t* out, uint32_t n, const NDRM_BN* a)
{
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t lo = 2 * i < a->length ? a->digits[2 * i] : 0;
        const uint64_t hi = 2 * i + 1 < a->length ? a->digits[2 * i + 1] : 0;
        out[i] = lo | (hi << 32);
    }
}

} // namespace

int32_t Field::init(const NDRM_BN* p)
{
    const uint32_t words = uint32_t(NDRM_BN_num_bits(p) + 31) / 32;
    // The cap is 9 words, not 10, so 288 bits is the limit. Montgomery reduction needs an odd
    // modulus, since p must be invertible modulo 2^64.
    if (words == 0 || words > 2 * MaxLimbs - 1 || (p->digits[0] & 1) == 0 || p->sign != 0)
        return NDRM_ERR_INVALID;
    // An odd word count rounds up: 224 bits is 7 words, hence 4 limbs and R = 2^256.
    m_n = (words + 1) / 2;
    limbsFromBN(m_p, m_n, p);
    m_n0 = k::negInverse(m_p[0]);
    // R = 2^(64 n); R mod p and R^2 mod p by long division.
    ndrm_pk::OwnedBN t(4 * m_n + 2), r(2 * m_n + 1);
    if (!t || !r)
        return NDRM_ERR_MEMORY;
    for (const uint32_t power : {64 * m_n, 128 * m_n}) {
        NDRM_BN_Clr(t.get());
        t->digits[power / 32] = 1;
        t->length = power / 32 + 1;
        const int32_t rc = NDRM_BN_ModRed(r.get(), t.get(), p);
        if (rc != NDRM_SUCCESS)
            return rc;
        limbsFromBN(power == 64 * m_n ? m_one.v : m_rr.v, m_n, r.get());
    }
    return NDRM_SUCCESS;
}

void Field::mul(Fe& r, const Fe& a, const Fe& b) const
{
    uint64_t t[2 * MaxLimbs + 1];
    k::mul(a.v, m_n, b.v, m_n, t);
    // The reduction leaves a b / R mod p in the upper half of t. Since the product is built in t,
    // r may be the same object as a or b.
    k::montRem(t, m_p, m_n, m_n0);
    std::memcpy(r.v, t + m_n, size_t(m_n) * 8);
}

void Field::sqr(Fe& r, const Fe& a) const
{
    uint64_t t[2 * MaxLimbs + 1];
    k::square(a.v, m_n, t);
    k::montRem(t, m_p, m_n, m_n0);
    std::memcpy(r.v, t + m_n, size_t(m_n) * 8);
}

void Field::add(Fe& r, const Fe& a, const Fe& b) const
{
    const uint64_t carry = k::add(r.v, a.v, b.v, m_n);
    // Both inputs are below p, so the sum is below 2p and one subtraction is enough. When p fills
    // its top limb the sum can overflow, and the borrow of the subtraction then cancels the carry.
    if (carry != 0 || k::cmp(r.v, m_p, m_n) >= 0)
        k::sub(r.v, r.v, m_p, m_n);
}

void Field::sub(Fe& r, const Fe& a, const Fe& b) const
{
    if (k::sub(r.v, a.v, b.v, m_n) != 0)
        k::add(r.v, r.v, m_p, m_n);
}

void Field::neg(Fe& r, const Fe& a) const
{
    // Zero stays zero; p - 0 would give p, a second form of zero that isZero and equal would miss.
    if (isZero(a))
        r = a;
    else
        k::sub(r.v, m_p, a.v, m_n);
}

void Field::half(Fe& r, const Fe& a) const
{
    uint64_t carry = 0;
    Fe t = a;
    // Adding the odd p makes an odd value even without changing its residue. With p = 7 and a = 3:
    // 3 + 7 = 10, half is 5, and 2 * 5 = 10 = 3 mod 7.
    if (t.v[0] & 1)
        carry = k::add(t.v, t.v, m_p, m_n);
    for (uint32_t i = 0; i < m_n; ++i) {
        // The carry of that addition becomes the top bit, so the sum is halved at its full width.
        const uint64_t next = i + 1 < m_n ? t.v[i + 1] : carry;
        r.v[i] = (t.v[i] >> 1) | (next << 63);
    }
}

bool Field::isZero(const Fe& a) const
{
    uint64_t x = 0;
    for (uint32_t i = 0; i < m_n; ++i)
        x |= a.v[i];
    return x == 0;
}

bool Field::equal(const Fe& a, const Fe& b) const { return k::cmp(a.v, b.v, m_n) == 0; }

void Field::toMont(Fe& r, const NDRM_BN* x) const
{
    Fe t{};
    limbsFromBN(t.v, m_n, x);
    // Multiplying by R^2 and dividing by R leaves x R mod p.
    mul(r, t, m_rr);
}

int32_t Field::fromMont(NDRM_BN* r, const Fe& a) const
{
    // Whole limbs are written, so a 9-word p needs room for 10 words in r.
    if (r->size < 2 * m_n)
        return NDRM_ERR_BUFFER_TOO_SMALL;
    Fe plainOne{};
    plainOne.v[0] = 1;
    Fe t;
    // A product with plain 1 divides by R and so removes the Montgomery factor.
    mul(t, a, plainOne);
    NDRM_BN_Clr(r);
    for (uint32_t i = 0; i < m_n; ++i) {
        r->digits[2 * i] = uint32_t(t.v[i]);
        r->digits[2 * i + 1] = uint32_t(t.v[i] >> 32);
    }
    r->length = 2 * m_n;
    while (r->length > 0 && r->digits[r->length - 1] == 0)
        --r->length;
    return NDRM_SUCCESS;
}

bool Field::below(const NDRM_BN* x) const
{
    // limbsFromBN drops digits beyond m_n limbs, so a longer x must be refused before the
    // comparison.
    if (uint32_t(NDRM_BN_num_bits(x)) > 64 * m_n)
        return false;
    Fe t{};
    limbsFromBN(t.v, m_n, x);
    return k::cmp(t.v, m_p, m_n) < 0;
}

void NDRM_CTX_EC_Double_Jc(const Curve& c, JPoint& R, const JPoint& P)
{
    const Field& f = c.f;
    if (P.inf || f.isZero(P.Y)) {
        // Only the flag is set; the coordinates keep old values, so test inf before reading them.
        R.inf = true;
        return;
    }
    Fe XX, YY, YYYY, S, M, t, X3, Y3, Z3;
    f.sqr(XX, P.X);
    f.sqr(YY, P.Y);
    f.sqr(YYYY, YY);
    f.mul(S, P.X, YY);
    f.add(S, S, S);
    f.add(S, S, S); // 4 X Y^2
    f.sqr(t, P.Z2);
    f.mul(t, t, c.a); // a Z^4
    f.add(M, XX, XX);
    f.add(M, M, XX);
    f.add(M, M, t); // 3 X^2 + a Z^4
    f.sqr(X3, M);
    f.sub(X3, X3, S);
    f.sub(X3, X3, S);
    f.sub(t, S, X3);
    f.mul(Y3, M, t);
    f.add(t, YYYY, YYYY);
    f.add(t, t, t);
    f.add(t, t, t); // 8 Y^4
    f.sub(Y3, Y3, t);
    f.mul(Z3, P.Y, P.Z);
    f.add(Z3, Z3, Z3);
    R.X = X3;
    R.Y = Y3;
    R.Z = Z3;
    f.sqr(R.Z2, Z3);
    f.mul(R.Z3, R.Z2, Z3);
    R.inf = false;
}

void NDRM_CTX_EC_Add_Jc(const Curve& c, JPoint& R, const JPoint& P, const JPoint& Q)
{
    const Field& f = c.f;
    if (P.inf) {
        R = Q;
        return;
    }
    if (Q.inf) {
        R = P;
        return;
    }
    Fe U1, U2, S1, S2, H, r;
    f.mul(U1, P.X, Q.Z2);
    f.mul(U2, Q.X, P.Z2);
    f.mul(S1, P.Y, Q.Z3);
    f.mul(S2, Q.Y, P.Z3);
    f.sub(H, U2, U1);
    f.sub(r, S2, S1);
    // H = 0 means equal x. Then r = 0 means the same point, where the addition formula would yield
    // Z = 0, so doubling takes over; otherwise the points are opposite.
    if (f.isZero(H)) {
        if (f.isZero(r))
            NDRM_CTX_EC_Double_Jc(c, R, P);
        else
            R.inf = true;
        return;
    }
    Fe HH, HHH, V, X3, Y3, Z3, t;
    f.sqr(HH, H);
    f.mul(HHH, HH, H);
    f.mul(V, U1, HH);
    f.sqr(X3, r);
    f.sub(X3, X3, HHH);
    f.sub(X3, X3, V);
    f.sub(X3, X3, V);
    f.sub(t, V, X3);
    f.mul(Y3, r, t);
    f.mul(t, S1, HHH);
    f.sub(Y3, Y3, t);
    f.mul(Z3, P.Z, Q.Z);
    f.mul(Z3, Z3, H);
    R.X = X3;
    R.Y = Y3;
    R.Z = Z3;
    f.sqr(R.Z2, Z3);
    f.mul(R.Z3, R.Z2, Z3);
    R.inf = false;
}

void NDRM_CTX_EC_Double_Jm(const Curve& c, JPoint& R, const JPoint& P)
{
    const Field& f = c.f;
    // With Y' = 2Y: S = X Y'^2 = 4XY^2, U = Y'^4 = 16Y^4, 2Y3 = 2M(S - X3) - U,
    // Z3 = Y'Z and a Z3^4 = U aZ^4.
    if (P.inf || f.isZero(P.Y)) {
        R.inf = true;
        return;
    }
    Fe T, S, U, M, X3, Y3, Z3, t;
    f.sqr(T, P.Y);
    f.mul(S, P.X, T);
    f.sqr(U, T);
    f.sqr(M, P.X);
    f.add(t, M, M);
    f.add(M, M, t);
    f.add(M, M, P.Z2);
    f.sqr(X3, M);
    f.sub(X3, X3, S);
    f.sub(X3, X3, S);
    f.sub(t, S, X3);
    f.mul(Y3, M, t);
    f.add(Y3, Y3, Y3);
    f.sub(Y3, Y3, U);
    f.mul(Z3, P.Y, P.Z);
    // Z2 carries a Z^4 from one doubling to the next for a single product. Z3 is not updated here,
    // so NDRM_Mont_Jm2Jc must run before the point goes into an addition.
    f.mul(R.Z2, U, P.Z2);
    R.X = X3;
    R.Y = Y3;
    R.Z = Z3;
    R.inf = false;
}

void NDRM_Mont_Jm2Jc(const Curve& c, JPoint& P)
{
    if (P.inf)
        return;
    c.f.half(P.Y, P.Y);
    c.f.sqr(P.Z2, P.Z);
    c.f.mul(P.Z3, P.Z2, P.Z);
}

void NDRM_Mont_Jc2Jm(const Curve& c, JPoint& P)
{
    if (P.inf)
        return;
    // Expects a valid Z2 = Z^2 and overwrites it. Converting twice would double Y again.
    c.f.add(P.Y, P.Y, P.Y);
    Fe t;
    c.f.sqr(t, P.Z2);
    c.f.mul(P.Z2, t, c.a);
}

} // namespace ndrm_ecc
