// The server role's engine. It keeps its own key pair only while it builds its
// hello; parsers measure the received bytes against the layout first.
#include "NAKEP_Server.h"

#include <cstdint>
#include <cstring>

namespace NS_NPC_SERVER {

using nakep::refuse;
using nakep::Secret;

namespace {

// The server role hands its error reports on: a builder that wrote one
// succeeds, so its caller passes the report to the peer.
constexpr int32_t kReportResult = NAKEP_OK;

} // namespace

NAkepApi::NAkepApi() = default;

NAkepApi::NAkepApi(Handle_CTX* ctx, ModeType) : nakep::Engine(ctx) {}

NAkepApi::~NAkepApi() = default;

// Accepts a hello only in the initial state. With a user id of n bytes the id starts at 15, the
// 128-byte encrypted value at n + 15 and the trailer at n + 143, so n = 10 gives 25 and 153.
// Success leaves the id and the encrypted value in the members for GeneratorClientHello.
int NAkepApi::ParseServerHello(Handle_CTX* ctx, const uint8_t* message, uint32_t length)
{
    if (ctx == nullptr || message == nullptr || length == 0)
        return NAKEP_ERR_MISSING_INPUT;
    if (ctx->eState != NAKEP_STATE_INITIAL)
        return refuse(ctx, NAKEP_E_STATE, NAKEP_ERR_STATE);
    uint32_t n = 0;
    // Sets n, from which the offsets below are built, so the reads further down must stay behind
    // this check.
    int rc = nakep::checkHelloHead(ctx, message, length, NAKEP_SERVER_HELLO, NAKEP_SERVER_HELLO_FIXED, &n);
    if (rc != NAKEP_OK)
        return rc;
    // A failed copy returns directly, without passing an error code to the context through refuse.
    if (SetPeerMac(message + 15, n) != NAKEP_OK)
        return NAKEP_ERR_MEMORY;
    // The password comes with the hello this role builds next; until then the
    // value is kept as it was encrypted.
    nakep::whiteBox(m_config, message + n + 15, m_encPeerPublic, false);
    // GetPublicKeyY hands out this still encrypted copy until NAKEP_GetAuthServer overwrites it;
    // m_encPeerPublic keeps the encrypted form.
    std::memcpy(m_peerPublic, m_encPeerPublic, NAKEP_GROUP_BYTES);
    // A non-zero integrity length counts as a failed check here, not as a
    // length error.
    rc = nakep::checkClearTrailer(ctx, message + n + 143, NAKEP_E_CHECK);
    if (rc != NAKEP_OK)
        return rc;
    // Moved on last: a bad trailer returns before this, although the id and value have by then
    // replaced the earlier ones.
    ctx->eState = NAKEP_STATE_HELLO;
    return NAKEP_OK;
}

// Fills out piece by piece: head and user id, the own public value under the password, the
// authentication value, the trailer. For n = 10 the last three start at 25, 153 and 173 and the
// total is 178. The hello's length is stored only once all of it stands, so after an error code
// the bytes in out are no message.
int NAkepApi::GeneratorClientHello(Handle_CTX* ctx, const uint8_t* password, uint32_t passwordLength,
                                   const uint8_t* userId, uint32_t userIdLength, uint8_t* out, uint32_t* outLength)
{
    if (ctx == nullptr || out == nullptr || outLength == nullptr)
        return NAKEP_ERR_MISSING_CONTEXT;
    // Comes before the password, user id and state checks, so a pending report goes out even where
    // those would refuse the call.
    if (nakep::reportPending(ctx, out, outLength))
        return kReportResult;
    // The last test keeps n + NAKEP_CLIENT_HELLO_FIXED from wrapping around in 32 bits. An empty
    // user id passes, a null pointer does not.
    if (password == nullptr || passwordLength == 0 || userId == nullptr
        || userIdLength > UINT32_MAX - NAKEP_CLIENT_HELLO_FIXED)
        return refuse(ctx, NAKEP_E_HELLO_INPUT, NAKEP_ERR_MISSING_INPUT);
    if (ctx->eState != NAKEP_STATE_HELLO)
        return refuse(ctx, NAKEP_E_STATE, NAKEP_ERR_STATE);

    const uint32_t n = userIdLength;
    nakep::writeHelloHead(out, NAKEP_CLIENT_HELLO, NAKEP_CLIENT_HELLO_FIXED, userId, n);
    Secret<NAKEP_GROUP_BYTES> privateValue;
    uint8_t publicValue[NAKEP_GROUP_BYTES];
    if (GetGx(publicValue, privateValue.data()) != NAKEP_OK)
        return refuse(ctx, NAKEP_E_HELLO, NAKEP_ERR_KEY_PAIR_SERVER);
    {
        Secret<NAKEP_GROUP_BYTES> encrypted;
        uint32_t encryptedLength = 0;
        if (EncryptGx(password, passwordLength, publicValue, NAKEP_GROUP_BYTES, encrypted.data(), &encryptedLength)
            != NAKEP_OK)
            return refuse(ctx, NAKEP_E_HELLO, NAKEP_ERR_ENCRYPT_OWN_SERVER);
        // This layer goes on over the password encryption, so a reader takes it off first, as
        // ParseServerHello does with the peer's value before NAKEP_GetAuthServer decrypts it.
        nakep::whiteBox(m_config, encrypted.data(), out + n + 15, true);
    }

    Secret<NAKEP_GROUP_BYTES> secret;
    uint32_t peerLength = 0;
    uint32_t secretLength = 0;
    // Replaces m_peerPublic with the decrypted peer value, so it has to run before deriveKeys
    // reads that member.
    const int rc = NAKEP_GetAuthServer(password, passwordLength, privateValue.data(), NAKEP_GROUP_BYTES,
                                       m_encPeerPublic, NAKEP_GROUP_BYTES, m_peerPublic, &peerLength,
                                       secret.data(), &secretLength);
    if (rc != NAKEP_OK)
        return refuse(ctx, NAKEP_E_HELLO, rc);

    // The id received in the ServerHello must equal the own one byte for byte. On a mismatch the
    // report takes the place of the hello begun in out and counts as success, so only eErrorType
    // tells the two apart. At n = 0 memcmp is skipped, as it needs valid pointers even for zero
    // bytes.
    if (m_peerMac.size() != n || (n != 0 && std::memcmp(m_peerMac.data(), userId, n) != 0)) {
        ctx->eErrorType = NAKEP_E_USER_ID;
        nakep::writeErrorReport(ctx, out, outLength);
        return kReportResult;
    }

    const nakep::Part clientId{m_peerMac.data(), m_peerMac.size()};
    // Keys are derived only if the authentication value was written. The arguments run own id,
    // peer id, own public value, peer public value; swapping the last two would still compile, as
    // both are plain byte arrays.
    if (nakep::authValue(clientId, secret.data(), out + n + 143) != NAKEP_OK
        || nakep::deriveKeys(ctx, m_skMask, {userId, n}, clientId, publicValue, m_peerPublic, secret.data())
               != NAKEP_OK)
        return refuse(ctx, NAKEP_E_HELLO, NAKEP_ERR_MEMORY);
    nakep::writeTrailerHead(out + n + 163, NAKEP_INTEGRITY_NONE, 0);
    *outLength = n + NAKEP_CLIENT_HELLO_FIXED;
    ctx->eState = NAKEP_STATE_KEYS;
    return NAKEP_OK;
}

int NAkepApi::ParseServerAck(Handle_CTX* ctx, const uint8_t* message, uint32_t length)
{
    const nakep::AckRefusals refusals{.missingInput = NAKEP_ERR_MISSING_CONTEXT,
                                      .wrongType = NAKEP_ERR_STATE,
                                      .payloadLengthError = NAKEP_E_SERVER_ACK_LENGTH,
                                      .valueError = NAKEP_E_CHECK};
    return nakep::parseAck(ctx, nakep::serverAck(m_config), refusals, message, length);
}

int NAkepApi::GeneratorClientAck(Handle_CTX* ctx, uint8_t* out, uint32_t* outLength)
{
    return nakep::buildAck(ctx, nakep::clientAck(m_config), kReportResult, out, outLength);
}

// Uses the m_skMask that GeneratorClientHello gave to deriveKeys, so records have to go through
// the same engine object that built the hello.
int NAkepApi::GeneratorRecordMsg(Handle_CTX* ctx, const uint8_t* plaintext, uint32_t length, uint8_t* out,
                                 uint32_t* outLength)
{
    const nakep::RecordSender sender{
        .type = NAKEP_SERVER_RECORD, .missingInput = NAKEP_ERR_MISSING_CONTEXT, .reportResult = kReportResult};
    return nakep::buildRecord(ctx, m_skMask, sender, plaintext, length, out, outLength);
}

int NAkepApi::ParseRecordMsg(Handle_CTX* ctx, const uint8_t* record, uint32_t length, uint8_t* out,
                             uint32_t capacity, uint32_t* outLength)
{
    return nakep::parseRecord(ctx, m_skMask, true, record, length, out, capacity, outLength);
}

// makeKeyPair takes the private output first, the reverse of this method's order; a mix-up would
// compile and send the private value out in the hello.
int NAkepApi::GetGx(uint8_t* publicValue, uint8_t* privateValue)
{
    if (publicValue == nullptr || privateValue == nullptr)
        return NAKEP_ERR_MISSING_CONTEXT;
    return nakep::makeKeyPair(m_config, privateValue, publicValue, NAKEP_ERR_GROUP_SERVER,
                              NAKEP_ERR_GENERATE_SERVER);
}

// Both lengths are set to 0 before any work, so a failure cannot leave an old length behind. They
// are fixed at NAKEP_GROUP_BYTES on success.
int NAkepApi::NAKEP_GetAuthServer(const uint8_t* password, uint32_t passwordLength, const uint8_t* privateValue,
                                  uint32_t privateLength, const uint8_t* encryptedPeer, uint32_t encryptedLength,
                                  uint8_t* peerPublic, uint32_t* peerLength, uint8_t* secret,
                                  uint32_t* secretLength)
{
    if (password == nullptr || privateValue == nullptr || encryptedPeer == nullptr || peerPublic == nullptr
        || peerLength == nullptr || secret == nullptr || secretLength == nullptr
        || privateLength != NAKEP_GROUP_BYTES || encryptedLength != NAKEP_GROUP_BYTES)
        return NAKEP_ERR_MISSING_CONTEXT;
    *peerLength = 0;
    *secretLength = 0;
    Secret<NAKEP_GROUP_BYTES> decrypted;
    uint32_t decryptedLength = 0;
    if (DecryptGy(password, passwordLength, encryptedPeer, encryptedLength, decrypted.data(), &decryptedLength)
        != NAKEP_OK)
        return NAKEP_ERR_DECRYPT_PEER_SERVER;
    // Stored before sharedSecret checks the range: when that refuses the value, peerPublic and
    // *peerLength are already set while *secretLength is still 0.
    std::memcpy(peerPublic, decrypted.data(), NAKEP_GROUP_BYTES);
    *peerLength = NAKEP_GROUP_BYTES;
    const int rc = nakep::sharedSecret(m_config, privateValue, decrypted.data(), secret);
    if (rc == NAKEP_OK)
        *secretLength = NAKEP_GROUP_BYTES;
    return rc;
}

// Shares passwordCipher with DecryptGy; only the last argument, true here and false there, picks
// the direction.
int NAkepApi::EncryptGx(const uint8_t* password, uint32_t passwordLength, const uint8_t* in, uint32_t inLength,
                        uint8_t* out, uint32_t* outLength)
{
    return nakep::passwordCipher(password, passwordLength, in, inLength, out, outLength, true);
}

int NAkepApi::DecryptGy(const uint8_t* password, uint32_t passwordLength, const uint8_t* in, uint32_t inLength,
                        uint8_t* out, uint32_t* outLength)
{
    return nakep::passwordCipher(password, passwordLength, in, inLength, out, outLength, false);
}

int NAkepApi::SetPeerMac(const uint8_t* userId, uint32_t length)
{
    return m_peerMac.assign(userId, length);
}

int NAkepApi::GetPeerMac(uint8_t* userId, uint32_t length) const
{
    return m_peerMac.copyOut(userId, length);
}

// Replaces the value that GeneratorClientHello will decrypt, so a call after ParseServerHello
// overrides what the peer sent.
int NAkepApi::SetEncGyValue(const uint8_t* value)
{
    return value == nullptr ? -1 : nakep::copyGroupValue(value, m_encPeerPublic);
}

int NAkepApi::GetEncGyValue(uint8_t* value) const
{
    return nakep::copyGroupValue(m_encPeerPublic, value);
}

int NAkepApi::SetPublicKeyY(const uint8_t* value)
{
    return nakep::copyGroupValue(value, m_peerPublic);
}

int NAkepApi::GetPublicKeyY(uint8_t* value) const
{
    return nakep::copyGroupValue(m_peerPublic, value);
}

} // namespace NS_NPC_SERVER
