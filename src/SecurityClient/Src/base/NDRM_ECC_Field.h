// The prime field and Jacobian point arithmetic under the curve code: fixed
// 64-bit limb numbers in Montgomery form, modular add, subtract, halve and
// products through the shared Montgomery kernel, without allocation.
#pragma once

#include "NDRM_BN.h"

namespace ndrm_ecc {

constexpr uint32_t MaxLimbs = 5; // 288 bits

struct Fe {
    uint64_t v[MaxLimbs];
};

class Field {
public:
    // p odd, at most 9 words; -3003 otherwise.
    int32_t init(const NDRM_BN* p);
    uint32_t limbs() const { return m_n; }

    void mul(Fe& r, const Fe& a, const Fe& b) const;
    void sqr(Fe& r, const Fe& a) const;
    void add(Fe& r, const Fe& a, const Fe& b) const;
    void sub(Fe& r, const Fe& a, const Fe& b) const;
    void neg(Fe& r, const Fe& a) const;
    void half(Fe& r, const Fe& a) const;
    bool isZero(const Fe& a) const;
    bool equal(const Fe& a, const Fe& b) const;
    const Fe& one() const { return m_one; } // 1 in Montgomery form

    // x (below p) into Montgomery form, and back out into an NDRM_BN.
    void toMont(Fe& r, const NDRM_BN* x) const;
    int32_t fromMont(NDRM_BN* r, const Fe& a) const;
    // 1 when x < p.
    bool below(const NDRM_BN* x) const;

private:
    uint32_t m_n = 0;
    uint64_t m_p[MaxLimbs] = {};
    uint64_t m_n0 = 0;
    Fe m_rr{};  // R^2 mod p
    Fe m_one{}; // R mod p
};

// A point in Jacobian (X, Y, Z, Z^2, Z^3) or modified Jacobian (X, 2Y, Z,
// aZ^4) form; inf marks the point at infinity.
struct JPoint {
    Fe X, Y, Z, Z2, Z3;
    bool inf;
};

struct Curve {
    Field f;
    Fe a; // Montgomery form
    Fe b;
};

// Jacobian R = 2P for general a; refreshes Z^2 and Z^3.
void NDRM_CTX_EC_Double_Jc(const Curve& c, JPoint& R, const JPoint& P);
// Jacobian R = P + Q; P = Q doubles, P = -Q gives infinity. R may alias P.
void NDRM_CTX_EC_Add_Jc(const Curve& c, JPoint& R, const JPoint& P, const JPoint& Q);
// Modified Jacobian R = 2P (stored Y doubled, z2 = aZ^4). R may alias P.
void NDRM_CTX_EC_Double_Jm(const Curve& c, JPoint& R, const JPoint& P);
// Between the two forms.
void NDRM_Mont_Jm2Jc(const Curve& c, JPoint& P);
void NDRM_Mont_Jc2Jm(const Curve& c, JPoint& P);

} // namespace ndrm_ecc
