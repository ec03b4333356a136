// Finite-field Diffie-Hellman and DSA through their containers: generated
// parameters and their shape, agreement, the refused peer values, and the
// DSA signature checks.
#include "NdrmBnUtil.h"
#include "NdrmPkTestUtil.h"
#include "base/NDRM_DH.h"
#include "base/NDRM_DSA.h"

#include <gtest/gtest.h>

using namespace ndrmtest;

namespace {

// The cast is unchecked, so the container must have been made for ID_DSA. The result is borrowed
// from the container and must not be freed or outlive it.
NDRM_DSA_CTX* dsaOf(const Container& c) { return static_cast<NDRM_DSA_CTX*>(*c->ctx_cell); }

// RFC 3526 group 14 (2048-bit MODP), generator 2.
const Bytes& modp2048()
{
    // Decoded once and then shared by reference. The 512 hex digits give 256 bytes, the modulus
    // length that the calls below pass as a literal.
    static const Bytes p = hex(
        "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DD"
        "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
        "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE45B3DC2007CB8A163BF0598DA48361C55D39A69163FA8FD24CF5F"
        "83655D23DCA3AD961C62F356208552BB9ED529077096966D670C354E4ABC9804F1746C08CA18217C32905E462E36CE3B"
        "E39E772C180E86039B2783A2EC07A28FB5C55DF06F4C52C9DE2BCBF6955817183995497CEA956AE515D2261898FA0510"
        "15728E5A8AACAA68FFFFFFFFFFFFFFFF");
    return p;
}

} // namespace

TEST(DiffieHellman, GeneratesA128BitPrimeAndGeneratorFive)
{
    Container c = make(ID_DH);
    Bytes p(16), g(16);
    ASSERT_EQ(c->dh_generate_param(c.get(), p.data(), 16, g.data()), 0);
    // The top bit makes the prime exactly 128 bits long, and the low bit makes it odd. The
    // generator is written at the full length of the prime, so 5 arrives as fifteen zero bytes and
    // a 5.
    EXPECT_EQ(p[0] & 0x80, 0x80);
    EXPECT_EQ(p[15] & 1, 1);
    EXPECT_EQ(g, concat(Bytes(15, 0), Bytes{5}));
    // The primality test returns 0 for a number it accepts.
    EXPECT_EQ(NDRM_BN_MILLER_RABIN(bnHex(toHex(p)).get(), 30), 0);
    // Two parties on the generated group.
    Bytes xa(16), ya(16), xb(16), yb(16), sa(16), sb(16);
    // No dh_set_param is needed, because the context keeps the group it has just generated. One
    // container can play both parties, since dh_shared_secret is handed the private value
    // explicitly.
    ASSERT_EQ(c->dh_generate_private(c.get(), xa.data(), ya.data()), 0);
    ASSERT_EQ(c->dh_generate_private(c.get(), xb.data(), yb.data()), 0);
    ASSERT_EQ(c->dh_shared_secret(c.get(), xa.data(), yb.data(), sa.data()), 0);
    ASSERT_EQ(c->dh_shared_secret(c.get(), xb.data(), ya.data(), sb.data()), 0);
    EXPECT_EQ(sa, sb);
}

