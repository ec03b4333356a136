// The container: which identifiers it builds, which slots each fills, how a
// missing context is reported, and the silent log facility.
#include "CryptoCoreContainer.h"
#include "DRMLog.h"
#include "NdrmTestUtil.h"
#include "base/NDRM_BN.h"
#include "base/NDRM_Cipher.h"
#include "base/NDRM_Hash.h"
#include "base/NDRM_MAC.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace ndrmtest;

namespace {

// One bit for each family of slots, so a container's whole shape fits in one number. CipherFinal
// is apart from Cipher because the stream identifiers ID_RC4 and ID_SNOW2 are expected to have no
// final step: they read 8, while ID_AES128 reads 8 + 16 + 32 = 56.
enum SlotGroup : unsigned { Rng = 1, Hash = 2, Mac = 4, Cipher = 8, CipherFinal = 16, Block = 32 };

// A bit is set only when every pointer of its group is non-null, so a group with a single empty
// slot reads the same as an empty group. A new slot has to be added to its condition here before
// the tests notice it.
unsigned filledGroups(const CryptoCoreContainer* c)
{
    unsigned g = 0;
    if (c->rng_seed && c->rng_get)
        g |= Rng;
    if (c->hash_init && c->hash_update && c->hash_final && c->hash_digest)
        g |= Hash;
    if (c->mac_init && c->mac_update && c->mac_final && c->mac_compute)
        g |= Mac;
    if (c->cipher_init && c->cipher_process)
        g |= Cipher;
    if (c->cipher_final)
        g |= CipherFinal;
    if (c->block_encrypt && c->block_decrypt)
        g |= Block;
    return g;
}

// One filled slot is enough to turn this false. The symmetric tests therefore use it to prove that
// no public-key slot is set, and the public-key test uses its negation to prove that at least one
// is.
bool publicKeySlotsNull(const CryptoCoreContainer* c)
{
    return !c->dh_generate_param && !c->dh_set_param && !c->dh_generate_private && !c->dh_shared_secret
        && !c->ecdh_first_phase_key && !c->ecdh_key && !c->pk_encrypt && !c->pk_decrypt && !c->pk_decrypt_crt
        && !c->ds_sign && !c->ds_verify && !c->dsa_generate_param && !c->dsa_set_param && !c->dsa_generate_keypair
        && !c->dsa_set_keypair && !c->rsa_generate_key && !c->rsa_generate_nd && !c->rsa_generate_d_with_pqe
        && !c->rsa_set_ned && !c->rsa_set_nedpq && !c->ec_set_ctx && !c->ec_generate_keypair && !c->ec_set_keypair;
}

} // namespace

TEST(CryptoCoreContainer, FillsExactlyTheSlotsOfEachIdentifier)
{
    const struct {
        uint32_t id;
        unsigned groups;
    } cases[] = {
        {ID_X931, Rng},
        {ID_MD5, Hash},
        {ID_SHA1, Hash},
        {ID_SHA256, Hash},
        {ID_SHA384, Hash},
        {ID_SHA512, Hash},
        {ID_SHA224, Hash},
        {ID_CMAC, Mac},
        {ID_HMD5, Mac},
        {ID_HSHA1, Mac},
        {ID_HSHA256, Mac},
        {ID_HSHA384, Mac},
        {ID_HSHA512, Mac},
        {ID_HSHA224, Mac},
        {ID_AES128, Cipher | CipherFinal | Block},
        {ID_DES, Cipher | CipherFinal | Block},
        {ID_TDES, Cipher | CipherFinal | Block},
        {ID_RC4, Cipher},
        {ID_SNOW2, Cipher},
        {ID_AES192, Cipher | CipherFinal | Block},
        {ID_AES256, Cipher | CipherFinal | Block},
    };
    for (const auto& tc : cases) {
        // Adds the identifier to every failure message of this round, since the expectations below
        // don't print it.
        SCOPED_TRACE(tc.id);
        Container c = make(tc.id);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->alg_id, tc.id);
        // The context is reached through a cell, a pointer to the context pointer. The cell is
        // asserted because the next line dereferences it.
        ASSERT_NE(c->ctx_cell, nullptr);
        EXPECT_NE(*c->ctx_cell, nullptr);
        // Compared for equality, not as a mask, so a surplus group fails as well as an absent one:
        // ID_RC4 with cipher_final filled would read 24 instead of 8.
        EXPECT_EQ(filledGroups(c.get()), tc.groups);
        EXPECT_TRUE(publicKeySlotsNull(c.get()));
    }
}

