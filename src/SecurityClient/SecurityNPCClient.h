// The client role, the one this desktop plays: its hello and acknowledgement
// open the exchange, and its error reports never leave it.
#pragma once

#include "SecurityNPC.h"

#include "NAKEP_Common.h"

class SecurityNPCClient : public SecurityNPCRole<NS_NPC_CLIENT::ClientNPCApi> {
public:
    SecurityNPCClient();

    unsigned char* createHelloPacket(const unsigned char* data, unsigned int length, unsigned int& outLength) override;
    unsigned char* createAckPacket(unsigned int& outLength) override;
    int parseHelloPacket(const unsigned char* data, unsigned int length) override;
    int parseAckPacket(const unsigned char* data, unsigned int length) override;

    unsigned char* generatorServerHello(const unsigned char* password, unsigned int length, unsigned int& outLength);
    unsigned char* generatorServerAck(unsigned int& outLength);
    int parseClientHello(const unsigned char* data, unsigned int length);
    int parseClientAck(const unsigned char* data, unsigned int length);

private:
    nakep::HeldBytes m_password; // kept from the hello for the peer's hello
};
