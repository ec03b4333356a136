// The security handler: role choice, SecurityPacket kinds and the gate that
// keeps records back until the keys are agreed.
#include "SecurityHandler.h"

#include "NPCContext.h"
#include "SecurityNPCClient.h"
#include "SecurityNPCServer.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

SecurityHandler::SecurityHandler() = default;
SecurityHandler::~SecurityHandler() = default;

NPCHandle_CTX* SecurityHandler::initialize(bool server)
{
    m_server = server;
    m_keyExchanged = false;
    if (server)
        m_role = std::make_unique<SecurityNPCServer>();
    else
        m_role = std::make_unique<SecurityNPCClient>();
    m_ctx = m_role->initialize();
    return m_ctx;
}

NPCHandle_CTX* SecurityHandler::reset(bool server)
{
    m_ctx = nullptr;
    m_role.reset();
    return initialize(server);
}

char* SecurityHandler::wrap(unsigned char* message, unsigned int length, unsigned char kind, int& outLength)
{
    outLength = 0;
    if (message == nullptr)
        return nullptr;
    auto* packet = static_cast<char*>(std::malloc(size_t(length) + SecurityPacket::KindLength));
    if (packet != nullptr) {
        packet[0] = char(kind);
        std::memcpy(packet + SecurityPacket::KindLength, message, length);
        outLength = int(length) + SecurityPacket::KindLength;
    }
    std::free(message);
    return packet;
}

char* SecurityHandler::createHelloPacket(const char* password, int length, int& outLength)
{
    outLength = 0;
    if (!m_role || length < 0)
        return nullptr;
    unsigned int n = 0;
    unsigned char* hello =
        m_role->createHelloPacket(reinterpret_cast<const unsigned char*>(password), unsigned(length), n);
    return wrap(hello, n, m_server ? SecurityPacket::ServerRoleHello : SecurityPacket::ClientRoleHello, outLength);
}

char* SecurityHandler::createAckPacket(int& outLength)
{
    outLength = 0;
    if (!m_role)
        return nullptr;
    unsigned int n = 0;
    unsigned char* ack = m_role->createAckPacket(n);
    char* packet = wrap(ack, n, m_server ? SecurityPacket::ServerRoleAck : SecurityPacket::ClientRoleAck, outLength);
    // The server role counts its exchange done once its acknowledgement (or
    // the error report standing in for it) is handed out.
    if (packet != nullptr && m_server)
        m_keyExchanged = true;
    return packet;
}

int SecurityHandler::parseSecurityPacket(const char* packet, int length)
{
    if (!m_role || packet == nullptr || length < SecurityPacket::KindLength)
        return Ignored;
    const auto* message = reinterpret_cast<const unsigned char*>(packet) + SecurityPacket::KindLength;
    const auto messageLength = unsigned(length - SecurityPacket::KindLength);
    switch (static_cast<unsigned char>(packet[0])) {
    case SecurityPacket::ClientRoleHello:
        if (!m_server)
            return Ignored;
        return m_role->parseHelloPacket(message, messageLength) == 0 ? SendHello : Refused;
    case SecurityPacket::ServerRoleHello:
        if (m_server)
            return Ignored;
        return m_role->parseHelloPacket(message, messageLength) == 0 ? SendAck : Refused;
    case SecurityPacket::ClientRoleAck:
        if (!m_server)
            return Ignored;
        return m_role->parseAckPacket(message, messageLength) == 0 ? SendAck : Refused;
    case SecurityPacket::ServerRoleAck:
        if (m_server)
            return Ignored;
        if (m_role->parseAckPacket(message, messageLength) != 0)
            return Refused;
        m_keyExchanged = true;
        return KeysExchanged;
    default: return Ignored;
    }
}

char* SecurityHandler::encryptData(const char* data, int length, int& outLength)
{
    outLength = 0;
    if (!m_role || !m_keyExchanged || length < 0 || length > INT_MAX - getEncryptionOverhead())
        return nullptr;
    // A refused incoming record leaves its code in the context until a good
    // one clears it, and the record builder answers any such code with an
    // error report in place of the record, which no role hands on. So the
    // builder runs with the code set aside: a corrupted or forged record from
    // the peer must not silence everything sent after it.
    int setAside = NAKEP_E_NONE;
    if (m_ctx != nullptr)
        std::swap(setAside, m_ctx->Handle_CTX.eErrorType);
    unsigned int n = 0;
    unsigned char* record = m_role->encryptData(reinterpret_cast<const unsigned char*>(data), unsigned(length), n);
    if (m_ctx != nullptr && m_ctx->Handle_CTX.eErrorType == NAKEP_E_NONE)
        m_ctx->Handle_CTX.eErrorType = setAside;
    outLength = int(n);
    return reinterpret_cast<char*>(record);
}

char* SecurityHandler::decryptData(const char* data, int length, int& outLength)
{
    outLength = 0;
    if (!m_role || !m_keyExchanged || length < 0)
        return nullptr;
    unsigned int n = 0;
    unsigned char* plain = m_role->decryptData(reinterpret_cast<const unsigned char*>(data), unsigned(length), n);
    outLength = int(n);
    return reinterpret_cast<char*>(plain);
}

int SecurityHandler::getEncryptionOverhead() const
{
    return m_role ? m_role->getEncryptionOverhead() : 0;
}
