// The client role's engine. Every parser measures the received bytes against
// the layout before it reads a field; every secret held in a local buffer is
// wiped on the way out.
#include "NAKEP_Client.h"

#include <cstdint>

namespace NS_NPC_CLIENT {

using nakep::refuse;
using nakep::Secret;

namespace {

// The client role keeps its error reports: a builder that wrote one still
// refuses, so the report never leaves the role.
constexpr int32_t kReportResult = NAKEP_ERR_MALFORMED;

} // namespace

ClientNAkepApi::ClientNAkepApi() = default;

// The mode argument is ignored, as the class itself fixes the role.
ClientNAkepApi::ClientNAkepApi(Handle_CTX* ctx, ModeType) : nakep::Engine(ctx) {}

ClientNAkepApi::~ClientNAkepApi()
{
    // The private value lives as long as the engine, because ParseClientHello needs it after the
    // hello has gone out; this is where it is erased.
    nakep::wipe(m_privateKey, sizeof m_privateKey);
}

int ClientNAkepApi::GeneratorServerHello(Handle_CTX* ctx, const uint8_t* password, uint32_t passwordLength,
                                         const uint8_t* userId, uint32_t userIdLength, uint8_t* out,
                                         uint32_t* outLength)
{
    // Returned directly, because without a context there is nowhere to record an error.
    if (ctx == nullptr)
        return NAKEP_ERR_MISSING_CONTEXT;
    // A pending report is written to out, so both pointers are needed before the next step.
    // Without a pending report, the fuller test below deals with missing pointers.
    if (ctx->eErrorType > NAKEP_E_REPORT_THRESHOLD && (out == nullptr || outLength == nullptr))
        return NAKEP_ERR_MISSING_INPUT;
    if (nakep::reportPending(ctx, out, outLength))
        return kReportResult;
    // The last condition keeps n + NAKEP_SERVER_HELLO_FIXED and the offsets below from wrapping
    // around in 32 bits when the id length is huge.
    if (password == nullptr || passwordLength == 0 || userId == nullptr || out == nullptr || outLength == nullptr
        || userIdLength > UINT32_MAX - NAKEP_CLIENT_HELLO_FIXED)
        return refuse(ctx, NAKEP_E_HELLO_INPUT, NAKEP_ERR_MISSING_INPUT);
    // One hello per exchange: a second would replace the key pair whose public value the peer
    // already holds.
    if (ctx->eState != NAKEP_STATE_INITIAL)
        return refuse(ctx, NAKEP_E_STATE, NAKEP_ERR_HELLO_STATE);

    const uint32_t n = userIdLength;
    // The layout is 15 head bytes, n id bytes, 128 bytes of public value, then the trailer. With a
    // six-byte id the value starts at 21 and the trailer at 149.
    nakep::writeHelloHead(out, NAKEP_SERVER_HELLO, NAKEP_SERVER_HELLO_FIXED, userId, n);
    // The pair stays in the engine for ParseClientHello. The two null arguments stand for
    // parameters GetGy ignores.
    if (GetGy(nullptr, nullptr, m_publicKey, m_privateKey) != NAKEP_OK)
        return NAKEP_ERR_KEY_PAIR;
    // Keeps our id, which goes into the digest check and the key derivation once the peer's hello
    // arrives.
    if (SetMac(userId, n) != NAKEP_OK)
        return NAKEP_ERR_MEMORY;
    Secret<NAKEP_GROUP_BYTES> encrypted;
    uint32_t encryptedLength = 0;
    if (EncryptGy(password, passwordLength, m_publicKey, NAKEP_GROUP_BYTES, encrypted.data(), &encryptedLength)
        != NAKEP_OK)
        return NAKEP_ERR_ENCRYPT_OWN;
    // The white-box layer goes over the password encryption, so the receiver has to remove it
    // first.
    nakep::whiteBox(m_config, encrypted.data(), out + n + 15, true);
    // The trailer carries no integrity value: the keys can only be derived after the peer's public
    // value is known.
    nakep::writeTrailerHead(out + n + 143, NAKEP_INTEGRITY_NONE, 0);
    *outLength = n + NAKEP_SERVER_HELLO_FIXED;
    // Set last, so a failure in the key pair, the id copy or the encryption leaves the state as it
    // was.
    ctx->eState = NAKEP_STATE_HELLO;
    return NAKEP_OK;
}

int ClientNAkepApi::ParseClientHello(Handle_CTX* ctx, const uint8_t* password, uint32_t passwordLength,
                                     const uint8_t* message, uint32_t length)
{
    // These refusals are not recorded in the context, so the exchange can go on with a proper
    // call.
    if (ctx == nullptr || message == nullptr || length == 0 || password == nullptr || passwordLength == 0)
        return NAKEP_ERR_MISSING_INPUT;
    // The hello must have been built first, since it sets the key pair and the id used below.
    if (ctx->eState != NAKEP_STATE_HELLO)
        return refuse(ctx, NAKEP_E_STATE, NAKEP_ERR_STATE);
    uint32_t n = 0;
    // Yields n, the length of the peer's id, on which the later offsets depend; nothing past the
    // head may be read before this succeeds.
    int rc = nakep::checkHelloHead(ctx, message, length, NAKEP_CLIENT_HELLO, NAKEP_CLIENT_HELLO_FIXED, &n);
    if (rc != NAKEP_OK)
        return rc;
    // Points into the message rather than to a copy, so the message must stay intact until the
    // keys are derived.
    const uint8_t* serverId = message + 15;

    Secret<NAKEP_GROUP_BYTES> encrypted;
    Secret<NAKEP_GROUP_BYTES> peer;
    uint32_t peerLength = 0;
    // The layers come off in reverse order, white-box first and password second. A password that
    // differs from the peer's gives another public value here, and the digest comparison below is
    // what exposes it.
    nakep::whiteBox(m_config, message + n + 15, encrypted.data(), false);
    if (DecryptGx(password, passwordLength, encrypted.data(), NAKEP_GROUP_BYTES, peer.data(), &peerLength)
        != NAKEP_OK)
        return NAKEP_ERR_DECRYPT_PEER;
    Secret<NAKEP_GROUP_BYTES> secret;
    uint32_t secretLength = 0;
    rc = NAKEP_GetAuthClient(m_privateKey, NAKEP_GROUP_BYTES, peer.data(), NAKEP_GROUP_BYTES, secret.data(),
                             &secretLength);
    if (rc == NAKEP_ERR_MALFORMED)
        return refuse(ctx, NAKEP_E_CHECK, rc); // no value an honest peer could have sent
    if (rc != NAKEP_OK)
        return refuse(ctx, NAKEP_E_HELLO, rc);

    const nakep::Part ownId{m_pMac.data(), m_pMac.size()};
    uint8_t z[NAKEP_DIGEST_LENGTH];
    if (nakep::authValue(ownId, secret.data(), z) != NAKEP_OK)
        return refuse(ctx, NAKEP_E_HELLO, NAKEP_ERR_MEMORY);
    // The digest fills the 20 bytes from n + 143 to the trailer at n + 163. A match shows that the
    // peer reached the same shared secret, so keys are derived only after it.
    if (!nakep::equalBytes(z, message + n + 143, NAKEP_DIGEST_LENGTH))
        return refuse(ctx, NAKEP_E_CHECK, NAKEP_ERR_MALFORMED);
    rc = nakep::checkClearTrailer(ctx, message + n + 163, NAKEP_E_INTEGRITY_LENGTH);
    if (rc != NAKEP_OK)
        return rc;

    // The peer's id and value come before our own in each pair; the peer must feed them in the
    // same order or the two ends derive different keys.
    if (nakep::deriveKeys(ctx, m_skMask, {serverId, n}, ownId, peer.data(), m_publicKey, secret.data())
        != NAKEP_OK)
        return refuse(ctx, NAKEP_E_HELLO, NAKEP_ERR_MEMORY);
    ctx->eState = NAKEP_STATE_KEYS;
    return NAKEP_OK;
}

int ClientNAkepApi::GeneratorServerAck(Handle_CTX* ctx, uint8_t* out, uint32_t* outLength)
{
    // This role sends the ServerAck and accepts the ClientAck. Their labels come from the
    // settings, where validLabels keeps them different.
    return nakep::buildAck(ctx, nakep::serverAck(m_config), kReportResult, out, outLength);
}

int ClientNAkepApi::ParserClientAck(Handle_CTX* ctx, const uint8_t* message, uint32_t length)
{
    // The parser is given this role's error codes here. Designated initialisers must follow the
    // order in which the fields are declared.
    const nakep::AckRefusals refusals{.missingInput = NAKEP_ERR_MISSING_INPUT,
                                      .wrongType = NAKEP_ERR_MALFORMED,
                                      .payloadLengthError = NAKEP_E_ACK,
                                      .valueError = NAKEP_E_CLIENT_ACK_VALUE};
    return nakep::parseAck(ctx, nakep::clientAck(m_config), refusals, message, length);
}

int ClientNAkepApi::GeneratorRecordMsg(Handle_CTX* ctx, const uint8_t* plaintext, uint32_t length, uint8_t* out,
                                       uint32_t* outLength)
{
    const nakep::RecordSender sender{
        .type = NAKEP_CLIENT_RECORD, .missingInput = NAKEP_ERR_MISSING_INPUT, .reportResult = kReportResult};
    return nakep::buildRecord(ctx, m_skMask, sender, plaintext, length, out, outLength);
}

int ClientNAkepApi::ParseRecordMsg(Handle_CTX* ctx, const uint8_t* record, uint32_t length, uint8_t* out,
                                   uint32_t capacity, uint32_t* outLength)
{
    // Only the server role's records: one of our own sent back is refused.
    return nakep::parseRecord(ctx, m_skMask, false, record, length, out, capacity, outLength);
}

int ClientNAkepApi::GetGy(const uint8_t*, const uint8_t*, uint8_t* publicValue, uint8_t* privateValue)
{
    if (publicValue == nullptr || privateValue == nullptr)
        return NAKEP_ERR_MISSING_CONTEXT;
    // The private value comes first in this call, the reverse of this method's own parameters;
    // both are byte pointers, so a swap would compile.
    return nakep::makeKeyPair(m_config, privateValue, publicValue, NAKEP_ERR_GROUP, NAKEP_ERR_GENERATE);
}

int ClientNAkepApi::NAKEP_GetAuthClient(const uint8_t* privateValue, uint32_t privateLength,
                                        const uint8_t* peerPublic, uint32_t peerLength, uint8_t* secret,
                                        uint32_t* secretLength)
{
    // Both lengths must be exactly 128 bytes, so a shorter number has to be padded by the caller.
    if (privateValue == nullptr || peerPublic == nullptr || secret == nullptr || secretLength == nullptr
        || privateLength != NAKEP_GROUP_BYTES || peerLength != NAKEP_GROUP_BYTES)
        return NAKEP_ERR_MISSING_CONTEXT;
    // The code is passed on unchanged because ParseClientHello treats NAKEP_ERR_MALFORMED
    // differently from other failures. The length becomes 0 on failure.
    const int rc = nakep::sharedSecret(m_config, privateValue, peerPublic, secret);
    *secretLength = rc == NAKEP_OK ? NAKEP_GROUP_BYTES : 0;
    return rc;
}

int ClientNAkepApi::EncryptGy(const uint8_t* password, uint32_t passwordLength, const uint8_t* in,
                              uint32_t inLength, uint8_t* out, uint32_t* outLength)
{
    // The final flag selects the direction: true encrypts here, false decrypts in DecryptGx.
    return nakep::passwordCipher(password, passwordLength, in, inLength, out, outLength, true);
}

int ClientNAkepApi::DecryptGx(const uint8_t* password, uint32_t passwordLength, const uint8_t* in,
                              uint32_t inLength, uint8_t* out, uint32_t* outLength)
{
    return nakep::passwordCipher(password, passwordLength, in, inLength, out, outLength, false);
}

int ClientNAkepApi::SetPrivatekeyY(const uint8_t* value)
{
    // Does not recompute the public value, so the two setters must be given a matching pair.
    // GeneratorServerHello overwrites both.
    return nakep::copyGroupValue(value, m_privateKey);
}

int ClientNAkepApi::GetPrivatekeyY(uint8_t* value) const
{
    // The source comes first and the destination second. The destructor does not reach the
    // caller's copy, which the caller has to erase.
    return nakep::copyGroupValue(m_privateKey, value);
}

int ClientNAkepApi::SetPublicKeyY(const uint8_t* value)
{
    return nakep::copyGroupValue(value, m_publicKey);
}

int ClientNAkepApi::GetPublicKeyY(uint8_t* value) const
{
    return nakep::copyGroupValue(m_publicKey, value);
}

int ClientNAkepApi::SetMac(const uint8_t* userId, uint32_t length)
{
    // Despite its name, m_pMac holds the user id. Changing it between the two hellos would make
    // the digest check use an id the peer never received.
    return m_pMac.assign(userId, length);
}

int ClientNAkepApi::GetMac(uint8_t* userId, uint32_t length) const
{
    return m_pMac.copyOut(userId, length);
}

} // namespace NS_NPC_CLIENT