TEST(DiffieHellman, ValuesKeepTheModulusLengthAndPeerValuesAreChecked)
{
    const Bytes& p = modp2048();
    const Bytes g = {2};
    // Two containers, one for each side, so that agreement can't come from shared state. The
    // generator is passed as a single byte, while every exchanged value fills the 256 bytes of the
    // modulus.
    Container a = make(ID_DH), b = make(ID_DH);
    ASSERT_EQ(a->dh_set_param(a.get(), p.data(), 256, g.data(), 1), 0);
    ASSERT_EQ(b->dh_set_param(b.get(), p.data(), 256, g.data(), 1), 0);
    Bytes xa(256), ya(256), xb(256), yb(256), sa(256), sb(256);
    ASSERT_EQ(a->dh_generate_private(a.get(), xa.data(), ya.data()), 0);
    ASSERT_EQ(b->dh_generate_private(b.get(), xb.data(), yb.data()), 0);
    ASSERT_EQ(a->dh_shared_secret(a.get(), xa.data(), yb.data(), sa.data()), 0);
    ASSERT_EQ(b->dh_shared_secret(b.get(), xb.data(), ya.data(), sb.data()), 0);
    EXPECT_EQ(sa, sb);

    Bytes pMinus1 = p;
    // The last byte of this prime is 0xff, so it becomes 0xfe without a borrow.
    pMinus1[255] -= 1;
    // Values on and just outside the edges of the accepted range. 0, 1 and p - 1 would confine the
    // secret to 0, 1 or p - 1 whatever the private value is; p and the all-ones value are not
    // reduced.
    const struct {
        const char* what;
        Bytes y;
    } refused[] = {
        {"0", Bytes(256, 0)},
        {"1", padLeft({1}, 256)},
        {"p - 1", pMinus1},
        {"p", p},
        {"all ones", Bytes(256, 0xff)},
    };
    for (const auto& t : refused) {
        // The 0xaa filling shows that a refused call leaves the caller's buffer untouched.
        Bytes secret(256, 0xaa);
        EXPECT_EQ(a->dh_shared_secret(a.get(), xa.data(), t.y.data(), secret.data()), NDRM_ERR_INVALID) << t.what;
        EXPECT_EQ(secret, Bytes(256, 0xaa)) << t.what;
    }
    // 2 is the smallest peer value that passes, which keeps the lower bound from being too strict.
    // It is padded because the call takes no length and reads as many bytes as the modulus has.
    EXPECT_EQ(a->dh_shared_secret(a.get(), xa.data(), padLeft({2}, 256).data(), sa.data()), 0);
}

TEST(DiffieHellman, MissingParametersAndRelease)
{
    Container c = make(ID_DH);
    Bytes x(16), y(16);
    EXPECT_EQ(c->dh_generate_private(c.get(), x.data(), y.data()), NDRM_ERR_NULL);
    // A context that never received parameters must survive the release. It lives on the stack, so
    // the call may free what the context holds but not the context itself.
    NDRM_DH_CTX empty{};
    NDRM_FreeDHContext(&empty);
    EXPECT_EQ(empty.prime, nullptr);
    EXPECT_EQ(empty.mod_len, 0u);
    NDRM_FreeDHContext(nullptr);
    // The generator is longer and larger than the modulus: 0x0505 is 1285 against 0xe3, which is
    // 227.
    const Bytes p = hex("e3"), g = hex("0505");
    EXPECT_EQ(c->dh_set_param(c.get(), p.data(), 1, g.data(), 2), NDRM_ERR_INVALID);
}

