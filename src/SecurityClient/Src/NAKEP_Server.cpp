// The server role's engine. It keeps its own key pair only while it builds its
// hello; parsers measure the received bytes against the layout first.
#include "NAKEP_Server.h"

#include "Util.h"

#include "base/NDRM_Random.h"

#include <climits>
#include <cstring>

namespace NS_NPC_SERVER {

using nakep::Secret;

NAkepApi::NAkepApi() : m_config(NAKEP_GetConfig())
{
    NDRM_RandomBytes(m_skMask, sizeof m_skMask);
}

NAkepApi::NAkepApi(Handle_CTX* ctx, ModeType) : NAkepApi()
{
    if (ctx != nullptr)
        ctx->eErrorType = NAKEP_E_NONE;
}

NAkepApi::~NAkepApi()
{
    nakep::wipe(m_skMask, sizeof m_skMask);
    if (m_peerMac != nullptr)
        nakep::wipe(m_peerMac, m_peerMacLen);
    NAKEPFree(m_peerMac);
}

int NAkepApi::refuse(Handle_CTX* ctx, int error, int result)
{
    ctx->eErrorType = error;
    return result;
}

int NAkepApi::ParseServerHello(Handle_CTX* ctx, const uint8_t* message, uint32_t length)
{
    if (ctx == nullptr || message == nullptr || length == 0)
        return NAKEP_ERR_MISSING_INPUT;
    if (ctx->eState != NAKEP_STATE_INITIAL)
        return refuse(ctx, NAKEP_E_STATE, NAKEP_ERR_STATE);
    if (length < NAKEP_HEADER_LENGTH)
        return refuse(ctx, NAKEP_E_INTEGRITY_LENGTH, NAKEP_ERR_MALFORMED);
    const NAKEPMessageHeader h = nakep::readHeader(message);
    if (h.version != NAKEP_VERSION)
        return refuse(ctx, NAKEP_E_VERSION, NAKEP_ERR_MALFORMED);
    if (h.type != NAKEP_SERVER_HELLO)
        return refuse(ctx, h.type, NAKEP_ERR_MALFORMED);
    if (h.payloadCipher != NAKEP_CIPHER_CLEAR)
        return refuse(ctx, NAKEP_E_PAYLOAD_CIPHER, NAKEP_ERR_MALFORMED);
    if (length < 15)
        return refuse(ctx, NAKEP_E_INTEGRITY_LENGTH, NAKEP_ERR_MALFORMED);
    uint32_t n = 0;
    ConvertUint8ToUint32(message + 11, &n);
    if (uint64_t(n) + NAKEP_SERVER_HELLO_FIXED > length)
        return refuse(ctx, NAKEP_E_INTEGRITY_LENGTH, NAKEP_ERR_MALFORMED);
    if (SetPeerMac(message + 15, n) != NAKEP_OK)
        return NAKEP_ERR_MEMORY;
    // The password comes with the hello this role builds next; until then the
    // value is kept as it was encrypted.
    nakep::whiteBox(m_config, message + n + 15, m_encPeerPublic, false);
    std::memcpy(m_peerPublic, m_encPeerPublic, NAKEP_GROUP_BYTES);
    uint32_t integrityLength = 0;
    ConvertUint8ToUint32(message + n + 144, &integrityLength);
    if (message[n + 143] != NAKEP_INTEGRITY_NONE || integrityLength != 0)
        return refuse(ctx, NAKEP_E_CHECK, NAKEP_ERR_MALFORMED);
    ctx->eState = NAKEP_STATE_HELLO;
    return NAKEP_OK;
}

int NAkepApi::GeneratorClientHello(Handle_CTX* ctx, const uint8_t* password, uint32_t passwordLength,
                                   const uint8_t* userId, uint32_t userIdLength, uint8_t* out, uint32_t* outLength)
{
    if (ctx == nullptr || out == nullptr || outLength == nullptr)
        return NAKEP_ERR_MISSING_CONTEXT;
    if (ctx->eErrorType > NAKEP_E_REPORT_THRESHOLD) {
        nakep::writeErrorReport(ctx, out, outLength);
        return NAKEP_OK;
    }
    if (password == nullptr || passwordLength == 0 || userId == nullptr
        || userIdLength > UINT32_MAX - NAKEP_CLIENT_HELLO_FIXED)
        return refuse(ctx, NAKEP_E_HELLO_INPUT, NAKEP_ERR_MISSING_INPUT);
    if (ctx->eState != NAKEP_STATE_HELLO)
        return refuse(ctx, NAKEP_E_STATE, NAKEP_ERR_STATE);

    const uint32_t n = userIdLength;
    nakep::writeHeader(out, NAKEP_CLIENT_HELLO, NAKEP_CIPHER_CLEAR, n + 4 + NAKEP_GROUP_BYTES + NAKEP_DIGEST_LENGTH);
    ConvertUint32ToUint8(n, out + 11);
    std::memcpy(out + 15, userId, n);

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
        nakep::whiteBox(m_config, encrypted.data(), out + n + 15, true);
    }

