// Fuzz target for the crypto paths that take a peer's bytes: decryption with
// padding removal (records) and public values read into big numbers and
// exponentiated. Output buffers are sized to exactly what each call promises.
#include "CryptoCoreContainer.h"
#include "base/NDRM_BN.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void decrypt(uint32_t id, uint32_t keyLength, const uint8_t* data, size_t size)
{
    const uint32_t block = (id == ID_DES || id == ID_TDES) ? 8 : 16;
    // The input is three choice bytes, then key, IV and ciphertext. AES-128 needs 3 + 16 + 16 = 35
    // bytes; at exactly that size the ciphertext is empty, which is let through.
    if (size < 3 + keyLength + block)
        return;
    const uint32_t mode = NDRM_ECB_DECRYPT + data[0] % 5;
    const uint32_t paddings[] = {0, 1201, 1202, 1203, 1204};
    const uint32_t padding = paddings[data[1] % 5];
    const size_t split = data[2];
    const uint8_t* key = data + 3;
    const uint8_t* iv = key + keyLength;
    const uint8_t* cipher = iv + block;
    const size_t len = size - 3 - keyLength - block;
    CryptoCoreContainer* c = create_CryptoCoreContainer(id);
    if (c == nullptr)
        return;
    if (c->cipher_init(c, mode, padding, key, keyLength, iv) == 0) {
        // split is how many ciphertext bytes go to final, 0 to 255. With 40 bytes and a split of
        // 8, process gets 32 and final 8; a split of 40 or more sends everything to final.
        const size_t head = split < len ? len - split : 0;
        // An exact-size heap buffer lets a memory checker catch a write past head plus one block.
        std::vector<uint8_t> out(head + block);
        uint32_t produced = 0;
        if (c->cipher_process(c, cipher, uint32_t(head), out.data(), &produced) == 0) {
            // final is promised no more than one block.
            auto* last = static_cast<uint8_t*>(std::malloc(block));
            uint32_t n = 0;
            // The return code is ignored because bad padding is an ordinary outcome here. What
            // counts is the reported length: the abort turns a count above one block into a crash
            // the fuzzer records.
            c->cipher_final(c, cipher + head, uint32_t(len - head), last, &n);
            if (n > block)
                std::abort();
            std::free(last);
        }
    }
    destroy_CryptoCoreContainer(c);
}

void publicValue(const uint8_t* data, size_t size)
{
    // The handshake's capacity: 65 words for a 128-byte modulus.
    static const uint8_t modulus[128] = {
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xc9, 0x0f, 0xda, 0xa2, 0x21, 0x68, 0xc2, 0x34,
        0xc4, 0xc6, 0x62, 0x8b, 0x80, 0xdc, 0x1c, 0xd1, 0x29, 0x02, 0x4e, 0x08, 0x8a, 0x67, 0xcc, 0x74,
        0x02, 0x0b, 0xbe, 0xa6, 0x3b, 0x13, 0x9b, 0x22, 0x51, 0x4a, 0x08, 0x79, 0x8e, 0x34, 0x04, 0xdd,
        0xef, 0x95, 0x19, 0xb3, 0xcd, 0x3a, 0x43, 0x1b, 0x30, 0x2b, 0x0a, 0x6d, 0xf2, 0x5f, 0x14, 0x37,
        0x4f, 0xe1, 0x35, 0x6d, 0x6d, 0x51, 0xc2, 0x45, 0xe4, 0x85, 0xb5, 0x76, 0x62, 0x5e, 0x7e, 0xc6,
        0xf4, 0x4c, 0x42, 0xe9, 0xa6, 0x37, 0xed, 0x6b, 0x0b, 0xff, 0x5c, 0xb6, 0xf4, 0x06, 0xb7, 0xed,
        0xee, 0x38, 0x6b, 0xfb, 0x5a, 0x89, 0x9f, 0xa5, 0xae, 0x9f, 0x24, 0x11, 0x7c, 0x4b, 0x1f, 0xe6,
        0x49, 0x28, 0x66, 0x51, 0xec, 0xe6, 0x53, 0x81, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    NDRM_BN* g = NDRM_BN_Init(65);
    NDRM_BN* m = NDRM_BN_Init(65);
    NDRM_BN* e = NDRM_BN_Init(65);
    NDRM_BN* r = NDRM_BN_Init(65);
    NDRM_OS2BN(modulus, sizeof modulus, m);
    const uint8_t exponent[] = {0x01, 0x00, 0x01};
    NDRM_OS2BN(exponent, sizeof exponent, e);
    if (NDRM_OS2BN(data, uint32_t(size), g) == 0) {
        NDRM_BN_ModRed(r, g, m);
        // The base is g as read, not the reduced copy in r, so values above the modulus reach the
        // exponentiation. The exponent bytes 01 00 01 are 65537.
        if (NDRM_BN_ModExp2(r, g, e, m) == 0) {
            uint8_t out[128];
            NDRM_I2OSP(r, sizeof out, out);
        }
    }
    std::free(g);
    std::free(m);
    std::free(e);
    std::free(r);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the target and is then dropped, so decrypt reads its mode from the byte
    // after it.
    switch (data[0] % 5) {
    case 0: decrypt(ID_AES128, 16, data + 1, size - 1); break;
    case 1: decrypt(ID_AES256, 32, data + 1, size - 1); break;
    case 2: decrypt(ID_DES, 8, data + 1, size - 1); break;
    case 3: decrypt(ID_TDES, 24, data + 1, size - 1); break;
    default: publicValue(data + 1, size - 1); break;
    }
    return 0;
}
