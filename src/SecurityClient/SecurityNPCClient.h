// The client role, the one this desktop plays: its hello and acknowledgement
// open the exchange, and its error reports never leave it.
#pragma once

#include "SecurityNPC.h"

#include <memory>

namespace NS_NPC_CLIENT {
class ClientNPCApi;
}

class SecurityNPCClient : public SecurityNPC {
public:
    SecurityNPCClient();
    ~SecurityNPCClient() override;
    SecurityNPCClient(const SecurityNPCClient&) = delete;
    SecurityNPCClient& operator=(const SecurityNPCClient&) = delete;

    NPCHandle_CTX* initialize() override;
    unsigned char* createHelloPacket(const unsigned char* data, unsigned int length, unsigned int& outLength) override;
    unsigned char* createAckPacket(unsigned int& outLength) override;
    int parseHelloPacket(const unsigned char* data, unsigned int length) override;
    int parseAckPacket(const unsigned char* data, unsigned int length) override;
    unsigned char* encryptData(const unsigned char* data, unsigned int length, unsigned int& outLength) override;
    unsigned char* decryptData(const unsigned char* data, unsigned int length, unsigned int& outLength) override;
    int getEncryptionOverhead() override;

    unsigned char* generatorServerHello(const unsigned char* password, unsigned int length, unsigned int& outLength);
    unsigned char* generatorServerAck(unsigned int& outLength);
    int parseClientHello(const unsigned char* data, unsigned int length);
    int parseClientAck(const unsigned char* data, unsigned int length);

private:
    void releasePassword();

    unsigned char* m_password = nullptr; // kept from the hello for the peer's hello
    unsigned int m_passwordLength = 0;
    std::unique_ptr<NS_NPC_CLIENT::ClientNPCApi> m_api;
    NPCHandle_CTX* m_ctx = nullptr;
};
