// The server role: buffers for its messages around the server NPC API.
#include "SecurityNPCServer.h"

#include "NPCApi_Server.h"

#include <cstdlib>

SecurityNPCServer::SecurityNPCServer() : SecurityNPCRole(NPC_MODE_SERVER) {}

// The names are crossed: this role sends the message the API calls ClientHello and parses the one
// it calls ServerHello. The acknowledgements follow the same pattern.
unsigned char* SecurityNPCServer::createHelloPacket(const unsigned char* data, unsigned int length,
                                                    unsigned int& outLength)
{
    return generatorClientHello(data, length, outLength);
}

unsigned char* SecurityNPCServer::generatorClientHello(const unsigned char* password, unsigned int length,
                                                       unsigned int& outLength)
{
    // Zeroed before the context test, so the early return does not leave a stale length with the
    // caller.
    outLength = 0;
    if (m_ctx == nullptr)
        return nullptr;
    // The id's length varies, so the buffer is sized from the context, which is why the null test
    // comes first. Widening to size_t keeps a 32-bit sum from wrapping.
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
    // An acknowledgement has a fixed size, so nothing is read from the context to size it.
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
    // The parse runs while the arguments are evaluated, so verdict sees the context as the parse
    // left it.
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
