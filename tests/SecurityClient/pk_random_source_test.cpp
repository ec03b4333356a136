// Every public-key generation draws from the library's random source; when
// that source fails, the generation ends with its code instead of looping.
#include "NdrmPkTestUtil.h"
#include "base/NDRM_Random.h"

#include <gtest/gtest.h>

using namespace ndrmtest;

namespace {

// Installs the failing source for one scope. The destructor takes it out again even when a fatal
// assertion returns early, so it cannot stay in place for later tests.
class FailingRandom {
public:
    FailingRandom() { NDRM_SetRandomSource([](void*, uint8_t*, uint32_t) { return int32_t(-1); }, nullptr); }
    ~FailingRandom() { NDRM_SetRandomSource(nullptr, nullptr); }
};

} // namespace

TEST(PublicKeyRandomness, AFailingSourceEndsEveryGeneration)
{
    Container rsa = make(ID_RSA512), dh = make(ID_DH), dsa = make(ID_DSA), ecdsa = make(ID_ECDSA),
              ecdh = make(ID_ECDH);
    // The curves and the DH prime are loaded up front, so that a missing parameter cannot be what
    // makes a generation fail.
    ASSERT_EQ(loadCurve(ecdsa.get(), p256()), 0);
    ASSERT_EQ(loadCurve(ecdh.get(), p256()), 0);
    const Bytes p = hex("f7e75fdc469067ffdc4e847c51f452df"), g = {2};
    ASSERT_EQ(dh->dh_set_param(dh.get(), p.data(), 16, g.data(), 1), 0);
    // Shared scratch space for all the calls; only the return codes are looked at.
    Bytes buf(512);
    uint32_t len = 0;
    // Keys made while the source works, used for the nonces and paddings below.
    Container signer = make(ID_ECDSA), v15 = make(ID_RSA512);
    ASSERT_EQ(loadCurve(signer.get(), p256()), 0);
    ASSERT_EQ(signer->ec_generate_keypair(signer.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(v15->rsa_generate_key(v15.get(), 1131, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    const Bytes digest(32, 7);

    // Declared after the working keys and before the table: the calls run while the table is being
    // initialised.
    FailingRandom failing;
    const struct {
        const char* what;
        int32_t rc;
    } cases[] = {
        {"rsa key", rsa->rsa_generate_key(rsa.get(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)},
        {"dh parameters", dh->dh_generate_param(dh.get(), buf.data(), 16, buf.data() + 16)},
        {"dh key", dh->dh_generate_private(dh.get(), buf.data(), buf.data() + 16)},
        {"dsa parameters", dsa->dsa_generate_param(dsa.get(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)},
        {"ecdsa key", ecdsa->ec_generate_keypair(ecdsa.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)},
        {"ecdh key", ecdh->ecdh_first_phase_key(ecdh.get(), buf.data(), buf.data() + 32)},
        {"ecdsa nonce", signer->ds_sign(signer.get(), digest.data(), 32, buf.data(), &len)},
        {"v1.5 padding", v15->pk_encrypt(v15.get(), digest.data(), 32, buf.data(), &len)},
    };
    // All eight rows expect the same code, whichever step asked for the random bytes: a key, a
    // parameter, a nonce or a padding. The label tells which row differs.
    for (const auto& t : cases)
        EXPECT_EQ(t.rc, NDRM_ERR_ARITHMETIC) << t.what;
}