// filledGroups sees only whether slots are non-null, so a slot holding another algorithm's
// function would pass there. Comparing addresses catches such a mix-up, and one or two slots for
// each identifier are sampled here.
TEST(CryptoCoreContainer, PicksTheFunctionsOfTheIdentifier)
{
    Container sha1 = make(ID_SHA1);
    EXPECT_EQ(sha1->hash_init, &NDRM_SHA1_init);
    EXPECT_EQ(sha1->hash_digest, &NDRM_SHA1_hash);
    Container hmac = make(ID_HSHA1);
    EXPECT_EQ(hmac->mac_init, &NDRM_HMAC_init);
    EXPECT_EQ(hmac->mac_compute, &NDRM_HMAC_getMAC);
    Container cmac = make(ID_CMAC);
    EXPECT_EQ(cmac->mac_final, &NDRM_CMAC_final);
    Container aes = make(ID_AES128);
    EXPECT_EQ(aes->cipher_final, &NDRM_AES_final);
    EXPECT_EQ(aes->block_encrypt, &NDRM_AES128_Encryption);
    Container aes256 = make(ID_AES256);
    EXPECT_EQ(aes256->block_decrypt, &NDRM_AES256_Decryption);
    Container tdes = make(ID_TDES);
    EXPECT_EQ(tdes->block_encrypt, &NDRM_TDES64_Encryption);
}

TEST(CryptoCoreContainer, RefusesWhatIsNotAnAlgorithm)
{
    // The u suffix gives every element the same type, which the braced list needs to deduce one.
    // The refusal is a null container, and the number is printed because the loop has no trace.
    for (uint32_t id : {0u, 1012u, 1044u, 1052u, 1053u, 1049u, 9999u})
        EXPECT_EQ(create_CryptoCoreContainer(id), nullptr) << id;
}

// Two checks together describe a public-key container: no complete symmetric group, and at least
// one public-key slot filled. Which of those slots belong to which identifier is left to the tests
// that call them.
TEST(CryptoCoreContainer, PublicKeyIdentifiersFillOnlyTheirOwnSlots)
{
    for (uint32_t id : {ID_RSA, ID_RSA1024, ID_RSA2048, ID_RSA3072, ID_RSA512, ID_DSA, ID_ECDSA, ID_DH, ID_ECDH}) {
        Container c = make(id);
        ASSERT_NE(c, nullptr) << id;
        ASSERT_NE(*c->ctx_cell, nullptr) << id;
        EXPECT_EQ(filledGroups(c.get()), 0u) << id;
        EXPECT_FALSE(publicKeySlotsNull(c.get())) << id;
    }
}

TEST(CryptoCoreContainer, DestroyAcceptsNullAndUnfinishedMessages)
{
    destroy_CryptoCoreContainer(nullptr);
    // An HMAC message left open owns an inner hash and K0; destroy takes them too.
    Container hmac = make(ID_HSHA224);
    const Bytes key(20, 0x0b);
    // mac_init without a matching mac_final leaves the message open on purpose. Nothing is checked
    // after the reset: the test passes by getting through the release, and a leak would show only
    // under a leak checker.
    ASSERT_EQ(hmac->mac_init(hmac.get(), key.data(), uint32_t(key.size())), 0);
    hmac.reset();
}

TEST(CryptoCoreContainer, EverySlotAnswersMinus3002WithoutAContext)
{
    // One zeroed buffer serves as key, input and output. Where a call takes both input and output,
    // the output mostly starts at offset 100, clear of the few bytes read at the front.
    uint8_t buf[256] = {};
    uint32_t len = 0;
    for (uint32_t id : {ID_X931, ID_MD5, ID_SHA1, ID_SHA224, ID_SHA256, ID_SHA384, ID_SHA512, ID_CMAC, ID_HMD5,
                        ID_HSHA1, ID_HSHA224, ID_HSHA256, ID_HSHA384, ID_HSHA512, ID_AES128, ID_AES192, ID_AES256,
                        ID_DES, ID_TDES, ID_RC4, ID_SNOW2}) {
        SCOPED_TRACE(id);
        // Built normally first, so that the slots are filled; the context is then freed and its
        // cell nulled, which leaves a container whose slots can still be called. The cell must be
        // nulled as well, or destroy below would meet a pointer that has already been freed.
        Container c = make(id);
        // What a failed context allocation leaves behind.
        CCFree(*c->ctx_cell);
        *c->ctx_cell = nullptr;
        // The slots themselves decide which block runs, so one loop serves generators, hashes,
        // MACs and ciphers.
        if (c->rng_seed) {
            EXPECT_EQ(c->rng_seed(c.get(), buf, 0), NDRM_ERR_NULL);
            EXPECT_EQ(c->rng_get(c.get(), 128, buf), NDRM_ERR_NULL);
        }
        if (c->hash_init) {
            EXPECT_EQ(c->hash_init(c.get()), NDRM_ERR_NULL);
            EXPECT_EQ(c->hash_update(c.get(), buf, 10), NDRM_ERR_NULL);
            EXPECT_EQ(c->hash_final(c.get(), buf), NDRM_ERR_NULL);
            EXPECT_EQ(c->hash_digest(c.get(), buf, 10, buf + 100), NDRM_ERR_NULL);
        }
        if (c->mac_init) {
            EXPECT_EQ(c->mac_init(c.get(), buf, 16), NDRM_ERR_NULL);
            EXPECT_EQ(c->mac_update(c.get(), buf, 10), NDRM_ERR_NULL);
            EXPECT_EQ(c->mac_final(c.get(), buf, &len), NDRM_ERR_NULL);
            EXPECT_EQ(c->mac_compute(c.get(), buf, 16, buf, 10, buf + 100, &len), NDRM_ERR_NULL);
        }
        if (c->cipher_init) {
            // Each cipher gets a key length that suits it (8 for ID_DES, 24 for ID_AES192, 32 for
            // ID_AES256, 16 for the rest), so that the absent context is what the call has to
            // report and not a bad key length.
            const uint32_t keyLen = id == ID_DES ? 8 : id == ID_AES192 ? 24 : id == ID_AES256 ? 32 : 16;
            EXPECT_EQ(c->cipher_init(c.get(), NDRM_CBC_ENCRYPT, 0, buf, keyLen, buf), NDRM_ERR_NULL);
            EXPECT_EQ(c->cipher_process(c.get(), buf, 16, buf + 100, &len), NDRM_ERR_NULL);
            // ID_RC4 and ID_SNOW2 leave this slot null, so it must be tested before it is called.
            if (c->cipher_final) {
                EXPECT_EQ(c->cipher_final(c.get(), buf, 0, buf + 100, &len), NDRM_ERR_NULL);
            }
        }
        // release() gives up ownership first, so the container is destroyed once, by this call,
        // and destroy is also exercised with a null context in the cell.
        destroy_CryptoCoreContainer(c.release());
    }
}