    Secret<NAKEP_GROUP_BYTES> secret;
    uint32_t peerLength = 0;
    uint32_t secretLength = 0;
    const int rc = NAKEP_GetAuthServer(password, passwordLength, privateValue.data(), NAKEP_GROUP_BYTES,
                                       m_encPeerPublic, NAKEP_GROUP_BYTES, m_peerPublic, &peerLength,
                                       secret.data(), &secretLength);
    if (rc != NAKEP_OK)
        return refuse(ctx, NAKEP_E_HELLO, rc);

    if (m_peerMacLen != n || (n != 0 && std::memcmp(m_peerMac, userId, n) != 0)) {
        ctx->eErrorType = NAKEP_E_USER_ID;
        nakep::writeErrorReport(ctx, out, outLength);
        return NAKEP_OK;
    }

    Secret<NAKEP_DIGEST_LENGTH> master;
    Secret<NAKEP_DIGEST_LENGTH> session;
    const nakep::Part masterParts[] = {{userId, n},
                                       {m_peerMac, m_peerMacLen},
                                       {publicValue, NAKEP_GROUP_BYTES},
                                       {m_peerPublic, NAKEP_GROUP_BYTES},
                                       {secret.data(), NAKEP_GROUP_BYTES}};
    const nakep::Part zParts[] = {{m_peerMac, m_peerMacLen}, {secret.data(), NAKEP_GROUP_BYTES}};
    if (nakep::sha1(masterParts, 5, master.data()) != NAKEP_OK
        || nakep::sha1(zParts, 2, out + n + 143) != NAKEP_OK
        || nakep::labelled(master.data(), NAKEP_SESSION_KEY_LABEL, session.data()) != NAKEP_OK)
        return refuse(ctx, NAKEP_E_HELLO, NAKEP_ERR_MEMORY);
    std::memcpy(ctx->pSKPrime, master.data(), NAKEP_DIGEST_LENGTH);
    nakep::scramble(ctx->pSK, session.data(), m_skMask);
    nakep::writeTrailerHead(out + n + 163, NAKEP_INTEGRITY_NONE, 0);
    *outLength = n + NAKEP_CLIENT_HELLO_FIXED;
    ctx->eState = NAKEP_STATE_KEYS;
    return NAKEP_OK;
}

