// The client role: buffers for its messages around the client NPC API.
#include "SecurityNPCClient.h"

#include "NPCApi_Client.h"

#include <climits>
#include <cstdlib>
#include <cstring>

using NS_NPC_CLIENT::ClientNPCApi;

SecurityNPCClient::SecurityNPCClient()
    : m_api(std::make_unique<ClientNPCApi>())
    , m_ctx(static_cast<NPCHandle_CTX*>(std::calloc(1, sizeof(NPCHandle_CTX))))
{
}

SecurityNPCClient::~SecurityNPCClient()
{
    releasePassword();
    m_api->ClearNPCSessionContext(m_ctx);
    m_api->DestroyNPCContext(m_ctx);
    std::free(m_ctx);
}

void SecurityNPCClient::releasePassword()
{
    if (m_password != nullptr)
        nakep::wipe(m_password, m_passwordLength);
    std::free(m_password);
    m_password = nullptr;
    m_passwordLength = 0;
}

NPCHandle_CTX* SecurityNPCClient::initialize()
{
    if (m_ctx == nullptr)
        return nullptr;
    const char* userId = NAKEP_GetConfig().userId;
    m_api->InitNPCContext(m_ctx, NPC_MODE_CLIENT, userId, uint32_t(std::strlen(userId)));
    m_ctx->Handle_CTX.eState = NAKEP_STATE_INITIAL;
    m_ctx->LoginCount = NPC_LOGIN_BUDGET;
    return m_ctx;
}

unsigned char* SecurityNPCClient::createHelloPacket(const unsigned char* data, unsigned int length,
                                                    unsigned int& outLength)
{
    return generatorServerHello(data, length, outLength);
}

unsigned char* SecurityNPCClient::generatorServerHello(const unsigned char* password, unsigned int length,
                                                       unsigned int& outLength)
{
    outLength = 0;
    if (m_ctx == nullptr)
        return nullptr;
    auto* out = static_cast<unsigned char*>(std::malloc(size_t(m_ctx->UserIDLen) + NAKEP_SERVER_HELLO_FIXED));
    releasePassword();
    if (password != nullptr && length != 0) {
        m_password = static_cast<unsigned char*>(std::calloc(1, size_t(length) + 1));
        if (m_password != nullptr) {
            std::memcpy(m_password, password, length);
            m_passwordLength = length;
        }
    }
    uint32_t n = 0;
    const int rc = m_api->GeneratorServerHello(m_ctx, password, length, m_ctx->pUserID, out, &n);
    return handOut("GeneratorServerHello", rc, m_ctx, out, n, outLength);
}

unsigned char* SecurityNPCClient::createAckPacket(unsigned int& outLength)
{
    return generatorServerAck(outLength);
}

unsigned char* SecurityNPCClient::generatorServerAck(unsigned int& outLength)
{
    outLength = 0;
    auto* out = static_cast<unsigned char*>(std::malloc(NAKEP_ACK_LENGTH));
    uint32_t n = 0;
    const int rc = m_api->GeneratorServerAck(m_ctx, out, &n);
    return handOut("GeneratorServerAck", rc, m_ctx, out, n, outLength);
}

int SecurityNPCClient::parseHelloPacket(const unsigned char* data, unsigned int length)
{
    return parseClientHello(data, length);
}

int SecurityNPCClient::parseClientHello(const unsigned char* data, unsigned int length)
{
    return verdict("ParseClientHello", m_api->ParseClientHello(m_ctx, m_password, m_passwordLength, data, length),
                   m_ctx);
}

int SecurityNPCClient::parseAckPacket(const unsigned char* data, unsigned int length)
{
    return parseClientAck(data, length);
}

int SecurityNPCClient::parseClientAck(const unsigned char* data, unsigned int length)
{
    return verdict("ParseClientAck", m_api->ParseClientAck(m_ctx, data, length), m_ctx);
}

unsigned char* SecurityNPCClient::encryptData(const unsigned char* data, unsigned int length, unsigned int& outLength)
{
    outLength = 0;
    if (length > UINT_MAX - NAKEP_ENCRYPTION_OVERHEAD)
        return nullptr;
    auto* out = static_cast<unsigned char*>(std::malloc(size_t(length) + NAKEP_ENCRYPTION_OVERHEAD));
    uint32_t n = 0;
    const int rc = m_api->GeneratorRecordMsg(m_ctx, data, length, out, &n);
    return handOut("GeneratorRecordMsg", rc, m_ctx, out, n, outLength);
}

unsigned char* SecurityNPCClient::decryptData(const unsigned char* data, unsigned int length, unsigned int& outLength)
{
    outLength = 0;
    auto* out = static_cast<unsigned char*>(std::malloc(NAKEP_MAX_RECORD_PLAINTEXT));
    uint32_t n = 0;
    const int rc = m_api->ParseRecordMsg(m_ctx, data, length, out, NAKEP_MAX_RECORD_PLAINTEXT, &n);
    return handOut("ParseRecordMsg", rc, m_ctx, out, n, outLength);
}

int SecurityNPCClient::getEncryptionOverhead()
{
    return int(NAKEP_ENCRYPTION_OVERHEAD);
}