// The same seed gives the same sequence, so the first value after srand(1234) is known. Had
// container code called rand() the sequence would have moved on, and a call to srand() would have
// restarted it from another seed; either way the last comparison would be expected to fail.
TEST(CryptoCoreContainer, LeavesTheCLibraryGeneratorAlone)
{
    std::srand(1234);
    const int first = std::rand();
    // Rewinds the sequence, because reading the first value has already consumed it.
    std::srand(1234);
    for (uint32_t id : {ID_X931, ID_SHA1, ID_AES128, ID_HSHA1}) {
        Container c = make(id);
        if (id == ID_X931) {
            uint8_t out[32];
            // The length goes in bits: 256 for a buffer of 32 bytes.
            ASSERT_EQ(c->rng_get(c.get(), 256, out), 0);
        }
    }
    EXPECT_EQ(std::rand(), first);
}

TEST(DrmLog, StoresItsSettingsAndWritesNothing)
{
    FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    DRMLogContext log{};
    DRMLOG_SetOutput(&log, sink);
    DRMLOG_SetLevel(&log, 2);
    DRMLOG_SetFormat(&log, 9);
    EXPECT_EQ(log.stream, sink);
    EXPECT_EQ(log.level, 2);
    EXPECT_EQ(log.format, 9);
    DRMLOG_SetLevel(nullptr, 3); // ignored
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const uint8_t secret[] = {0xde, 0xad, 0xbe, 0xef};
    // The messages are sent at level 4 while the setting runs from 0 to 5, so it is tried below,
    // at and above the message level. Silence must not depend on the threshold.
    for (int level = 0; level <= 5; ++level) {
        DRMLOG_SetLevel(&log, level);
        DRMLOG_Message(&log, 4, __FILE__, __LINE__, "session key %s", "deadbeef");
        DRMLOG_HexaBytes(&log, 4, __FILE__, __LINE__, "key", secret, sizeof secret);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Flushing before the position is read leaves nothing pending in the stream. A position of 0
    // then means that neither log call wrote to the configured stream, just as the two captures
    // show for stdout and stderr.
    std::fflush(sink);
    EXPECT_EQ(std::ftell(sink), 0);
    std::fclose(sink);
}

TEST(DrmLog, PrintBNShowsNoDigits)
{
    // Eight bytes make two 32-bit words, 0x12345678 and 0x9abcdef0, which is where the 2 in the
    // expected header comes from.
    const uint8_t secret[] = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0};
    NDRM_BN* a = NDRM_BN_Init(4);
    ASSERT_EQ(NDRM_OS2BN(secret, sizeof secret, a), 0);
    testing::internal::CaptureStdout();
    NDRM_PrintBN("private", a);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("private 2 :"), std::string::npos) << out;
    // Each word is searched for on its own, so the check holds whichever word would be printed
    // first.
    EXPECT_EQ(out.find("9abcdef0"), std::string::npos) << out;
    EXPECT_EQ(out.find("12345678"), std::string::npos) << out;
    std::free(a);
}
