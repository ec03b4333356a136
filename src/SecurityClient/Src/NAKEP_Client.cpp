// The client role's engine. Every parser measures the received bytes against
// the layout before it reads a field; every secret held in a local buffer is
// wiped on the way out.
#include "NAKEP_Client.h"

#include "Util.h"

#include "base/NDRM_Random.h"

#include <climits>
#include <cstring>

namespace NS_NPC_CLIENT {

using nakep::Secret;

ClientNAkepApi::ClientNAkepApi() : m_config(NAKEP_GetConfig())
{
    // Without the kernel's randomness the mask stays zero: the key is then
    // held as it is, which changes nothing on the wire.
    NDRM_RandomBytes(m_skMask, sizeof m_skMask);
}

ClientNAkepApi::ClientNAkepApi(Handle_CTX* ctx, ModeType) : ClientNAkepApi()
{
    if (ctx != nullptr)
        ctx->eErrorType = NAKEP_E_NONE;
}

ClientNAkepApi::~ClientNAkepApi()
{
    nakep::wipe(m_privateKey, sizeof m_privateKey);
    nakep::wipe(m_skMask, sizeof m_skMask);
    if (m_pMac != nullptr)
        nakep::wipe(m_pMac, m_MacLen);
    NAKEPFree(m_pMac);
}

int ClientNAkepApi::refuse(Handle_CTX* ctx, int error, int result)
{
    ctx->eErrorType = error;
    return result;
}

int ClientNAkepApi::GeneratorServerHello(Handle_CTX* ctx, const uint8_t* password, uint32_t passwordLength,
                                         const uint8_t* userId, uint32_t userIdLength, uint8_t* out,
                                         uint32_t* outLength)
{
    if (ctx == nullptr)
        return NAKEP_ERR_MISSING_CONTEXT;
    if (ctx->eErrorType > NAKEP_E_REPORT_THRESHOLD) {
        if (out == nullptr || outLength == nullptr)
            return NAKEP_ERR_MISSING_INPUT;
        nakep::writeErrorReport(ctx, out, outLength);
        return NAKEP_ERR_MALFORMED;
    }
    if (password == nullptr || passwordLength == 0 || userId == nullptr || out == nullptr || outLength == nullptr
        || userIdLength > UINT32_MAX - NAKEP_CLIENT_HELLO_FIXED)
        return refuse(ctx, NAKEP_E_HELLO_INPUT, NAKEP_ERR_MISSING_INPUT);
    if (ctx->eState != NAKEP_STATE_INITIAL)
        return refuse(ctx, NAKEP_E_STATE, NAKEP_ERR_HELLO_STATE);

    const uint32_t n = userIdLength;
    nakep::writeHeader(out, NAKEP_SERVER_HELLO, NAKEP_CIPHER_CLEAR, n + 4 + NAKEP_GROUP_BYTES);
    ConvertUint32ToUint8(n, out + 11);
    std::memcpy(out + 15, userId, n);

    if (GetGy(nullptr, nullptr, m_publicKey, m_privateKey) != NAKEP_OK)
        return NAKEP_ERR_KEY_PAIR;
    if (SetMac(userId, n) != NAKEP_OK)
        return NAKEP_ERR_MEMORY;
    Secret<NAKEP_GROUP_BYTES> encrypted;
    uint32_t encryptedLength = 0;
    if (EncryptGy(password, passwordLength, m_publicKey, NAKEP_GROUP_BYTES, encrypted.data(), &encryptedLength)
        != NAKEP_OK)
        return NAKEP_ERR_ENCRYPT_OWN;
    nakep::whiteBox(m_config, encrypted.data(), out + n + 15, true);
    nakep::writeTrailerHead(out + n + 143, NAKEP_INTEGRITY_NONE, 0);
    *outLength = n + NAKEP_SERVER_HELLO_FIXED;
    ctx->eState = NAKEP_STATE_HELLO;
    return NAKEP_OK;
}

int ClientNAkepApi::ParseClientHello(Handle_CTX* ctx, const uint8_t* password, uint32_t passwordLength,
                                     const uint8_t* message, uint32_t length)
{
    if (ctx == nullptr || message == nullptr || length == 0 || password == nullptr || passwordLength == 0)
        return NAKEP_ERR_MISSING_INPUT;
    if (ctx->eState != NAKEP_STATE_HELLO)
        return refuse(ctx, NAKEP_E_STATE, NAKEP_ERR_STATE);
    if (length < NAKEP_HEADER_LENGTH)
        return refuse(ctx, NAKEP_E_INTEGRITY_LENGTH, NAKEP_ERR_MALFORMED);
    const NAKEPMessageHeader h = nakep::readHeader(message);
    if (h.version != NAKEP_VERSION)
        return refuse(ctx, NAKEP_E_VERSION, NAKEP_ERR_MALFORMED);
    if (h.type != NAKEP_CLIENT_HELLO)
        return refuse(ctx, h.type, NAKEP_ERR_MALFORMED); // a peer's error report is adopted here
    if (h.payloadCipher != NAKEP_CIPHER_CLEAR)
        return refuse(ctx, NAKEP_E_PAYLOAD_CIPHER, NAKEP_ERR_MALFORMED);
    uint32_t n = 0;
    if (length < 15)
        return refuse(ctx, NAKEP_E_INTEGRITY_LENGTH, NAKEP_ERR_MALFORMED);
    ConvertUint8ToUint32(message + 11, &n);
    if (uint64_t(n) + NAKEP_CLIENT_HELLO_FIXED > length)
        return refuse(ctx, NAKEP_E_INTEGRITY_LENGTH, NAKEP_ERR_MALFORMED);
    const uint8_t* serverId = message + 15;

    Secret<NAKEP_GROUP_BYTES> encrypted;
    Secret<NAKEP_GROUP_BYTES> peer;
    uint32_t peerLength = 0;
    nakep::whiteBox(m_config, message + n + 15, encrypted.data(), false);
    if (DecryptGx(password, passwordLength, encrypted.data(), NAKEP_GROUP_BYTES, peer.data(), &peerLength)
        != NAKEP_OK)
        return NAKEP_ERR_DECRYPT_PEER;
    Secret<NAKEP_GROUP_BYTES> secret;
    uint32_t secretLength = 0;
    int rc = NAKEP_GetAuthClient(m_privateKey, NAKEP_GROUP_BYTES, peer.data(), NAKEP_GROUP_BYTES, secret.data(),
                                 &secretLength);
    if (rc == NAKEP_ERR_MALFORMED)
        return refuse(ctx, NAKEP_E_CHECK, rc); // no value an honest peer could have sent
    if (rc != NAKEP_OK)
        return refuse(ctx, NAKEP_E_HELLO, rc);

    uint8_t z[NAKEP_DIGEST_LENGTH];
    const nakep::Part zParts[] = {{m_pMac, m_MacLen}, {secret.data(), NAKEP_GROUP_BYTES}};
    if (nakep::sha1(zParts, 2, z) != NAKEP_OK)
        return refuse(ctx, NAKEP_E_HELLO, NAKEP_ERR_MEMORY);
    if (!nakep::equalBytes(z, message + n + 143, NAKEP_DIGEST_LENGTH))
        return refuse(ctx, NAKEP_E_CHECK, NAKEP_ERR_MALFORMED);
    uint32_t integrityLength = 0;
    ConvertUint8ToUint32(message + n + 164, &integrityLength);
    if (message[n + 163] != NAKEP_INTEGRITY_NONE)
        return refuse(ctx, NAKEP_E_CHECK, NAKEP_ERR_MALFORMED);
    if (integrityLength != 0)
        return refuse(ctx, NAKEP_E_INTEGRITY_LENGTH, NAKEP_ERR_MALFORMED);

    Secret<NAKEP_DIGEST_LENGTH> master;
    Secret<NAKEP_DIGEST_LENGTH> session;
    const nakep::Part masterParts[] = {{serverId, n},
                                       {m_pMac, m_MacLen},
                                       {peer.data(), NAKEP_GROUP_BYTES},
                                       {m_publicKey, NAKEP_GROUP_BYTES},
                                       {secret.data(), NAKEP_GROUP_BYTES}};
    if (nakep::sha1(masterParts, 5, master.data()) != NAKEP_OK
        || nakep::labelled(master.data(), NAKEP_SESSION_KEY_LABEL, session.data()) != NAKEP_OK)
        return refuse(ctx, NAKEP_E_HELLO, NAKEP_ERR_MEMORY);
    std::memcpy(ctx->pSKPrime, master.data(), NAKEP_DIGEST_LENGTH);
    nakep::scramble(ctx->pSK, session.data(), m_skMask);
    ctx->eState = NAKEP_STATE_KEYS;
    return NAKEP_OK;
}

int ClientNAkepApi::GeneratorServerAck(Handle_CTX* ctx, uint8_t* out, uint32_t* outLength)
{
    if (ctx == nullptr || out == nullptr || outLength == nullptr)
        return NAKEP_ERR_MISSING_CONTEXT;
    if (ctx->eErrorType > NAKEP_E_REPORT_THRESHOLD) {
        nakep::writeErrorReport(ctx, out, outLength);
        return NAKEP_ERR_MALFORMED;
    }
    if (ctx->eState != NAKEP_STATE_KEYS)
        return refuse(ctx, NAKEP_E_STATE, NAKEP_ERR_STATE);
    if (nakep::labelled(ctx->pSKPrime, m_config.serverAckLabel, out + NAKEP_HEADER_LENGTH) != NAKEP_OK)
        return refuse(ctx, NAKEP_E_ACK, NAKEP_ERR_MEMORY);
    nakep::writeHeader(out, NAKEP_SERVER_ACK, NAKEP_CIPHER_CLEAR, NAKEP_DIGEST_LENGTH);
    nakep::writeTrailerHead(out + 31, NAKEP_INTEGRITY_NONE, 0);
    *outLength = NAKEP_ACK_LENGTH;
    ctx->eState = NAKEP_STATE_ACK;
    return NAKEP_OK;
}

int ClientNAkepApi::ParserClientAck(Handle_CTX* ctx, const uint8_t* message, uint32_t length)
{
    if (ctx == nullptr || message == nullptr || length == 0)
        return NAKEP_ERR_MISSING_INPUT;
    if (ctx->eState != NAKEP_STATE_ACK)
        return refuse(ctx, NAKEP_E_STATE, NAKEP_ERR_STATE);
    if (length < NAKEP_HEADER_LENGTH)
        return refuse(ctx, NAKEP_E_INTEGRITY_LENGTH, NAKEP_ERR_MALFORMED);
    const NAKEPMessageHeader h = nakep::readHeader(message);
    if (h.version != NAKEP_VERSION)
        return refuse(ctx, NAKEP_E_VERSION, NAKEP_ERR_MALFORMED);
    if (h.type != NAKEP_CLIENT_ACK)
        return refuse(ctx, h.type, NAKEP_ERR_MALFORMED);
    if (h.payloadCipher != NAKEP_CIPHER_CLEAR)
        return refuse(ctx, NAKEP_E_PAYLOAD_CIPHER, NAKEP_ERR_MALFORMED);
    if (h.payloadLength != NAKEP_DIGEST_LENGTH)
        return refuse(ctx, NAKEP_E_ACK, NAKEP_ERR_MALFORMED);
    if (length < NAKEP_ACK_LENGTH)
        return refuse(ctx, NAKEP_E_INTEGRITY_LENGTH, NAKEP_ERR_MALFORMED);
    uint8_t expected[NAKEP_DIGEST_LENGTH];
    if (nakep::labelled(ctx->pSKPrime, m_config.clientAckLabel, expected) != NAKEP_OK)
        return refuse(ctx, NAKEP_E_ACK, NAKEP_ERR_MEMORY);
    if (!nakep::equalBytes(expected, message + NAKEP_HEADER_LENGTH, NAKEP_DIGEST_LENGTH))
        return refuse(ctx, NAKEP_E_CLIENT_ACK_VALUE, NAKEP_ERR_MALFORMED);
    uint32_t integrityLength = 0;
    ConvertUint8ToUint32(message + 32, &integrityLength);
    if (message[31] != NAKEP_INTEGRITY_NONE)
        return refuse(ctx, NAKEP_E_CHECK, NAKEP_ERR_MALFORMED);
    if (integrityLength != 0)
        return refuse(ctx, NAKEP_E_INTEGRITY_LENGTH, NAKEP_ERR_MALFORMED);
    ctx->eState = NAKEP_STATE_DONE;
    return NAKEP_OK;
}

int ClientNAkepApi::GeneratorRecordMsg(Handle_CTX* ctx, const uint8_t* plaintext, uint32_t length, uint8_t* out,
                                       uint32_t* outLength)
{
    if (ctx == nullptr || plaintext == nullptr || length == 0 || out == nullptr || outLength == nullptr
        || length > UINT32_MAX - NAKEP_ENCRYPTION_OVERHEAD)
        return NAKEP_ERR_MISSING_INPUT;
    if (ctx->eErrorType > NAKEP_E_REPORT_THRESHOLD) {
        nakep::writeErrorReport(ctx, out, outLength);
        return NAKEP_ERR_MALFORMED;
    }
    if (nakep::buildRecord(ctx, m_skMask, NAKEP_CLIENT_RECORD, plaintext, length, out, outLength) != NAKEP_OK)
        return refuse(ctx, NAKEP_E_RECORD_BUILD, NAKEP_ERR_MEMORY);
    return NAKEP_OK;
}

int ClientNAkepApi::ParseRecordMsg(Handle_CTX* ctx, const uint8_t* record, uint32_t length, uint8_t* out,
                                   uint32_t capacity, uint32_t* outLength)
{
    if (ctx == nullptr || record == nullptr || length == 0 || out == nullptr || outLength == nullptr)
        return NAKEP_ERR_MISSING_INPUT;
    // Only the server role's records: one of our own sent back is refused.
    return nakep::parseRecord(ctx, m_skMask, false, record, length, out, capacity, outLength);
}

int ClientNAkepApi::GetGy(const uint8_t*, const uint8_t*, uint8_t* publicValue, uint8_t* privateValue)
{
    if (publicValue == nullptr || privateValue == nullptr)
        return NAKEP_ERR_MISSING_CONTEXT;
    return nakep::makeKeyPair(m_config, privateValue, publicValue, NAKEP_ERR_GROUP, NAKEP_ERR_GENERATE);
}

int ClientNAkepApi::NAKEP_GetAuthClient(const uint8_t* privateValue, uint32_t privateLength,
                                        const uint8_t* peerPublic, uint32_t peerLength, uint8_t* secret,
                                        uint32_t* secretLength)
{
    if (privateValue == nullptr || peerPublic == nullptr || secret == nullptr || secretLength == nullptr
        || privateLength != NAKEP_GROUP_BYTES || peerLength != NAKEP_GROUP_BYTES)
        return NAKEP_ERR_MISSING_CONTEXT;
    const int rc = nakep::sharedSecret(m_config, privateValue, peerPublic, secret);
    *secretLength = rc == NAKEP_OK ? NAKEP_GROUP_BYTES : 0;
    return rc;
}

int ClientNAkepApi::EncryptGy(const uint8_t* password, uint32_t passwordLength, const uint8_t* in,
                              uint32_t inLength, uint8_t* out, uint32_t* outLength)
{
    if (password == nullptr || in == nullptr || out == nullptr || outLength == nullptr
        || inLength != NAKEP_GROUP_BYTES)
        return NAKEP_ERR_MISSING_INPUT;
    const int rc = nakep::passwordCipher(password, passwordLength, in, out, true);
    *outLength = rc == NAKEP_OK ? NAKEP_GROUP_BYTES : 0;
    return rc;
}

int ClientNAkepApi::DecryptGx(const uint8_t* password, uint32_t passwordLength, const uint8_t* in,
                              uint32_t inLength, uint8_t* out, uint32_t* outLength)
{
    if (password == nullptr || in == nullptr || out == nullptr || outLength == nullptr
        || inLength != NAKEP_GROUP_BYTES)
        return NAKEP_ERR_MISSING_INPUT;
    const int rc = nakep::passwordCipher(password, passwordLength, in, out, false);
    *outLength = rc == NAKEP_OK ? NAKEP_GROUP_BYTES : 0;
    return rc;
}

int ClientNAkepApi::SetPrivatekeyY(const uint8_t* value)
{
    if (value == nullptr)
        return NAKEP_ERR_MISSING_INPUT;
    std::memcpy(m_privateKey, value, NAKEP_GROUP_BYTES);
    return NAKEP_OK;
}

int ClientNAkepApi::GetPrivatekeyY(uint8_t* value) const
{
    if (value == nullptr)
        return NAKEP_ERR_MISSING_INPUT;
    std::memcpy(value, m_privateKey, NAKEP_GROUP_BYTES);
    return NAKEP_OK;
}

int ClientNAkepApi::SetPublicKeyY(const uint8_t* value)
{
    if (value == nullptr)
        return NAKEP_ERR_MISSING_INPUT;
    std::memcpy(m_publicKey, value, NAKEP_GROUP_BYTES);
    return NAKEP_OK;
}

int ClientNAkepApi::GetPublicKeyY(uint8_t* value) const
{
    if (value == nullptr)
        return NAKEP_ERR_MISSING_INPUT;
    std::memcpy(value, m_publicKey, NAKEP_GROUP_BYTES);
    return NAKEP_OK;
}

int ClientNAkepApi::SetMac(const uint8_t* userId, uint32_t length)
{
    if (userId == nullptr && length != 0)
        return NAKEP_ERR_MISSING_INPUT;
    auto* copy = static_cast<uint8_t*>(NAKEPMalloc(size_t(length) + 1));
    if (copy == nullptr)
        return NAKEP_ERR_MEMORY;
    if (length != 0)
        std::memcpy(copy, userId, length);
    NAKEPFree(m_pMac);
    m_pMac = copy;
    m_MacLen = length;
    return NAKEP_OK;
}

int ClientNAkepApi::GetMac(uint8_t* userId, uint32_t length) const
{
    if (userId == nullptr || length > m_MacLen)
        return NAKEP_ERR_MISSING_INPUT;
    if (length != 0)
        std::memcpy(userId, m_pMac, length);
    return NAKEP_OK;
}

} // namespace NS_NPC_CLIENT
