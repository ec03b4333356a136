// The server role: buffers for its messages around the server NPC API.
#include "SecurityNPCServer.h"

#include "NPCApi_Server.h"

#include <climits>
#include <cstdlib>
#include <cstring>

using NS_NPC_SERVER::ServerNPCApi;

SecurityNPCServer::SecurityNPCServer()
    : m_api(std::make_unique<ServerNPCApi>())
    , m_ctx(static_cast<NPCHandle_CTX*>(std::calloc(1, sizeof(NPCHandle_CTX))))
{
}

SecurityNPCServer::~SecurityNPCServer()
{
    m_api->ClearNPCSessionContext(m_ctx);
    m_api->DestroyNPCContext(m_ctx);
    std::free(m_ctx);
}

NPCHandle_CTX* SecurityNPCServer::initialize()
{
    if (m_ctx == nullptr)
        return nullptr;
    const char* userId = NAKEP_GetConfig().userId;
    m_api->InitNPCContext(m_ctx, NPC_MODE_SERVER, userId, uint32_t(std::strlen(userId)));
    m_ctx->Handle_CTX.eState = NAKEP_STATE_INITIAL;
    m_ctx->LoginCount = NPC_LOGIN_BUDGET;
    return m_ctx;
}

unsigned char* SecurityNPCServer::createHelloPacket(const unsigned char* data, unsigned int length,
                                                    unsigned int& outLength)
{
    return generatorClientHello(data, length, outLength);
}

unsigned char* SecurityNPCServer::generatorClientHello(const unsigned char* password, unsigned int length,
                                                       unsigned int& outLength)
{
    outLength = 0;
    if (m_ctx == nullptr)
        return nullptr;
    auto* out = static_cast<unsigned char*>(std::malloc(size_t(m_ctx->UserIDLen) + NAKEP_CLIENT_HELLO_FIXED));
    uint32_t n = 0;
    const int rc = m_api->GeneratorClientHello(m_ctx, password, length, out, &n);
    return handOut("GeneratorClientHello", rc, m_ctx, out, n, outLength);
}

unsigned char* SecurityNPCServer::createAckPacket(unsigned int& outLength)
{
    return generatorClientAck(outLength);
}

unsigned char* SecurityNPCServer::generatorClientAck(unsigned int& outLength)
{
    outLength = 0;
    auto* out = static_cast<unsigned char*>(std::malloc(NAKEP_ACK_LENGTH));
    uint32_t n = 0;
    const int rc = m_api->GeneratorClientAck(m_ctx, out, &n);
    return handOut("GeneratorClientAck", rc, m_ctx, out, n, outLength);
}

int SecurityNPCServer::parseHelloPacket(const unsigned char* data, unsigned int length)
{
    return parseServerHello(data, length);
}

int SecurityNPCServer::parseServerHello(const unsigned char* data, unsigned int length)
{
    return verdict("ParseServerHello", m_api->ParseServerHello(m_ctx, data, length), m_ctx);
}

int SecurityNPCServer::parseAckPacket(const unsigned char* data, unsigned int length)
{
    return parseServerAck(data, length);
}

int SecurityNPCServer::parseServerAck(const unsigned char* data, unsigned int length)
{
    return verdict("ParseServerAck", m_api->ParseServerAck(m_ctx, data, length), m_ctx);
}

unsigned char* SecurityNPCServer::encryptData(const unsigned char* data, unsigned int length, unsigned int& outLength)
{
    outLength = 0;
    if (length > UINT_MAX - NAKEP_ENCRYPTION_OVERHEAD)
        return nullptr;
    auto* out = static_cast<unsigned char*>(std::malloc(size_t(length) + NAKEP_ENCRYPTION_OVERHEAD));
    uint32_t n = 0;
    const int rc = m_api->GeneratorRecordMsg(m_ctx, data, length, out, &n);
    return handOut("GeneratorRecordMsg", rc, m_ctx, out, n, outLength);
}

unsigned char* SecurityNPCServer::decryptData(const unsigned char* data, unsigned int length, unsigned int& outLength)
{
    outLength = 0;
    auto* out = static_cast<unsigned char*>(std::malloc(NAKEP_MAX_RECORD_PLAINTEXT));
    uint32_t n = 0;
    const int rc = m_api->ParseRecordMsg(m_ctx, data, length, out, NAKEP_MAX_RECORD_PLAINTEXT, &n);
    return handOut("ParseRecordMsg", rc, m_ctx, out, n, outLength);
}

int SecurityNPCServer::getEncryptionOverhead()
{
    return int(NAKEP_ENCRYPTION_OVERHEAD);
}