int NAkepApi::ParseServerAck(Handle_CTX* ctx, const uint8_t* message, uint32_t length)
{
    if (ctx == nullptr || message == nullptr || length == 0)
        return NAKEP_ERR_MISSING_CONTEXT;
    if (ctx->eState != NAKEP_STATE_KEYS)
        return refuse(ctx, NAKEP_E_STATE, NAKEP_ERR_STATE);
    if (length < NAKEP_HEADER_LENGTH)
        return refuse(ctx, NAKEP_E_INTEGRITY_LENGTH, NAKEP_ERR_MALFORMED);
    const NAKEPMessageHeader h = nakep::readHeader(message);
    if (h.version != NAKEP_VERSION)
        return refuse(ctx, NAKEP_E_VERSION, NAKEP_ERR_MALFORMED);
    if (h.type != NAKEP_SERVER_ACK)
        return refuse(ctx, h.type, NAKEP_ERR_STATE);
    if (h.payloadCipher != NAKEP_CIPHER_CLEAR)
        return refuse(ctx, NAKEP_E_PAYLOAD_CIPHER, NAKEP_ERR_MALFORMED);
    if (h.payloadLength != NAKEP_DIGEST_LENGTH)
        return refuse(ctx, NAKEP_E_SERVER_ACK_LENGTH, NAKEP_ERR_MALFORMED);
    if (length < NAKEP_ACK_LENGTH)
        return refuse(ctx, NAKEP_E_INTEGRITY_LENGTH, NAKEP_ERR_MALFORMED);
    uint8_t expected[NAKEP_DIGEST_LENGTH];
    if (nakep::labelled(ctx->pSKPrime, m_config.serverAckLabel, expected) != NAKEP_OK)
        return refuse(ctx, NAKEP_E_ACK, NAKEP_ERR_MEMORY);
    if (!nakep::equalBytes(expected, message + NAKEP_HEADER_LENGTH, NAKEP_DIGEST_LENGTH))
        return refuse(ctx, NAKEP_E_CHECK, NAKEP_ERR_MALFORMED);
    uint32_t integrityLength = 0;
    ConvertUint8ToUint32(message + 32, &integrityLength);
    if (message[31] != NAKEP_INTEGRITY_NONE)
        return refuse(ctx, NAKEP_E_CHECK, NAKEP_ERR_MALFORMED);
    if (integrityLength != 0)
        return refuse(ctx, NAKEP_E_INTEGRITY_LENGTH, NAKEP_ERR_MALFORMED);
    ctx->eState = NAKEP_STATE_ACK;
    return NAKEP_OK;
}

int NAkepApi::GeneratorClientAck(Handle_CTX* ctx, uint8_t* out, uint32_t* outLength)
{
    if (ctx == nullptr || out == nullptr || outLength == nullptr)
        return NAKEP_ERR_MISSING_CONTEXT;
    if (ctx->eErrorType > NAKEP_E_REPORT_THRESHOLD) {
        nakep::writeErrorReport(ctx, out, outLength);
        return NAKEP_OK;
    }
    if (ctx->eState != NAKEP_STATE_ACK)
        return refuse(ctx, NAKEP_E_STATE, NAKEP_ERR_STATE);
    if (nakep::labelled(ctx->pSKPrime, m_config.clientAckLabel, out + NAKEP_HEADER_LENGTH) != NAKEP_OK)
        return refuse(ctx, NAKEP_E_ACK, NAKEP_ERR_MEMORY);
    nakep::writeHeader(out, NAKEP_CLIENT_ACK, NAKEP_CIPHER_CLEAR, NAKEP_DIGEST_LENGTH);
    nakep::writeTrailerHead(out + 31, NAKEP_INTEGRITY_NONE, 0);
    *outLength = NAKEP_ACK_LENGTH;
    ctx->eState = NAKEP_STATE_DONE;
    return NAKEP_OK;
}

int NAkepApi::GeneratorRecordMsg(Handle_CTX* ctx, const uint8_t* plaintext, uint32_t length, uint8_t* out,
                                 uint32_t* outLength)
{
    if (ctx == nullptr || plaintext == nullptr || length == 0 || out == nullptr || outLength == nullptr
        || length > UINT32_MAX - NAKEP_ENCRYPTION_OVERHEAD)
        return NAKEP_ERR_MISSING_CONTEXT;
    if (ctx->eErrorType > NAKEP_E_REPORT_THRESHOLD) {
        nakep::writeErrorReport(ctx, out, outLength);
        return NAKEP_OK;
    }
    if (nakep::buildRecord(ctx, m_skMask, NAKEP_SERVER_RECORD, plaintext, length, out, outLength) != NAKEP_OK)
        return refuse(ctx, NAKEP_E_RECORD_BUILD, NAKEP_ERR_MEMORY);
    return NAKEP_OK;
}

int NAkepApi::ParseRecordMsg(Handle_CTX* ctx, const uint8_t* record, uint32_t length, uint8_t* out,
                             uint32_t capacity, uint32_t* outLength)
{
    if (ctx == nullptr || record == nullptr || length == 0 || out == nullptr || outLength == nullptr)
        return NAKEP_ERR_MISSING_INPUT;
    return nakep::parseRecord(ctx, m_skMask, true, record, length, out, capacity, outLength);
}