TEST(Dsa, GeneratesParametersSignsAndVerifies)
{
    Container c = make(ID_DSA);
    // Size index 8 gives a p of 128 bytes and index 0, in the next test, one of 64. g comes back
    // in whole four-byte words, so its buffer is one word longer than p.
    Bytes p(128), q(20), g(132);
    uint32_t pl = 0, ql = 0, gl = 0;
    ASSERT_EQ(c->dsa_generate_param(c.get(), 8, p.data(), &pl, q.data(), &ql, g.data(), &gl), 0);
    EXPECT_EQ(pl, 128u);
    EXPECT_EQ(ql, 20u);
    EXPECT_EQ(gl % 4, 0u);
    EXPECT_EQ(p[0] & 0x80, 0x80);
    NDRM_DSA_CTX* ctx = dsaOf(c);
    // q divides p - 1 and g has order q.
    Bn rem = bn(70), pm1 = bn(70), gq = bn(70);
    NDRM_BN_Sub(pm1.get(), ctx->p, &BN_One);
    // The null first argument drops the quotient; only the remainder matters, and 0 means that q
    // divides p - 1.
    NDRM_BN_Div(nullptr, rem.get(), pm1.get(), ctx->q);
    EXPECT_EQ(bnToHex(rem.get()), "0");
    NDRM_BN_ModExp(gq.get(), ctx->g, ctx->q, ctx->p);
    EXPECT_EQ(bnToHex(gq.get()), "1");
    // Index 9 is refused, one past the 8 accepted above. The key pair below still uses the domain
    // generated by the first call.
    EXPECT_EQ(c->dsa_generate_param(c.get(), 9, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              NDRM_ERR_INVALID);

    Bytes y(132), x(132);
    uint32_t yl = 0, xl = 0;
    ASSERT_EQ(c->dsa_generate_keypair(c.get(), y.data(), &yl, x.data(), &xl), 0);
    EXPECT_EQ(yl % 4, 0u);
    // x can be shorter than q when its leading bytes are zero, hence an upper bound instead of an
    // exact length.
    EXPECT_LE(xl, 20u);
    const Bytes digest = digestOf(ID_SHA1, ascii("dsa"));
    Bytes sig(40);
    uint32_t sl = 0;
    ASSERT_EQ(c->ds_sign(c.get(), digest.data(), 20, sig.data(), &sl), 0);
    EXPECT_EQ(sl, 40u);
    // Starts at 1 so that the 0 expected later must have been written by the verification.
    int32_t result = 1;
    EXPECT_EQ(c->ds_verify(c.get(), digest.data(), 20, sig.data(), 40, &result), 0);
    EXPECT_EQ(result, 0);

    Bytes changed = sig;
    changed[7] ^= 0x10;
    // A well-formed signature that doesn't match is not a failed call: the return value is 0 and
    // only result carries NDRM_ERR_VERIFY. Callers must look at both.
    EXPECT_EQ(c->ds_verify(c.get(), digest.data(), 20, changed.data(), 40, &result), 0);
    EXPECT_EQ(result, NDRM_ERR_VERIFY);
    EXPECT_EQ(c->ds_verify(c.get(), digest.data(), 20, sig.data(), 39, &result), NDRM_ERR_INVALID);
    // The signature is r then s, 20 bytes each. s = 0 has no inverse modulo q, and r = q lies just
    // above the permitted range; both are reported through the return value, unlike a mere
    // mismatch.
    Bytes zeroS = concat(Bytes(sig.begin(), sig.begin() + 20), Bytes(20, 0));
    EXPECT_EQ(c->ds_verify(c.get(), digest.data(), 20, zeroS.data(), 40, &result), NDRM_ERR_ARITHMETIC);
    Bytes rIsQ = concat(q, Bytes(sig.begin() + 20, sig.end()));
    EXPECT_EQ(c->ds_verify(c.get(), digest.data(), 20, rIsQ.data(), 40, &result), NDRM_ERR_ARITHMETIC);
}

TEST(Dsa, SmallestSizeAndKeyLoading)
{
    Container c = make(ID_DSA);
    Bytes p(64), q(20), g(68);
    uint32_t gl = 0;
    // The lengths of p and q may be left out, as they are fixed at 64 and 20 here. The length of g
    // is kept because the verifier has to be given it.
    ASSERT_EQ(c->dsa_generate_param(c.get(), 0, p.data(), nullptr, q.data(), nullptr, g.data(), &gl), 0);
    Bytes y(68), x(68);
    uint32_t yl = 0, xl = 0;
    ASSERT_EQ(c->dsa_generate_keypair(c.get(), y.data(), &yl, x.data(), &xl), 0);
    // A verifier loaded with the domain and y only.
    Container v = make(ID_DSA);
    ASSERT_EQ(v->dsa_set_param(v.get(), p.data(), 64, q.data(), 20, g.data(), gl), 0);
    // A null x with length 0 loads a public key alone, and x then reads as zero. That zero is what
    // makes the signing attempt at the end fail.
    ASSERT_EQ(v->dsa_set_keypair(v.get(), y.data(), yl, nullptr, 0), 0);
    EXPECT_EQ(bnToHex(dsaOf(v)->x), "0");
    const Bytes digest = digestOf(ID_SHA1, ascii("small"));
    Bytes sig(40);
    ASSERT_EQ(c->ds_sign(c.get(), digest.data(), 20, sig.data(), nullptr), 0);
    int32_t result = 1;
    EXPECT_EQ(v->ds_verify(v.get(), digest.data(), 20, sig.data(), 40, &result), 0);
    EXPECT_EQ(result, 0);
    // Signing needs x.
    EXPECT_EQ(v->ds_sign(v.get(), digest.data(), 20, sig.data(), nullptr), NDRM_ERR_INVALID);
}
