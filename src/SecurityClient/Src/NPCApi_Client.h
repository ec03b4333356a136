// The client role's NPC API: checks the inputs of every engine step in front
// of the engine it owns.
#pragma once

#include "NAKEP_Client.h"
#include "NPCContext.h"

namespace NS_NPC_CLIENT {

class ClientNPCApi : public npc::ApiBase<ClientNAkepApi> {
public:
    // userId is only checked for presence: the engine is given the context's
    // own user id.
    int GeneratorServerHello(NPCHandle_CTX* ctx, const uint8_t* password, uint32_t passwordLength,
                             const char* userId, uint8_t* out, uint32_t* outLength);
    int ParseClientHello(NPCHandle_CTX* ctx, const uint8_t* password, uint32_t passwordLength,
                         const uint8_t* message, uint32_t length);
    int GeneratorServerAck(NPCHandle_CTX* ctx, uint8_t* out, uint32_t* outLength);
    int ParseClientAck(NPCHandle_CTX* ctx, const uint8_t* message, uint32_t length);
    int GeneratorRecordMsg(NPCHandle_CTX* ctx, const uint8_t* plaintext, uint32_t length, uint8_t* out,
                           uint32_t* outLength);
};

} // namespace NS_NPC_CLIENT
