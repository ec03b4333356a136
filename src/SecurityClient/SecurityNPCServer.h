// The server role, the phone's: it answers the client role's hello and
// acknowledgement and hands its error reports out in their place.
#pragma once

#include "SecurityNPC.h"

#include <memory>

namespace NS_NPC_SERVER {
class ServerNPCApi;
}

class SecurityNPCServer : public SecurityNPC {
public:
    SecurityNPCServer();
    ~SecurityNPCServer() override;
    SecurityNPCServer(const SecurityNPCServer&) = delete;
    SecurityNPCServer& operator=(const SecurityNPCServer&) = delete;

    NPCHandle_CTX* initialize() override;
    unsigned char* createHelloPacket(const unsigned char* data, unsigned int length, unsigned int& outLength) override;
    unsigned char* createAckPacket(unsigned int& outLength) override;
    int parseHelloPacket(const unsigned char* data, unsigned int length) override;
    int parseAckPacket(const unsigned char* data, unsigned int length) override;
    unsigned char* encryptData(const unsigned char* data, unsigned int length, unsigned int& outLength) override;
    unsigned char* decryptData(const unsigned char* data, unsigned int length, unsigned int& outLength) override;
    int getEncryptionOverhead() override;

    unsigned char* generatorClientHello(const unsigned char* password, unsigned int length, unsigned int& outLength);
    unsigned char* generatorClientAck(unsigned int& outLength);
    int parseServerHello(const unsigned char* data, unsigned int length);
    int parseServerAck(const unsigned char* data, unsigned int length);

private:
    std::unique_ptr<NS_NPC_SERVER::ServerNPCApi> m_api;
    NPCHandle_CTX* m_ctx = nullptr;
};
