// The key agreement's built-in settings and their checks. Every value a
// deployment may need to match with its peer is here and nowhere else.
#include "NAKEPConfig.h"
#include "NAKEP_Common.h"

#include "base/NDRM_AES.h"

#include <cstring>

namespace {

// The group. p is the 1024-bit MODP prime of RFC 2409 section 6.2 ("Second
// Oakley Group", also RFC 7296 appendix B.2), a safe prime p = 2q + 1 with
// p = 7 mod 8. Its published generator 2 spans only the squares, and a
// password-encrypted public value confined to them would let an eavesdropper
// rule out every password under which a sent value decrypts to a non-square.
// g = p - 2 = -2 is a non-square other than -1 (since -1 is a non-square and 2
// a square mod p), so it generates the whole group of order 2q: public values
// are spread over 1..p-1 and decrypting under a wrong password tells nothing.
// It is also a 1024-bit number below p, the form both ends hold it in, and is
// derived from kDefaultPrime where the settings are made.
constexpr uint8_t kDefaultPrime[NAKEP_GROUP_BYTES] = {
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xc9, 0x0f, 0xda, 0xa2, 0x21, 0x68, 0xc2, 0x34,
    0xc4, 0xc6, 0x62, 0x8b, 0x80, 0xdc, 0x1c, 0xd1, 0x29, 0x02, 0x4e, 0x08, 0x8a, 0x67, 0xcc, 0x74,
    0x02, 0x0b, 0xbe, 0xa6, 0x3b, 0x13, 0x9b, 0x22, 0x51, 0x4a, 0x08, 0x79, 0x8e, 0x34, 0x04, 0xdd,
    0xef, 0x95, 0x19, 0xb3, 0xcd, 0x3a, 0x43, 0x1b, 0x30, 0x2b, 0x0a, 0x6d, 0xf2, 0x5f, 0x14, 0x37,
    0x4f, 0xe1, 0x35, 0x6d, 0x6d, 0x51, 0xc2, 0x45, 0xe4, 0x85, 0xb5, 0x76, 0x62, 0x5e, 0x7e, 0xc6,
    0xf4, 0x4c, 0x42, 0xe9, 0xa6, 0x37, 0xed, 0x6b, 0x0b, 0xff, 0x5c, 0xb6, 0xf4, 0x06, 0xb7, 0xed,
    0xee, 0x38, 0x6b, 0xfb, 0x5a, 0x89, 0x9f, 0xa5, 0xae, 0x9f, 0x24, 0x11, 0x7c, 0x4b, 0x1f, 0xe6,
    0x49, 0x28, 0x66, 0x51, 0xec, 0xe6, 0x53, 0x81, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

// The acknowledgement labels follow the order of the messages: the client
// role's ServerAck first, the server role's ClientAck second.
constexpr uint8_t kDefaultServerAckLabel = 0x01;
constexpr uint8_t kDefaultClientAckLabel = 0x02;

// The user id travels in clear and only has to match the peer's; a deployment
// sets the phone's value.
constexpr char kDefaultUserId[] = "000000";

const NAKEPWhiteBoxTables& defaultTables()
{
    static const NAKEPWhiteBoxTables tables = [] {
        NAKEPWhiteBoxTables t{};
        NAKEP_MakeWhiteBoxTables(NAKEP_DefaultWhiteBoxKey, &t);
        return t;
    }();
    return tables;
}

NAKEPConfig makeDefault()
{
    NAKEPConfig c{};
    std::memcpy(c.prime, kDefaultPrime, sizeof c.prime);
    nakep::minusTwo(kDefaultPrime, c.generator);
    c.whiteBoxForward = NAKEP_WhiteBoxForward;
    c.whiteBoxInverse = NAKEP_WhiteBoxInverse;
    c.whiteBoxTables = &defaultTables();
    c.serverAckLabel = kDefaultServerAckLabel;
    c.clientAckLabel = kDefaultClientAckLabel;
    std::memcpy(c.userId, kDefaultUserId, sizeof c.userId);
    return c;
}

NAKEPConfig& current()
{
    static NAKEPConfig config = NAKEP_DefaultConfig();
    return config;
}

bool validGroup(const uint8_t* p, const uint8_t* g)
{
    return (p[0] & 0x80) != 0 && (p[NAKEP_GROUP_BYTES - 1] & 1) != 0 && nakep::inOpenRange(g, p);
}

bool validUserId(const char* id)
{
    for (uint32_t i = 0; i < NAKEP_USER_ID_LENGTH; ++i) {
        if (id[i] < '0' || id[i] > '9')
            return false;
    }
    return id[NAKEP_USER_ID_LENGTH] == '\0';
}

bool validLabels(uint8_t server, uint8_t client)
{
    const auto reserved = [](uint8_t v) { return v == NAKEP_SESSION_KEY_LABEL || v == NAKEP_MAC_KEY_LABEL; };
    return server != client && !reserved(server) && !reserved(client);
}

bool transformsInvert(const NAKEPConfig& c)
{
    if (c.whiteBoxForward == nullptr || c.whiteBoxInverse == nullptr)
        return false;
    uint8_t probe[NAKEP_BLOCK_BYTES];
    for (uint32_t i = 0; i < sizeof probe; ++i)
        probe[i] = uint8_t(0x5a + 37 * i);
    uint8_t out[NAKEP_BLOCK_BYTES];
    uint8_t back[NAKEP_BLOCK_BYTES];
    c.whiteBoxForward(c.whiteBoxTables, probe, out);
    c.whiteBoxInverse(c.whiteBoxTables, out, back);
    return std::memcmp(probe, back, sizeof probe) == 0;
}

} // namespace

const uint8_t NAKEP_DefaultWhiteBoxKey[16] = {0x23, 0xcc, 0xe9, 0x6f, 0xf8, 0x1a, 0x11, 0x07,
                                              0x32, 0xb7, 0xc1, 0x92, 0x76, 0x65, 0x36, 0xb8};

int32_t NAKEP_MakeWhiteBoxTables(const uint8_t* key, NAKEPWhiteBoxTables* tables)
{
    if (key == nullptr || tables == nullptr)
        return NAKEP_ERR_MISSING_INPUT;
    tables->rounds = NDRM_rijndaelKeySetupEnc(tables->encrypt, key, 128);
    NDRM_rijndaelKeySetupDec(tables->decrypt, key, 128);
    return NAKEP_OK;
}

void NAKEP_WhiteBoxForward(const void* tables, const uint8_t* in, uint8_t* out)
{
    const auto* t = static_cast<const NAKEPWhiteBoxTables*>(tables);
    NDRM_rijndaelEncrypt(t->encrypt, t->rounds, in, out);
}

void NAKEP_WhiteBoxInverse(const void* tables, const uint8_t* in, uint8_t* out)
{
    const auto* t = static_cast<const NAKEPWhiteBoxTables*>(tables);
    NDRM_rijndaelDecrypt(t->decrypt, t->rounds, in, out);
}

const NAKEPConfig& NAKEP_DefaultConfig()
{
    static const NAKEPConfig config = makeDefault();
    return config;
}

const NAKEPConfig& NAKEP_GetConfig()
{
    return current();
}

int32_t NAKEP_SetConfig(const NAKEPConfig* config)
{
    if (config == nullptr)
        return NAKEP_ERR_MISSING_INPUT;
    if (!validGroup(config->prime, config->generator) || !validUserId(config->userId)
        || !validLabels(config->serverAckLabel, config->clientAckLabel) || !transformsInvert(*config))
        return NAKEP_ERR_MALFORMED;
    current() = *config;
    return NAKEP_OK;
}

void NAKEP_ResetConfig()
{
    current() = NAKEP_DefaultConfig();
}
