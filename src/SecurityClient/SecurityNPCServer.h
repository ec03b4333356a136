// The server role, the phone's: it answers the client role's hello and
// acknowledgement and hands its error reports out in their place.
#pragma once

#include "SecurityNPC.h"

class SecurityNPCServer : public SecurityNPCRole<NS_NPC_SERVER::ServerNPCApi> {
public:
    SecurityNPCServer();

    unsigned char* createHelloPacket(const unsigned char* data, unsigned int length, unsigned int& outLength) override;
    unsigned char* createAckPacket(unsigned int& outLength) override;
    int parseHelloPacket(const unsigned char* data, unsigned int length) override;
    int parseAckPacket(const unsigned char* data, unsigned int length) override;

    unsigned char* generatorClientHello(const unsigned char* password, unsigned int length, unsigned int& outLength);
    unsigned char* generatorClientAck(unsigned int& outLength);
    int parseServerHello(const unsigned char* data, unsigned int length);
    int parseServerAck(const unsigned char* data, unsigned int length);
};
