// Fuzz target for the public-key paths that take outside bytes: signature
// verification (RSA v1.5 and PSS, DSA, ECDSA), RSA decryption with v1.5 and
// OAEP decoding, and the DH and ECDH peer values. Keys are fixed so every
// input reaches the decoding and checking code.
#include "CryptoCoreContainer.h"
#include "base/NDRM_Random.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A deterministic source (xorshift) so runs reproduce and need no kernel call.
int32_t xorshiftSource(void*, uint8_t* out, uint32_t length)
{
    // The state is static, so each call continues the stream where the last one stopped. It must
    // start non-zero: shifts and XORs of zero stay zero.
    static uint64_t state = 0x9e3779b97f4a7c15ull;
    for (uint32_t i = 0; i < length; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        out[i] = uint8_t(state >> 24);
    }
    return 0;
}

// Rows are p, a, b, Gx, Gy and n, big-endian, in the order ec_set_ctx takes them. The second row
// is p - 3, which is why it differs from the first only in its last byte.
const uint8_t P256[6][32] = {
    {0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
    {0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfc},
    {0x5a, 0xc6, 0x35, 0xd8, 0xaa, 0x3a, 0x93, 0xe7, 0xb3, 0xeb, 0xbd, 0x55, 0x76, 0x98, 0x86, 0xbc,
     0x65, 0x1d, 0x06, 0xb0, 0xcc, 0x53, 0xb0, 0xf6, 0x3b, 0xce, 0x3c, 0x3e, 0x27, 0xd2, 0x60, 0x4b},
    {0x6b, 0x17, 0xd1, 0xf2, 0xe1, 0x2c, 0x42, 0x47, 0xf8, 0xbc, 0xe6, 0xe5, 0x63, 0xa4, 0x40, 0xf2,
     0x77, 0x03, 0x7d, 0x81, 0x2d, 0xeb, 0x33, 0xa0, 0xf4, 0xa1, 0x39, 0x45, 0xd8, 0x98, 0xc2, 0x96},
    {0x4f, 0xe3, 0x42, 0xe2, 0xfe, 0x1a, 0x7f, 0x9b, 0x8e, 0xe7, 0xeb, 0x4a, 0x7c, 0x0f, 0x9e, 0x16,
     0x2b, 0xce, 0x33, 0x57, 0x6b, 0x31, 0x5e, 0xce, 0xcb, 0xb6, 0x40, 0x68, 0x37, 0xbf, 0x51, 0xf5},
    {0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xbc, 0xe6, 0xfa, 0xad, 0xa7, 0x17, 0x9e, 0x84, 0xf3, 0xb9, 0xca, 0xc2, 0xfc, 0x63, 0x25, 0x51}};

// Containers whose keys are set up once in the constructor and reused for every input; they live
// until the process ends.
struct Keys {
    CryptoCoreContainer* rsa[4]; // v1.5 and OAEP decryption, v1.5 and PSS signatures
    CryptoCoreContainer* dsa;
    CryptoCoreContainer* ecdsa;
    CryptoCoreContainer* ecdh;
    CryptoCoreContainer* dh;
    uint8_t ecdhPrivate[32];
    uint8_t dhPrivate[64];

    Keys()
    {
        // This has to come before the first generation, or the keys would differ from run to run.
        NDRM_SetRandomSource(xorshiftSource, nullptr);
        // The hash id sits in the upper 16 bits and the encoding in the lower ones. The index
        // equals the selector value that uses the container: 0 and 1 decrypt, 2 and 3 verify.
        const uint32_t schemes[4] = {1131, 1022u << 16 | 1132, 1023u << 16 | 1133, 1023u << 16 | 1134};
        uint8_t n[64], e[64], d[64];
        CryptoCoreContainer* gen = create_CryptoCoreContainer(ID_RSA512);
        gen->rsa_generate_key(gen, 0, n, nullptr, e, nullptr, d, nullptr);
        // The key bytes are already copied out to n, e and d, so one generated key can be loaded
        // into all four containers.
        destroy_CryptoCoreContainer(gen);
        for (int i = 0; i < 4; ++i) {
            rsa[i] = create_CryptoCoreContainer(ID_RSA512);
            rsa[i]->rsa_set_ned(rsa[i], schemes[i], n, 64, e, 64, d, 64);
        }
        dsa = create_CryptoCoreContainer(ID_DSA);
        // The key pair is drawn in the domain, so the parameters come first. Null outputs are fine
        // because only the container needs the values.
        dsa->dsa_generate_param(dsa, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        dsa->dsa_generate_keypair(dsa, nullptr, nullptr, nullptr, nullptr);
        ecdsa = create_CryptoCoreContainer(ID_ECDSA);
        ecdh = create_CryptoCoreContainer(ID_ECDH);
        for (CryptoCoreContainer* c : {ecdsa, ecdh})
            c->ec_set_ctx(c, 256, P256[0], 32, P256[1], 32, P256[2], 32, P256[3], 32, P256[4], 32, P256[5], 32);
        ecdsa->ec_generate_keypair(ecdsa, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        uint8_t pub[64];
        // ecdh_key takes the private value as an argument, so it is kept; the public half is not
        // needed.
        ecdh->ecdh_first_phase_key(ecdh, ecdhPrivate, pub);
        dh = create_CryptoCoreContainer(ID_DH);
        uint8_t p[64], g[64];
        dh->dh_generate_param(dh, p, 64, g);
        uint8_t y[64];
        dh->dh_generate_private(dh, dhPrivate, y);
    }
};

Keys& keys()
{
    // Built on the first input that is long enough, so later inputs skip the slow key generation.
    static Keys k;
    return k;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One byte selects the path and at least one must remain as the body, so len is never 0.
    if (size < 2)
        return 0;
    Keys& k = keys();
    const uint8_t* body = data + 1;
    const uint32_t len = uint32_t(size - 1);
    std::vector<uint8_t> out(600);
    uint32_t outLen = 0;
    int32_t result = 0;
    const uint8_t digest[32] = {1, 2, 3};
    // A first byte of 0x0a gives 10 % 8 = 2, signature verification with rsa[2].
    switch (data[0] % 8) {
    case 0:
    case 1: k.rsa[data[0] % 8]->pk_decrypt(k.rsa[data[0] % 8], body, len, out.data(), &outLen); break;
    case 2:
    case 3: k.rsa[data[0] % 8]->ds_verify(k.rsa[data[0] % 8], digest, 32, body, len, &result); break;
    case 4: {
        // The digest comes from the input too: any length up to its end.
        const uint32_t split = len < 40 ? 0 : len - 40;
        // The last 40 bytes are the signature and the rest the digest: len 100 gives 60 + 40,
        // while len 30 gives an empty digest and a short 30-byte signature.
        k.dsa->ds_verify(k.dsa, body, split, body + split, len - split, &result);
        break;
    }
    case 5: {
        // The same split with a 64-byte signature: len 70 leaves a 6-byte digest.
        const uint32_t split = len < 64 ? 0 : len - 64;
        k.ecdsa->ds_verify(k.ecdsa, body, split, body + split, len - split, &result);
        break;
    }
    case 6:
        // The slot is told no length for the peer point, so a body under 64 bytes must not reach
        // it.
        if (len >= 64)
            k.ecdh->ecdh_key(k.ecdh, k.ecdhPrivate, body, out.data());
        break;
    default:
        if (len >= 64)
            k.dh->dh_shared_secret(k.dh, k.dhPrivate, body, out.data());
        break;
    }
    // A reported length beyond the buffer is turned into a crash the fuzzer records. Paths that
    // report no length leave it at 0.
    if (outLen > out.size())
        std::abort();
    return 0;
}
