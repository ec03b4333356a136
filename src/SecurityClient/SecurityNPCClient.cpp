// The client role: buffers for its messages around the client NPC API.
#include "SecurityNPCClient.h"

#include "NPCApi_Client.h"

#include <cstdlib>

// Plays the client's side of the handshake: it builds the hello and the acknowledgement and checks
// the peer's. The inner methods are named for the receiving side, so the ServerHello and ServerAck
// built here go out, and the ClientHello and ClientAck parsed here come in. createHelloPacket must
// come first, because it keeps the password that parsing the peer's hello needs.
SecurityNPCClient::SecurityNPCClient() : SecurityNPCRole(NPC_MODE_CLIENT) {}

unsigned char* SecurityNPCClient::createHelloPacket(const unsigned char* data, unsigned int length,
                                                    unsigned int& outLength)
{
    return generatorServerHello(data, length, outLength);
}

unsigned char* SecurityNPCClient::generatorServerHello(const unsigned char* password, unsigned int length,
                                                       unsigned int& outLength)
{
    outLength = 0;
    // Checked here because the buffer size below is read from the context.
    if (m_ctx == nullptr)
        return nullptr;
    auto* out = static_cast<unsigned char*>(std::malloc(size_t(m_ctx->UserIDLen) + NAKEP_SERVER_HELLO_FIXED));
    // Dropping the old password first means an empty new one cannot leave the previous handshake's
    // in use.
    m_password.release();
    if (password != nullptr && length != 0)
        m_password.assign(password, length); // without memory the peer's hello is refused later
    uint32_t n = 0;
    // Takes the caller's password, not the stored copy, so building the hello does not depend on
    // that copy having succeeded.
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
    // Uses the password stored by the last generatorServerHello call; any nonzero API result
    // becomes 1.
    return verdict("ParseClientHello",
                   m_api->ParseClientHello(m_ctx, m_password.data(), m_password.size(), data, length), m_ctx);
}

int SecurityNPCClient::parseAckPacket(const unsigned char* data, unsigned int length)
{
    return parseClientAck(data, length);
}

// A 0 from here is what lets the security handler mark the keys as exchanged for the client role.
int SecurityNPCClient::parseClientAck(const unsigned char* data, unsigned int length)
{
    return verdict("ParseClientAck", m_api->ParseClientAck(m_ctx, data, length), m_ctx);
}