int NAkepApi::GetGx(uint8_t* publicValue, uint8_t* privateValue)
{
    if (publicValue == nullptr || privateValue == nullptr)
        return NAKEP_ERR_MISSING_CONTEXT;
    return nakep::makeKeyPair(m_config, privateValue, publicValue, NAKEP_ERR_GROUP_SERVER,
                              NAKEP_ERR_GENERATE_SERVER);
}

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
    std::memcpy(peerPublic, decrypted.data(), NAKEP_GROUP_BYTES);
    *peerLength = NAKEP_GROUP_BYTES;
    const int rc = nakep::sharedSecret(m_config, privateValue, decrypted.data(), secret);
    if (rc == NAKEP_OK)
        *secretLength = NAKEP_GROUP_BYTES;
    return rc;
}

int NAkepApi::EncryptGx(const uint8_t* password, uint32_t passwordLength, const uint8_t* in, uint32_t inLength,
                        uint8_t* out, uint32_t* outLength)
{
    if (password == nullptr || in == nullptr || out == nullptr || outLength == nullptr
        || inLength != NAKEP_GROUP_BYTES)
        return NAKEP_ERR_MISSING_INPUT;
    const int rc = nakep::passwordCipher(password, passwordLength, in, out, true);
    *outLength = rc == NAKEP_OK ? NAKEP_GROUP_BYTES : 0;
    return rc;
}

int NAkepApi::DecryptGy(const uint8_t* password, uint32_t passwordLength, const uint8_t* in, uint32_t inLength,
                        uint8_t* out, uint32_t* outLength)
{
    if (password == nullptr || in == nullptr || out == nullptr || outLength == nullptr
        || inLength != NAKEP_GROUP_BYTES)
        return NAKEP_ERR_MISSING_INPUT;
    const int rc = nakep::passwordCipher(password, passwordLength, in, out, false);
    *outLength = rc == NAKEP_OK ? NAKEP_GROUP_BYTES : 0;
    return rc;
}

int NAkepApi::SetPeerMac(const uint8_t* userId, uint32_t length)
{
    if (userId == nullptr && length != 0)
        return NAKEP_ERR_MISSING_INPUT;
    auto* copy = static_cast<uint8_t*>(NAKEPMalloc(size_t(length) + 1));
    if (copy == nullptr)
        return NAKEP_ERR_MEMORY;
    if (length != 0)
        std::memcpy(copy, userId, length);
    NAKEPFree(m_peerMac);
    m_peerMac = copy;
    m_peerMacLen = length;
    return NAKEP_OK;
}

int NAkepApi::GetPeerMac(uint8_t* userId, uint32_t length) const
{
    if (userId == nullptr || length > m_peerMacLen)
        return NAKEP_ERR_MISSING_INPUT;
    if (length != 0)
        std::memcpy(userId, m_peerMac, length);
    return NAKEP_OK;
}

int NAkepApi::SetEncGyValue(const uint8_t* value)
{
    if (value == nullptr)
        return -1;
    std::memcpy(m_encPeerPublic, value, NAKEP_GROUP_BYTES);
    return NAKEP_OK;
}

int NAkepApi::GetEncGyValue(uint8_t* value) const
{
    if (value == nullptr)
        return NAKEP_ERR_MISSING_INPUT;
    std::memcpy(value, m_encPeerPublic, NAKEP_GROUP_BYTES);
    return NAKEP_OK;
}

int NAkepApi::SetPublicKeyY(const uint8_t* value)
{
    if (value == nullptr)
        return NAKEP_ERR_MISSING_INPUT;
    std::memcpy(m_peerPublic, value, NAKEP_GROUP_BYTES);
    return NAKEP_OK;
}

int NAkepApi::GetPublicKeyY(uint8_t* value) const
{
    if (value == nullptr)
        return NAKEP_ERR_MISSING_INPUT;
    std::memcpy(value, m_peerPublic, NAKEP_GROUP_BYTES);
    return NAKEP_OK;
}

} // namespace NS_NPC_SERVER
